#pragma once

#include <cstdint>
#include <optional>
#include <string>

// AWS Signature Version 4 query-string presigning for S3-compatible stores
// (UNSIGNED-PAYLOAD; the host header signed, and for uploads the length).
namespace SigV4 {

struct Presign {
    std::string method; // GET or PUT
    std::string host;   // as the client will send it
    std::string path;   // already encoded: "/" + encodedKey (or "/bucket/" + encodedKey)
    std::string region;
    std::string accessKey;
    std::string secretKey;
    std::string amzDate;               // yyyymmddTHHMMSSZ
    std::int64_t expiresSeconds = 600; // 1 to 604800
    // Uploads: the Content-Length the client must send, under the signature.
    std::optional<std::uint64_t> contentLength;
};

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (and "/" when kept).
std::string encode(const std::string& text, bool keepSlash);
std::string canonicalQuery(const Presign& request);
std::string canonicalRequest(const Presign& request);
std::string signature(const Presign& request);
// The whole query string, X-Amz-Signature last.
std::string presignedQuery(const Presign& request);

} // namespace SigV4
