/*
 * Reads membership plans and saves them, with one column list and planFrom shared by the reads. A
 * transaction that places an order reads its plan through planKept, whose lock makes
 * PlanAdminRepository::deletePlan wait; savePlan bumps the catalogue revision along with its
 * write.
 */
#include "storage/PlanRepository.h"

#include "core/Clock.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"

namespace {

// planFrom relies on this column order, which is also the member order of PlanRecord.
const std::string planColumns =
    "SELECT id, name, permanent, duration_days, price_cents, description, published, sort_order "
    "FROM membership_plans ";

PlanRecord planFrom(const Row& row) {
    return {row.text(0),    row.text(1), row.flag(2), row.integer(3),
            row.integer(4), row.text(5), row.flag(6), row.integer(7)};
}

} // namespace

std::vector<PlanRecord> PlanRepository::publishedPlans() {
    std::vector<PlanRecord> plans;
    for (const Row& row : _db.query(planColumns + "WHERE published = 1 ORDER BY sort_order, created_at, id"))
        plans.push_back(planFrom(row));
    return plans;
}

std::optional<PlanRecord> PlanRepository::plan(const std::string& id) {
    // Withdrawn plans are found too; a caller that sells the plan has to look at published itself.
    const auto row = _db.queryOne(planColumns + "WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return planFrom(*row);
}

std::optional<PlanRecord> PlanRepository::planKept(const std::string& id) {
    // A share lock lets several orders for one plan go on together. It lasts no longer than the
    // surrounding transaction, so the read belongs inside the one that writes the order.
    const auto row = _db.queryOne(planColumns + "WHERE id = ?" + _db.forShare(), {id});
    if (!row) return std::nullopt;
    return planFrom(*row);
}

void PlanRepository::savePlan(const PlanRecord& plan) {
    _db.transaction([&] {
        // created_at is missing from the update list: an edited plan keeps its first time and thus
        // its place among plans of equal sort_order.
        _db.execute(
            "INSERT INTO membership_plans (id, name, permanent, duration_days, price_cents, description, "
            "published, sort_order, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET name = excluded.name, permanent = excluded.permanent, "
            "duration_days = excluded.duration_days, price_cents = excluded.price_cents, "
            "description = excluded.description, published = excluded.published, "
            "sort_order = excluded.sort_order",
            {plan.id, plan.name, plan.permanent, plan.durationDays, plan.priceCents, plan.description,
             plan.published, plan.sortOrder, Clock::nowMs()});
        CatalogRepository(_db).bumpRevision();
    });
}
