#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Database;

// Redemption codes: single-use membership codes (kept only as a hash of the
// upper-case code) and the fixed code of each pack, which every account may
// redeem once.
class CodeRepository {
  public:
    enum class Outcome { Granted, Unknown, Used, AlreadyRedeemed, Revoked };
    struct Result {
        Outcome outcome = Outcome::Unknown;
        std::string packId;             // fixed codes
        std::int64_t memberUntilMs = 0; // membership codes
    };

    explicit CodeRepository(Database& db) : _db(db) {}

    // "QP-" and four groups of five characters from an alphabet without look-alikes
    // (100 random bits).
    static std::string newCode();
    static std::string normalized(const std::string& code);

    void addMembershipCode(const std::string& code, std::int64_t durationDays, bool permanent);
    // The pack's fixed code: the active one, or a new one.
    std::string ensureFixedCode(const std::string& packId);

    // Redeems a code for the account; the grant and the record are one durable
    // transaction.
    Result redeem(std::int64_t accountId, const std::string& code);

  private:
    Result redeemFixed(std::int64_t accountId, const std::string& fixedId, const std::string& packId,
                       const std::string& status);
    Result redeemMembership(std::int64_t accountId, const std::string& code);

    Database& _db;
};
