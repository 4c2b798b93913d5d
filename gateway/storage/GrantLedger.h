#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;
class SqlValue;

// Every right an account is given is a row of the ledger (grants): a membership
// of some length or for good, or a pack for good, with its source and when. A
// revert, the console's revocation or the account's deletion marks the rows it
// takes back; no row is ever removed. What an account holds is worked out from
// the rows in force and kept in accounts.member_until and owned_packs for the
// readers, written in the transaction that changes the rows.
//
// Each change locks the account's row first (AccountRepository::lock) and
// commits durably.
class GrantLedger {
  public:
    enum class Source { Order, MembershipCode, FixedCode, Console };

    explicit GrantLedger(Database& db) : _db(db) {}

    // Extends a membership in force by the days, starts a lapsed one now, or
    // makes it permanent. Answers the new expiry.
    std::int64_t grantMembership(std::int64_t accountId, std::int64_t days, bool permanent, Source source,
                                 const std::string& sourceId);
    // A pack for good. A pack given again is owned once, for as long as one of
    // its grants is in force.
    void grantPack(std::int64_t accountId, const std::string& packId, Source source,
                   const std::string& sourceId);

    // Takes back what the order gave, and nothing that came from elsewhere.
    void revokeOrder(std::int64_t accountId, const std::string& orderId);
    // Takes the membership away, whatever gave it; packs stay.
    void revokeMembership(std::int64_t accountId);
    // Takes every right away: the account is deleted.
    void revokeAll(std::int64_t accountId);

  private:
    // Marks the account's rows in force that match the condition (none: all).
    void revokeWhere(std::int64_t accountId, const std::string& condition, std::vector<SqlValue> params,
                     const std::string& reason);
    std::int64_t writeMembership(std::int64_t accountId);
    void writePack(std::int64_t accountId, const std::string& packId);

    Database& _db;
};
