#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Counts the requests being handled and the answers still streaming, so that a
// stop can wait for them. While draining, new requests are turned away.
class InFlight {
  public:
    // Held while a request runs or its answer streams; nothing once draining.
    std::shared_ptr<void> enter();
    // Turns new requests away and waits until the running ones are done, at most
    // graceMs. Answers whether everything finished.
    bool drain(std::int64_t graceMs);

  private:
    void leave();

    std::mutex _mutex;
    std::condition_variable _idle;
    int _running = 0;
    bool _draining = false;
};
