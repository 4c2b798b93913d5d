#include "storage/UserAdminRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/GrantLedger.h"

std::vector<UserSummary> UserAdminRepository::users() {
    std::vector<UserSummary> users;
    for (const Row& row :
         _db.query("SELECT a.username, (SELECT COUNT(*) FROM owned_packs o WHERE o.account_id = a.id), "
                   "a.member_until, a.created_at FROM accounts a WHERE a.deleted_at IS NULL ORDER BY "
                   "a.created_at DESC, a.id DESC"))
        users.push_back({row.text(0), row.integer(1), row.optionalInteger(2), row.integer(3)});
    return users;
}

void UserAdminRepository::deleteAccount(std::int64_t accountId) {
    const std::int64_t now = Clock::nowMs();
    const std::string number = std::to_string(accountId);
    // The account's row is locked first, as a sign-in does before it makes a
    // session: the two run one after the other.
    _db.transaction(
        [&] {
            // "#" never appears in a name that signs in or registers.
            _db.execute(
                "UPDATE accounts SET username = ?, username_key = ?, password_hash = '', deleted_at = ? "
                "WHERE id = ?",
                {"已注销用户#" + number, "#deleted-" + number, now, accountId});
            _db.execute("DELETE FROM user_sessions WHERE account_id = ?", {accountId});
            GrantLedger(_db).revokeAll(accountId);
            _db.execute("DELETE FROM tickets WHERE account_id = ?", {accountId});
            _db.execute("UPDATE orders SET deleted_at = ? WHERE account_id = ? AND status = 'pending' "
                        "AND deleted_at IS NULL",
                        {now, accountId});
        },
        Durability::Durable);
}
