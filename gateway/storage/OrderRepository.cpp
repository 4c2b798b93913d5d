/*
 * Keeps orders from placing to settlement and hands out what a paid one bought. An order is placed
 * or an equal open one is reused, and it becomes paid through a provider's notice or by hand; both
 * of these end in grant(). Placing and settling lock the account's row before they lock or write
 * an order, so work on one account runs one after the other and these paths take their locks in
 * one order.
 */
#include "storage/OrderRepository.h"

#include "core/Clock.h"
#include "security/Crypto.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"
#include "storage/GrantLedger.h"

#include <QDateTime>

namespace {

// orderFrom reads these columns by position, so a column added in the middle shifts the index of
// those after it. The trailing space lets a WHERE clause be appended directly.
const std::string orderColumns =
    "SELECT id, account_id, kind, plan_id, pack_id, title, amount_cents, permanent, duration_days, status, "
    "created_at, pay_text, reverted_at IS NOT NULL, deleted_at IS NOT NULL FROM orders ";

OrderRecord orderFrom(const Row& row) {
    // The values fill OrderRecord in the order its members are declared; reordering the struct
    // means reordering this list and the SELECT.
    return OrderRecord{row.text(0),         row.integer(1), row.text(2),     row.optionalText(3),
                       row.optionalText(4), row.text(5),    row.integer(6),  row.flag(7),
                       row.integer(8),      row.text(9),    row.integer(10), row.optionalText(11),
                       row.flag(12),        row.flag(13)};
}

} // namespace

std::string OrderRepository::newOrderId() {
    std::string digits;
    for (int i = 0; i < 8; ++i)
        digits += char('0' + Crypto::randomBelow(10));
    // "QP", 14 digits of UTC time and 8 random digits make 24 characters. Orders of the same
    // second differ by the random part alone, one of 100 million; adding characters rather than a
    // number keeps its leading zeros.
    return "QP" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss").toStdString() + digits;
}

OrderRepository::Placed OrderRepository::place(OrderRecord wanted, std::int64_t mostPending) {
    // Durable: the order is shown to the payer, whose payment notice must find it.
    return _db.transaction([&] { return placeLocked(std::move(wanted), mostPending); }, Durability::Durable);
}

OrderRepository::Placed OrderRepository::placeLocked(OrderRecord wanted, std::int64_t mostPending) {
    // Orders of one account are placed one at a time.
    AccountRepository(_db).lock(wanted.accountId);
    // Read after the lock is held, and used for both windows below and for created_at, so that
    // they agree.
    const std::int64_t now = Clock::nowMs();
    // An SQL comparison with NULL is not true, so a missing plan or pack id is compared as ''.
    // Amount, permanence and days must match too: after a price change the older order is not
    // reused. This comes before the limit, so an account at its limit still gets its open order
    // back.
    const auto open = _db.queryOne(
        orderColumns +
            "WHERE account_id = ? AND kind = ? AND COALESCE(plan_id, '') = ? AND COALESCE(pack_id, '') = "
            "? "
            "AND amount_cents = ? AND permanent = ? AND duration_days = ? AND status = 'pending' "
            "AND deleted_at IS NULL AND reverted_at IS NULL AND created_at > ? "
            "ORDER BY created_at DESC LIMIT 1",
        {wanted.accountId, wanted.kind, wanted.planId.value_or(""), wanted.packId.value_or(""),
         wanted.amountCents, wanted.permanent, wanted.durationDays, now - reuseWithinMs});
    if (open) return Placed{Placement::Reused, orderFrom(*open)};
    const std::int64_t pending =
        _db.queryOne("SELECT COUNT(*) FROM orders WHERE account_id = ? AND status = 'pending' "
                     "AND deleted_at IS NULL AND created_at > ?",
                     {wanted.accountId, now - Clock::dayMs})
            ->integer(0);
    // With mostPending 3, two pending orders let a third through and three refuse a fourth. Orders
    // a day old or older no longer count.
    if (pending >= mostPending) return Placed{Placement::TooManyPending, {}};
    // The id, status and time the caller passed are overwritten here; the returned copy carries
    // the stored ones.
    wanted.id = newOrderId();
    wanted.status = "pending";
    wanted.createdAtMs = now;
    _db.execute("INSERT INTO orders (id, account_id, kind, plan_id, pack_id, title, amount_cents, permanent, "
                "duration_days, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {wanted.id, wanted.accountId, wanted.kind, wanted.planId, wanted.packId, wanted.title,
                 wanted.amountCents, wanted.permanent, wanted.durationDays, wanted.status, now});
    return Placed{Placement::Created, wanted};
}

