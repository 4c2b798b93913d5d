#include "storage/OrderRepository.h"

#include "core/Clock.h"
#include "security/Crypto.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"

#include <QDateTime>

std::string OrderRepository::newOrderId() {
    std::string digits;
    for (int i = 0; i < 8; ++i)
        digits += char('0' + Crypto::randomBelow(10));
    return "QP" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss").toStdString() + digits;
}

void OrderRepository::create(const OrderRecord& order) {
    _db.execute("INSERT INTO orders (id, account_id, kind, plan_id, pack_id, title, amount_cents, permanent, "
                "duration_days, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {order.id, order.accountId, order.kind, order.planId, order.packId, order.title,
                 order.amountCents, order.permanent, order.durationDays, order.status, order.createdAtMs});
}

std::optional<OrderRecord> OrderRepository::find(const std::string& id) {
    const auto row =
        _db.queryOne("SELECT id, account_id, kind, plan_id, pack_id, title, amount_cents, permanent, "
                     "duration_days, status, created_at FROM orders WHERE id = ?",
                     {id});
    if (!row) return std::nullopt;
    return OrderRecord{row->text(0),         row->integer(1), row->text(2),    row->optionalText(3),
                       row->optionalText(4), row->text(5),    row->integer(6), row->flag(7),
                       row->integer(8),      row->text(9),    row->integer(10)};
}

void OrderRepository::remove(const std::string& id) {
    _db.execute("DELETE FROM orders WHERE id = ?", {id});
}

OrderRepository::Settlement OrderRepository::settle(const std::string& id,
                                                    const std::string& providerTradeNo) {
    return _db.transaction(
        [&] {
            const auto order = find(id);
            if (!order) return Settlement::Missing;
            if (_db.execute("UPDATE orders SET status = 'paid', paid_at = ?, provider_trade_no = ? "
                            "WHERE id = ? AND status = 'pending'",
                            {Clock::nowMs(), providerTradeNo, id}) == 0)
                return Settlement::AlreadyPaid;
            AccountRepository accounts(_db);
            if (order->kind == "membership")
                accounts.extendMembership(order->accountId, order->durationDays, order->permanent);
            else if (order->packId)
                accounts.grantPack(order->accountId, *order->packId);
            return Settlement::Granted;
        },
        Durability::Durable);
}
