/*
 * Runs the user's session against the gateway and derives from it what the user may open. Sign-in,
 * refresh and sign-out write the token, expiry and owned packs into the shared Store, and the
 * rights checks and membership texts read them back from there. Every session change raises a
 * counter; refresh and history loads remember its value before sending and drop an answer that
 * returns under another value. Without cloud mode nothing here sends a request.
 */
#include "core/StoreAccount.h"

#include "core/AccountRequests.h"
#include "core/AnswerFields.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/IsoDate.h"
#include "core/JsonText.h"
#include "core/Store.h"

namespace {
// What a sign-in or registration answer grants, read whole before any of it is applied,
// so a malformed answer leaves the session as it was.
struct SessionGrant {
    QString accessToken;
    std::optional<QDateTime> memberUntil;
    QSet<QString> owned;
};

SessionGrant readSessionGrant(const Json& answer) {
    const std::optional<QString> token = optionalTextField(answer, "access_token");
    // The token is the one field a sign-in cannot do without. Throwing here happens before login
    // touches the Store, so an earlier session stays intact.
    if (!token) throw StateError(QStringLiteral("登录服务未返回会话令牌。"));
    const std::optional<QString> memberUntil = optionalTextField(answer, "member_until");
    // With no member_until the expiry is empty, and login stores that too, so an expiry from an
    // earlier session does not carry over.
    return {*token, memberUntil ? parseIsoDateTime(*memberUntil) : std::nullopt,
            textSetField(answer, "owned")};
}

// signedIn() needs a token as well as a name, so local mode has to store some token.
const QString localAccessToken = QStringLiteral("STUB-LOGIN-01");

// The gateway writes a permanent membership as an expiry in this year or later.
constexpr int permanentMembershipYear = 2099;
} // namespace

bool StoreAccount::signedIn() const {
    return _store.username && _store.accessToken;
}

QCoro::Task<> StoreAccount::login(QString username, QString password, bool registerAccount) {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (isCloudMode(config)) {
        const Json body = {{"username", username.toStdString()},
                           {"password", password.toStdString()},
                           {"device_id", _store.deviceId.toStdString()}};
        const QString path =
            registerAccount ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
        const Json answer =
            co_await callServiceForObject(Service::Login, accountRequest(*config, path, std::nullopt, body));
        SessionGrant grant = readSessionGrant(answer);
        // Raised only once the grant has been read, and before the follow-up loads, so those loads
        // record the new session as theirs.
        ++_session;
        _store.accessToken = grant.accessToken;
        _store.memberUntil = grant.memberUntil;
        _store.owned = std::move(grant.owned);
    } else {
        ++_session;
        _store.accessToken = localAccessToken;
    }
    _store.username = username;
    // Listeners hear of the sign-in before the history and tickets are requested, so neither load
    // delays it.
    _store.notifyListeners(StoreDomain::Account);
    // The user is signed in from here on; lists that fail to load say so on their own.
    co_await _store._followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
    co_await _store._followUp(_store.loadTickets(), FollowUpMessages::tickets);
}

void StoreAccount::logout() {
    // Makes answers still under way stale: a refresh sent in session 4 finds 5 on return and
    // cannot bring back the rights cleared below.
    ++_session;
    _store.username.reset();
    _store.accessToken.reset();
    _store.memberUntil.reset();
    _store.owned.clear();
    _store.accountHistory.clear();
    _store.notifyListeners(StoreDomain::Account);
}

QCoro::Task<> StoreAccount::refreshAccount() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!signedIn() || !isCloudMode(config)) co_return;
    // Taken after the wait for the configuration, in the same stretch as the signedIn() test and
    // the token, so all three belong to one session.
    const quint64 askedIn = _session;
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/account/me"), _store.accessToken));
    if (askedIn != _session)
        co_return; // the session ended meanwhile: these rights are not the current user's
    if (reply.status != 200)
        co_return; // a token the gateway no longer accepts keeps the rights already shown
    const Json answer = parseJsonObject(reply.text);
    const std::optional<QString> expiry = jsonTextOrAbsent(answer, "member_until");
    // Read into a local first: if reading fails, the expiry and the owned packs both keep their
    // old values.
    QSet<QString> ownedNow = textSetField(answer, "owned");
    _store.memberUntil = expiry ? parseIsoDateTime(*expiry) : std::nullopt;
    _store.owned = std::move(ownedNow);
    _store.notifyListeners(StoreDomain::Account);
}

bool StoreAccount::permitted(const Pack& pack) const {
    return pack.freePreview || _store.owned.contains(pack.id) || memberActive();
}

bool StoreAccount::memberActive() const {
    const std::optional<QDateTime>& until = _store.memberUntil;
    // An expiry equal to the current time already counts as ended.
    return until && *until > QDateTime::currentDateTime();
}

QString StoreAccount::memberExpiryText() const {
    const std::optional<QDateTime>& memberUntil = _store.memberUntil;
    if (!memberActive() || !memberUntil) return QStringLiteral("未开通");
    // Judged by the local calendar year: an expiry on 2098-12-31 shows its date, one on 2099-01-01
    // shows as permanent.
    if (memberUntil->toLocalTime().date().year() >= permanentMembershipYear)
        return QStringLiteral("永久有效");
    return localDateText(*memberUntil) + QStringLiteral(" 到期");
}

QString StoreAccount::memberBadgeText() const {
    const std::optional<QDateTime>& memberUntil = _store.memberUntil;
    if (memberUntil && memberUntil->toLocalTime().date().year() >= permanentMembershipYear)
        return QStringLiteral("永久钻石会员");
    if (!memberActive()) return QStringLiteral("会员至 未开通");
    // memberActive() was true to get here, which guarantees that memberUntil holds a value.
    return QStringLiteral("会员至 ") + localDateText(*memberUntil);
}

QCoro::Task<> StoreAccount::loadAccountHistory() {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!signedIn() || !isCloudMode(config)) co_return;
    const quint64 askedIn = _session;
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/account/history"), _store.accessToken));
    if (askedIn != _session) co_return; // another session's history
    if (reply.status != 200) co_return; // the list shown stays until a load succeeds
    _store.accountHistory = objectListField(parseJsonObject(reply.text), "items");
    _store.notifyListeners(StoreDomain::Account);
}

QCoro::Task<> StoreAccount::deleteAccountHistory(QString type, QString id) {
    // Unlike the loads, which return silently, a deletion that cannot be sent throws, so the
    // caller learns that nothing was removed.
    const std::optional<Json> config = co_await _store._clientConfig();
    // Local mode never has history entries to delete.
    if (!signedIn() || !isCloudMode(config)) throw StateError(QStringLiteral("请先登录后删除记录。"));
    const Json body = {{"type", type.toStdString()}, {"id", id.toStdString()}};
    co_await callService(
        Service::HistoryDelete,
        accountRequest(*config, QStringLiteral("/account/history/delete"), _store.accessToken, body));
    // The list is read back from the gateway instead of edited here; a failed reload leaves the
    // deletion standing.
    co_await _store._followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
}
