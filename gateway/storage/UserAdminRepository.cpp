#include "storage/UserAdminRepository.h"

#include "storage/Database.h"

std::vector<UserSummary> UserAdminRepository::users() {
    std::vector<UserSummary> users;
    for (const Row& row :
         _db.query("SELECT a.username, (SELECT COUNT(*) FROM owned_packs o WHERE o.account_id = a.id), "
                   "a.member_until, a.created_at FROM accounts a ORDER BY a.created_at DESC, a.id DESC"))
        users.push_back({row.text(0), row.integer(1), row.optionalInteger(2), row.integer(3)});
    return users;
}

void UserAdminRepository::revokeMembership(std::int64_t accountId) {
    _db.execute("UPDATE accounts SET member_until = NULL WHERE id = ?", {accountId});
}

void UserAdminRepository::deleteAccount(std::int64_t accountId) {
    // Everything the account owns goes with it through ON DELETE CASCADE.
    _db.execute("DELETE FROM accounts WHERE id = ?", {accountId});
}
