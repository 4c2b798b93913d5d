#include "objectstore/LocalUpload.h"

#include "security/Crypto.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Writes go to disk in large pieces; the network hands over small ones.
constexpr std::size_t bufferBytes = 1 << 20;
} // namespace

LocalUpload::LocalUpload(std::string finalPath, std::uint64_t expectedBytes)
    : _finalPath(std::move(finalPath)), _temporaryPath(_finalPath + ".upload-" + Crypto::randomHex(8)),
      _expected(expectedBytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(_finalPath)).absolutePath());
    _fd = ::open(_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    _buffer.reserve(bufferBytes);
}

LocalUpload::~LocalUpload() {
    if (_fd >= 0) ::close(_fd);
    if (!_finished) ::unlink(_temporaryPath.c_str());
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

bool LocalUpload::finish() {
    if (_fd < 0 || _received != _expected || !flush() || ::fsync(_fd) != 0) return false;
    ::close(_fd);
    _fd = -1;
    if (std::rename(_temporaryPath.c_str(), _finalPath.c_str()) != 0) return false;
    _finished = true;
    return true;
}
