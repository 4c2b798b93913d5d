/*
 * Redeems a code for the signed-in user and returns the sentence to show. Local mode compares the
 * code with two configured ones, while cloud mode asks the gateway and applies the grant it names.
 * A grant updates the rights and the entitlement log, then notifies the account views, and in the
 * cloud case reloads the history last.
 */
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
const QString localPackId = QStringLiteral("lumen-04");
const QString signInFirst = QStringLiteral("请先登录后激活兑换码。");
const QString unknownGrant = QStringLiteral("云端返回了无法识别的权益。");
const QString sessionEnded = QStringLiteral("兑换码已用于退出前登录的账户。");

// The message a refused redemption shows, worded by the service table.
QString refusalText(int status, const QString& body) {
    // The status check delivers its wording by throwing, so the Failure is caught and only its
    // text is kept.
    try {
        throwRejectedStatus(Service::Redeem, status, body);
    } catch (const Failure& refusal) {
        return refusal.textForm();
    }
}

} // namespace

// The code is taken by value because it is read only after the configuration wait, when a caller's
// temporary could be gone.
QCoro::Task<QString> Store::redeem(QString code) {
    if (!signedIn()) co_return signInFirst;
    const std::optional<Json> config = co_await _clientConfig();
    const QString trimmed = code.trimmed();

    if (!isCloudMode(config)) {
        // One copy of the settings serves both comparisons and the hint, so all three use the same
        // codes.
        const ClientSettings demo = settings();
        const QString typed = trimmed.toUpper();
        if (typed == demo.localMembershipCode.trimmed().toUpper()) {
            // Counted from the present moment, not added to the remaining time: redeeming on 1
            // June gives an expiry on 1 July.
            memberUntil = QDateTime::currentDateTime().addDays(30);
            entitlementLog.prepend(QStringLiteral("全站会员（30 天） · 已激活"));
            notifyListeners(StoreDomain::Account);
            co_return membershipGranted;
        }
        if (typed == demo.localPackCode.trimmed().toUpper()) {
            // The owned ids form a set, so entering the code again adds no second entry, though
            // the log gains another line.
            owned.insert(localPackId);
            entitlementLog.prepend(QStringLiteral("雾港日记 · 原声与设定集 · 已激活"));
            notifyListeners(StoreDomain::Account);
            co_return packGranted;
        }
        const QString invalid = QStringLiteral("兑换码无效。可测试：") + demo.localMembershipCode +
                                QStringLiteral(" / ") + demo.localPackCode;
        co_return invalid;
    }

    const Json body = {{"code", trimmed.toStdString()}};
    // The session number is kept across the wait and compared before anything is written, since
    // the rights below belong to whoever is signed in at that moment.
    const quint64 redeemedIn = session();
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/cards/redeem"), accessToken, body));
    if (!acceptsStatus(Service::Redeem, reply.status)) co_return refusalText(reply.status, reply.text);
    const Json answer = parseJsonObject(reply.text);
    // Read as optional so that an answer without a kind falls through to the unknown grant.
    const std::optional<QString> kind = jsonTextOrAbsent(answer, "kind");
    if (redeemedIn != session()) co_return sessionEnded; // the grant belongs to the account that redeemed it

    if (kind == QStringLiteral("membership")) {
        // The gateway's date replaces the old expiry; a permanent membership is a date in 2099 or later.
        memberUntil = parseIsoDateTime(requiredTextField(answer, "member_until"));
        entitlementLog.prepend(QStringLiteral("钻石会员 · 已激活至 ") +
                               (memberUntil ? localDateText(*memberUntil) : QStringLiteral("永久有效")));
        notifyListeners(StoreDomain::Account);
        // The grant is already applied and announced here; a reload that fails is reported
        // separately and the success sentence is still returned.
        co_await _followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
        co_return membershipGranted;
    }
    if (kind == QStringLiteral("pack")) {
        owned.insert(requiredTextField(answer, "pack_id"));
        entitlementLog.prepend(QStringLiteral("永久资源包 · 已激活"));
        notifyListeners(StoreDomain::Account);
        co_await _followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
        co_return packGranted;
    }
    co_return unknownGrant;
}
