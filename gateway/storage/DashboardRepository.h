#pragma once

#include <cstdint>

class Database;

struct DashboardFigures {
    std::int64_t users = 0;
    std::int64_t publishedPacks = 0;
    std::int64_t downloads = 0;
    std::int64_t revenueCents = 0; // paid orders
    std::int64_t pendingOrders = 0;
    std::int64_t openTickets = 0;
};

// The store's business figures, counted from the data on every request.
class DashboardRepository {
  public:
    explicit DashboardRepository(Database& db) : _db(db) {}
    DashboardFigures figures();

  private:
    Database& _db;
};
