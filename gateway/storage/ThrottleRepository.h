#pragma once

#include <cstdint>
#include <string>

class Database;

// Attempts (sign-ins in progress or failed, registrations) counted per scope and
// subject within a window, in the database so that every instance applies the
// same limits.
class ThrottleRepository {
  public:
    explicit ThrottleRepository(Database& db) : _db(db) {}

    std::int64_t countSince(const std::string& scope, const std::string& subject, std::int64_t sinceMs);
    // Counts one attempt now; answers its id.
    std::int64_t record(const std::string& scope, const std::string& subject);
    void forget(std::int64_t attemptId);
    void clear(const std::string& scope, const std::string& subject);
    // Forgets the scope's attempts older than its window.
    void prune(const std::string& scope, std::int64_t beforeMs);

  private:
    Database& _db;
};
