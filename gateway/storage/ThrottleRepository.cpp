#include "storage/ThrottleRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

std::int64_t ThrottleRepository::countSince(const std::string& scope, const std::string& subject,
                                            std::int64_t sinceMs) {
    return _db
        .queryOne("SELECT COUNT(*) FROM signin_failures WHERE scope = ? AND subject = ? AND at >= ?",
                  {scope, subject, sinceMs})
        ->integer(0);
}

std::int64_t ThrottleRepository::record(const std::string& scope, const std::string& subject) {
    return _db
        .queryOne("INSERT INTO signin_failures (scope, subject, at) VALUES (?, ?, ?) RETURNING id",
                  {scope, subject, Clock::nowMs()})
        ->integer(0);
}

void ThrottleRepository::forget(std::int64_t attemptId) {
    _db.execute("DELETE FROM signin_failures WHERE id = ?", {attemptId});
}

void ThrottleRepository::clear(const std::string& scope, const std::string& subject) {
    _db.execute("DELETE FROM signin_failures WHERE scope = ? AND subject = ?", {scope, subject});
}

void ThrottleRepository::prune(const std::string& scope, std::int64_t beforeMs) {
    _db.execute("DELETE FROM signin_failures WHERE scope = ? AND at < ?", {scope, beforeMs});
}
