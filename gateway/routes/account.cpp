// The signed-in user's own account: rights and history.
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/RightsAnswer.h"
#include "storage/HistoryRepository.h"

namespace {

void me(Call& call) {
    // The account id comes from the signed-in user and not from the request, so a caller reads
    // just their own rights.
    call.replyJson(200, rightsAnswer(call.db(), call.user().accountId));
}

void history(Call& call) {
    call.replyJson(200, {{"items", HistoryRepository(call.db()).items(call.user().accountId)}});
}

void hideHistory(Call& call) {
    const std::string type = call.text("type");
    const std::string id = call.identifier("id");
    // The caller's account id goes along with type and id; when nothing was hidden the answer is
    // 404.
    if (!HistoryRepository(call.db()).hide(call.user().accountId, type, id))
        throw Refusal(404, "记录不存在。");
    call.replyJson(200, {{"ok", true}});
}

// The handlers above are local to this file, so a new one becomes reachable by adding its line
// here.
const RouteRegistration accountRoutes([](RouteTable& routes) {
    routes.add({"GET", "/account/me", Access::User, me});
    routes.add({"GET", "/account/history", Access::User, history});
    routes.add({"POST", "/account/history/delete", Access::User, hideHistory});
});

} // namespace
