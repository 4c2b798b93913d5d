#include "http/GatewayServer.h"

#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/HttpConnection.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "http/ScheduledServer.h"
#include "http/StreamingRoute.h"
#include "security/AdminCredential.h"
#include "security/ClientAddress.h"
#include "storage/ConnectionWarmUp.h"
#include "storage/Migrator.h"
#include "storage/SessionRepository.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>

namespace {

void authenticate(Access access, Call& call) {
    if (access == Access::Public) return;
    const std::string token = call.bearerToken();
    SessionRepository sessions(call.db());
    if (access == Access::User) {
        std::optional<UserIdentity> user;
        if (!token.empty()) user = sessions.findUser(token);
        if (!user) throw Refusal(401, Refusals::signInRequired);
        call.setUser(*user);
        return;
    }
    std::optional<std::int64_t> admin;
    if (!token.empty()) admin = sessions.findAdmin(token);
    if (!admin) throw Refusal(401, Refusals::adminSignInRequired);
    call.setAdmin(*admin);
}

// Turns refusals and failures of work into answers.
void guarded(Call& call, const std::function<void()>& work) {
    try {
        work();
    } catch (const Refusal& refusal) {
        call.replyText(refusal.status, refusal.what());
    } catch (const std::exception& failure) {
        Log::error("request_failed",
                   {{"method", call.request.method}, {"path", call.request.path}, {"error", failure.what()}});
        call.replyText(500, Refusals::unavailable);
    }
}

// Counts the request as in flight; while stopping, turns it away instead.
bool admitted(Call& call, GatewayServices& services) {
    std::shared_ptr<void> ticket = services.inFlight.enter();
    if (!ticket) {
        HttpConnection::closeCurrentAfterAnswer();
        call.replyText(503, "服务正在停止，请稍后再试。");
        return false;
    }
    call.setInFlight(std::move(ticket));
    return true;
}

void run(const Route& route, Call& call, std::uint64_t ordinaryLimit) {
    guarded(call, [&] {
        if (call.request.body.size() > std::min<std::uint64_t>(route.maxBodyBytes, ordinaryLimit))
            throw Refusal(413, Refusals::bodyTooLarge);
        authenticate(route.access, call);
        route.handler(call);
    });
}

void installStreaming(httplib::Server& http, GatewayServices& services, const StreamingRoute& route) {
    auto handler = [&services, route](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        Call call(req, res, services);
        if (!admitted(call, services)) return;
        guarded(call, [&] { route.handler(call, reader); });
    };
    if (route.method == "PUT")
        http.Put(route.pattern, handler);
    else if (route.method == "POST")
        http.Post(route.pattern, handler);
    else
        throw std::logic_error("unsupported streaming method " + route.method);
}

std::vector<StreamingRoute> streamingRoutes() {
    std::vector<StreamingRoute> routes;
    for (StreamingRouteRegistration::Installer installer : StreamingRouteRegistration::all())
        installer(routes);
    return routes;
}

std::vector<Route> ordinaryRoutes() {
    RouteTable table;
    for (RouteRegistration::Installer installer : RouteRegistration::all())
        installer(table);
    return table.routes();
}

ConnectionLimits connectionLimits(const GatewayConfig& config) {
    ConnectionLimits limits;
    limits.maxHeadBytes = std::size_t(config.integer("max_header_bytes"));
    limits.headTimeout = std::chrono::seconds(config.integer("header_timeout_seconds"));
    limits.bodyTimeout = std::chrono::seconds(config.integer("body_timeout_seconds"));
    limits.keepAlive = std::chrono::seconds(config.integer("keep_alive_seconds"));
    limits.maxConnectionsPerAddress = int(config.integer("max_connections_per_address"));
    limits.unlimitedAddresses = ClientAddress::trustedProxies(config);
    limits.workers = int(config.integer("workers"));
    limits.transferWorkers = int(config.integer("transfer_workers"));
    return limits;
}

// Refuses a configuration the gateway must not start with, before anything
// is opened or created.
const GatewayConfig& validated(const GatewayConfig& config) {
    config.validate();
    return config;
}

} // namespace

