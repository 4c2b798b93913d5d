/*
 * Accepts client connections and shares their I/O among a few threads. bind() comes first, then
 * run(), which posts the first accept and lends its own thread to the pool until the context
 * stops. Each accepted socket gets a strand and becomes a ClientConnection, tracked here by weak
 * pointer so that the map does not keep it alive. stop() may come from another thread, so the
 * acceptor is closed by a task on its own strand, while a mutex guards the connection map.
 */
#include "http/HttpEdge.h"

#include "core/Log.h"
#include "http/ClientConnection.h"
#include "http/InFlight.h"
#include "http/Refusal.h"
#include "http/RequestRouter.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <csignal>
#include <thread>
#include <vector>

namespace net = boost::asio;
using net::ip::tcp;

HttpEdge::HttpEdge(EdgeLimits limits, RequestRouter& router, InFlight& inFlight, const GatewayConfig& config)
    : _limits(std::move(limits)), _router(router), _inFlight(inFlight), _config(config),
      _slots(_limits.maxConnectionsPerAddress, _limits.unlimitedAddresses), _io(_limits.ioThreads),
      _acceptor(net::make_strand(_io)), _acceptRetry(_acceptor.get_executor()) {
    // sendfile to a client that has gone raises SIGPIPE, which would end the
    // process; the failed call's EPIPE ends only that connection.
    std::signal(SIGPIPE, SIG_IGN);
}

// Does nothing after an earlier stop(). It does not join the I/O threads, so run() must have
// returned before destruction.
HttpEdge::~HttpEdge() {
    stop(std::chrono::milliseconds(0));
}

int HttpEdge::bind(const std::string& host, int port) {
    boost::system::error_code error;
    const tcp::endpoint endpoint(net::ip::make_address(host, error), std::uint16_t(port));
    // Each step runs only if those before it succeeded, so the message below reports the first
    // failure.
    if (!error) _acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR only: a restart binds at once, while a second instance (or
    // a stale one) can never share the port.
    if (!error) _acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) _acceptor.bind(endpoint, error);
    if (!error) _acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 error.message());
    return _acceptor.local_endpoint().port();
}

void HttpEdge::run() {
    net::post(_acceptor.get_executor(), [this] { accept(); });
    std::vector<std::thread> others;
    // Counts from 1 because the calling thread serves too: with ioThreads 4, three more start.
    for (int i = 1; i < _limits.ioThreads; ++i)
        others.emplace_back([this] { _io.run(); });
    _running = true;
    _io.run();
    for (std::thread& thread : others)
        thread.join();
    _running = false;
}

void HttpEdge::accept() {
    _acceptor.async_accept(net::make_strand(_io),
                           [this](boost::system::error_code error, tcp::socket socket) {
                               if (!_acceptor.is_open() || error == net::error::operation_aborted) return;
                               if (!error) {
                                   adopt(std::move(socket));
                                   return accept();
                               }
                               // Out of descriptors, most likely: try again shortly rather than spin.
                               Log::warn("accept_failed", {{"error", error.message()}});
                               _acceptRetry.expires_after(std::chrono::milliseconds(50));
                               // Cancelling the timer in stop() completes a pending wait with an
                               // error, so accepting does not resume.
                               _acceptRetry.async_wait([this](boost::system::error_code waited) {
                                   if (!waited) accept();
                               });
                           });
}

void HttpEdge::adopt(tcp::socket socket) {
    const std::string peer = ClientConnection::peerOf(socket);
    // Without a peer address there is nothing to count the slot by; returning destroys the socket,
    // which closes it.
    if (peer.empty()) return;
    std::shared_ptr<void> slot = _slots.take(peer);
    // Read before the slot is moved away below, which leaves it null.
    const bool admitted = slot != nullptr;
    auto connection = std::make_shared<ClientConnection>(std::move(socket), *this, std::move(slot));
    {
        std::lock_guard lock(_connectionsMutex);
        _connections[connection.get()] = connection;
    }
    if (admitted)
        connection->start();
    else
        connection->refuseAndClose(503, Refusals::tooManyConnections);
}

void HttpEdge::forget(ClientConnection* connection) {
    std::lock_guard lock(_connectionsMutex);
    _connections.erase(connection);
}

void HttpEdge::stop(std::chrono::milliseconds grace) {
    // A second caller waits here until the first has finished, and its own grace is ignored.
    std::call_once(_stopped, [this, grace] {
        _draining = true;
        net::post(_acceptor.get_executor(), [this] {
            boost::system::error_code ignored;
            _acceptor.close(ignored);
            _acceptRetry.cancel();
        });
        // Taken out under the lock, let go outside it: the last holder of a
        // connection runs its destructor, which takes the lock.
        std::vector<std::shared_ptr<ClientConnection>> open;
        {
            std::lock_guard lock(_connectionsMutex);
            for (auto& [raw, weak] : _connections)
                if (auto connection = weak.lock()) open.push_back(std::move(connection));
        }
        for (const auto& connection : open)
            connection->drain();
        open.clear();
        // Queued requests are turned away before the wait, so they do not use up the grace.
        _router.closeQueues();
        if (!_inFlight.drain(grace.count())) Log::warn("stopping_with_requests_in_flight");
        // Comes last because the I/O threads must keep running for answers to be written during
        // the drain.
        _io.stop();
    });
}
