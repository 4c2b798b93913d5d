#pragma once

#include <set>
#include <string>
#include <vector>

class GatewayConfig;
struct HttpRequest;

// The address a request comes from, for throttles and the payment provider.
// Behind trusted proxies (trust_forwarded_for) it is read from the entries the
// proxies appended to X-Forwarded-For, from the right: whatever stands further
// left was written by the client and proves nothing.
namespace ClientAddress {

std::string of(const HttpRequest& request, const GatewayConfig& config);
// The entries of a comma-separated list of addresses, trimmed, empty ones left out.
std::vector<std::string> listed(const std::string& text);
// The configured trusted_proxies.
std::set<std::string> trustedProxies(const GatewayConfig& config);

} // namespace ClientAddress
