/*
 * Computes the query string of a SigV4 presigned address step by step: canonicalQuery feeds
 * canonicalRequest, whose hash goes into the text that signature() signs, and presignedQuery
 * appends the result. The functions keep no state and read one Presign, which must stay unchanged
 * between them, as the date, scope and signed headers appear in more than one step.
 */
#include "objectstore/SigV4.h"

#include "security/Crypto.h"

namespace SigV4 {

namespace {

std::string day(const Presign& request) {
    return request.amzDate.substr(0, 8);
}

std::string scope(const Presign& request) {
    return day(request) + "/" + request.region + "/s3/aws4_request";
}

// Names must stand in alphabetical order and match the header lines in canonicalRequest. Presence
// is tested, not value, so a length of 0 is signed too.
std::string signedHeaders(const Presign& request) {
    return request.contentLength ? "content-length;host" : "host";
}

} // namespace

std::string encode(const std::string& text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 from turning negative, which would break isalnum and the
    // index c >> 4.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string canonicalQuery(const Presign& request) {
    // Already in the order of their encoded names.
    return "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=" +
           encode(request.accessKey + "/" + scope(request), false) + "&X-Amz-Date=" + request.amzDate +
           "&X-Amz-Expires=" + std::to_string(request.expiresSeconds) +
           "&X-Amz-SignedHeaders=" + encode(signedHeaders(request), false);
}

std::string canonicalRequest(const Presign& request) {
    const std::string length =
        request.contentLength ? "content-length:" + std::to_string(*request.contentLength) + "\n" : "";
    return request.method + "\n" + request.path + "\n" + canonicalQuery(request) + "\n" + length +
           "host:" + request.host + "\n\n" + signedHeaders(request) + "\nUNSIGNED-PAYLOAD";
}

std::string signature(const Presign& request) {
    const std::string toSign = "AWS4-HMAC-SHA256\n" + request.amzDate + "\n" + scope(request) + "\n" +
                               Crypto::sha256Hex(canonicalRequest(request));
    // The raw output of one HMAC is the key of the next, narrowing the secret to one day, region
    // and service; these parts must match scope().
    std::string key = Crypto::hmacSha256Raw("AWS4" + request.secretKey, day(request));
    key = Crypto::hmacSha256Raw(key, request.region);
    key = Crypto::hmacSha256Raw(key, "s3");
    key = Crypto::hmacSha256Raw(key, "aws4_request");
    return Crypto::hmacSha256Hex(key, toSign);
}

std::string presignedQuery(const Presign& request) {
    return canonicalQuery(request) + "&X-Amz-Signature=" + signature(request);
}

} // namespace SigV4
