#include "http/GatewayServer.h"

#include "core/Log.h"
#include "core/PeriodicTask.h"
#include "http/GatewayServices.h"
#include "http/HttpEdge.h"
#include "http/RequestRouter.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/ObjectSigningKey.h"
#include "security/AdminCredential.h"
#include "security/ClientAddress.h"
#include "storage/ConnectionWarmUp.h"
#include "storage/Migrator.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

EdgeLimits edgeLimits(const GatewayConfig& config) {
    using std::chrono::seconds;
    EdgeLimits limits;
    limits.maxHeadBytes = std::size_t(config.integer("max_header_bytes"));
    limits.keepAlive = seconds(config.integer("keep_alive_seconds"));
    limits.headTimeout = seconds(config.integer("header_timeout_seconds"));
    limits.bodyTimeout = seconds(config.integer("body_timeout_seconds"));
    limits.sendTimeout = seconds(config.integer("send_timeout_seconds"));
    limits.maxConnectionsPerAddress = int(config.integer("max_connections_per_address"));
    limits.unlimitedAddresses = ClientAddress::trustedProxies(config);
    limits.ioThreads = int(config.integer("io_threads"));
    return limits;
}

PoolLimits poolLimits(const GatewayConfig& config) {
    PoolLimits limits;
    limits.workers = int(config.integer("workers"));
    limits.transferWorkers = int(config.integer("transfer_workers"));
    limits.paymentWorkers = int(config.integer("payment_workers"));
    // The request before may wait on the provider for its whole deadline; the
    // requests behind it, found answered, are quick.
    limits.paymentAccountWait =
        std::chrono::seconds(std::max<std::int64_t>(1, config.integer("epay_timeout_seconds")) +
                             config.integer("max_queue_wait_seconds"));
    limits.maxQueued = std::size_t(config.integer("max_queued_requests"));
    limits.maxWait = std::chrono::seconds(config.integer("max_queue_wait_seconds"));
    return limits;
}

// Brings the schema up to date and settles what the instances on the database
// share, on a connection of its own that is closed before the workers open
// theirs. Answers the object signing key. Refuses a configuration the gateway
// must not start with before anything is opened or created.
std::string preparedDatabase(const GatewayConfig& config) {
    config.validate();
    static std::atomic<int> serial = 0;
    Database setup(config.databaseUrl(), "pelko-setup-" + std::to_string(++serial));
    std::string objectSigningKey;
    setup.transaction(
        [&] {
            Migrator::migrate(setup);
            objectSigningKey = ObjectSigningKey::settle(config, setup);
        },
        Durability::Durable);
    AdminCredential::prepare(config, setup);
    return objectSigningKey;
}

// How often leftovers of uploads are looked for: often enough that one is gone
// soon after its limit, seldom enough that the walk through the store costs
// nothing.
std::chrono::milliseconds sweepPeriod(const UploadLeftovers& leftovers) {
    return std::clamp<std::chrono::milliseconds>(leftovers.abandonedAfter() / 4, std::chrono::seconds(1),
                                                 std::chrono::minutes(15));
}

} // namespace

GatewayServer::GatewayServer(const GatewayConfig& config)
    : _services(std::make_unique<GatewayServices>(config, preparedDatabase(config))) {
    if (auto* local = dynamic_cast<LocalObjectStore*>(_services->objects.get())) {
        local->leftovers().sweep();
        _leftoverSweeps = std::make_unique<PeriodicTask>(sweepPeriod(local->leftovers()),
                                                         [local] { local->leftovers().sweep(); });
    }
    // A PostgreSQL connection's first statements are slow (see warmUpConnection);
    // an SQLite connection's are not.
    WorkerPool::WorkerStart warmUp;
    if (_services->databases.dialect() == Dialect::Postgres)
        warmUp = [this] { warmUpConnection(_services->databases); };
    _router = std::make_unique<RequestRouter>(*_services, poolLimits(config), std::move(warmUp));
    _edge = std::make_unique<HttpEdge>(edgeLimits(config), *_router, _services->inFlight, _services->config);
}

GatewayServer::~GatewayServer() {
    stop();
    if (_background.joinable()) _background.join();
}

int GatewayServer::freeWorkers() const {
    return _router->freeWorkers();
}

int GatewayServer::freeTransferWorkers() const {
    return _router->freeTransferWorkers();
}

int GatewayServer::bind() {
    _port = _edge->bind(_services->config.text("listen_host"), int(_services->config.integer("listen_port")));
    return _port;
}

void GatewayServer::serve() {
    Log::info("listening", {{"host", _services->config.text("listen_host")}, {"port", _port}});
    _edge->run();
    Log::info("stopped");
}

int GatewayServer::start() {
    bind();
    _background = std::thread([this] { serve(); });
    while (!_edge->running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _port;
}

void GatewayServer::stop() {
    // The edge's stop closes the worker queues; the workers end with their requests.
    _edge->stop(std::chrono::seconds(_services->config.integer("shutdown_grace_seconds")));
    _router->join();
}
