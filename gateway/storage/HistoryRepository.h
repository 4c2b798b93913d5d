#pragma once

#include "core/Json.h"

#include <cstdint>
#include <string>

class Database;

// An account's orders and redemptions as its owner sees them. Hiding an entry
// removes it from this view only; the rights it gave stay.
class HistoryRepository {
  public:
    explicit HistoryRepository(Database& db) : _db(db) {}

    // Rows with "id", "type" ("order" or "redemption"), "status", "time",
    // "title" and, by type, "kind" and "amount_cents" or "permanent" and
    // "months"; newest first.
    Json items(std::int64_t accountId);
    // Answers false when the account has no such entry.
    bool hide(std::int64_t accountId, const std::string& type, const std::string& id);

  private:
    Database& _db;
};
