/*
 * Lists the user accounts and changes their packs, memberships and existence. Each change names
 * the account by username, not by a separate id, and returns no new rows, so a caller must read
 * adminUsers again to see the result.
 */
#include "admin/AdminRows.h"
#include "core/Store.h"

QCoro::Task<QList<Json>> Store::adminUsers() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/users"), true), "users");
}

// The body pairs the account with the id of the pack, not its title.
QCoro::Task<> Store::grantUserPack(QString username, QString packId) {
    Json body = Json{{"username", username.toStdString()}, {"pack_id", packId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/grant-pack"), false, std::move(body));
}

QCoro::Task<> Store::setUserMembership(QString username, QString planId) {
    // Only the plan travels: the gateway derives the duration from its own plan.
    Json body = Json{{"username", username.toStdString()}, {"plan_id", planId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/member"), false, std::move(body));
}

// Needs no plan id, unlike setUserMembership: the username alone selects the membership to end.
QCoro::Task<> Store::revokeUserMembership(QString username) {
    Json body = Json{{"username", username.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/member/revoke"), false, std::move(body));
}

QCoro::Task<> Store::deleteUser(QString username) {
    Json body = Json{{"username", username.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/delete"), false, std::move(body));
}
