/*
 * Reads, saves and deletes membership plans through _adminCall.
 */
#include "admin/AdminRows.h"
#include "core/Store.h"

QCoro::Task<QList<Json>> Store::adminMembershipPlans() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/membership/plans"), true), "plans");
}

// The plan is forwarded exactly as given, so the caller must supply every field the gateway needs.
QCoro::Task<> Store::saveMembershipPlan(Json plan) {
    co_await _adminCall(QStringLiteral("/admin/membership/plan/save"), false, std::move(plan));
}

QCoro::Task<> Store::deleteMembershipPlan(QString id) {
    Json body = Json{{"id", id.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/membership/plan/delete"), false, std::move(body));
}
