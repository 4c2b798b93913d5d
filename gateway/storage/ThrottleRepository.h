#pragma once

#include <cstdint>
#include <string>

class Database;

// Failed sign-ins, counted in the database so that every instance applies the
// same limits. Scopes: "account" (lower-case name) and "address".
class ThrottleRepository {
  public:
    explicit ThrottleRepository(Database& db) : _db(db) {}

    std::int64_t failuresSince(const std::string& scope, const std::string& subject, std::int64_t sinceMs);
    void recordFailure(const std::string& scope, const std::string& subject);
    void clear(const std::string& scope, const std::string& subject);
    // Forgets failures older than the window.
    void prune(std::int64_t beforeMs);

  private:
    Database& _db;
};
