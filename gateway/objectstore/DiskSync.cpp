/*
 * Flushes a file, or the chain of folders above it, by opening each one and calling fsync; the
 * first failure ends the work with false.
 */
#include "objectstore/DiskSync.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool sync(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

namespace DiskSync {

bool file(const std::string& path) {
    return sync(path, O_RDONLY);
}

// With root "/srv/o", the path "/srv/o/a/x" flushes "/srv/o/a", then "/srv/o", and stops. For a
// path outside root only its own folder is flushed.
bool folders(const std::string& path, const std::string& root) {
    const QString top = QDir::cleanPath(QFileInfo(QString::fromStdString(root)).absoluteFilePath());
    QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    while (true) {
        if (!sync(folder.toStdString(), O_RDONLY | O_DIRECTORY)) return false;
        if (folder == top || !folder.startsWith(top + '/')) return true;
        folder = QFileInfo(folder).absolutePath();
    }
}

} // namespace DiskSync
