#pragma once

#include "storage/Records.h"

#include <vector>

class Database;

// Membership plans.
class PlanRepository {
  public:
    explicit PlanRepository(Database& db) : _db(db) {}

    // Published plans in their sort order.
    std::vector<PlanRecord> publishedPlans();
    std::optional<PlanRecord> plan(const std::string& id);
    // The plan, kept from deletion until the calling transaction ends.
    std::optional<PlanRecord> planKept(const std::string& id);
    void savePlan(const PlanRecord& plan);

  private:
    Database& _db;
};
