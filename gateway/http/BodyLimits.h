#pragma once

#include "http/Refusal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GatewayConfig;
struct HttpRequest;
struct Route;
struct StreamingRoute;

// What a request may send as its body, decided from its head before a byte of
// the body is read. An ordinary route's body is held in memory, so it may take
// at most its route's limit (and never more than max_body_bytes), announced or
// chunked, and must arrive within body_timeout_seconds. Streaming routes read
// their bodies piece by piece and keep them flowing as long as bytes come.
// Compressed bodies are refused everywhere: a few kilobytes can inflate to
// gigabytes.
class BodyLimits {
  public:
    struct Plan {
        bool streams = false;
        std::uint64_t maxBytes = 0;
    };

    explicit BodyLimits(const GatewayConfig& config);
    void add(const Route& route);
    void add(const StreamingRoute& route);

    // The body rules of the route the request goes to (the ordinary limit
    // where no route takes it).
    Plan planFor(const std::string& method, const std::string& path) const;
    // Why a body announced by the head cannot be taken; nothing when it can.
    std::optional<Refusal> refusalFor(const HttpRequest& head) const;

  private:
    struct Rule {
        std::string method;
        std::string pattern;
        Plan plan;
    };

    std::vector<Rule> _rules;
    std::uint64_t _ordinaryLimit;
};
