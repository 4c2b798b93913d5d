#pragma once

#include "config/GatewayConfig.h"

#include <memory>
#include <thread>

class HttpEdge;
class PeriodicTask;
class RequestRouter;
struct GatewayServices;

// The HTTP service: the edge's I/O threads own the connections, worker pools
// (each worker with its own database connection) run the routes. The
// constructor brings the database's schema up to date and removes what crashed
// uploads left in the local object store, which it then keeps sweeping.
class GatewayServer {
  public:
    explicit GatewayServer(const GatewayConfig& config);
    ~GatewayServer();

    // Binds the configured address; answers the port (useful with port 0).
    int bind();
    // Serves until stop(); returns once the requests in flight have finished.
    void serve();
    // bind() and serve() on a background thread (tests).
    int start();
    // Stops listening, lets the admitted requests write their whole answers
    // within shutdown_grace_seconds and answers queued ones 503, then stops.
    // Safe from any thread.
    void stop();

    int port() const { return _port; }
    // Workers not handling a request now: of short requests, of object transfers.
    int freeWorkers() const;
    int freeTransferWorkers() const;
    GatewayServices& services() { return *_services; }

  private:
    std::unique_ptr<GatewayServices> _services;
    std::unique_ptr<RequestRouter> _router;
    std::unique_ptr<HttpEdge> _edge;
    std::unique_ptr<PeriodicTask> _leftoverSweeps;
    std::thread _background;
    int _port = 0;
};
