/*
 * Counts attempts as rows of signin_failures, one for each scope and subject. record() adds rows
 * and returns their ids, with which forget() can take back those very attempts, while clear()
 * drops all rows of one subject.
 */
#include "storage/ThrottleRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

std::int64_t ThrottleRepository::countSince(const std::string& scope, const std::string& subject,
                                            std::int64_t sinceMs) {
    // The bound is inclusive and matches the "<" of the cleanup in record(): an attempt exactly at
    // the window's start is kept and counted.
    return _db
        .queryOne("SELECT COUNT(*) FROM signin_failures WHERE scope = ? AND subject = ? AND at >= ?",
                  {scope, subject, sinceMs})
        ->integer(0);
}

std::vector<std::int64_t> ThrottleRepository::record(const std::vector<ThrottleSubject>& subjects,
                                                     std::int64_t windowStartMs) {
    const std::int64_t now = Clock::nowMs();
    return _db.transaction(
        [&] {
            std::vector<std::int64_t> ids;
            for (const ThrottleSubject& subject : subjects) {
                // Clears the whole scope, so rows of subjects that never come back go too. Callers
                // sharing a scope therefore need the same window: a later start deletes attempts
                // that another still counts.
                _db.execute("DELETE FROM signin_failures WHERE scope = ? AND at < ?",
                            {subject.scope, windowStartMs});
                ids.push_back(
                    _db.queryOne("INSERT INTO signin_failures (scope, subject, at) VALUES (?, ?, ?) "
                                 "RETURNING id",
                                 {subject.scope, subject.subject, now})
                        ->integer(0));
            }
            return ids;
        },
        Durability::Relaxed);
}

void ThrottleRepository::forget(const std::vector<std::int64_t>& attemptIds) {
    _db.transaction(
        [&] {
            // Deleting by id leaves other attempts of the same subject alone, and an id already
            // cleaned up matches nothing.
            for (std::int64_t id : attemptIds)
                _db.execute("DELETE FROM signin_failures WHERE id = ?", {id});
        },
        Durability::Relaxed);
}

void ThrottleRepository::clear(const std::string& scope, const std::string& subject) {
    _db.transaction(
        [&] {
            _db.execute("DELETE FROM signin_failures WHERE scope = ? AND subject = ?", {scope, subject});
        },
        Durability::Relaxed);
}
