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

// Accounts and what they hold: membership expiry and owned packs (given and
// taken back through the GrantLedger).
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

    // In a transaction: locks the account's row until its end, so that what
    // changes one account (its rights, orders and session, its deletion) runs
    // one change after the other (SQLite's write transactions run alone
    // anyway). Taken first, before any other row of the account's (inserting a
    // row that refers to the account share-locks it), so that no two changes
    // wait for each other. Answers whether the account is there and not deleted.
    bool lock(std::int64_t accountId);

  private:
    Database& _db;
};
