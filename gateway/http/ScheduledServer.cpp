#include "http/ScheduledServer.h"

namespace {

// The library's accept loop hands each new connection to its task queue; this
// one passes it on at once, on the accepting thread, to the scheduler, and stops
// the scheduler when the library shuts the queue down.
class HandOver : public httplib::TaskQueue {
  public:
    explicit HandOver(ConnectionScheduler& scheduler) : _scheduler(scheduler) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { _scheduler.stop(); }

  private:
    ConnectionScheduler& _scheduler;
};

} // namespace

ScheduledServer::ScheduledServer(ConnectionLimits limits, ConnectionScheduler::Planner planner,
                                 ConnectionScheduler::WorkerStart workerStart)
    : _scheduler(
          std::move(limits), [this](HttpConnection& connection) { return handle(connection); },
          std::move(planner), std::move(workerStart)) {
    new_task_queue = [this] { return new HandOver(_scheduler); };
}

bool ScheduledServer::process_and_close_socket(socket_t sock) {
    _scheduler.adopt(sock);
    return true;
}

bool ScheduledServer::handle(HttpConnection& connection) {
    bool closed = false;
    const bool answered = process_request(connection, false, closed, nullptr);
    return answered && !closed;
}
