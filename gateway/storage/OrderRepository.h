#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Database;

struct OrderRecord {
    std::string id;
    std::int64_t accountId = 0;
    std::string kind; // "membership" or "pack"
    std::optional<std::string> planId;
    std::optional<std::string> packId;
    std::string title;
    std::int64_t amountCents = 0;
    bool permanent = false; // membership orders: what the plan granted when ordered
    std::int64_t durationDays = 0;
    std::string status; // "pending" or "paid"
    std::int64_t createdAtMs = 0;
};

// Orders and the one place where a payment turns into rights.
class OrderRepository {
  public:
    enum class Settlement { Granted, AlreadyPaid, Missing };

    explicit OrderRepository(Database& db) : _db(db) {}

    static std::string newOrderId();
    void create(const OrderRecord& order);
    std::optional<OrderRecord> find(const std::string& id);
    void remove(const std::string& id);

    // Marks a pending order paid and grants what it bought, in one durable
    // transaction; a second settlement of the same order grants nothing.
    Settlement settle(const std::string& id, const std::string& providerTradeNo);

  private:
    Database& _db;
};
