/*
 * Loads the account history and deletes single entries of it, for a signed-in user in cloud mode.
 * A load replaces the list only on a 200 answer that returns in the session that asked; a deletion
 * posts the entry's type and id, then runs the load as a follow-up step.
 */
#include "core/AccountRequests.h"
#include "core/AnswerFields.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/JsonText.h"
#include "core/Store.h"

QCoro::Task<> Store::loadAccountHistory() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!signedIn() || !isCloudMode(config)) co_return;
    const quint64 askedIn = _session;
    const GatewayReply reply =
        co_await sendRequest(accountRequest(*config, QStringLiteral("/account/history"), accessToken));
    if (askedIn != _session) co_return; // another session's history
    if (reply.status != 200) co_return; // the list shown stays until a load succeeds
    accountHistory = objectListField(parseJsonObject(reply.text), "items");
    // Names no domain, so listeners of every domain are called, not just those registered for the
    // account.
    notifyListeners();
}

QCoro::Task<> Store::deleteAccountHistory(QString type, QString id) {
    const std::optional<Json> config = co_await _clientConfig();
    // Local mode never has history entries to delete.
    if (!signedIn() || !isCloudMode(config)) throw StateError(QStringLiteral("请先登录后删除记录。"));
    const Json body = {{"type", type.toStdString()}, {"id", id.toStdString()}};
    co_await callService(
        Service::HistoryDelete,
        accountRequest(*config, QStringLiteral("/account/history/delete"), accessToken, body));
    co_await _followUp(loadAccountHistory(), FollowUpMessages::accountHistory);
}
