#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

// argon2id password hashes (19 MiB, t=2, p=1: the OWASP minimum). Each hash holds
// its memory while it runs, so only a few run at once; the rest wait their turn.
class PasswordHasher {
  public:
    explicit PasswordHasher(int concurrency);

    std::string hash(const std::string& password);
    bool verify(const std::string& storedHash, const std::string& password);
    // Spends the time of one verification, so an unknown account answers as
    // slowly as a known one.
    void verifyNothing(const std::string& password);

  private:
    class Slot;
    std::mutex _mutex;
    std::condition_variable _freed;
    int _free;
    std::string _decoyHash;
};
