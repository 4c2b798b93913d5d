/*
 * Builds the keys under which objects are stored and recognises them again. packFile and image
 * assemble keys from their parts, while isPackFile and isImage match a whole key against the same
 * form, so a change to one side needs the same change on the other. Lengths are tested before a
 * pattern runs.
 */
#include "objectstore/ObjectKeys.h"

#include "security/Crypto.h"

#include <cstdio>
#include <regex>

namespace {

// std::regex matches by recursion, one level per character: a text longer than
// anything the pattern can match is turned down before it reaches the matcher.
constexpr std::size_t longestPackFileRest = 256;
constexpr std::size_t longestImageKey = 128;

bool isPlainText(const std::string& text, std::size_t longest) {
    static const std::regex plain("^[A-Za-z0-9_-]+$");
    return !text.empty() && text.size() <= longest && std::regex_match(text, plain);
}

// Letters, digits, "-", "_" and single dots stay; anything else becomes "_".
std::string safeName(const std::string& fileName) {
    std::string safe;
    // The cut to 100 bytes matches the limit in isPackFile. A second dot in a row becomes an
    // underscore, so a..b turns into a._b, and a character of several bytes gives one underscore
    // per byte.
    for (const char c : fileName.substr(0, 100)) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || (c == '.' && (safe.empty() || safe.back() != '.'));
        safe += kept ? c : '_';
    }
    return safe.empty() ? "file" : safe;
}

} // namespace

namespace ObjectKeys {

bool isPlainPackId(const std::string& packId) {
    return isPlainText(packId, 64);
}

std::string packFile(const std::string& packId, const std::string& batch, int index,
                     const std::string& fileName) {
    // Index 7 gives 0007, while 12345 keeps its five digits, which is why isPackFile takes four or
    // more.
    char number[16];
    std::snprintf(number, sizeof number, "%04d", index);
    return "packs/" + packId + "/" + batch + "/" + number + "-" + safeName(fileName);
}

bool isPackFile(const std::string& packId, const std::string& key) {
    const std::string prefix = "packs/" + packId + "/";
    if (!isPlainPackId(packId) || key.rfind(prefix, 0) != 0) return false;
    if (key.size() - prefix.size() > longestPackFileRest) return false;
    static const std::regex rest("^[A-Za-z0-9_-]{1,64}/[0-9]{4,}-[A-Za-z0-9._-]{1,100}$");
    return std::regex_match(key.substr(prefix.size()), rest);
}

std::string image(const std::string& packId, const std::string& kind, const std::string& extension) {
    return "images/" + packId + "/" + kind + "-" + Crypto::randomHex(8) + "." + extension;
}

bool isImage(const std::string& key) {
    static const std::regex pattern(
        "^images/[A-Za-z0-9_-]{1,64}/(icon|cover)-[0-9a-f]{16}\\.(png|jpg|gif|bmp|webp)$");
    return key.size() <= longestImageKey && std::regex_match(key, pattern);
}

std::string newBatch() {
    return Crypto::randomHex(8);
}

} // namespace ObjectKeys
