/*
 * Keeps one account's jobs in sequence on a shared pool. An entry in _accounts means that the
 * account has a job handed on; later ones queue in its deque until next takes them or ends the
 * turn. _mutex guards the map and _closed, and is released before a job goes to the pool.
 */
#include "http/PaymentLane.h"

#include "core/Log.h"
#include "http/Refusal.h"

namespace {
const char* const accountBusy = "上一个订单请求仍在处理中，请稍后再试。";
} // namespace

PaymentLane::PaymentLane(int threads, std::size_t maxQueued, std::chrono::milliseconds maxWait,
                         std::chrono::milliseconds accountWait)
    : _accountWait(accountWait), _pool("payment", threads, maxQueued, maxWait) {}

void PaymentLane::post(std::int64_t accountId, Job job) {
    {
        std::lock_guard lock(_mutex);
        if (_closed) {
            job.turnAway(Refusals::stopping);
            return;
        }
        const auto running = _accounts.find(accountId);
        if (running != _accounts.end()) {
            running->second.push_back({std::move(job), std::chrono::steady_clock::now()});
            return;
        }
        // The empty deque is the mark itself: a second request finds it and waits instead of
        // starting.
        _accounts.emplace(accountId, std::deque<Waiting>());
    }
    start(accountId, std::move(job));
}

void PaymentLane::start(std::int64_t accountId, Job job) {
    // Shared because the pool's callback and the failed post below both need it, and work has been
    // moved away by then.
    auto turnAway = std::make_shared<std::function<void(const char*)>>(std::move(job.turnAway));
    WorkerPool::Job work;
    work.run = [this, accountId, run = std::move(job.run)] {
        run();
        // Only after run has returned, or two requests of the account could overlap.
        next(accountId);
    };
    work.turnAway = [this, accountId, turnAway] {
        (*turnAway)(Refusals::busy);
        next(accountId);
    };
    if (!_pool.post(std::move(work))) {
        (*turnAway)(Refusals::busy);
        next(accountId);
    }
}

void PaymentLane::next(std::int64_t accountId) {
    for (;;) {
        Waiting waiting;
        {
            std::lock_guard lock(_mutex);
            const auto account = _accounts.find(accountId);
            if (account == _accounts.end()) return;
            if (account->second.empty()) {
                _accounts.erase(account);
                return;
            }
            waiting = std::move(account->second.front());
            account->second.pop_front();
        }
        // Age is judged when the turn comes: with a limit of 10 seconds, one that waited exactly
        // 10 still runs, one that waited 11 is turned away and the loop tries the one behind it.
        if (std::chrono::steady_clock::now() - waiting.since <= _accountWait)
            return start(accountId, std::move(waiting.job));
        Log::warn("payment_request_waited_too_long", {{"account", accountId}});
        waiting.job.turnAway(accountBusy);
    }
}

void PaymentLane::closeQueue() {
    std::unordered_map<std::int64_t, std::deque<Waiting>> waiting;
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        // With the map emptied, a running job's call of next finds no account and starts nothing
        // more.
        waiting.swap(_accounts);
    }
    for (auto& [account, queue] : waiting)
        for (Waiting& entry : queue)
            entry.job.turnAway(Refusals::stopping);
    _pool.closeQueue();
}

void PaymentLane::join() {
    _pool.join();
}
