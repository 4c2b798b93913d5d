#include "storage/DatabaseStatistics.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> errorCount{0};
std::atomic<std::uint64_t> reconnectCount{0};

} // namespace

namespace DatabaseStatistics {

void countError() {
    errorCount.fetch_add(1, std::memory_order_relaxed);
}

void countReconnect() {
    reconnectCount.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t errors() {
    return errorCount.load(std::memory_order_relaxed);
}

std::uint64_t reconnects() {
    return reconnectCount.load(std::memory_order_relaxed);
}

} // namespace DatabaseStatistics
