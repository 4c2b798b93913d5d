/*
 * Copies the bytes into a sealed memory file whose descriptor lives as long as the object; if that
 * fails, the object keeps the bytes alone and its descriptor stays -1.
 */
#include "http/SharedContent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// write may take fewer bytes than asked, so each round goes on from the count already written; an
// interrupted call is repeated.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += std::size_t(n);
    }
    return true;
}

} // namespace

SharedContent::SharedContent(std::string bytes) : _bytes(std::move(bytes)) {
    const int fd = ::memfd_create("shared-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return;
    // Sealed: nothing can change what the answers in flight are sending.
    if (!writeAll(fd, _bytes) || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

SharedContent::~SharedContent() {
    if (_fd >= 0) ::close(_fd);
}
