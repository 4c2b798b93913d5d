#pragma once

#include <chrono>
#include <mutex>
#include <set>
#include <string>

// The temporary files of uploads into the local store, "<final name>.upload-<16
// hex digits>" beside their place (and "<key>.part" of earlier releases): what a
// crashed or abandoned upload leaves behind is removed once it has not changed
// for the abandonment limit. An upload of this instance holds its file while it
// runs, and a held file is never removed however long the upload takes; another
// instance's upload on a shared folder keeps its file changing.
class UploadLeftovers {
  public:
    UploadLeftovers(std::string root, std::chrono::seconds abandonedAfter);

    // A fresh temporary name beside finalPath.
    static std::string temporaryPathFor(const std::string& finalPath);

    // Keeps a temporary file from being removed while it exists.
    class Hold {
      public:
        Hold(UploadLeftovers& leftovers, std::string path);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        UploadLeftovers& _leftovers;
        std::string _path;
    };

    // Removes the leftovers abandoned for longer than the limit; answers how many.
    int sweep();
    std::chrono::seconds abandonedAfter() const { return _abandonedAfter; }

  private:
    std::string _root;
    std::chrono::seconds _abandonedAfter;
    std::mutex _mutex;
    std::set<std::string> _held;
};
