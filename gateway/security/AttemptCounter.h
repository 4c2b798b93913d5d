#pragma once

#include "storage/ThrottleRepository.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Database;

// One attempt (a sign-in, a registration) counted under several subjects within
// a window, for the throttles. It counts before the costly work it guards, so a
// burst of concurrent attempts cannot all slip under a limit while that work
// runs: each attempt is recorded, then the limits are checked again with every
// racing attempt in view. An attempt neither kept nor forgotten by its owner is
// forgotten when the counter goes (it ended before its outcome was known).
class AttemptCounter {
  public:
    using Subject = ThrottleSubject;
    // The attempts of a subject besides this one: within the window, or from a
    // later moment on.
    class Count {
      public:
        using Since = std::function<std::int64_t(const Subject&, std::int64_t sinceMs)>;
        Count(Since since, std::int64_t windowStartMs)
            : _since(std::move(since)), _windowStartMs(windowStartMs) {}
        std::int64_t operator()(const Subject& subject) const { return _since(subject, _windowStartMs); }
        std::int64_t since(const Subject& subject, std::int64_t sinceMs) const {
            return _since(subject, sinceMs);
        }

      private:
        Since _since;
        std::int64_t _windowStartMs;
    };
    using Blocked = std::function<bool(const Count& count)>;

    AttemptCounter(Database& db, std::int64_t windowMs, std::vector<Subject> subjects);
    ~AttemptCounter();
    AttemptCounter(const AttemptCounter&) = delete;
    AttemptCounter& operator=(const AttemptCounter&) = delete;

    // Counts this attempt under every subject unless blocked, asked before and
    // after counting, says no; answers whether it was counted.
    bool claim(const Blocked& blocked);
    // The outcome is known: the attempt stays counted.
    void keep() { _recorded.clear(); }
    // The attempt is not counted after all.
    void forget();

  private:
    bool blockedNow(const Blocked& blocked, bool ownCounted);

    Database& _db;
    std::int64_t _windowStartMs;
    std::vector<Subject> _subjects;
    std::vector<std::int64_t> _recorded;
};
