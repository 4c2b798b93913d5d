#include "core/AccountRequests.h"
#include "core/AnswerFields.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/JsonText.h"
#include "core/Store.h"

QCoro::Task<> Store::loadMembershipPlans() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) co_return; // local mode sells no plans
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/membership/plans"), std::nullopt));
    if (reply.status != 200) co_return; // the previous list stays
    membershipPlans = objectListField(parseJsonObject(reply.text), "plans");
    notifyListeners(StoreDomain::Orders);
}

QCoro::Task<Json> Store::createOrder(QString kind, std::optional<QString> packId,
                                     std::optional<QString> planId) {
    if (!signedIn()) throw StateError(QStringLiteral("请先登录。"));
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) {
        // Nothing to pay locally: the order stays pending for ever.
        const Json localOrder = {{"id", "LOCAL-" + std::to_string(QDateTime::currentMSecsSinceEpoch())},
                                 {"status", "pending"}};
        co_return localOrder;
    }
    // The client names what it buys, never a price.
    Json body = {{"kind", kind.toStdString()}};
    if (packId) body["pack_id"] = packId->toStdString();
    if (planId) body["plan_id"] = planId->toStdString();
    const quint64 orderedIn = session();
    Json order = co_await callServiceForObject(
        Service::Order, accountRequest(*config, QStringLiteral("/orders/create"), accessToken, body));
    // The order exists from here on: a failed reload must not make it look refused, or a
    // retry would create a second one.
    if (orderedIn == session())
        co_await _followUp(loadAccountHistory(),
                           FollowUpMessages::accountHistory); // the new pending order is listed at once
    co_return order;
}
