/*
 * Claims an attempt by checking the limits, recording it and checking again. The ids of its
 * records are held until the attempt is kept or forgotten; the destructor forgets whatever is
 * still held.
 */
#include "security/AttemptCounter.h"

#include "core/Clock.h"
#include "storage/ThrottleRepository.h"

AttemptCounter::AttemptCounter(Database& db, std::int64_t windowMs, std::vector<Subject> subjects)
    : _db(db), _windowStartMs(Clock::nowMs() - windowMs), _subjects(std::move(subjects)) {}

AttemptCounter::~AttemptCounter() {
    try {
        forget();
    } catch (const std::exception&) {
        // The attempt stays counted until the window passes: the safe side.
    }
}

void AttemptCounter::forget() {
    if (_recorded.empty()) return;
    ThrottleRepository(_db).forget(_recorded);
    _recorded.clear();
}

bool AttemptCounter::blockedNow(const Blocked& blocked, bool ownCounted) {
    ThrottleRepository throttle(_db);
    return blocked(Count(
        [&](const Subject& subject, std::int64_t sinceMs) {
            // Once recorded, this attempt is among those found: five in the window mean four
            // others.
            return throttle.countSince(subject.scope, subject.subject, sinceMs) - (ownCounted ? 1 : 0);
        },
        _windowStartMs));
}

bool AttemptCounter::claim(const Blocked& blocked) {
    if (blockedNow(blocked, false)) return false;
    ThrottleRepository throttle(_db);
    _recorded = throttle.record(_subjects, _windowStartMs);
    // Racing attempts see each other's records here, so several may be refused together rather
    // than one too many admitted.
    if (!blockedNow(blocked, true)) return true;
    forget();
    return false;
}
