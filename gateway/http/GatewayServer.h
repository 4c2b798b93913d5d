#pragma once

#include "config/GatewayConfig.h"
#include "http/BodyLimits.h"

#include <memory>
#include <thread>

class ScheduledServer;
struct GatewayServices;
struct Route;

// The HTTP service: a fixed pool of worker threads, each with its own database
// connection, serving every registered route. The constructor opens the
// database and brings its schema up to date.
class GatewayServer {
  public:
    explicit GatewayServer(const GatewayConfig& config);
    ~GatewayServer();

    // Binds the configured address; answers the port (useful with port 0).
    int bind();
    // Serves until stop(); returns when the requests in flight have finished.
    void serve();
    // bind() and serve() on a background thread (tests).
    int start();
    // Turns new requests away, lets the running ones (and answers still
    // streaming) finish within shutdown_grace_seconds, then stops. Safe from any
    // thread.
    void stop();

    int port() const { return _port; }
    // Workers not handling a request now: of short requests, of object transfers.
    int freeWorkers() const;
    int freeTransferWorkers() const;
    GatewayServices& services() { return *_services; }

  private:
    void install(const Route& route);

    std::unique_ptr<GatewayServices> _services;
    BodyLimits _bodies;
    std::unique_ptr<ScheduledServer> _http;
    std::thread _background;
    int _port = 0;
};
