/*
 * Fills in answers for the connection to send and opens files for them. A file is opened once, and
 * its length and validators come from that descriptor, which the object owns until the last shared
 * pointer goes. The setters only change fields; nothing is sent here.
 */
#include "http/HttpAnswer.h"

#include "http/HttpRequest.h"

#include <QDateTime>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An HTTP date (RFC 9110's IMF-fixdate).
std::string httpDate(std::int64_t secondsSinceEpoch) {
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC),
                  "ddd, dd MMM yyyy HH:mm:ss 'GMT'")
        .toStdString();
}

} // namespace

std::shared_ptr<AnswerFile> AnswerFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Asking the descriptor rather than the path keeps the size and tag true to the file opened,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Size and modification time in nanoseconds: a replaced file gets another tag.
    const std::uint64_t modifiedNs = std::uint64_t(info.st_mtim.tv_sec) * 1000000000u + info.st_mtim.tv_nsec;
    char etag[64];
    // Two 16-digit hex numbers, a dash, two quotes and the terminator need at most 36 bytes, so
    // the tag is never cut.
    std::snprintf(etag, sizeof(etag), "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(modifiedNs));
    return std::shared_ptr<AnswerFile>(
        new AnswerFile(fd, std::uint64_t(info.st_size), etag, httpDate(info.st_mtim.tv_sec)));
}

AnswerFile::AnswerFile(int fd, std::uint64_t length, std::string etag, std::string lastModified)
    : _fd(fd), _length(length), _etag(std::move(etag)), _lastModified(std::move(lastModified)) {}

AnswerFile::~AnswerFile() {
    ::close(_fd);
}

void HttpAnswer::setHeader(const std::string& name, const std::string& value) {
    const HeaderNameLess less;
    // Names are equal when neither sorts before the other, so content-type replaces the value of
    // Content-Type, keeping the spelling already there.
    for (auto& [existing, existingValue] : headers)
        if (!less(existing, name) && !less(name, existing)) {
            existingValue = value;
            return;
        }
    headers.emplace_back(name, value);
}

void HttpAnswer::setContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
}

void HttpAnswer::setText(std::string text) {
    setContent(std::move(text), "text/plain; charset=utf-8");
}

void HttpAnswer::setRedirect(const std::string& location) {
    status = 302;
    setHeader("Location", location);
}
