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
    std::optional<std::string> payText; // what the payment provider answered
    bool reverted = false;              // a confirmation was taken back: confirmed by hand only
    bool deleted = false;
};

// Orders and the one place where a payment turns into rights.
class OrderRepository {
  public:
    enum class Placement { Created, Reused, TooManyPending };
    struct Placed {
        Placement outcome = Placement::Created;
        OrderRecord order;
    };
    enum class Settlement { Granted, AlreadyPaid, Missing };
    enum class NoticeOutcome {
        Granted,
        GrantedDeleted, // the order had been deleted while pending: restored and settled
        AlreadyPaid,    // the provider repeats itself; nothing more is granted
        Missing,
        Reverted,  // waits for a confirmation by hand
        TradeUsed, // the trade number settled an order before
    };

    // An open order for the same thing, this recent, is answered again instead
    // of a new one.
    static constexpr std::int64_t reuseWithinMs = 30 * 60 * 1000;

    explicit OrderRepository(Database& db) : _db(db) {}

    static std::string newOrderId();
    // The account's recent open order for the same thing at the same terms, or
    // a new one (wanted with its id and times filled in), unless the account
    // holds mostPending orders awaiting payment made within a day. Call it in
    // the transaction that read the plan or pack, so that it cannot change
    // meanwhile.
    Placed place(OrderRecord wanted, std::int64_t mostPending);
    std::optional<OrderRecord> find(const std::string& id);
    void setPayText(const std::string& id, const std::string& payText);
    // Forgets an order that never reached the payment provider.
    void forget(const std::string& id);

    // A paid notice of the provider: marks the order paid and grants what it
    // bought, in one durable transaction, unless its trade number or the order
    // was settled before or an administrator took its confirmation back.
    NoticeOutcome settleNotice(const std::string& id, const std::string& tradeNo);
    // An administrator's confirmation: the same settlement, for any pending
    // order that was not deleted.
    Settlement confirmByHand(const std::string& id);
    // In a transaction, before the order's row: locks the row of its account
    // (see AccountRepository::lock).
    void lockAccountOf(const std::string& id);

  private:
    Placed placeLocked(OrderRecord wanted, std::int64_t mostPending);
    void grant(const OrderRecord& order);

    Database& _db;
};
