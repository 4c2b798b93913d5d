#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Database;

struct ThrottleSubject {
    std::string scope;
    std::string subject;
};

// Attempts (sign-ins in progress or failed, registrations) counted per scope and
// subject within a window, in the database so that every instance applies the
// same limits. Their writes commit without waiting for the disk: a crash of the
// database server may forget the last moments of attempts, which gives a guesser
// a few more tries at most.
class ThrottleRepository {
  public:
    explicit ThrottleRepository(Database& db) : _db(db) {}

    std::int64_t countSince(const std::string& scope, const std::string& subject, std::int64_t sinceMs);
    // Counts one attempt now under every subject at once, forgetting their scopes'
    // attempts from before windowStartMs; answers the ids, in the subjects' order.
    std::vector<std::int64_t> record(const std::vector<ThrottleSubject>& subjects,
                                     std::int64_t windowStartMs);
    void forget(const std::vector<std::int64_t>& attemptIds);
    void clear(const std::string& scope, const std::string& subject);

  private:
    Database& _db;
};
