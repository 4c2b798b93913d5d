#pragma once

#include <string>

// The object keys the gateway makes. Nothing of a request becomes part of a key
// unchecked: pack ids must be plain, file names are reduced to a safe form.
namespace ObjectKeys {

// Pack ids that may appear in a key: 1 to 64 letters, digits, "-" or "_".
bool isPlainPackId(const std::string& packId);
// "packs/<pack>/<batch>/<nnnn>-<safe name>": one upload batch keeps its files
// apart from earlier uploads of the same pack until it is completed.
std::string packFile(const std::string& packId, const std::string& batch, int index,
                     const std::string& fileName);
// Whether a key is one of the pack's files.
bool isPackFile(const std::string& packId, const std::string& key);
// "images/<pack>/<kind>-<random>.<extension>".
std::string image(const std::string& packId, const std::string& kind, const std::string& extension);
bool isImage(const std::string& key);
// A fresh random batch name.
std::string newBatch();

} // namespace ObjectKeys
