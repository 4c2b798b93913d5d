#include "storage/GrantLedger.h"

#include "core/Clock.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"

#include <optional>
#include <set>

namespace {

const char* sourceName(GrantLedger::Source source) {
    switch (source) {
    case GrantLedger::Source::Order:
        return "order";
    case GrantLedger::Source::MembershipCode:
        return "membership_code";
    case GrantLedger::Source::FixedCode:
        return "fixed_code";
    case GrantLedger::Source::Console:
        return "console";
    }
    return "";
}

// One membership grant applied to the expiry before it: a permanent one ends in
// 2099 (or keeps a later end); nothing extends a permanent membership; one of
// some length extends a membership in force, or starts when it was granted.
std::optional<std::int64_t> extended(std::optional<std::int64_t> until, const Row& grant) {
    const bool permanent = grant.flag(0);
    const std::int64_t durationMs = grant.integer(1);
    const std::int64_t grantedAt = grant.integer(2);
    if (permanent) return std::max(until.value_or(0), Clock::permanentUntilMs);
    if (until && *until >= Clock::permanentUntilMs) return until;
    if (until && *until > grantedAt) return *until + durationMs;
    return grantedAt + durationMs;
}

} // namespace

std::int64_t GrantLedger::grantMembership(std::int64_t accountId, std::int64_t days, bool permanent,
                                          Source source, const std::string& sourceId) {
    return _db.transaction(
        [&] {
            AccountRepository(_db).lock(accountId);
            _db.execute("INSERT INTO grants (account_id, kind, permanent, duration_ms, source, source_id, "
                        "granted_at) VALUES (?, 'membership', ?, ?, ?, ?, ?)",
                        {accountId, permanent, permanent ? 0 : days * Clock::dayMs, sourceName(source),
                         sourceId, Clock::nowMs()});
            return writeMembership(accountId);
        },
        Durability::Durable);
}

void GrantLedger::grantPack(std::int64_t accountId, const std::string& packId, Source source,
                            const std::string& sourceId) {
    _db.transaction(
        [&] {
            AccountRepository(_db).lock(accountId);
            _db.execute("INSERT INTO grants (account_id, kind, pack_id, source, source_id, granted_at) "
                        "VALUES (?, 'pack', ?, ?, ?, ?)",
                        {accountId, packId, sourceName(source), sourceId, Clock::nowMs()});
            writePack(accountId, packId);
        },
        Durability::Durable);
}

void GrantLedger::revokeOrder(std::int64_t accountId, const std::string& orderId) {
    revokeWhere(accountId, "source = 'order' AND source_id = ?", {orderId}, "order_reverted");
}

void GrantLedger::revokeMembership(std::int64_t accountId) {
    revokeWhere(accountId, "kind = 'membership'", {}, "console");
}

void GrantLedger::revokeAll(std::int64_t accountId) {
    revokeWhere(accountId, "", {}, "account_deleted");
}

void GrantLedger::revokeWhere(std::int64_t accountId, const std::string& condition,
                              std::vector<SqlValue> params, const std::string& reason) {
    _db.transaction(
        [&] {
            AccountRepository(_db).lock(accountId);
            params.insert(params.begin(), {Clock::nowMs(), reason, accountId});
            bool membership = false;
            std::set<std::string> packs;
            const std::string matching = condition.empty() ? "" : " AND " + condition;
            for (const Row& row :
                 _db.query("UPDATE grants SET revoked_at = ?, revoked_by = ? WHERE account_id = ? "
                           "AND revoked_at IS NULL" +
                               matching + " RETURNING kind, pack_id",
                           params)) {
                if (row.text(0) == "membership")
                    membership = true;
                else
                    packs.insert(row.text(1));
            }
            if (membership) writeMembership(accountId);
            for (const std::string& pack : packs)
                writePack(accountId, pack);
        },
        Durability::Durable);
}

std::int64_t GrantLedger::writeMembership(std::int64_t accountId) {
    std::optional<std::int64_t> until;
    for (const Row& grant :
         _db.query("SELECT permanent, duration_ms, granted_at FROM grants WHERE account_id = ? "
                   "AND kind = 'membership' AND revoked_at IS NULL ORDER BY granted_at, id",
                   {accountId}))
        until = extended(until, grant);
    _db.execute("UPDATE accounts SET member_until = ? WHERE id = ?", {until, accountId});
    return until.value_or(0);
}

void GrantLedger::writePack(std::int64_t accountId, const std::string& packId) {
    const Row first =
        *_db.queryOne("SELECT MIN(granted_at) FROM grants WHERE account_id = ? AND kind = 'pack' "
                      "AND pack_id = ? AND revoked_at IS NULL",
                      {accountId, packId});
    if (first.isNull(0))
        _db.execute("DELETE FROM owned_packs WHERE account_id = ? AND pack_id = ?", {accountId, packId});
    else
        _db.execute("INSERT INTO owned_packs (account_id, pack_id, granted_at) VALUES (?, ?, ?) "
                    "ON CONFLICT (account_id, pack_id) DO UPDATE SET granted_at = excluded.granted_at",
                    {accountId, packId, first.integer(0)});
}
