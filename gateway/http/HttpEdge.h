#pragma once

#include "http/AddressSlots.h"
#include "http/EdgeLimits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ClientConnection;
class GatewayConfig;
class InFlight;
class RequestRouter;

// The gateway's HTTP edge on Boost.Asio and Beast: a listening socket and a few
// I/O threads that own every client connection, from accepting it to closing
// it. Blocking work goes to the request router's worker pools.
class HttpEdge {
  public:
    HttpEdge(EdgeLimits limits, RequestRouter& router, InFlight& inFlight, const GatewayConfig& config);
    ~HttpEdge();
    HttpEdge(const HttpEdge&) = delete;
    HttpEdge& operator=(const HttpEdge&) = delete;

    // Listens on the address; answers the port (useful with port 0).
    int bind(const std::string& host, int port);
    // Serves on the I/O threads, this one among them, until stop().
    void run();
    bool running() const { return _running; }
    // Stops listening, closes the connections not handling a request, turns
    // away queued requests, lets the admitted ones write their whole answers
    // within the grace, then ends run(). Safe from any thread, more than once.
    void stop(std::chrono::milliseconds grace);

    // For the connections.
    const EdgeLimits& limits() const { return _limits; }
    RequestRouter& router() { return _router; }
    InFlight& inFlight() { return _inFlight; }
    const GatewayConfig& config() const { return _config; }
    bool draining() const { return _draining; }
    void forget(ClientConnection* connection);

  private:
    void accept();
    void adopt(boost::asio::ip::tcp::socket socket);

    EdgeLimits _limits;
    RequestRouter& _router;
    InFlight& _inFlight;
    const GatewayConfig& _config;
    AddressSlots _slots;
    std::mutex _connectionsMutex;
    std::map<ClientConnection*, std::weak_ptr<ClientConnection>> _connections;
    std::atomic<bool> _draining = false;
    std::atomic<bool> _running = false;
    std::once_flag _stopped;
    // Declared last: destroyed first, with every connection its handlers hold.
    boost::asio::io_context _io;
    // The acceptor and its retry timer run on a strand of their own: accepting
    // and the stop's close never run at once on two I/O threads.
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _acceptRetry;
};
