/*
 * Keeps objects as files under a root folder and makes signed, expiring addresses for them. The
 * signature is an HMAC over method, key and expiry; verifying recomputes it from the values
 * presented, so both sides must join them in the same form. Keys become paths only through pathOf,
 * and a stored file is written under a temporary name, flushed, then renamed into place.
 */
#include "objectstore/LocalObjectStore.h"

#include "core/Clock.h"
#include "objectstore/DiskSync.h"
#include "objectstore/SigV4.h"
#include "security/Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

LocalObjectStore::LocalObjectStore(std::string root, std::string signingKey,
                                   std::chrono::seconds abandonedAfter)
    : _root(std::move(root)), _signingKey(std::move(signingKey)), _leftovers(_root, abandonedAfter) {
    QDir().mkpath(QString::fromStdString(_root));
}

std::string LocalObjectStore::signatureOf(const std::string& method, const std::string& key,
                                          const std::string& expires) const {
    return Crypto::hmacSha256Hex(_signingKey, method + "\n" + key + "\n" + expires);
}

std::string LocalObjectStore::presign(const std::string& method, const std::string& key, std::int64_t seconds,
                                      const std::string& publicBase) const {
    // An absolute time in Unix seconds: at 1700000000 with 600 seconds to live, the address
    // carries "1700000600".
    const std::string expires = std::to_string(Clock::nowMs() / 1000 + seconds);
    // The key is encoded in the address but signed as it stands, so verify needs the decoded key.
    return publicBase + "/objects/" + SigV4::encode(key, true) + "?expires=" + expires +
           "&signature=" + signatureOf(method, key, expires);
}

namespace {
// The signed "method" of an upload names its length, so a signature for one
// length opens no other.
std::string uploadMethod(const std::string& length) {
    return "PUT " + length;
}
} // namespace

std::string LocalObjectStore::presignUpload(const std::string& key, std::uint64_t bytes, std::int64_t seconds,
                                            const std::string& publicBase) const {
    // For 5 bytes the signed method is "PUT 5" and the address ends in "&length=5"; changing that
    // number breaks the signature.
    const std::string length = std::to_string(bytes);
    return presign(uploadMethod(length), key, seconds, publicBase) + "&length=" + length;
}

bool LocalObjectStore::verifyUpload(const std::string& key, const std::string& expires,
                                    const std::string& length, const std::string& signature) const {
    if (length.empty() || length.size() > 15 || length.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return verify(uploadMethod(length), key, expires, signature);
}

bool LocalObjectStore::verify(const std::string& method, const std::string& key, const std::string& expires,
                              const std::string& signature) const {
    // At most 12 digits, so stoll below cannot throw and the product with 1000 stays under 10^15,
    // well within 64 bits.
    if (expires.empty() || expires.size() > 12 ||
        expires.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (!Crypto::constantTimeEquals(signature, signatureOf(method, key, expires))) return false;
    return std::stoll(expires) * 1000 > Clock::nowMs();
}

std::optional<std::string> LocalObjectStore::pathOf(const std::string& key) const {
    if (key.empty() || key.find('\\') != std::string::npos || key.find('\0') != std::string::npos)
        return std::nullopt;
    // "/a", "a/" and "a//b" each give an empty segment and are refused, as is "a/../b"; what
    // remains cannot climb out of the root.
    const QStringList segments = QString::fromStdString(key).split('/');
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == "." || segment == "..") return std::nullopt;
    }
    return _root + "/" + key;
}

void LocalObjectStore::putFile(const std::string& key, const std::string& localPath) {
    const auto target = pathOf(key);
    if (!target) throw std::runtime_error("not a valid object key: " + key);
    const QString path = QString::fromStdString(*target);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string temporary = UploadLeftovers::temporaryPathFor(*target);
    const UploadLeftovers::Hold hold(_leftovers, temporary);
    const QString copy = QString::fromStdString(temporary);
    // The copy is flushed before it gets its final name, so that name does not come to stand for
    // bytes not yet on the disk.
    if (!QFile::copy(QString::fromStdString(localPath), copy) || !DiskSync::file(temporary)) {
        QFile::remove(copy);
        throw std::runtime_error("cannot store " + localPath);
    }
    // QFile::rename does not replace an existing file, so an earlier object under this key is
    // removed first.
    QFile::remove(path);
    if (!QFile::rename(copy, path) || !DiskSync::folders(*target, _root)) {
        QFile::remove(copy);
        throw std::runtime_error("cannot store " + key);
    }
}

std::optional<std::uint64_t> LocalObjectStore::storedBytes(const std::string& key) const {
    const auto path = pathOf(key);
    const QFileInfo info(QString::fromStdString(path.value_or("")));
    // A refused key, an absent object and a folder all give nothing.
    if (!path || !info.isFile()) return std::nullopt;
    return std::uint64_t(info.size());
}
