#pragma once

#include "storage/Records.h"

#include <vector>

class Database;

// Membership plans as administrators see them: published or withdrawn.
class PlanAdminRepository {
  public:
    enum class Deletion { Deleted, Missing, HasPendingOrders };

    explicit PlanAdminRepository(Database& db) : _db(db) {}

    static std::string newPlanId();
    // Every plan, in its sort order.
    std::vector<PlanRecord> allPlans();
    // Refused while an order for the plan awaits payment: its amount and days
    // come from the plan when it is paid.
    Deletion deletePlan(const std::string& id);

  private:
    Database& _db;
};
