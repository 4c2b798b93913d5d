#pragma once

#include <string>

// Small wrappers over libsodium: random secrets, hashes and MACs as hex text.
namespace Crypto {

// Hex of n random bytes from the system's CSPRNG.
std::string randomHex(std::size_t bytes);
// A uniformly random index below bound.
std::uint32_t randomBelow(std::uint32_t bound);
std::string sha256Hex(const std::string& data);
std::string sha256Raw(const std::string& data);
std::string hmacSha256Raw(const std::string& key, const std::string& data);
std::string hmacSha256Hex(const std::string& key, const std::string& data);
std::string toHex(const std::string& raw);
// Compares in time that depends on the length only.
bool constantTimeEquals(const std::string& a, const std::string& b);

} // namespace Crypto
