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
    if (!token) throw StateError(QStringLiteral("登录服务未返回会话令牌。"));
    const std::optional<QString> memberUntil = optionalTextField(answer, "member_until");
    return {*token, memberUntil ? parseIsoDateTime(*memberUntil) : std::nullopt,
            textSetField(answer, "owned")};
}

const QString localAccessToken = QStringLiteral("STUB-LOGIN-01");
} // namespace

bool Store::signedIn() const {
    return username && accessToken;
}

QCoro::Task<> Store::login(QString username, QString password, bool registerAccount) {
    const std::optional<Json> config = co_await _clientConfig();
    if (isCloudMode(config)) {
        const Json body = {{"username", username.toStdString()},
                           {"password", password.toStdString()},
                           {"device_id", deviceId.toStdString()}};
        const QString path =
            registerAccount ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
        const Json answer =
            co_await callServiceForObject(Service::Login, accountRequest(*config, path, std::nullopt, body));
        SessionGrant grant = readSessionGrant(answer);
        ++_session;
        accessToken = grant.accessToken;
        memberUntil = grant.memberUntil;
        owned = std::move(grant.owned);
    } else {
        ++_session;
        accessToken = localAccessToken;
    }
    this->username = username;
    notifyListeners();
    // The user is signed in from here on; lists that fail to load say so on their own.
    co_await _followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
    co_await _followUp(loadTickets(), FollowUpMessages::tickets);
}

void Store::logout() {
    ++_session;
    username.reset();
    accessToken.reset();
    memberUntil.reset();
    owned.clear();
    accountHistory.clear();
    notifyListeners();
}

QCoro::Task<> Store::refreshAccount() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!signedIn() || !isCloudMode(config)) co_return;
    const quint64 askedIn = _session;
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/account/me"), accessToken));
    if (askedIn != _session)
        co_return; // the session ended meanwhile: these rights are not the current user's
    if (reply.status != 200)
        co_return; // a token the gateway no longer accepts keeps the rights already shown
    const Json answer = parseJsonObject(reply.text);
    const std::optional<QString> expiry = jsonTextOrAbsent(answer, "member_until");
    QSet<QString> ownedNow = textSetField(answer, "owned");
    memberUntil = expiry ? parseIsoDateTime(*expiry) : std::nullopt;
    owned = std::move(ownedNow);
    notifyListeners();
}
