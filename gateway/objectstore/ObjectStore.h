#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class GatewayConfig;

// Where pack files live. Keys are made by the gateway ("packs/<pack>/<n>-<name>")
// and never taken from a request. Clients reach objects only through short-lived
// signed addresses.
class ObjectStore {
  public:
    virtual ~ObjectStore() = default;

    // An address that allows method (GET or PUT) on the key until it expires.
    // publicBase is how clients reach this gateway (for objects it serves itself).
    virtual std::string presign(const std::string& method, const std::string& key, std::int64_t seconds,
                                const std::string& publicBase) const = 0;
    // An address that allows one upload (PUT) of exactly bytes bytes to the key
    // until it expires: the length is under the signature.
    virtual std::string presignUpload(const std::string& key, std::uint64_t bytes, std::int64_t seconds,
                                      const std::string& publicBase) const = 0;
    // Stores a local file under the key, streamed.
    virtual void putFile(const std::string& key, const std::string& localPath) = 0;
    // The size of the object under the key, or nothing when there is none.
    virtual std::optional<std::uint64_t> storedBytes(const std::string& key) const = 0;

    // The store the configuration selects ("local" or "s3"); a local store signs
    // its addresses with signingKey.
    static std::unique_ptr<ObjectStore> fromConfig(const GatewayConfig& config,
                                                   const std::string& signingKey);
};
