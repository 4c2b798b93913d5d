#include "storage/SessionRepository.h"

#include "core/Clock.h"
#include "security/Crypto.h"
#include "storage/Database.h"

std::string SessionRepository::tokenHash(const std::string& token) {
    return Crypto::sha256Hex(token);
}

std::string SessionRepository::startUserSession(std::int64_t accountId, const std::string& deviceId,
                                                std::int64_t lifetimeMs) {
    const std::string token = Crypto::randomHex(32);
    const std::int64_t now = Clock::nowMs();
    _db.transaction([&] {
        _db.execute("DELETE FROM user_sessions WHERE account_id = ?", {accountId});
        _db.execute("INSERT INTO user_sessions (token_hash, account_id, device_id, created_at, expires_at) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {tokenHash(token), accountId, deviceId, now, now + lifetimeMs});
    });
    return token;
}

std::optional<UserIdentity> SessionRepository::findUser(const std::string& token) {
    const auto row = _db.queryOne("SELECT a.id, a.username FROM user_sessions s "
                                  "JOIN accounts a ON a.id = s.account_id "
                                  "WHERE s.token_hash = ? AND s.expires_at > ?",
                                  {tokenHash(token), Clock::nowMs()});
    if (!row) return std::nullopt;
    return UserIdentity{row->integer(0), row->text(1)};
}

std::string SessionRepository::startAdminSession(std::int64_t adminId, std::int64_t lifetimeMs) {
    const std::string token = Crypto::randomHex(32);
    const std::int64_t now = Clock::nowMs();
    _db.execute(
        "INSERT INTO admin_sessions (token_hash, admin_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
        {tokenHash(token), adminId, now, now + lifetimeMs});
    return token;
}

std::optional<std::int64_t> SessionRepository::findAdmin(const std::string& token) {
    const auto row =
        _db.queryOne("SELECT admin_id FROM admin_sessions WHERE token_hash = ? AND expires_at > ?",
                     {tokenHash(token), Clock::nowMs()});
    if (!row) return std::nullopt;
    return row->integer(0);
}

void SessionRepository::endAdminSessions(std::int64_t adminId) {
    _db.execute("DELETE FROM admin_sessions WHERE admin_id = ?", {adminId});
}
