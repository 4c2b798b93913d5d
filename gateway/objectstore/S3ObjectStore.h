#pragma once

#include "objectstore/ObjectStore.h"

// An S3-compatible bucket (Tencent COS, AWS S3, MinIO ...) reached through SigV4
// presigned addresses. Virtual-host style puts the bucket in the host name
// (<bucket>.<endpoint>, the COS form); path style puts it first in the path.
class S3ObjectStore : public ObjectStore {
  public:
    explicit S3ObjectStore(const GatewayConfig& config);

    std::string presign(const std::string& method, const std::string& key, std::int64_t seconds,
                        const std::string& publicBase) const override;
    std::string presignUpload(const std::string& key, std::uint64_t bytes, std::int64_t seconds,
                              const std::string& publicBase) const override;
    void putFile(const std::string& key, const std::string& localPath) override;
    // Asked of the bucket with a presigned HEAD.
    std::optional<std::uint64_t> storedBytes(const std::string& key) const override;
    void checkReachable() const override;

  private:
    std::string presigned(const std::string& method, const std::string& key, std::int64_t seconds,
                          std::optional<std::uint64_t> contentLength) const;

    std::string _scheme;
    std::string _endpoint;
    std::string _region;
    std::string _bucket;
    std::string _accessKey;
    std::string _secretKey;
    bool _pathStyle;
};
