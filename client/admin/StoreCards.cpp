/*
 * Lists the two kinds of cards and withdraws fixed ones, each through a single _adminCall.
 */
#include "admin/AdminRows.h"
#include "core/Store.h"

QCoro::Task<QList<Json>> Store::fixedProductCards() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/fixed-cards"), true), "cards");
}

// This answer also uses the key "cards", so the path alone tells the two lists apart.
QCoro::Task<QList<Json>> Store::adminCards() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/cards"), true), "cards");
}

QCoro::Task<> Store::revokeFixedProductCard(QString cardId) {
    Json body = Json{{"card_id", cardId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/fixed-cards/revoke"), false, std::move(body));
}

// Takes the id of a redemption, not the card id used by revokeFixedProductCard.
QCoro::Task<> Store::deleteFixedRedemption(QString redemptionId) {
    Json body = Json{{"redemption_id", redemptionId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/fixed-cards/redemptions/delete"), false, std::move(body));
}
