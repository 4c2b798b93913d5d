#pragma once

#include "http/ConnectionScheduler.h"

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class GatewayConfig;
struct Route;
struct StreamingRoute;

// What a request may send as its body, decided from its head before a byte of
// the body is read. An ordinary route's body is held in memory, so it may take
// at most its route's limit (and never more than max_body_bytes), whatever the
// framing: announced, chunked or running until the connection closes; and it
// must arrive within body_timeout_seconds. Streaming routes read their bodies
// piece by piece and keep them flowing as long as bytes come. Compressed bodies
// are refused everywhere: a few kilobytes can inflate to gigabytes.
class BodyLimits {
  public:
    explicit BodyLimits(const GatewayConfig& config);
    void add(const Route& route);
    void add(const StreamingRoute& route);

    // Fills in the refusal and answers false for a body that cannot be taken;
    // otherwise sets the connection's budget and deadline for reading it.
    bool admit(const httplib::Request& request, httplib::Response& response) const;
    // Whether a request is an object transfer, and how much body it may send.
    RequestPlan planFor(const std::string& method, const std::string& path) const;
    // The largest body any route takes.
    std::uint64_t largest() const;

    // A body read that failed on its budget or its deadline answers 413 or 408.
    static void explainReadFailure(httplib::Response& response);

  private:
    struct Rule {
        std::string method;
        std::regex pattern;
        std::uint64_t maxBytes;
        bool streams;
        bool transfer;
    };
    const Rule* find(const std::string& method, const std::string& path) const;

    std::vector<Rule> _rules;
    std::uint64_t _ordinaryLimit;
    std::chrono::seconds _bodyTimeout;
};
