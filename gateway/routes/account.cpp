// The signed-in user's own account: rights and history.
#include "http/Call.h"
#include "http/RouteTable.h"
#include "routes/RightsAnswer.h"

namespace {

void me(Call& call) { call.replyJson(200, rightsAnswer(call.db(), call.user().accountId)); }

const RouteRegistration registration([](RouteTable& routes) {
    routes.add({"GET", "/account/me", Access::User, me});
});

} // namespace
