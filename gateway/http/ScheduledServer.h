#pragma once

#include "http/ConnectionScheduler.h"

#include <httplib.h>

#include <memory>

// The HTTP library's server with our own connection handling: the library
// accepts connections, parses requests and routes them, while the connection
// scheduler decides which thread waits for what. The library on its own gives a
// worker to each connection for as long as it stays open, with time limits
// that start again at every byte, so a few slow clients could hold every worker.
class ScheduledServer : public httplib::Server {
  public:
    ScheduledServer(ConnectionLimits limits, ConnectionScheduler::Planner planner,
                    ConnectionScheduler::WorkerStart workerStart = {});

    int freeWorkers() const { return _scheduler.freeWorkers(); }
    int freeTransferWorkers() const { return _scheduler.freeTransferWorkers(); }

  protected:
    bool process_and_close_socket(socket_t sock) override;

  private:
    bool handle(HttpConnection& connection);

    ConnectionScheduler _scheduler;
};
