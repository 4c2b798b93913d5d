#include "storage/OrderAdminRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/GrantLedger.h"
#include "storage/OrderRepository.h"

std::vector<OrderSummary> OrderAdminRepository::orders() {
    std::vector<OrderSummary> orders;
    for (const Row& row :
         _db.query("SELECT o.id, a.username, o.kind, o.title, o.amount_cents, o.status, "
                   "o.created_at, o.paid_at FROM orders o JOIN accounts a ON a.id = o.account_id "
                   "WHERE o.deleted_at IS NULL ORDER BY o.created_at DESC, o.id DESC"))
        orders.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.text(5),
                          row.integer(6), row.optionalInteger(7)});
    return orders;
}

OrderAdminRepository::Reversal OrderAdminRepository::revert(const std::string& orderId) {
    return _db.transaction(
        [&] {
            OrderRepository(_db).lockAccountOf(orderId);
            const auto order =
                _db.queryOne("SELECT account_id FROM orders WHERE id = ? AND deleted_at IS NULL", {orderId});
            if (!order) return Reversal::Missing;
            if (_db.execute("UPDATE orders SET status = 'pending', paid_at = NULL, reverted_at = ? "
                            "WHERE id = ? AND status = 'paid'",
                            {Clock::nowMs(), orderId}) == 0)
                return Reversal::NotPaid;
            GrantLedger(_db).revokeOrder(order->integer(0), orderId);
            return Reversal::Reverted;
        },
        Durability::Durable);
}

std::int64_t OrderAdminRepository::remove(const std::vector<std::string>& orderIds) {
    const std::int64_t now = Clock::nowMs();
    return _db.transaction(
        [&] {
            std::int64_t deleted = 0;
            for (const std::string& id : orderIds)
                deleted += _db.execute("UPDATE orders SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL",
                                       {now, id});
            return deleted;
        },
        Durability::Durable);
}
