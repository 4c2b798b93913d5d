/*
 * Settles on one signing key by trying sources in a fixed order: the configuration, the
 * shared_secrets table, the key file in the data folder, then fresh random hex. The first that
 * yields a key wins, and a key from the last two is written to the table, where later calls find
 * it.
 */
#include "objectstore/ObjectSigningKey.h"

#include "config/GatewayConfig.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "security/Crypto.h"
#include "storage/Database.h"

#include <QFile>

namespace {

const char* const secretName = "object_signing_key";
constexpr qsizetype shortestKey = 32;

// The key file an earlier release kept in the data folder, if there is one.
std::string keptInDataDir(const GatewayConfig& config) {
    QFile file(QString::fromStdString(config.dataDir()) + "/object-signing.key");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray key = file.readAll().trimmed();
    // A file with fewer than 32 bytes after trimming counts as no key.
    return key.size() >= shortestKey ? key.toStdString() : std::string();
}

} // namespace

namespace ObjectSigningKey {

std::string settle(const GatewayConfig& config, Database& db) {
    const std::string configured = config.text("object_signing_key");
    if (!configured.empty()) return configured;
    if (const auto kept = db.queryOne("SELECT value FROM shared_secrets WHERE name = ?", {secretName}))
        return kept->text(0);
    std::string key = keptInDataDir(config);
    // Logged before the random key is filled in, as an empty key is what tells the two cases
    // apart.
    Log::info(key.empty() ? "object_signing_key_made" : "object_signing_key_taken_from_data_dir");
    if (key.empty()) key = Crypto::randomHex(32);
    db.execute("INSERT INTO shared_secrets (name, value, created_at) VALUES (?, ?, ?)",
               {secretName, key, Clock::nowMs()});
    return key;
}

} // namespace ObjectSigningKey
