#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Database;

struct UserSummary {
    std::string username;
    std::int64_t packCount = 0;
    std::optional<std::int64_t> memberUntilMs;
    std::int64_t createdAtMs = 0;
};

// Registered accounts as administrators see and change them.
class UserAdminRepository {
  public:
    explicit UserAdminRepository(Database& db) : _db(db) {}

    // Newest first.
    std::vector<UserSummary> users();
    // Ends the account: its name (free again), password, sessions and tickets
    // go, its rights are taken back, its orders awaiting payment are deleted.
    // The row stays under a placeholder name with its paid orders, redemptions
    // and ledger of grants, the records of money, codes and rights.
    void deleteAccount(std::int64_t accountId);

  private:
    Database& _db;
};
