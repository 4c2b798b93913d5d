#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A file an answer sends from the disk, whole or one byte range, without
// reading it into memory. Its validators let a client resume with If-Range.
class AnswerFile {
  public:
    // Nothing when the path is not a regular file that can be read.
    static std::shared_ptr<AnswerFile> open(const std::string& path);
    ~AnswerFile();
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;

    int descriptor() const { return _fd; }
    std::uint64_t length() const { return _length; }
    const std::string& etag() const { return _etag; }
    const std::string& lastModified() const { return _lastModified; }

  private:
    AnswerFile(int fd, std::uint64_t length, std::string etag, std::string lastModified);

    int _fd;
    std::uint64_t _length;
    std::string _etag;
    std::string _lastModified;
};

// The answer a route makes. The connection frames it: the length, ranges of
// files, HEAD, keep-alive.
struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    // One of the three bodies: a small one of its own, one shared by every
    // caller (the cached public answers) or a file.
    std::string body;
    std::shared_ptr<const std::string> sharedBody;
    std::shared_ptr<AnswerFile> file;

    // Replaces a header of that name, or adds it.
    void setHeader(const std::string& name, const std::string& value);
    void setContent(std::string content, std::string type);
    // A short sentence in plain text, as refusals are.
    void setText(std::string text);
    // 302 to the location.
    void setRedirect(const std::string& location);
};
