/*
 * Starts, finds and ends the sessions of users and administrators. A start draws a random token,
 * stores its hash with an expiry and returns the token; a lookup hashes what it is given the same
 * way and accepts a row whose expiry still lies ahead. A user's new session replaces the account's
 * earlier one, while an administrator's is added beside those already there. Expired rows are
 * swept at each start.
 */
#include "storage/SessionRepository.h"

#include "core/Clock.h"
#include "security/Crypto.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"

// No salt goes in, because lookups find the row by comparing hashes. Starting and finding must
// share this function: changing it leaves the stored sessions unreachable.
std::string SessionRepository::tokenHash(const std::string& token) {
    return Crypto::sha256Hex(token);
}

std::optional<std::string> SessionRepository::startUserSession(std::int64_t accountId,
                                                               const std::string& deviceId,
                                                               std::int64_t lifetimeMs) {
    const std::string token = Crypto::randomHex(32);
    const std::int64_t now = Clock::nowMs();
    const bool started = _db.transaction([&] {
        // Returning false here writes nothing, and the token drawn above is then never handed out.
        if (!AccountRepository(_db).lock(accountId)) return false;
        // The schema holds one session per account: the new one takes the place of
        // any other, also of one written by a sign-in at the same moment.
        _db.execute("INSERT INTO user_sessions (token_hash, account_id, device_id, created_at, expires_at) "
                    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (account_id) DO UPDATE SET token_hash = "
                    "excluded.token_hash, device_id = excluded.device_id, created_at = excluded.created_at, "
                    "expires_at = excluded.expires_at",
                    {tokenHash(token), accountId, deviceId, now, now + lifetimeMs});
        return true;
    });
    if (!started) return std::nullopt;
    // Runs after the transaction, so the account's lock is not held during a sweep over all
    // accounts. "<=" is the exact opposite of the lookup's ">": a session expiring at 5000 is
    // refused at 5000 and may be swept at 5000.
    _db.execute("DELETE FROM user_sessions WHERE expires_at <= ?", {now});
    return token;
}

std::optional<UserIdentity> SessionRepository::findUser(const std::string& token) {
    // The join tests the account at each lookup, so marking an account deleted shuts out its
    // sessions even while their rows remain.
    const auto row = _db.queryOne("SELECT a.id, a.username FROM user_sessions s "
                                  "JOIN accounts a ON a.id = s.account_id "
                                  "WHERE s.token_hash = ? AND s.expires_at > ? AND a.deleted_at IS NULL",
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
    _db.execute("DELETE FROM admin_sessions WHERE expires_at <= ?", {now});
    return token;
}

std::optional<std::int64_t> SessionRepository::findAdmin(const std::string& token) {
    const auto row =
        _db.queryOne("SELECT admin_id FROM admin_sessions WHERE token_hash = ? AND expires_at > ?",
                     {tokenHash(token), Clock::nowMs()});
    if (!row) return std::nullopt;
    return row->integer(0);
}

// Ends the sessions on all devices at once, since rows are chosen by administrator and not by
// token.
void SessionRepository::endAdminSessions(std::int64_t adminId) {
    _db.execute("DELETE FROM admin_sessions WHERE admin_id = ?", {adminId});
}
