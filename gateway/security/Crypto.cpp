/*
 * Wraps libsodium for random values, SHA-256, HMAC-SHA-256 and comparison. The Raw functions
 * return binary digests held in a string, and the Hex ones pass these through toHex. Whatever
 * hashes or draws random values makes sure first that the library is initialised.
 */
#include "security/Crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void ensureSodium() {
    // Runs once, even with several threads arriving together. sodium_init answers 1 if it was
    // initialised already, hence the >= 0; a failure is remembered, and each later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

namespace Crypto {

std::string toHex(const std::string& raw) {
    // sodium_bin2hex also writes a terminating NUL, which needs the extra character and is removed
    // below: 3 bytes take 7 characters, then 6.
    std::string hex(raw.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    return hex;
}

std::string randomHex(std::size_t bytes) {
    ensureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return toHex(raw);
}

std::uint32_t randomBelow(std::uint32_t bound) {
    ensureSodium();
    // Uniform over 0 to bound - 1, without the bias of a plain modulo; a bound below 2 gives 0.
    return randombytes_uniform(bound);
}

std::string sha256Raw(const std::string& data) {
    ensureSodium();
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return digest;
}

std::string sha256Hex(const std::string& data) {
    return toHex(sha256Raw(data));
}

std::string hmacSha256Raw(const std::string& key, const std::string& data) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    // The streaming form takes the key's length, so a key need not have the fixed size that the
    // one-call form expects.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

std::string hmacSha256Hex(const std::string& key, const std::string& data) {
    return toHex(hmacSha256Raw(key, data));
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
    // Different lengths return at once; only the comparison of contents takes constant time. For
    // digests of one kind the length is no secret.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace Crypto
