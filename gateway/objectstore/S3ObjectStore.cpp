/*
 * Reaches an S3 bucket over HTTP with addresses it signs itself. Addresses for clients and the
 * store's own requests both come from presigned(), which fills a SigV4::Presign from the settings
 * read at construction; putFile and storedBytes then split the address into the origin for the
 * HTTP client and the target to request. No connection is kept between calls, and a failed request
 * surfaces as std::runtime_error.
 */
#include "objectstore/S3ObjectStore.h"

#include "config/GatewayConfig.h"
#include "config/SettingError.h"
#include "objectstore/SigV4.h"

#include <httplib.h>

#include <QDateTime>
#include <QFile>

#include <stdexcept>

S3ObjectStore::S3ObjectStore(const GatewayConfig& config)
    : _scheme(config.text("s3_scheme")), _endpoint(config.text("s3_endpoint")),
      _region(config.text("s3_region")), _bucket(config.text("s3_bucket")),
      _accessKey(config.text("s3_access_key")), _secretKey(config.text("s3_secret_key")),
      _pathStyle(config.flag("s3_path_style")) {
    for (const char* key : {"s3_endpoint", "s3_region", "s3_bucket", "s3_access_key", "s3_secret_key"}) {
        if (config.text(key).empty())
            throw SettingError(key, std::string("object_store s3 needs the setting ") + key);
    }
}

namespace {

// The scheme and host of an address, and its path with the query.
std::pair<std::string, std::string> splitAddress(const std::string& url) {
    const auto pathStart = url.find('/', url.find("://") + 3);
    return {url.substr(0, pathStart), url.substr(pathStart)};
}

} // namespace

std::string S3ObjectStore::presign(const std::string& method, const std::string& key, std::int64_t seconds,
                                   const std::string&) const {
    return presigned(method, key, seconds, std::nullopt);
}

std::string S3ObjectStore::presignUpload(const std::string& key, std::uint64_t bytes, std::int64_t seconds,
                                         const std::string&) const {
    return presigned("PUT", key, seconds, bytes);
}

std::string S3ObjectStore::presigned(const std::string& method, const std::string& key, std::int64_t seconds,
                                     std::optional<std::uint64_t> contentLength) const {
    SigV4::Presign request;
    request.method = method;
    // The signature covers host and path, so both must be exactly what the client sends. With
    // bucket b, endpoint e and key k, path style gives host e and path /b/k, the other style host
    // b.e and path /k.
    request.host = _pathStyle ? _endpoint : _bucket + "." + _endpoint;
    request.path = (_pathStyle ? "/" + SigV4::encode(_bucket, false) : "") + "/" + SigV4::encode(key, true);
    request.region = _region;
    request.accessKey = _accessKey;
    request.secretKey = _secretKey;
    request.amzDate = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'").toStdString();
    // 604800 seconds is seven days, the longest life SigV4 allows; zero or a negative value
    // becomes one second.
    request.expiresSeconds = std::clamp<std::int64_t>(seconds, 1, 604800);
    request.contentLength = contentLength;
    return _scheme + "://" + request.host + request.path + "?" + SigV4::presignedQuery(request);
}

std::optional<std::uint64_t> S3ObjectStore::storedBytes(const std::string& key) const {
    // The method is part of the signature, so a GET address would not serve for HEAD.
    const std::string url = presign("HEAD", key, 60, {});
    const auto pathStart = url.find('/', url.find("://") + 3);
    httplib::Client client(url.substr(0, pathStart));
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const auto result = client.Head(url.substr(pathStart).c_str());
    // Only 404 means that there is no object. Other failures throw, so an outage is not taken for
    // a missing object.
    if (result && result->status == 404) return std::nullopt;
    if (!result || result->status / 100 != 2 || !result->has_header("Content-Length"))
        throw std::runtime_error(
            "object store did not answer for " + key + ": " +
            (result ? std::to_string(result->status) : httplib::to_string(result.error())));
    return result->get_header_value<std::uint64_t>("Content-Length");
}

// A signed HEAD of a key no object has: the bucket answers 404 when the
// endpoint, the bucket and the credentials all work.
void S3ObjectStore::checkReachable() const {
    // Trouble shows only as an exception: a 404 comes back as nothing and is dropped, whereas a
    // 403 or a failed connection throws.
    storedBytes("readiness-probe");
}

void S3ObjectStore::putFile(const std::string& key, const std::string& localPath) {
    auto file = std::make_shared<QFile>(QString::fromStdString(localPath));
    if (!file->open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + localPath);
    // The size signed here must equal the length given to Put below, since Content-Length is under
    // the signature.
    const auto [origin, target] = splitAddress(presignUpload(key, std::uint64_t(file->size()), 3600, {}));
    httplib::Client client(origin);
    client.set_write_timeout(120);
    const auto result = client.Put(
        target.c_str(), std::size_t(file->size()),
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Hands over at most 1 MiB per call, from the offset asked for, so the file is not
            // held in memory whole. Returning false on a read error or an early end of file aborts
            // the upload.
            QByteArray chunk(qsizetype(std::min<std::size_t>(length, 1 << 20)), Qt::Uninitialized);
            file->seek(qint64(offset));
            const qint64 read = file->read(chunk.data(), chunk.size());
            return read > 0 && sink.write(chunk.constData(), std::size_t(read));
        },
        "application/octet-stream");
    if (!result || result->status / 100 != 2)
        throw std::runtime_error(
            "object store refused " + key + ": " +
            (result ? std::to_string(result->status) : httplib::to_string(result.error())));
}
