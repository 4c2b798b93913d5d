#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One upload into the local store, streamed to disk: written under a temporary
// name beside its place and given the final name only when exactly the expected
// bytes arrived. Anything else leaves no trace.
class LocalUpload {
  public:
    LocalUpload(std::string finalPath, std::uint64_t expectedBytes);
    ~LocalUpload();
    LocalUpload(const LocalUpload&) = delete;
    LocalUpload& operator=(const LocalUpload&) = delete;

    bool opened() const { return _fd >= 0; }
    // False once more than the expected bytes came, or the disk refused them.
    bool write(const char* data, std::size_t length);
    // Completes the file; false when fewer bytes came or the disk failed.
    bool finish();

  private:
    bool flush();

    std::string _finalPath;
    std::string _temporaryPath;
    std::uint64_t _expected;
    std::uint64_t _received = 0;
    std::uint64_t _written = 0; // handed to the disk so far
    int _fd = -1;
    bool _finished = false;
    std::vector<char> _buffer;
};
