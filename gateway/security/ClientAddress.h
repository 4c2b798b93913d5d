#pragma once

#include <set>
#include <string>

namespace httplib {
struct Request;
}
class GatewayConfig;

// The address a request comes from, for throttles and the payment provider.
// Behind trusted proxies (trust_forwarded_for) it is read from the entries the
// proxies appended to X-Forwarded-For, from the right: whatever stands further
// left was written by the client and proves nothing.
namespace ClientAddress {

std::string of(const httplib::Request& request, const GatewayConfig& config);
// The configured trusted_proxies.
std::set<std::string> trustedProxies(const GatewayConfig& config);

} // namespace ClientAddress
