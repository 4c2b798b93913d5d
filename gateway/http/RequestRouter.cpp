/*
 * Finds the route of a request, runs its handler and turns the outcome into an HttpAnswer. admit
 * works from the head alone and settles refusal, body limit and pool; serve and serveStreaming
 * look the route up again and rely on its being there. Handlers run inside guarded, where
 * exceptions become answers. Payment requests are authenticated first, because the lane orders
 * them by account.
 */
#include "http/RequestRouter.h"

#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "storage/SessionRepository.h"

namespace {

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

// A HEAD request is answered as its GET, without the body.
std::string routedMethod(const HttpRequest& request) {
    return request.method == "HEAD" ? "GET" : request.method;
}

// Leaves the identity in the call or throws a 401, so it has to run inside guarded. Any access
// other than Public and User is treated as the administrator's.
void authenticate(Access access, Call& call) {
    if (access == Access::Public) return;
    const std::string token = call.bearerToken();
    SessionRepository sessions(call.db());
    if (access == Access::User) {
        std::optional<UserIdentity> user;
        // A missing token skips the lookup and ends in the same refusal as an unknown one.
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
HttpAnswer guarded(HttpRequest& request, GatewayServices& services, const std::function<void(Call&)>& work) {
    HttpAnswer answer;
    Call call(request, answer, services);
    try {
        work(call);
    } catch (const Refusal& refusal) {
        // The handler may have filled part of the answer before it threw; that part must not mix
        // with the refusal. This catch stands first because Refusal is itself a std::exception.
        answer = {};
        call.replyText(refusal.status, refusal.what());
    } catch (const std::exception& failure) {
        // The cause goes to the log only; the client gets a general sentence.
        Log::error("request_failed",
                   {{"method", request.method}, {"path", request.path}, {"error", failure.what()}});
        answer = {};
        call.replyText(500, Refusals::unavailable);
    }
    return answer;
}

} // namespace

RequestRouter::RequestRouter(GatewayServices& services, const PoolLimits& limits,
                             WorkerPool::WorkerStart workerStart)
    : _services(services), _routes(ordinaryRoutes()), _streaming(streamingRoutes()), _bodies(services.config),
      _short("short", limits.workers, limits.maxQueued, limits.maxWait, std::move(workerStart)),
      _transfer("transfer", limits.transferWorkers, limits.maxQueued, limits.maxWait),
      _payment(limits.paymentWorkers, limits.maxQueued, limits.maxWait, limits.paymentAccountWait) {
    for (const Route& route : _routes) {
        // The lane needs an account id, which only a signed-in user has. Throwing here stops the
        // router from being built at all, rather than failing at the first payment.
        if (route.payment && route.access != Access::User)
            throw std::logic_error("a payment route needs a signed-in user: " + route.pattern);
        _bodies.add(route);
    }
    for (const StreamingRoute& route : _streaming)
        _bodies.add(route);
}

const Route* RequestRouter::routeFor(const HttpRequest& request) const {
    const std::string method = routedMethod(request);
    // The first match wins, so the order of installation decides between patterns that overlap.
    for (const Route& route : _routes)
        if (route.method == method && matchesPattern(route.pattern, request.path)) return &route;
    return nullptr;
}

const StreamingRoute* RequestRouter::streamingRouteFor(const HttpRequest& request) const {
    // The method is compared as sent: unlike in routeFor, a HEAD request does not match a GET
    // route here.
    for (const StreamingRoute& route : _streaming)
        if (route.method == request.method && matchesPattern(route.pattern, request.path)) return &route;
    return nullptr;
}

RequestRouter::Admission RequestRouter::admit(const HttpRequest& head) {
    Admission admission;
    const StreamingRoute* streaming = streamingRouteFor(head);
    const Route* route = streaming ? nullptr : routeFor(head);
    if (!streaming && !route) {
        admission.refusal = Refusal(404, Refusals::notFound);
        return admission;
    }
    admission.refusal = _bodies.refusalFor(head);
    // The plan and the pool are filled in even if the line above gave a refusal; only an unknown
    // route returns early.
    const BodyLimits::Plan plan = _bodies.planFor(routedMethod(head), head.path);
    admission.streams = plan.streams;
    admission.bodyLimit = plan.maxBytes;
    // route is null for a streaming request, so streaming has to be tested first.
    admission.pool = streaming || route->transfer ? &_transfer : &_short;
    return admission;
}

void RequestRouter::serve(std::shared_ptr<HttpRequest> request, Deliver deliver) {
    // Not checked for null: the caller must pass only requests for which an ordinary route exists.
    const Route* route = routeFor(*request);
    if (route->payment) return servePayment(*route, std::move(request), std::move(deliver));
    deliver(guarded(*request, _services, [route](Call& call) {
        authenticate(route->access, call);
        route->handler(call);
    }));
}

void RequestRouter::servePayment(const Route& route, std::shared_ptr<HttpRequest> request, Deliver deliver) {
    std::optional<UserIdentity> user;
    // This first pass only authenticates, before the request takes a place in the lane.
    HttpAnswer refused = guarded(*request, _services, [&](Call& call) {
        authenticate(route.access, call);
        user = call.user();
    });
    // No user means that authentication threw, and refused holds the answer: 401, or 500 if the
    // lookup itself failed. Otherwise refused is empty and is dropped.
    if (!user) return deliver(std::move(refused));
    const std::int64_t accountId = user->accountId;
    PaymentLane::Job job;
    // Runs later with a new Call, which knows no user yet, so the identity found above is carried
    // along and set again. The shared pointer keeps the request alive until then.
    job.run = [this, &route, request, deliver, user = std::move(*user)] {
        deliver(guarded(*request, _services, [&](Call& call) {
            call.setUser(user);
            route.handler(call);
        }));
    };
    job.turnAway = [this, request, deliver](const char* refusal) {
        // Thrown inside guarded, so that it takes the same form as every other refusal.
        deliver(guarded(*request, _services, [refusal](Call&) -> void { throw Refusal(503, refusal); }));
    };
    _payment.post(accountId, std::move(job));
}

std::optional<HttpAnswer> RequestRouter::answerAtOnce(HttpRequest& request) {
    const Route* route = routeFor(request);
    // Nothing is authenticated on this path, so only public routes may use it.
    if (!route || !route->atOnce || route->access != Access::Public) return std::nullopt;
    HttpAnswer answer;
    Call call(request, answer, _services);
    // A handler that returns false declines, and whatever it wrote to the answer is dropped.
    if (!route->atOnce(call)) return std::nullopt;
    return answer;
}

HttpAnswer RequestRouter::serveStreaming(HttpRequest& request, const ContentReader& reader) {
    const StreamingRoute* route = streamingRouteFor(request);
    return guarded(request, _services, [route, &reader](Call& call) { route->handler(call, reader); });
}

void RequestRouter::closeQueues() {
    _short.closeQueue();
    _transfer.closeQueue();
    // Payment requests still waiting for their account's turn are answered 503 during this call,
    // on the calling thread.
    _payment.closeQueue();
}

void RequestRouter::join() {
    _short.join();
    _transfer.join();
    _payment.join();
}
