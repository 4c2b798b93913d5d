/*
 * Lists membership plans for administration and deletes those no longer awaited by a pending
 * order. A deletion checks, removes and bumps the catalogue revision in one transaction, so the
 * revision moves together with the plan.
 */
#include "storage/PlanAdminRepository.h"

#include "security/Crypto.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"

std::string PlanAdminRepository::newPlanId() {
    return "plan-" + Crypto::randomHex(6);
}

std::vector<PlanRecord> PlanAdminRepository::allPlans() {
    std::vector<PlanRecord> plans;
    // created_at and id break ties in sort_order, which keeps the listing stable. The columns are
    // read in the member order of PlanRecord.
    for (const Row& row :
         _db.query("SELECT id, name, permanent, duration_days, price_cents, description, published, "
                   "sort_order FROM membership_plans ORDER BY sort_order, created_at, id"))
        plans.push_back({row.text(0), row.text(1), row.flag(2), row.integer(3), row.integer(4), row.text(5),
                         row.flag(6), row.integer(7)});
    return plans;
}

PlanAdminRepository::Deletion PlanAdminRepository::deletePlan(const std::string& id) {
    return _db.transaction([&] {
        // Locked first: an order being placed for the plan holds it until it is
        // written, and is then seen below.
        if (!_db.queryOne(std::string("SELECT 1 FROM membership_plans WHERE id = ?") + _db.forUpdate(), {id}))
            return Deletion::Missing;
        // Paid and deleted orders do not hold a plan back. The check must follow the lock above,
        // or an order could be written between the two.
        if (_db.queryOne(
                "SELECT 1 FROM orders WHERE plan_id = ? AND status = 'pending' AND deleted_at IS NULL "
                "LIMIT 1",
                {id}))
            return Deletion::HasPendingOrders;
        _db.execute("DELETE FROM membership_plans WHERE id = ?", {id});
        CatalogRepository(_db).bumpRevision();
        return Deletion::Deleted;
    });
}
