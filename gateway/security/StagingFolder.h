#pragma once

#include <QFile>

#include <memory>
#include <string>

// The one folder from which the local test upload may read files that a peer
// names by path. A path is refused when it is relative, holds a ".." part or a
// NUL, passes through or ends in a link, leaves the folder, or names anything
// but a regular file; the file is opened without following links and its real
// place checked once open, so a link swapped in meanwhile gains nothing.
class StagingFolder {
  public:
    explicit StagingFolder(std::string root) : _root(std::move(root)) {}

    // The file opened for reading, or nothing when the path is refused.
    std::unique_ptr<QFile> open(const std::string& path) const;

  private:
    std::string _root;
};
