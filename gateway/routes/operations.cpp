// What an operator's tools poll: /healthz (the process serves), /readyz (the
// database and the object store answer) and /metrics (Prometheus' text format,
// for loopback and the addresses of metrics_allow only).
#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/MetricsExposition.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "security/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

namespace {

const char* const prometheusTextType = "text/plain; version=0.0.4; charset=utf-8";

void healthy(Call& call) {
    call.replyText(200, "ok");
}

// Whether one part answers; the reason it does not goes to the log only, since
// a load balancer's probe comes from anywhere.
bool answers(const char* part, const std::function<void()>& probe) {
    try {
        probe();
        return true;
    } catch (const std::exception& failure) {
        Log::warn("not_ready", {{"part", part}, {"error", failure.what()}});
        return false;
    }
}

void ready(Call& call) {
    std::vector<std::string> failed;
    if (!answers("database", [&] { call.db().queryOne("SELECT 1"); })) failed.push_back("database");
    if (!answers("object store", [&] { call.services.objects->checkReachable(); }))
        failed.push_back("object store");
    if (failed.empty()) return call.replyText(200, "ready");
    std::string text = "not ready:";
    for (const std::string& part : failed)
        text += " " + part + (part == failed.back() ? "" : ",");
    call.replyText(503, text);
}

bool mayReadMetrics(const Call& call) {
    boost::system::error_code error;
    const auto client =
        boost::asio::ip::make_address(ClientAddress::of(call.request, call.services.config), error);
    if (error) return false;
    if (client.is_loopback()) return true;
    for (const std::string& allowed : ClientAddress::listed(call.services.config.text("metrics_allow"))) {
        const auto address = boost::asio::ip::make_address(allowed, error);
        if (!error && address == client) return true;
    }
    return false;
}

void metrics(Call& call) {
    if (!mayReadMetrics(call)) return call.replyText(404, Refusals::notFound);
    call.response.status = 200;
    call.response.setContent(metricsExposition(call.services), prometheusTextType);
}

// Answered from memory alone, on the connection's I/O thread: an operator still
// sees the gateway while every worker is busy.
Route answeredAtOnce(const char* path, void (*answer)(Call&)) {
    return {.method = "GET",
            .pattern = path,
            .access = Access::Public,
            .handler = answer,
            .atOnce =
                [answer](Call& call) {
                    answer(call);
                    return true;
                },
            .probe = true};
}

const RouteRegistration operationsRoutes([](RouteTable& routes) {
    routes.add(answeredAtOnce("/healthz", healthy));
    routes.add(
        {.method = "GET", .pattern = "/readyz", .access = Access::Public, .handler = ready, .probe = true});
    routes.add(answeredAtOnce("/metrics", metrics));
});

} // namespace
