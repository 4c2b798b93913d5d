#pragma once

#include "http/Call.h"

#include <cstdint>
#include <optional>
#include <string>

class Database;

// Sign-in sessions. A token is 256 random bits handed out once; only its SHA-256
// is stored, so a copy of the database opens no session.
class SessionRepository {
  public:
    explicit SessionRepository(Database& db) : _db(db) {}

    // A new user session; every earlier session of the account ends (one device
    // at a time). Answers the token, or nothing when the account was deleted
    // meanwhile: the account's row is locked for it, as a deletion locks it, so
    // the two run one after the other. Starting a session also clears away the
    // expired sessions of every account.
    std::optional<std::string> startUserSession(std::int64_t accountId, const std::string& deviceId,
                                                std::int64_t lifetimeMs);
    // The session's account, unless it was deleted.
    std::optional<UserIdentity> findUser(const std::string& token);

    // A new administrator session (expired ones of every administrator are
    // cleared away). Answers the token.
    std::string startAdminSession(std::int64_t adminId, std::int64_t lifetimeMs);
    std::optional<std::int64_t> findAdmin(const std::string& token);
    void endAdminSessions(std::int64_t adminId);

    static std::string tokenHash(const std::string& token);

  private:
    Database& _db;
};
