#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Database;

struct FixedRedemption {
    std::string id;
    std::string username;
    std::int64_t redeemedAtMs = 0;
};

struct FixedCard {
    std::string id;
    std::string packId;
    std::string code;
    std::string status;
    std::int64_t createdAtMs = 0;
    std::vector<FixedRedemption> redemptions; // oldest first
};

struct MembershipCard {
    std::string id;
    std::optional<std::string> code; // kept only as a hash: absent
    std::string status;
    bool permanent = false;
    std::int64_t durationDays = 0;
    std::int64_t createdAtMs = 0;
    std::optional<std::int64_t> redeemedAtMs;
};

// Redemption codes as administrators see them.
class CardAdminRepository {
  public:
    explicit CardAdminRepository(Database& db) : _db(db) {}

    // Active codes first, then the newest.
    std::vector<FixedCard> fixedCards();
    std::optional<FixedCard> fixedCardByCode(const std::string& code);
    std::vector<MembershipCard> membershipCards();
    bool revokeFixedCard(const std::string& cardId);
    // Forgets one redemption of a fixed code; the pack it gave stays.
    bool deleteFixedRedemption(std::int64_t redemptionId);

  private:
    std::vector<FixedCard> load(const std::string& where, const std::string& value);

    Database& _db;
};
