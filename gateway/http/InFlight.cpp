/*
 * Counts requests through tokens; one mutex guards count and flag, so none enters once drain() has
 * set it.
 */
#include "http/InFlight.h"

#include <chrono>

std::shared_ptr<void> InFlight::enter() {
    std::lock_guard lock(_mutex);
    if (_draining) return nullptr;
    ++_running;
    // The token owns nothing: its deleter calls leave(), so this object must outlive it.
    return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { leave(); });
}

void InFlight::leave() {
    std::lock_guard lock(_mutex);
    if (--_running == 0) _idle.notify_all();
}

bool InFlight::drain(std::int64_t graceMs) {
    std::unique_lock lock(_mutex);
    _draining = true;
    return _idle.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return _running == 0; });
}
