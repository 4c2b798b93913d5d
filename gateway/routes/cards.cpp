// Redemption of card codes. Every refusal is a short sentence the client shows
// after "云端激活失败：".
#include "core/Clock.h"
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "storage/CodeRepository.h"

namespace {

// Redeems a card code for the signed-in account and turns the repository's outcome into either a
// description of what was granted or a refusal with its own status and sentence.
void redeem(Call& call) {
    const std::string code = call.text("code");
    // The normalized form serves only to catch a code with nothing left in it; redeem is given the
    // text as typed.
    if (CodeRepository::normalized(code).empty()) throw Refusal(400, "请输入卡密。");
    const CodeRepository::Result result = CodeRepository(call.db()).redeem(call.user().accountId, code);
    switch (result.outcome) {
    case CodeRepository::Outcome::Granted:
        // A filled pack id marks a pack code; an empty one means the code gave a membership, and
        // only then is the end date used.
        if (!result.packId.empty())
            call.replyJson(200, {{"kind", "pack"}, {"pack_id", result.packId}});
        else
            call.replyJson(200,
                           {{"kind", "membership"}, {"member_until", Clock::isoTime(result.memberUntilMs)}});
        return;
    case CodeRepository::Outcome::Unknown:
        throw Refusal(404, "卡密无效。");
    case CodeRepository::Outcome::Used:
        throw Refusal(409, "此卡密已被使用。");
    case CodeRepository::Outcome::AlreadyRedeemed:
        throw Refusal(409, "你已兑换过此卡密。");
    case CodeRepository::Outcome::Revoked:
        throw Refusal(410, "此卡密已作废。");
    }
}

const RouteRegistration cardsRoutes([](RouteTable& routes) {
    routes.add({"POST", "/cards/redeem", Access::User, redeem});
});

} // namespace
