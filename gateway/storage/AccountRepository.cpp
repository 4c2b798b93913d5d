/*
 * Creates and reads account rows through a Database it does not own, one statement per method.
 * Names are stored and looked up through usernameKey, so both sides must keep using the same key.
 * A missing row comes back as an empty optional or false.
 */
#include "storage/AccountRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/UsernameKey.h"

#include <QString>

namespace {

// Reads by position: both find queries must select id, username, password_hash and member_until in
// this order.
AccountRecord accountFrom(const Row& row) {
    return {row.integer(0), row.text(1), row.text(2), row.optionalInteger(3)};
}

} // namespace

std::optional<std::int64_t> AccountRepository::create(const std::string& username,
                                                      const std::string& passwordHash) {
    // The insert itself decides whether the name is free: a taken key returns no row, so two
    // simultaneous registrations of one name cannot both succeed.
    const auto row = _db.queryOne("INSERT INTO accounts (username, username_key, password_hash, created_at) "
                                  "VALUES (?, ?, ?, ?) ON CONFLICT (username_key) DO NOTHING RETURNING id",
                                  {username, usernameKey(username), passwordHash, Clock::nowMs()});
    if (!row) return std::nullopt;
    return row->integer(0);
}

std::optional<AccountRecord> AccountRepository::findByUsername(const std::string& username) {
    const auto row =
        _db.queryOne("SELECT id, username, password_hash, member_until FROM accounts WHERE username_key = ?",
                     {usernameKey(username)});
    if (!row) return std::nullopt;
    return accountFrom(*row);
}

std::optional<AccountRecord> AccountRepository::find(std::int64_t accountId) {
    const auto row = _db.queryOne(
        "SELECT id, username, password_hash, member_until FROM accounts WHERE id = ?", {accountId});
    if (!row) return std::nullopt;
    return accountFrom(*row);
}

std::vector<std::string> AccountRepository::ownedPacks(std::int64_t accountId) {
    std::vector<std::string> packs;
    // pack_id breaks the tie between packs granted at the same moment, which keeps the order
    // stable.
    for (const Row& row :
         _db.query("SELECT pack_id FROM owned_packs WHERE account_id = ? ORDER BY granted_at, pack_id",
                   {accountId}))
        packs.push_back(row.text(0));
    return packs;
}

bool AccountRepository::owns(std::int64_t accountId, const std::string& packId) {
    return _db.queryOne("SELECT 1 FROM owned_packs WHERE account_id = ? AND pack_id = ?", {accountId, packId})
        .has_value();
}

bool AccountRepository::lock(std::int64_t accountId) {
    // The deletion mark is selected rather than filtered in WHERE, so a deleted account's row is
    // still found and is told apart by the flag.
    const auto row = _db.queryOne(
        std::string("SELECT deleted_at IS NULL FROM accounts WHERE id = ?") + _db.forUpdate(), {accountId});
    return row && row->flag(0);
}
