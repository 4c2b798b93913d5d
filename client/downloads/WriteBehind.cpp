/*
 * On Linux, starts writing to disk once at least 16 MiB has gathered beyond the last mark, then
 * moves the mark; elsewhere it does nothing.
 */
#include "downloads/WriteBehind.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

constexpr qint64 windowBytes = 16 * 1024 * 1024;

} // namespace

void WriteBehind::wrote(int descriptor, qint64 from, qint64 end) {
#ifdef Q_OS_LINUX
    if (_startedUpTo < 0) _startedUpTo = from;
    if (end - _startedUpTo < windowBytes) return;
    ::sync_file_range(descriptor, _startedUpTo, end - _startedUpTo, SYNC_FILE_RANGE_WRITE);
    _startedUpTo = end;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(from);
    Q_UNUSED(end);
#endif
}
