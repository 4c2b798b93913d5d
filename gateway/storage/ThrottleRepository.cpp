#include "storage/ThrottleRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

std::int64_t ThrottleRepository::failuresSince(const std::string& scope, const std::string& subject,
                                               std::int64_t sinceMs) {
    return _db
        .queryOne("SELECT COUNT(*) FROM signin_failures WHERE scope = ? AND subject = ? AND at >= ?",
                  {scope, subject, sinceMs})
        ->integer(0);
}

void ThrottleRepository::recordFailure(const std::string& scope, const std::string& subject) {
    _db.execute("INSERT INTO signin_failures (scope, subject, at) VALUES (?, ?, ?)",
                {scope, subject, Clock::nowMs()});
}

void ThrottleRepository::clear(const std::string& scope, const std::string& subject) {
    _db.execute("DELETE FROM signin_failures WHERE scope = ? AND subject = ?", {scope, subject});
}

void ThrottleRepository::prune(std::int64_t beforeMs) {
    _db.execute("DELETE FROM signin_failures WHERE at < ?", {beforeMs});
}
