#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Database;

struct AccountRecord {
    std::int64_t id = 0;
    std::string username;
    std::string passwordHash;
    std::optional<std::int64_t> memberUntilMs;
};

// Accounts and their rights: membership expiry and owned packs.
class AccountRepository {
  public:
    explicit AccountRepository(Database& db) : _db(db) {}

    // Answers the new id, or nothing when the name is taken (names compare
    // without regard to case).
    std::optional<std::int64_t> create(const std::string& username, const std::string& passwordHash);
    std::optional<AccountRecord> findByUsername(const std::string& username);
    std::optional<AccountRecord> find(std::int64_t accountId);
    std::vector<std::string> ownedPacks(std::int64_t accountId);
    bool owns(std::int64_t accountId, const std::string& packId);

    // Grants for good; granting an owned pack again changes nothing.
    void grantPack(std::int64_t accountId, const std::string& packId);
    // Extends an active membership by the days, starts a lapsed one now, or makes
    // it permanent. Answers the new expiry.
    std::int64_t extendMembership(std::int64_t accountId, std::int64_t days, bool permanent);

  private:
    Database& _db;
};
