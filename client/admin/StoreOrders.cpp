/*
 * Reads the orders and changes them by id. The three single-order changes send the same body, so
 * the path alone decides what happens.
 */
#include "admin/AdminRows.h"
#include "core/Store.h"

QCoro::Task<QList<Json>> Store::adminOrders() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/orders"), true), "orders");
}

QCoro::Task<> Store::fulfillOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/fulfill"), false, std::move(body));
}

QCoro::Task<> Store::revertOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/revert"), false, std::move(body));
}

QCoro::Task<> Store::deleteOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/delete"), false, std::move(body));
}

// Sends one request for the whole selection: ids 4 and 9 become {"order_ids": ["4", "9"]}. An
// empty selection still sends a request, with an empty array.
QCoro::Task<> Store::deleteOrders(QStringList orderIds) {
    Json ids = Json::array();
    for (const QString& id : orderIds)
        ids.push_back(id.toStdString());
    Json body = Json{{"order_ids", ids}};
    co_await _adminCall(QStringLiteral("/admin/orders/delete-batch"), false, std::move(body));
}
