// Redemption code administration: membership codes, the fixed code of each pack
// with its redemptions, revoking a fixed code and forgetting a redemption.
#include "core/Clock.h"
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "storage/CardAdminRepository.h"
#include "storage/CatalogRepository.h"
#include "storage/CodeRepository.h"

#include <QString>

namespace {

// Shared by the list and by generate, so a card has the same shape in both answers.
Json fixedCardAnswer(const FixedCard& card) {
    Json redemptions = Json::array();
    for (const FixedRedemption& redemption : card.redemptions)
        redemptions.push_back({{"id", redemption.id},
                               {"username", redemption.username},
                               {"redeemed_at", Clock::isoTime(redemption.redeemedAtMs)}});
    // The count is taken from the same record as the list, so the two agree within one answer.
    return {{"id", card.id},
            {"pack_id", card.packId},
            {"code", card.code},
            {"status", card.status},
            {"created_at", Clock::isoTime(card.createdAtMs)},
            {"redemption_count", card.redemptions.size()},
            {"redemptions", std::move(redemptions)}};
}

void fixedCards(Call& call) {
    Json cards = Json::array();
    for (const FixedCard& card : CardAdminRepository(call.db()).fixedCards())
        cards.push_back(fixedCardAnswer(card));
    call.replyJson(200, {{"cards", std::move(cards)}});
}

void membershipCards(Call& call) {
    Json cards = Json::array();
    for (const MembershipCard& card : CardAdminRepository(call.db()).membershipCards()) {
        // A card without a stored code shows null, and redeemed_at is null until the card has been
        // redeemed.
        cards.push_back(
            {{"id", card.id},
             {"scope", "membership"},
             {"code", card.code ? Json(*card.code) : Json()},
             {"status", card.status},
             {"permanent", card.permanent},
             {"duration_days", card.durationDays},
             {"created_at", Clock::isoTime(card.createdAtMs)},
             {"redeemed_at", card.redeemedAtMs ? Json(Clock::isoTime(*card.redeemedAtMs)) : Json()}});
    }
    call.replyJson(200, {{"cards", std::move(cards)}});
}

// The pack's fixed code: the active one, or a new one made from the CSPRNG.
void generate(Call& call) {
    const std::string packId = call.identifier("pack_id");
    // Checked before a code is ensured, so an unknown pack ends in 404 without a code being made
    // for it.
    if (!CatalogRepository(call.db()).pack(packId)) throw Refusal(404, "资源包不存在。");
    const std::string code = CodeRepository(call.db()).ensureFixedCode(packId);
    // The card is read back by its code instead of being assembled here, so a code that already
    // existed is shown with the redemptions recorded for it.
    call.replyJson(200, {{"card", fixedCardAnswer(*CardAdminRepository(call.db()).fixedCardByCode(code))}});
}

void revoke(Call& call) {
    // A false result means no card was revoked, which the console sees as 404.
    if (!CardAdminRepository(call.db()).revokeFixedCard(call.identifier("card_id")))
        throw Refusal(404, "卡密不存在。");
    call.replyJson(200, {{"ok", true}});
}

void deleteRedemption(Call& call) {
    const std::string given = call.identifier("redemption_id");
    bool numeric = false;
    // toLongLong clears the flag for text that is not a number and for one beyond 64 bits, and
    // returns 0 then. The flag must therefore be tested, since the value alone cannot tell "0"
    // from "abc".
    const std::int64_t id = QString::fromStdString(given).toLongLong(&numeric);
    // The test of the flag comes first and short-circuits, so a malformed id never reaches the
    // database and ends in the same 404 as an unknown one.
    if (!numeric || !CardAdminRepository(call.db()).deleteFixedRedemption(id))
        throw Refusal(404, "兑换记录不存在。");
    call.replyJson(200, {{"ok", true}});
}

// Access::Admin is stated per route, so each added route must name it as well.
const RouteRegistration adminCardsRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/cards", Access::Admin, membershipCards});
    routes.add({"GET", "/admin/fixed-cards", Access::Admin, fixedCards});
    routes.add({"POST", "/admin/fixed-cards/generate", Access::Admin, generate});
    routes.add({"POST", "/admin/fixed-cards/revoke", Access::Admin, revoke});
    routes.add({"POST", "/admin/fixed-cards/redemptions/delete", Access::Admin, deleteRedemption});
});

} // namespace
