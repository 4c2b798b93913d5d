#pragma once

#include "http/WorkerPool.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

// Requests that wait on the payment provider. They run on a small pool of their
// own, so that a slow provider holds those workers and never the ones of short
// requests; and one account's requests run one after another in the order they
// came, so that one account holds at most one of those workers and a request
// asking again finds what the one before it made. A request waiting for its
// account's turn holds no thread.
class PaymentLane {
  public:
    struct Job {
        std::function<void()> run;
        // Called instead of run with the sentence to answer: the request waited
        // too long (for its account's turn or for a worker), or the lane stopped.
        std::function<void(const char* refusal)> turnAway;
    };

    // accountWait: the longest a request waits for the account's earlier ones.
    PaymentLane(int threads, std::size_t maxQueued, std::chrono::milliseconds maxWait,
                std::chrono::milliseconds accountWait);

    void post(std::int64_t accountId, Job job);
    // Turns away what still waits and every later job; the running ones finish.
    void closeQueue();
    void join();
    int free() const { return _pool.free(); }

  private:
    struct Waiting {
        Job job;
        std::chrono::steady_clock::time_point since;
    };
    // Hands the account's next request to the pool, or ends the account's turn.
    void next(std::int64_t accountId);
    void start(std::int64_t accountId, Job job);

    std::chrono::milliseconds _accountWait;
    std::mutex _mutex;
    // Per account with a request running: the ones waiting behind it.
    std::unordered_map<std::int64_t, std::deque<Waiting>> _accounts;
    bool _closed = false;
    WorkerPool _pool;
};
