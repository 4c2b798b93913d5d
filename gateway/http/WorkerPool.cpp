/*
 * Runs jobs on a fixed set of threads fed from one first-in, first-out queue. post stamps each job
 * with its arrival; a worker takes the oldest and runs it, or turns it away if it waited beyond
 * the limit. One mutex guards the queue, the closed flag and the counters, and is released while a
 * job's callbacks run. The queue must be closed before joining, since workers end only once it is
 * closed.
 */
#include "http/WorkerPool.h"

#include "core/Log.h"

namespace {
// A new PostgreSQL connection's first statements are slow; a few at a time
// leave the server room for requests already coming.
constexpr int workersStartingAtOnce = 2;
} // namespace

WorkerPool::WorkerPool(std::string name, int threads, std::size_t maxQueued,
                       std::chrono::milliseconds maxWait, WorkerStart workerStart)
    : _name(std::move(name)), _maxQueued(maxQueued), _maxWait(maxWait), _free(threads) {
    // Started in the body, when every member is built, because a worker uses the mutex and
    // counters at once.
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this, workerStart] { work(workerStart); });
}

WorkerPool::~WorkerPool() {
    closeQueue();
    join();
}

bool WorkerPool::post(Job job) {
    {
        std::lock_guard lock(_mutex);
        if (_closed || _queue.size() >= _maxQueued) return false;
        _queue.push_back({std::move(job), std::chrono::steady_clock::now()});
    }
    _ready.notify_one();
    return true;
}

void WorkerPool::closeQueue() {
    // The entries are moved out under the lock and turned away after it, so a turnAway that calls
    // back into the pool cannot deadlock.
    std::deque<Waiting> waiting;
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        waiting.swap(_queue);
    }
    _ready.notify_all();
    _startTurn.notify_all();
    for (Waiting& entry : waiting)
        entry.job.turnAway();
}

void WorkerPool::join() {
    for (std::thread& thread : _threads)
        if (thread.joinable()) thread.join();
}

int WorkerPool::free() const {
    std::lock_guard lock(_mutex);
    return _free;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

bool WorkerPool::startWorker(const WorkerStart& workerStart) {
    {
        std::unique_lock lock(_mutex);
        // Closing also ends this wait, so a worker still queued to start leaves without running
        // workerStart.
        _startTurn.wait(lock, [this] { return _closed || _starting < workersStartingAtOnce; });
        if (_closed) return false;
        ++_starting;
    }
    workerStart();
    {
        std::lock_guard lock(_mutex);
        --_starting;
    }
    _startTurn.notify_one();
    return true;
}

void WorkerPool::work(const WorkerStart& workerStart) {
    if (workerStart && !startWorker(workerStart)) return;
    for (;;) {
        Waiting entry;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [this] { return _closed || !_queue.empty(); });
            if (_queue.empty()) return;
            entry = std::move(_queue.front());
            _queue.pop_front();
            // The worker counts as busy from here, also while it turns a stale job away.
            --_free;
        }
        const bool stale = std::chrono::steady_clock::now() - entry.since > _maxWait;
        if (stale) {
            Log::warn("request_waited_too_long", {{"pool", _name}});
            entry.job.turnAway();
        } else {
            entry.job.run();
        }
        std::lock_guard lock(_mutex);
        ++_free;
    }
}