std::optional<OrderRecord> OrderRepository::find(const std::string& id) {
    const auto row = _db.queryOne(orderColumns + "WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return orderFrom(*row);
}

void OrderRepository::setPayText(const std::string& id, const std::string& payText) {
    _db.transaction(
        [&] {
            _db.execute("UPDATE orders SET pay_text = ? WHERE id = ?", {payText, id});
        },
        Durability::Durable);
}

void OrderRepository::forget(const std::string& id) {
    // The status test sits in the DELETE itself, so an order that was paid in the meantime stays.
    _db.execute("DELETE FROM orders WHERE id = ? AND status = 'pending'", {id});
}

// Runs inside the settling transaction, so the paid mark and the grant commit together. A
// membership takes its days and permanence from the order, not from the plan as it is now.
void OrderRepository::grant(const OrderRecord& order) {
    GrantLedger ledger(_db);
    if (order.kind == "membership")
        ledger.grantMembership(order.accountId, order.durationDays, order.permanent,
                               GrantLedger::Source::Order, order.id);
    else if (order.packId)
        ledger.grantPack(order.accountId, *order.packId, GrantLedger::Source::Order, order.id);
}

OrderRepository::NoticeOutcome OrderRepository::settleNotice(const std::string& id,
                                                             const std::string& tradeNo) {
    return _db.transaction(
        [&] {
            // The account comes first, as in placeLocked; taking the order's row first could
            // deadlock with a path that already holds the account.
            lockAccountOf(id);
            // Read again under the row lock, so the status checked below cannot change before the
            // update. Deleted orders are let through on purpose of the update, which restores
            // them.
            const auto order = _db.queryOne(orderColumns + "WHERE id = ?" + _db.forUpdate(), {id});
            if (!order) return NoticeOutcome::Missing;
            const OrderRecord found = orderFrom(*order);
            // Comes before the trade number is claimed, so a repeated notice answers AlreadyPaid
            // and not TradeUsed.
            if (found.status == "paid") return NoticeOutcome::AlreadyPaid;
            if (found.reverted) return NoticeOutcome::Reverted;
            // The insert claims the trade number. When it is already there, DO NOTHING returns no
            // row and the order is left as it was; a separate lookup before the insert would let
            // two notices with one number both pass.
            if (!_db.queryOne("INSERT INTO settled_trades (trade_no, order_id, settled_at) VALUES (?, ?, ?) "
                              "ON CONFLICT (trade_no) DO NOTHING RETURNING trade_no",
                              {tradeNo, id, Clock::nowMs()}))
                return NoticeOutcome::TradeUsed;
            _db.execute(
                "UPDATE orders SET status = 'paid', paid_at = ?, provider_trade_no = ?, deleted_at = NULL "
                "WHERE id = ?",
                {Clock::nowMs(), tradeNo, id});
            grant(found);
            // found was read before the update cleared deleted_at, so it still tells whether the
            // order had been deleted.
            return found.deleted ? NoticeOutcome::GrantedDeleted : NoticeOutcome::Granted;
        },
        Durability::Durable);
}

// Unlike a notice, this treats a deleted order as missing and does not stop at a reverted one.
OrderRepository::Settlement OrderRepository::confirmByHand(const std::string& id) {
    return _db.transaction(
        [&] {
            lockAccountOf(id);
            const auto order =
                _db.queryOne(orderColumns + "WHERE id = ? AND deleted_at IS NULL" + _db.forUpdate(), {id});
            if (!order) return Settlement::Missing;
            const OrderRecord found = orderFrom(*order);
            if (found.status == "paid") return Settlement::AlreadyPaid;
            // COALESCE keeps a trade number the order already has; an order without one gets
            // 'manual'.
            _db.execute("UPDATE orders SET status = 'paid', paid_at = ?, "
                        "provider_trade_no = COALESCE(provider_trade_no, 'manual') WHERE id = ?",
                        {Clock::nowMs(), id});
            grant(found);
            return Settlement::Granted;
        },
        Durability::Durable);
}

// The owner is read without a lock, since the account has to be known before it can be locked. An
// unknown order locks nothing, and the callers find it missing in their own read.
void OrderRepository::lockAccountOf(const std::string& id) {
    if (const auto owner = _db.queryOne("SELECT account_id FROM orders WHERE id = ?", {id}))
        AccountRepository(_db).lock(owner->integer(0));
}
