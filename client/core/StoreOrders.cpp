/*
 * Loads the plans on sale, places orders and redeems codes, writing what they bring into the Store
 * behind the reference. Each operation reads the configuration first and then takes a local or a
 * cloud path. Orders and cloud redemptions note the session number before sending and compare it
 * afterwards, because the user may sign out during the wait. The account history is then reloaded
 * through the Store's follow-up, so a failed reload does not turn a completed purchase into an
 * error.
 */
#include "core/StoreOrders.h"

#include "core/AccountRequests.h"
#include "core/AnswerFields.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/IsoDate.h"
#include "core/JsonText.h"
#include "core/Store.h"

namespace {
const QString membershipGranted = QStringLiteral("全站会员已开通。");
const QString packGranted = QStringLiteral("永久资源包已加入账户。");
// The pack that the local pack code grants; a cloud answer names its own pack instead.
const QString localPackId = QStringLiteral("lumen-04");
const QString signInFirst = QStringLiteral("请先登录后激活兑换码。");
const QString unknownGrant = QStringLiteral("云端返回了无法识别的权益。");
const QString sessionEnded = QStringLiteral("兑换码已用于退出前登录的账户。");

// The message a refused redemption shows, worded by the service table.
QString refusalText(int status, const QString& body) {
    // The wording is obtained by letting the shared status check throw and catching its Failure
    // here, so a refused code comes back as ordinary text. Other exception types pass through.
    try {
        throwRejectedStatus(Service::Redeem, status, body);
    } catch (const Failure& refusal) {
        return refusal.textForm();
    }
}

} // namespace

QCoro::Task<> StoreOrders::loadMembershipPlans() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) co_return; // local mode sells no plans
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/membership/plans"), std::nullopt));
    if (reply.status != 200) co_return; // the previous list stays
    // The list is replaced whole, and only after the answer has been parsed, so an exception while
    // parsing leaves the earlier plans in place.
    _store.membershipPlans = objectListField(parseJsonObject(reply.text), "plans");
    _store.notifyListeners(StoreDomain::Orders);
}

// The parameters are taken by value because the coroutine suspends before it uses them, and a
// reference could outlive the caller's string.
QCoro::Task<Json> StoreOrders::createOrder(QString kind, std::optional<QString> packId,
                                           std::optional<QString> planId) {
    // A missing sign-in is thrown here, whereas redeem returns it as a sentence to show.
    if (!_store.signedIn()) throw StateError(QStringLiteral("请先登录。"));
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) {
        // Nothing to pay locally: the order stays pending for ever.
        const Json localOrder = {{"id", "LOCAL-" + std::to_string(QDateTime::currentMSecsSinceEpoch())},
                                 {"status", "pending"}};
        co_return localOrder;
    }
    // The client names what it buys, never a price.
    Json body = {{"kind", kind.toStdString()}};
    // An absent id is left out of the body rather than sent as null: an order with only a pack id
    // carries kind and pack_id.
    if (packId) body["pack_id"] = packId->toStdString();
    if (planId) body["plan_id"] = planId->toStdString();
    // Read after the configuration wait and right before the token is used, so the number belongs
    // to the same session as the token.
    const quint64 orderedIn = _store.session();
    Json order = co_await callServiceForObject(
        Service::Order, accountRequest(*config, QStringLiteral("/orders/create"), _store.accessToken, body));
    // The order exists from here on: a failed reload must not make it look refused, or a
    // retry would create a second one.
    if (orderedIn == _store.session())
        co_await _store._followUp(
            _store.loadAccountHistory(),
            FollowUpMessages::accountHistory); // the new pending order is listed at once
    // The order is returned even if the session changed meanwhile; only the history reload is
    // skipped.
    co_return order;
}

// Success, refusal and an unknown grant all come back as the sentence to show. Exceptions raised
// while sending or parsing still reach the caller.
QCoro::Task<QString> StoreOrders::redeem(QString code) {
    if (!_store.signedIn()) co_return signInFirst;
    const std::optional<Json> config = co_await _store._clientConfig();
    const QString trimmed = code.trimmed();

    if (!isCloudMode(config)) {
        const ClientSettings demo = _store.settings();
        // Both sides are trimmed and put in upper case, so " ab-1 " matches a configured "AB-1".
        // The cloud path sends the code trimmed but with its case kept.
        const QString typed = trimmed.toUpper();
        if (typed == demo.localMembershipCode.trimmed().toUpper()) {
            // The 30 days count from now and replace the old expiry: with 10 days left, the result
            // is 30 days, not 40.
            _store.memberUntil = QDateTime::currentDateTime().addDays(30);
            _store.entitlementLog.prepend(QStringLiteral("全站会员（30 天） · 已激活"));
            _store.notifyListeners(StoreDomain::Account);
            co_return membershipGranted;
        }
        if (typed == demo.localPackCode.trimmed().toUpper()) {
            _store.owned.insert(localPackId);
            _store.entitlementLog.prepend(QStringLiteral("雾港日记 · 原声与设定集 · 已激活"));
            _store.notifyListeners(StoreDomain::Account);
            co_return packGranted;
        }
        const QString invalid = QStringLiteral("兑换码无效。可测试：") + demo.localMembershipCode +
                                QStringLiteral(" / ") + demo.localPackCode;
        co_return invalid;
    }

    const Json body = {{"code", trimmed.toStdString()}};
    // Taken before the request goes out, so that a sign-out or a new sign-in during the wait shows
    // as a different number.
    const quint64 redeemedIn = _store.session();
    const GatewayReply reply = co_await sendRequest(
        accountRequest(*config, QStringLiteral("/cards/redeem"), _store.accessToken, body));
    // The status is judged before the body is parsed, so a refusal goes to its wording as raw
    // text.
    if (!acceptsStatus(Service::Redeem, reply.status)) co_return refusalText(reply.status, reply.text);
    const Json answer = parseJsonObject(reply.text);
    // A missing kind stays an empty optional, matches neither branch below and ends at the unknown
    // grant.
    const std::optional<QString> kind = jsonTextOrAbsent(answer, "kind");
    if (redeemedIn != _store.session())
        co_return sessionEnded; // the grant belongs to the account that redeemed it

    if (kind == QStringLiteral("membership")) {
        // The gateway's date replaces the old expiry; a permanent membership is a date in 2099 or later.
        _store.memberUntil = parseIsoDateTime(requiredTextField(answer, "member_until"));
        _store.entitlementLog.prepend(
            QStringLiteral("钻石会员 · 已激活至 ") +
            (_store.memberUntil ? localDateText(*_store.memberUntil) : QStringLiteral("永久有效")));
        // The views are told before the history reload is awaited, so the new right shows without
        // waiting for a second request.
        _store.notifyListeners(StoreDomain::Account);
        co_await _store._followUp(_store.loadAccountHistory(), FollowUpMessages::accountHistory);
        co_return membershipGranted;
    }
    if (kind == QStringLiteral("pack")) {
        _store.owned.insert(requiredTextField(answer, "pack_id"));
        _store.entitlementLog.prepend(QStringLiteral("永久资源包 · 已激活"));
        _store.notifyListeners(StoreDomain::Account);
        co_await _store._followUp(_store.loadAccountHistory(), FollowUpMessages::accountHistory);
        co_return packGranted;
    }
    // No field was changed on this path, so no notice is sent.
    co_return unknownGrant;
}
