#pragma once

#include <string>

// What makes a stored object survive a power loss: its bytes on the disk, and
// the folder entries that name it (and the folders made for it).
namespace DiskSync {

bool file(const std::string& path);
// Every folder from the one holding path up to root, root included.
bool folders(const std::string& path, const std::string& root);

} // namespace DiskSync
