/*
 * Reads redemption codes for administrators and makes two small changes to them. Fixed codes are
 * loaded in two passes, first the cards and then their redemptions, matched in memory by card id;
 * membership codes come from a single query. The two writers answer by the number of rows they
 * touched.
 */
#include "storage/CardAdminRepository.h"

#include "storage/Database.h"

#include <map>

// The where text goes into both queries as SQL, so callers pass a literal with one placeholder,
// and the outside value travels through params.
std::vector<FixedCard> CardAdminRepository::load(const std::string& where, const std::string& value) {
    std::vector<SqlValue> params;
    if (!where.empty()) params.push_back(value);
    std::vector<FixedCard> cards;
    std::map<std::string, std::size_t> byId;
    for (const Row& row :
         _db.query("SELECT id, pack_id, code, status, created_at FROM fixed_codes " + where +
                       " ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, created_at DESC, id",
                   params)) {
        // Positions are kept, not pointers, because cards may move its elements as it grows.
        byId[row.text(0)] = cards.size();
        cards.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), {}});
    }
    if (cards.empty()) return cards;
    for (const Row& row :
         _db.query("SELECT r.fixed_code_id, r.id, a.username, r.created_at FROM redemptions r "
                   "JOIN accounts a ON a.id = r.account_id "
                   "WHERE r.fixed_code_id IN (SELECT id FROM fixed_codes " +
                       where +
                       ") "
                       "ORDER BY r.created_at, r.id",
                   params)) {
        // The two reads are separate, so a redemption may name a card the first did not return; it
        // is skipped.
        const auto found = byId.find(row.text(0));
        if (found != byId.end())
            cards[found->second].redemptions.push_back({row.text(1), row.text(2), row.integer(3)});
    }
    return cards;
}

std::vector<FixedCard> CardAdminRepository::fixedCards() {
    return load("", "");
}

std::optional<FixedCard> CardAdminRepository::fixedCardByCode(const std::string& code) {
    std::vector<FixedCard> found = load("WHERE code = ?", code);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<MembershipCard> CardAdminRepository::membershipCards() {
    std::vector<MembershipCard> cards;
    for (const Row& row :
         _db.query("SELECT id, code, status, permanent, duration_days, created_at, redeemed_at "
                   "FROM membership_codes ORDER BY created_at DESC, id DESC"))
        cards.push_back({row.text(0), row.optionalText(1), row.text(2), row.flag(3), row.integer(4),
                         row.integer(5), row.optionalInteger(6)});
    return cards;
}

bool CardAdminRepository::revokeFixedCard(const std::string& cardId) {
    // A card already revoked still matches and gives true; false means there is no such id.
    return _db.execute("UPDATE fixed_codes SET status = 'revoked' WHERE id = ?", {cardId}) == 1;
}

bool CardAdminRepository::deleteFixedRedemption(std::int64_t redemptionId) {
    // The second condition keeps membership redemptions out of reach.
    return _db.execute("DELETE FROM redemptions WHERE id = ? AND fixed_code_id IS NOT NULL",
                       {redemptionId}) == 1;
}
