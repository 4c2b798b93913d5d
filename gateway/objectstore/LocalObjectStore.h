#pragma once

#include "objectstore/ObjectStore.h"
#include "objectstore/UploadLeftovers.h"

#include <optional>

// Objects as files under one folder, served by the gateway itself at
// /objects/<key>?expires=<unix seconds>&signature=<hex HMAC-SHA256 of
// method, key and expiry>.
class LocalObjectStore : public ObjectStore {
  public:
    // Temporary files untouched for abandonedAfter are leftovers (see UploadLeftovers).
    LocalObjectStore(std::string root, std::string signingKey,
                     std::chrono::seconds abandonedAfter = std::chrono::hours(1));

    std::string presign(const std::string& method, const std::string& key, std::int64_t seconds,
                        const std::string& publicBase) const override;
    // Upload addresses carry the length too: &length=<bytes>, under the signature.
    std::string presignUpload(const std::string& key, std::uint64_t bytes, std::int64_t seconds,
                              const std::string& publicBase) const override;
    // Copied, then synced to the disk with its folders before it takes its name.
    void putFile(const std::string& key, const std::string& localPath) override;
    std::optional<std::uint64_t> storedBytes(const std::string& key) const override;

    // Whether a signed address is genuine and still valid.
    bool verify(const std::string& method, const std::string& key, const std::string& expires,
                const std::string& signature) const;
    bool verifyUpload(const std::string& key, const std::string& expires, const std::string& length,
                      const std::string& signature) const;
    // The file of a key, or nothing for a key that could leave the folder.
    std::optional<std::string> pathOf(const std::string& key) const;
    const std::string& root() const { return _root; }
    UploadLeftovers& leftovers() { return _leftovers; }

  private:
    std::string signatureOf(const std::string& method, const std::string& key,
                            const std::string& expires) const;

    std::string _root;
    std::string _signingKey;
    UploadLeftovers _leftovers;
};
