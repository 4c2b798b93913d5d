#include "http/BodyLimits.h"

#include "config/GatewayConfig.h"
#include "http/HttpConnection.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "http/StreamingRoute.h"

#include <httplib.h>

namespace {

// Chunked framing costs a few bytes per chunk on top of the body itself.
constexpr std::uint64_t framingAllowance = 64 * 1024;

// Refused before its body was read.
bool refuse(httplib::Response& response, int status, const char* text) {
    HttpConnection::closeCurrentAfterAnswer();
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
    return false;
}

// The methods whose bodies the HTTP library reads.
bool bodyIsRead(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

bool carriesBody(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") ||
           request.get_header_value<std::uint64_t>("Content-Length") > 0;
}

} // namespace

BodyLimits::BodyLimits(const GatewayConfig& config)
    : _ordinaryLimit(std::uint64_t(config.integer("max_body_bytes"))),
      _bodyTimeout(config.integer("body_timeout_seconds")) {}

void BodyLimits::add(const Route& route) {
    _rules.push_back({route.method, std::regex(route.pattern),
                      std::min<std::uint64_t>(route.maxBodyBytes, _ordinaryLimit), false, route.transfer});
}

void BodyLimits::add(const StreamingRoute& route) {
    _rules.push_back({route.method, std::regex(route.pattern), route.maxBodyBytes, true, true});
}

const BodyLimits::Rule* BodyLimits::find(const std::string& method, const std::string& path) const {
    for (const Rule& rule : _rules)
        if (rule.method == method && std::regex_match(path, rule.pattern)) return &rule;
    return nullptr;
}

RequestPlan BodyLimits::planFor(const std::string& method, const std::string& path) const {
    const Rule* rule = find(method, path);
    return {rule && rule->transfer, (rule ? rule->maxBytes : _ordinaryLimit) + framingAllowance};
}

std::uint64_t BodyLimits::largest() const {
    std::uint64_t largest = _ordinaryLimit;
    for (const Rule& rule : _rules)
        largest = std::max(largest, rule.maxBytes);
    return largest;
}

bool BodyLimits::admit(const httplib::Request& request, httplib::Response& response) const {
    HttpConnection* connection = HttpConnection::current();
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") return refuse(response, 415, "请求内容不能压缩。");
    const Rule* rule = find(request.method, request.path);
    const std::uint64_t limit = rule ? rule->maxBytes : _ordinaryLimit;
    if (request.get_header_value<std::uint64_t>("Content-Length") > limit)
        return refuse(response, 413, Refusals::bodyTooLarge);
    if (!connection) return true;
    // The HTTP library leaves the body of a GET unread: the connection cannot
    // carry another request after it.
    if (!bodyIsRead(request.method) && carriesBody(request)) connection->closeAfterAnswer();
    if (rule && rule->streams)
        connection->liftBodyLimits();
    else
        connection->limitBody(limit + framingAllowance, HttpConnection::Clock::now() + _bodyTimeout);
    return true;
}

void BodyLimits::explainReadFailure(httplib::Response& response) {
    const HttpConnection* connection = HttpConnection::current();
    if (!connection) return;
    if (connection->bodyTooLarge() || connection->timedOut()) HttpConnection::closeCurrentAfterAnswer();
    if (connection->bodyTooLarge()) {
        response.status = 413;
        response.set_content(Refusals::bodyTooLarge, "text/plain; charset=utf-8");
    } else if (connection->timedOut()) {
        response.status = 408;
        response.set_content(Refusals::requestTimeout, "text/plain; charset=utf-8");
    }
}
