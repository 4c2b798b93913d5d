#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// argon2id password hashes (19 MiB, t=2, p=1: the OWASP minimum). Each hash holds
// its memory while it runs, so only a few run at once; a few more wait their
// turn, each for a bounded time, and the rest are refused at once with 503, so
// a burst of sign-ins or registrations cannot park every worker.
class PasswordHasher {
  public:
    PasswordHasher(int concurrency, int mostWaiting, std::chrono::milliseconds longestWait);

    std::string hash(const std::string& password);
    bool verify(const std::string& storedHash, const std::string& password);
    // Spends the time of one verification, so an unknown account answers as
    // slowly as a known one.
    void verifyNothing(const std::string& password);

    struct Load {
        int running = 0;
        int waiting = 0;
        std::uint64_t refused = 0; // since the start, the queue full or the wait too long
    };
    Load load() const;

  private:
    class Slot;
    mutable std::mutex _mutex;
    std::condition_variable _freed;
    int _concurrency;
    int _free;
    int _waiting = 0;
    std::uint64_t _refused = 0;
    int _mostWaiting;
    std::chrono::milliseconds _longestWait;
    std::string _decoyHash;
};
