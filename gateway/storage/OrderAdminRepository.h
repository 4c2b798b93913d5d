#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Database;

struct OrderSummary {
    std::string id;
    std::string username;
    std::string kind;
    std::string title;
    std::int64_t amountCents = 0;
    std::string status;
    std::int64_t createdAtMs = 0;
    std::optional<std::int64_t> paidAtMs;
};

// Orders as administrators repair them: listing, taking a confirmation back and
// deleting. Confirming by hand is the payment settlement itself (OrderRepository).
class OrderAdminRepository {
  public:
    enum class Reversal { Reverted, Missing, NotPaid };

    explicit OrderAdminRepository(Database& db) : _db(db) {}

    // Newest first.
    std::vector<OrderSummary> orders();
    // Puts a paid order back to awaiting a confirmation by hand (a payment notice
    // no longer settles it) and takes back what it granted:
    // the pack, unless another paid order or a redemption also gave it; the
    // order's days of membership (a permanent order ends the membership now,
    // unless another paid permanent order remains).
    Reversal revert(const std::string& orderId);
    // Takes orders out of every list and figure; the rows stay as the record of
    // their money and trade numbers. Answers the number of orders deleted.
    std::int64_t remove(const std::vector<std::string>& orderIds);

  private:
    Database& _db;
};
