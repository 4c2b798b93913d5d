/*
 * Creates, checks and removes the credential that makes the first administrator. A configured
 * token takes precedence in both prepare and matches; otherwise prepare offers the hash of a
 * random token to the database and writes the token itself to a file through a callback. matches
 * then compares hashes, and forget removes the file.
 */
#include "security/AdminCredential.h"

#include "config/GatewayConfig.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "security/Crypto.h"
#include "storage/AdminRepository.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written with owner-only permissions from the first byte on.
void writePrivateFile(const std::string& path, const std::string& text) {
    // Drops the last part of the path to get the directory. The result is not checked here: if the
    // directory is missing, the open below fails and throws.
    QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
    // The mode given to open applies only to a newly created file; the fchmod below brings an
    // existing one to 0600 before any text goes in.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the administrator credential file " + path);
    ::fchmod(fd, 0600);
    // A short write counts as a failure, and the descriptor is closed before that is thrown.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write the administrator credential file " + path);
}

} // namespace

namespace AdminCredential {

std::string filePath(const GatewayConfig& config) {
    return config.dataDir() + "/admin-bootstrap-token";
}

void prepare(const GatewayConfig& config, Database& db) {
    AdminRepository admins(db);
    if (!config.text("admin_bootstrap_token").empty()) {
        admins.offerBootstrapCredential(std::nullopt);
        return;
    }
    const std::string token = Crypto::randomHex(32);
    const std::string path = filePath(config);
    // The hash covers the 64 hex digits without the newline that ends the file. On false nothing
    // is announced.
    if (!admins.offerBootstrapCredential(Crypto::sha256Hex(token),
                                         [&] { writePrivateFile(path, token + "\n"); }))
        return;
    // The credential itself goes to the file only: logs are read by more people.
    const std::string hours = config.text("admin_bootstrap_hours");
    Log::info("admin_bootstrap_credential_created", {{"file", path}, {"valid_hours", hours}});
    std::cout << "\nNo administrator exists yet. The one-time administrator credential\n"
                 "(admin_token of the client's admin_config.json) is in "
              << path << ",\nreadable by this user only, valid for " << hours
              << " hours or until the first administrator is created.\n\n"
              << std::flush;
}

bool matches(const GatewayConfig& config, Database& db, const std::string& presented) {
    if (presented.empty()) return false;
    const std::string configured = config.text("admin_bootstrap_token");
    const std::string presentedHash = Crypto::sha256Hex(presented);
    // Hashing both sides makes the lengths equal, so the comparison's early exit on different
    // lengths cannot reveal how long the configured token is.
    if (!configured.empty()) return Crypto::constantTimeEquals(presentedHash, Crypto::sha256Hex(configured));
    const auto stored = AdminRepository(db).unusedCredential();
    if (!stored) return false;
    const std::int64_t lifetimeMs = config.integer("admin_bootstrap_hours") * 60 * 60 * 1000;
    // The end is exclusive: with 24 hours, a credential is refused from 86,400,000 ms after its
    // creation on.
    return Clock::nowMs() < stored->createdAtMs + lifetimeMs &&
           Crypto::constantTimeEquals(presentedHash, stored->tokenHash);
}

void forget(const GatewayConfig& config) {
    QFile::remove(QString::fromStdString(filePath(config)));
}

} // namespace AdminCredential
