/*
 * Decides from a request's head whether its body may be read. Routes are added first, each leaving
 * a rule with its size limit; planFor then finds the rule for a request, and refusalFor uses its
 * limit.
 */
#include "http/BodyLimits.h"

#include "config/GatewayConfig.h"
#include "http/HttpRequest.h"
#include "http/RouteTable.h"
#include "http/StreamingRoute.h"

#include <charconv>

BodyLimits::BodyLimits(const GatewayConfig& config)
    : _ordinaryLimit(std::uint64_t(config.integer("max_body_bytes"))) {}

void BodyLimits::add(const Route& route) {
    // A route can lower the ordinary limit but not raise it.
    _rules.push_back(
        {route.method, route.pattern, {false, std::min<std::uint64_t>(route.maxBodyBytes, _ordinaryLimit)}});
}

void BodyLimits::add(const StreamingRoute& route) {
    // A streaming route keeps its own limit, even above the ordinary one.
    _rules.push_back({route.method, route.pattern, {true, route.maxBodyBytes}});
}

BodyLimits::Plan BodyLimits::planFor(const std::string& method, const std::string& path) const {
    // The first rule added wins where several match.
    for (const Rule& rule : _rules)
        if (rule.method == method && matchesPattern(rule.pattern, path)) return rule.plan;
    return {false, _ordinaryLimit};
}

std::optional<Refusal> BodyLimits::refusalFor(const HttpRequest& head) const {
    const std::string encoding = head.header("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") return Refusal(415, "请求内容不能压缩。");
    // The parser has checked the length: digits only, the same in every line.
    const std::string announced = head.header("Content-Length");
    // Stays 0 without a Content-Length, so such a request passes here.
    std::uint64_t length = 0;
    std::from_chars(announced.data(), announced.data() + announced.size(), length);
    if (length > planFor(head.method, head.path).maxBytes) return Refusal(413, Refusals::bodyTooLarge);
    return std::nullopt;
}
