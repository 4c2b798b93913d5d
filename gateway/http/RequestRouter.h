#pragma once

#include "http/BodyLimits.h"
#include "http/HttpAnswer.h"
#include "http/HttpRequest.h"
#include "http/PaymentLane.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "http/StreamingRoute.h"
#include "http/WorkerPool.h"

#include <memory>
#include <optional>
#include <vector>

struct GatewayServices;

// Sizes of the worker pools; see the gateway's settings.
struct PoolLimits {
    int workers = 32;
    int transferWorkers = 8;
    int paymentWorkers = 4;
    // The longest a payment request waits for the same account's earlier ones.
    std::chrono::milliseconds paymentAccountWait{20000};
    std::size_t maxQueued = 1024;
    std::chrono::milliseconds maxWait{10000};
};

// Where each request goes and what runs it: every domain's routes, their body
// rules, and the worker pools (short requests; object transfers apart from them
// so that long downloads never take the workers of short requests; and requests
// waiting on the payment provider, see PaymentLane).
class RequestRouter {
  public:
    RequestRouter(GatewayServices& services, const PoolLimits& limits, WorkerPool::WorkerStart workerStart);

    struct Admission {
        std::optional<Refusal> refusal; // answered at once, the body left unread
        bool streams = false;
        std::uint64_t bodyLimit = 0;
        WorkerPool* pool = nullptr;
    };
    // Decided from the head alone.
    Admission admit(const HttpRequest& head);

    using Deliver = std::function<void(HttpAnswer)>;
    // On a worker: runs the request's route and hands its answer to deliver;
    // refusals and failures become answers too. A payment route's answer is
    // delivered later, from a payment worker.
    void serve(std::shared_ptr<HttpRequest> request, Deliver deliver);
    // On the I/O thread: the answer of a route that has it at hand, if it has.
    std::optional<HttpAnswer> answerAtOnce(HttpRequest& request);
    HttpAnswer serveStreaming(HttpRequest& request, const ContentReader& reader);

    int freeWorkers() const { return _short.free(); }
    int freeTransferWorkers() const { return _transfer.free(); }
    int freePaymentWorkers() const { return _payment.free(); }
    // Turns away what still waits; the running requests finish.
    void closeQueues();
    void join();

  private:
    const Route* routeFor(const HttpRequest& request) const;
    const StreamingRoute* streamingRouteFor(const HttpRequest& request) const;
    void servePayment(const Route& route, std::shared_ptr<HttpRequest> request, Deliver deliver);

    GatewayServices& _services;
    std::vector<Route> _routes;
    std::vector<StreamingRoute> _streaming;
    BodyLimits _bodies;
    WorkerPool _short;
    WorkerPool _transfer;
    PaymentLane _payment;
};
