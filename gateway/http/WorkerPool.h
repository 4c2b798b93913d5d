#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Threads for blocking work (the database, password hashes, the payment
// provider, files): the I/O threads hand each a complete request. The queue is
// bounded in length and in age, so that a burst is answered "busy" at once
// rather than served after its client gave up.
class WorkerPool {
  public:
    // Runs on each worker before its first job, a few workers at a time.
    using WorkerStart = std::function<void()>;
    struct Job {
        std::function<void()> run;
        // Called instead of run when the job waited too long or the pool stops.
        std::function<void()> turnAway;
    };

    WorkerPool(std::string name, int threads, std::size_t maxQueued, std::chrono::milliseconds maxWait,
               WorkerStart workerStart = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full or the pool stopped: the job was not taken.
    bool post(Job job);
    // Turns away what still waits and every later job; the running ones finish.
    void closeQueue();
    // Waits for the workers once the queue is closed.
    void join();

    int free() const;
    std::size_t queued() const;
    int threads() const { return int(_threads.size()); }

  private:
    struct Waiting {
        Job job;
        std::chrono::steady_clock::time_point since;
    };
    void work(const WorkerStart& workerStart);
    bool startWorker(const WorkerStart& workerStart);

    std::string _name;
    std::size_t _maxQueued;
    std::chrono::milliseconds _maxWait;
    mutable std::mutex _mutex;
    std::condition_variable _ready;
    std::condition_variable _startTurn;
    std::deque<Waiting> _queue;
    std::vector<std::thread> _threads;
    int _starting = 0;
    int _free = 0;
    bool _closed = false;
};
