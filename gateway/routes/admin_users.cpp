// User administration: the accounts, a pack or a membership given by hand, a
// membership taken away, and deleting an account with everything it holds.
#include "core/Clock.h"
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "storage/AccountRepository.h"
#include "storage/CatalogRepository.h"
#include "storage/GrantLedger.h"
#include "storage/PlanRepository.h"
#include "storage/UserAdminRepository.h"

namespace {

// Lets administrators list accounts and change what an account holds. The handlers that change
// something name the account by its username, which accountOf turns into an id, throwing a 404 for
// an unknown name before anything is written. Packs and memberships go through the GrantLedger,
// while listing and deletion use the UserAdminRepository.
std::int64_t accountOf(Call& call) {
    const auto account = AccountRepository(call.db()).findByUsername(call.text("username"));
    if (!account) throw Refusal(404, "用户不存在。");
    return account->id;
}

void ok(Call& call) {
    call.replyJson(200, {{"ok", true}});
}

void users(Call& call) {
    Json users = Json::array();
    for (const UserSummary& user : UserAdminRepository(call.db()).users()) {
        Json row = {{"username", user.username}, {"pack_count", user.packCount}};
        // Without a membership the key stays away: the console then reads 未开通.
        if (user.memberUntilMs) row["member_until"] = Clock::isoTime(*user.memberUntilMs);
        row["created_at"] = Clock::isoTime(user.createdAtMs);
        users.push_back(std::move(row));
    }
    call.replyJson(200, {{"users", std::move(users)}});
}

void grantPack(Call& call) {
    const std::int64_t accountId = accountOf(call);
    const std::string packId = call.identifier("pack_id");
    // Only existence is checked here, not whether the pack is published; the download route makes
    // that check itself when a file is asked for.
    if (!CatalogRepository(call.db()).pack(packId)) throw Refusal(404, "资源包不存在。");
    // The ledger entry carries the console as its source and the administrator's id, as text, as
    // its reference.
    GrantLedger(call.db()).grantPack(accountId, packId, GrantLedger::Source::Console,
                                     std::to_string(call.adminId()));
    ok(call);
}

void grantMembership(Call& call) {
    const std::int64_t accountId = accountOf(call);
    const auto plan = PlanRepository(call.db()).plan(call.identifier("plan_id"));
    if (!plan) throw Refusal(404, "会员规格不存在。");
    // The ledger works out the end of the membership and returns it, so the answer shows the
    // resulting date, not just the length of the plan.
    const std::int64_t until =
        GrantLedger(call.db()).grantMembership(accountId, plan->durationDays, plan->permanent,
                                               GrantLedger::Source::Console, std::to_string(call.adminId()));
    call.replyJson(200, {{"ok", true}, {"member_until", Clock::isoTime(until)}});
}

void revokeMembership(Call& call) {
    // Nothing asks first whether the account has a membership; the answer is the same either way.
    GrantLedger(call.db()).revokeMembership(accountOf(call));
    ok(call);
}

void removeUser(Call& call) {
    // The id is resolved before deleteAccount is entered, so a mistyped name ends in the 404 and
    // deletes nothing.
    UserAdminRepository(call.db()).deleteAccount(accountOf(call));
    ok(call);
}

const RouteRegistration adminUsersRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/users", Access::Admin, users});
    routes.add({"POST", "/admin/users/grant-pack", Access::Admin, grantPack});
    routes.add({"POST", "/admin/users/member", Access::Admin, grantMembership});
    routes.add({"POST", "/admin/users/member/revoke", Access::Admin, revokeMembership});
    routes.add({"POST", "/admin/users/delete", Access::Admin, removeUser});
});

} // namespace
