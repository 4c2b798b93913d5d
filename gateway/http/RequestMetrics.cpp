/*
 * Counts answers in relaxed atomics, each exact by itself but not ordered against the others. The
 * list of pools is guarded by a mutex instead.
 */
#include "http/RequestMetrics.h"

#include <algorithm>

RouteStats::RouteStats(std::string method, std::string pattern, bool probe)
    : _method(std::move(method)), _pattern(std::move(pattern)), _probe(probe) {}

void RouteStats::record(int status, std::chrono::steady_clock::duration elapsed) {
    // A status outside 100 to 599 has no counter, but its time is still recorded below.
    if (status >= lowestStatus && status < lowestStatus + statusCount)
        _byStatus[std::size_t(status - lowestStatus)].fetch_add(1, std::memory_order_relaxed);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    const double seconds = double(micros) / 1e6;
    // Finds the first bound not below the time, so a bound belongs to its own bucket: 0.005 s goes
    // to index 1, 0.03 s to index 4, and 200 s to index 14, the extra bucket.
    const std::size_t bucket = std::size_t(
        std::lower_bound(bucketBounds.begin(), bucketBounds.end(), seconds) - bucketBounds.begin());
    _buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // A negative time would wrap to a huge unsigned number and spoil the sum.
    _microsSum.fetch_add(std::uint64_t(std::max<std::int64_t>(micros, 0)), std::memory_order_relaxed);
}

std::uint64_t RouteStats::answered(int status) const {
    // The index is not checked: status must lie within 100 to 599.
    return _byStatus[std::size_t(status - lowestStatus)].load(std::memory_order_relaxed);
}

std::uint64_t RouteStats::inBucket(std::size_t bucket) const {
    return _buckets[bucket].load(std::memory_order_relaxed);
}

double RouteStats::secondsSum() const {
    return double(_microsSum.load(std::memory_order_relaxed)) / 1e6;
}

RequestMetrics::RequestMetrics() : _unrouted("", "", false) {}

RouteStats& RequestMetrics::addRoute(const std::string& method, const std::string& pattern, bool probe) {
    // A deque keeps this reference valid while further routes are added at its end.
    return _routes.emplace_back(method, pattern, probe);
}

void RequestMetrics::watchPool(const std::string& name, PoolWatch watch) {
    std::lock_guard lock(_poolsMutex);
    _pools.emplace_back(name, std::move(watch));
}

void RequestMetrics::forgetPools() {
    std::lock_guard lock(_poolsMutex);
    _pools.clear();
}

std::vector<std::pair<std::string, RequestMetrics::PoolLoad>> RequestMetrics::poolLoads() const {
    // Watches run under the lock, so none is still running once forgetPools returns. A watch must
    // not call back into these pool methods.
    std::lock_guard lock(_poolsMutex);
    std::vector<std::pair<std::string, PoolLoad>> loads;
    for (const auto& [name, watch] : _pools)
        loads.emplace_back(name, watch());
    return loads;
}
