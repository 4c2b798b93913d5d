#include "storage/OrderAdminRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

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
            const auto order = _db.queryOne(
                "SELECT account_id, kind, pack_id, permanent, duration_days FROM orders WHERE id = ? "
                "AND deleted_at IS NULL",
                {orderId});
            if (!order) return Reversal::Missing;
            if (_db.execute("UPDATE orders SET status = 'pending', paid_at = NULL, reverted_at = ? "
                            "WHERE id = ? AND status = 'paid'",
                            {Clock::nowMs(), orderId}) == 0)
                return Reversal::NotPaid;
            const std::int64_t accountId = order->integer(0);
            if (order->text(1) == "pack") {
                const std::string packId = order->text(2);
                _db.execute("DELETE FROM owned_packs WHERE account_id = ? AND pack_id = ? "
                            "AND NOT EXISTS (SELECT 1 FROM orders WHERE account_id = ? AND pack_id = ? "
                            "AND status = 'paid') "
                            "AND NOT EXISTS (SELECT 1 FROM redemptions WHERE account_id = ? AND pack_id = ?)",
                            {accountId, packId, accountId, packId, accountId, packId});
            } else if (order->flag(3)) {
                _db.execute(
                    "UPDATE accounts SET member_until = ? WHERE id = ? AND NOT EXISTS "
                    "(SELECT 1 FROM orders WHERE account_id = ? AND kind = 'membership' AND permanent = 1 "
                    "AND status = 'paid')",
                    {Clock::nowMs(), accountId, accountId});
            } else {
                _db.execute("UPDATE accounts SET member_until = member_until - ? WHERE id = ? "
                            "AND member_until IS NOT NULL AND member_until < ?",
                            {order->integer(4) * Clock::dayMs, accountId, Clock::permanentUntilMs});
            }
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
