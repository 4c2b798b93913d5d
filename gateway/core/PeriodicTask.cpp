#include "core/PeriodicTask.h"

PeriodicTask::PeriodicTask(std::chrono::milliseconds period, std::function<void()> task)
    : _thread([this, period, task = std::move(task)] {
          std::unique_lock lock(_mutex);
          // The flag is tested before each wait, so a stop requested during a run is seen at once.
          while (!_stop.wait_for(lock, period, [this] { return _stopping; })) {
              // Unlocked during the run, so the destructor can set the flag meanwhile.
              lock.unlock();
              task();
              lock.lock();
          }
      }) {}

PeriodicTask::~PeriodicTask() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stop.notify_all();
    _thread.join();
}
