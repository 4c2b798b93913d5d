#pragma once

#include <string>

// Bytes that many answers send unchanged (the cached public answers). They are
// also kept in a sealed in-memory file, so that each answer goes out with
// sendfile instead of being copied out of this process at every request.
class SharedContent {
  public:
    explicit SharedContent(std::string bytes);
    ~SharedContent();
    SharedContent(const SharedContent&) = delete;
    SharedContent& operator=(const SharedContent&) = delete;

    const std::string& bytes() const { return _bytes; }
    // The in-memory file, or -1 when none could be made: the bytes are sent then.
    int descriptor() const { return _fd; }

  private:
    std::string _bytes;
    int _fd = -1;
};
