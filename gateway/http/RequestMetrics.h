#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The answers of one route (or of requests no route took): how many of each
// status, and how long each took from its head to the last byte of its answer.
// Recording is a few relaxed atomic additions: no lock on the request's path.
class RouteStats {
  public:
    // Upper bounds, in seconds, of the latency buckets (a download may take minutes).
    static constexpr std::array<double, 14> bucketBounds = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                            0.5,   1,     2.5,  5,     10,   30,  120};
    static constexpr int lowestStatus = 100;
    static constexpr int statusCount = 500; // 100 to 599

    RouteStats(std::string method, std::string pattern, bool probe);

    void record(int status, std::chrono::steady_clock::duration elapsed);

    const std::string& method() const { return _method; }
    const std::string& pattern() const { return _pattern; }
    // Polled every few seconds by a load balancer or a scraper: its requests are
    // logged at debug level only.
    bool probe() const { return _probe; }
    std::uint64_t answered(int status) const;
    // Answers in each bucket (the last one: longer than every bound), not cumulative.
    std::uint64_t inBucket(std::size_t bucket) const;
    double secondsSum() const;

  private:
    std::string _method;
    std::string _pattern;
    bool _probe;
    std::array<std::atomic<std::uint64_t>, statusCount> _byStatus{};
    std::array<std::atomic<std::uint64_t>, bucketBounds.size() + 1> _buckets{};
    std::atomic<std::uint64_t> _microsSum{0};
};

// What the HTTP edge counts for the metrics. Routes are added while the server
// is built, before any request; afterwards only the counters change.
class RequestMetrics {
  public:
    RequestMetrics();

    RouteStats& addRoute(const std::string& method, const std::string& pattern, bool probe);
    // Requests answered before any route took them (unknown paths, malformed requests).
    RouteStats& unrouted() { return _unrouted; }
    const RouteStats& unrouted() const { return _unrouted; }
    const std::deque<RouteStats>& routes() const { return _routes; }

    // Requests between their complete head and the last byte of their answer.
    void enter() { _inFlight.fetch_add(1, std::memory_order_relaxed); }
    void leave() { _inFlight.fetch_sub(1, std::memory_order_relaxed); }
    std::int64_t inFlight() const { return _inFlight.load(std::memory_order_relaxed); }

    // A worker pool, watched while it exists: its queue length and busy workers.
    struct PoolLoad {
        std::size_t queued = 0;
        int busy = 0;
    };
    using PoolWatch = std::function<PoolLoad()>;
    void watchPool(const std::string& name, PoolWatch watch);
    void forgetPools();
    std::vector<std::pair<std::string, PoolLoad>> poolLoads() const;

  private:
    RouteStats _unrouted;
    std::deque<RouteStats> _routes;
    std::atomic<std::int64_t> _inFlight{0};
    mutable std::mutex _poolsMutex;
    std::vector<std::pair<std::string, PoolWatch>> _pools;
};