GatewayServer::GatewayServer(const GatewayConfig& config)
    : _services(std::make_unique<GatewayServices>(validated(config))), _bodies(config) {
    Migrator::migrate(_services->databases.forThisThread());
    AdminCredential::prepare(config, _services->databases.forThisThread());

    const std::vector<Route> routes = ordinaryRoutes();
    const std::vector<StreamingRoute> streaming = streamingRoutes();
    for (const Route& route : routes)
        _bodies.add(route);
    for (const StreamingRoute& route : streaming)
        _bodies.add(route);
    // A PostgreSQL connection's first statements are slow (see warmUpConnection);
    // an SQLite connection's are not.
    ConnectionScheduler::WorkerStart warmUp;
    if (_services->databases.dialect() == Dialect::Postgres)
        warmUp = [this] { warmUpConnection(_services->databases); };
    _http = std::make_unique<ScheduledServer>(
        connectionLimits(config),
        [this](const std::string& method, const std::string& path) { return _bodies.planFor(method, path); },
        std::move(warmUp));
    for (const StreamingRoute& route : streaming)
        installStreaming(*_http, *_services, route);
    for (const Route& route : routes)
        install(route);

    _http->set_payload_max_length(std::size_t(_bodies.largest()));
    // Only for the Keep-Alive header: the scheduler keeps connections open.
    _http->set_keep_alive_max_count(1000);
    _http->set_keep_alive_timeout(config.integer("keep_alive_seconds"));
    _http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return _bodies.admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                       : httplib::Server::HandlerResponse::Handled;
    });
    // A client that asks before sending its body hears the refusal instead of "100 Continue".
    _http->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        return _bodies.admit(req, res) ? 100 : res.status;
    });
    _http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        BodyLimits::explainReadFailure(res);
        if (!res.body.empty()) return;
        // A request the HTTP library itself turned down may not have been read
        // to its end: the connection cannot carry another.
        HttpConnection::closeCurrentAfterAnswer();
        const char* text = res.status == 413   ? Refusals::bodyTooLarge
                           : res.status == 404 ? Refusals::notFound
                           : res.status == 408 ? Refusals::requestTimeout
                                               : "请求无法处理。";
        res.set_content(text, "text/plain; charset=utf-8");
    });
    _http->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        const HttpConnection* connection = HttpConnection::current();
        if (connection && connection->closesAfterAnswer() && !res.has_header("Connection"))
            res.set_header("Connection", "close");
    });
    _http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path only: queries of object addresses carry signatures.
        Log::info("request", {{"method", req.method},
                              {"path", req.path},
                              {"status", res.status},
                              {"client", req.remote_addr}});
    });
}
GatewayServer::~GatewayServer() {
    stop();
    if (_background.joinable()) _background.join();
}

void GatewayServer::install(const Route& route) {
    GatewayServices& services = *_services;
    const std::uint64_t ordinaryLimit = std::uint64_t(services.config.integer("max_body_bytes"));
    auto handler = [&services, route, ordinaryLimit](const httplib::Request& req, httplib::Response& res) {
        Call call(req, res, services);
        if (admitted(call, services)) run(route, call, ordinaryLimit);
    };
    if (route.method == "GET")
        _http->Get(route.pattern, handler);
    else if (route.method == "POST")
        _http->Post(route.pattern, handler);
    else if (route.method == "PUT")
        _http->Put(route.pattern, handler);
    else if (route.method == "DELETE")
        _http->Delete(route.pattern, handler);
    else
        throw std::logic_error("unsupported method " + route.method);
}

int GatewayServer::freeWorkers() const {
    return _http->freeWorkers();
}

int GatewayServer::freeTransferWorkers() const {
    return _http->freeTransferWorkers();
}

int GatewayServer::bind() {
    const std::string host = _services->config.text("listen_host");
    const int wanted = int(_services->config.integer("listen_port"));
    // The HTTP library listens with a queue of 5 pending connections: a burst of clients
    // overflows it, new connections wait a second for a SYN retry and a request sent
    // over a dropped handshake is reset. The socket it binds is the last one it hands to
    // the options hook, so the queue is deepened on that one once the bind succeeds.
    int listening = -1;
    _http->set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    if (wanted == 0)
        _port = _http->bind_to_any_port(host);
    else
        _port = _http->bind_to_port(host, wanted) ? wanted : -1;
    if (_port <= 0) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(wanted));
    if (::listen(listening, SOMAXCONN) != 0) throw std::runtime_error("cannot deepen the listen queue");
    return _port;
}

void GatewayServer::serve() {
    Log::info("listening", {{"host", _services->config.text("listen_host")}, {"port", _port}});
    _http->listen_after_bind();
    Log::info("stopped");
}

int GatewayServer::start() {
    bind();
    _background = std::thread([this] { serve(); });
    while (!_http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _port;
}

void GatewayServer::stop() {
    if (!_services->inFlight.drain(_services->config.integer("shutdown_grace_seconds") * 1000))
        Log::warn("stopping_with_requests_in_flight");
    _http->stop();
}
