#pragma once

#include "objectstore/UploadLeftovers.h"

#include <cstdint>
#include <string>
#include <vector>

// One upload into the local store, streamed to disk: written under a temporary
// name beside its place and given the final name only when exactly the expected
// bytes arrived, synced to the disk with its folders up to the store's root, and
// only when no upload completed under that name before. Anything else leaves no
// trace. The temporary file is held against the sweep of leftovers while the
// upload runs.
class LocalUpload {
  public:
    enum class Completion { Done, WrongLength, AlreadyStored, Failed };

    LocalUpload(std::string finalPath, std::uint64_t expectedBytes, std::string root,
                UploadLeftovers& leftovers);
    ~LocalUpload();
    LocalUpload(const LocalUpload&) = delete;
    LocalUpload& operator=(const LocalUpload&) = delete;

    bool opened() const { return _fd >= 0; }
    // False once more than the expected bytes came, or the disk refused them.
    bool write(const char* data, std::size_t length);
    Completion finish();

  private:
    bool flush();

    std::string _finalPath;
    std::string _temporaryPath;
    UploadLeftovers::Hold _hold;
    std::string _root;
    std::uint64_t _expected;
    std::uint64_t _received = 0;
    std::uint64_t _written = 0; // handed to the disk so far
    int _fd = -1;
    std::vector<char> _buffer;
};
