#include "objectstore/LocalUpload.h"

#include "objectstore/DiskSync.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Writes go to disk in large pieces; the network hands over small ones.
constexpr std::size_t bufferBytes = 1 << 20;
} // namespace

LocalUpload::LocalUpload(std::string finalPath, std::uint64_t expectedBytes, std::string root,
                         UploadLeftovers& leftovers)
    : _finalPath(std::move(finalPath)), _temporaryPath(UploadLeftovers::temporaryPathFor(_finalPath)),
      _hold(leftovers, _temporaryPath), _root(std::move(root)), _expected(expectedBytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(_finalPath)).absolutePath());
    _fd = ::open(_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    _buffer.reserve(bufferBytes);
}

LocalUpload::~LocalUpload() {
    if (_fd >= 0) ::close(_fd);
    // The final name, when it was given, holds the bytes on its own.
    ::unlink(_temporaryPath.c_str());
}

bool LocalUpload::flush() {
    std::size_t done = 0;
    while (done < _buffer.size()) {
        const ssize_t written = ::write(_fd, _buffer.data() + done, _buffer.size() - done);
        if (written <= 0) return false;
        done += std::size_t(written);
    }
    // Starts writing these pages out now, while the rest arrives, so that the fsync
    // of finish() finds little left to do. Only a hint: fsync still decides.
    ::sync_file_range(_fd, off64_t(_written), off64_t(done), SYNC_FILE_RANGE_WRITE);
    _written += done;
    _buffer.clear();
    return true;
}

bool LocalUpload::write(const char* data, std::size_t length) {
    if (_fd < 0 || _received + length > _expected) return false;
    _received += length;
    while (length > 0) {
        const std::size_t taken = std::min(length, bufferBytes - _buffer.size());
        _buffer.insert(_buffer.end(), data, data + taken);
        data += taken;
        length -= taken;
        if (_buffer.size() == bufferBytes && !flush()) return false;
    }
    return true;
}

LocalUpload::Completion LocalUpload::finish() {
    if (_fd < 0) return Completion::Failed;
    if (_received != _expected) return Completion::WrongLength;
    if (!flush() || ::fsync(_fd) != 0) return Completion::Failed;
    ::close(_fd);
    _fd = -1;
    // link() gives the final name only when it is free: of two uploads racing to
    // one address, one completes.
    if (::link(_temporaryPath.c_str(), _finalPath.c_str()) != 0)
        return errno == EEXIST ? Completion::AlreadyStored : Completion::Failed;
    if (!DiskSync::folders(_finalPath, _root)) return Completion::Failed;
    return Completion::Done;
}
