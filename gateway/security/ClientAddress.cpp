/*
 * Decides which address a request counts under: the connection's peer, or an entry of
 * X-Forwarded-For if the configuration allows it. With listed proxies the entry is found by
 * skipping them from the right; without a list it is found by counting hops.
 */
#include "security/ClientAddress.h"

#include "config/GatewayConfig.h"
#include "core/Trim.h"

#include "http/HttpRequest.h"

#include <vector>

namespace {

// Every X-Forwarded-For line, in order, as one list: a proxy may append a line
// of its own rather than extend the client's.
std::vector<std::string> forwardedFor(const HttpRequest& request) {
    std::vector<std::string> entries;
    for (const std::string& line : request.headerValues("X-Forwarded-For"))
        for (std::string& entry : ClientAddress::listed(line))
            entries.push_back(std::move(entry));
    return entries;
}

} // namespace

namespace ClientAddress {

std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        // The last item has no comma after it; npos then serves as the length and takes the rest
        // of the text. "a,, b" gives "a" and "b".
        const std::size_t comma = text.find(',', start);
        const std::string item(
            trimmed(text.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

std::set<std::string> trustedProxies(const GatewayConfig& config) {
    const std::vector<std::string> proxies = listed(config.text("trusted_proxies"));
    return {proxies.begin(), proxies.end()};
}

std::string of(const HttpRequest& request, const GatewayConfig& config) {
    const std::string& peer = request.remoteAddress;
    if (!config.flag("trust_forwarded_for")) return peer;
    const std::set<std::string> proxies = trustedProxies(config);
    // With a list configured, the header counts only if the connection itself comes from a listed
    // proxy. Addresses are compared as text, so they must be spelled alike.
    if (!proxies.empty() && !proxies.count(peer)) return peer;
    const std::vector<std::string> entries = forwardedFor(request);
    if (entries.empty()) return peer;
    if (!proxies.empty()) {
        // With p1 listed, "x, c, p1" answers c; x stands further left and is never reached.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (!proxies.count(*entry)) return *entry;
        // Every entry is a listed proxy, so the leftmost, furthest from this gateway, is taken.
        return entries.front();
    }
    // Each of the hops appended one entry; a shorter list holds only theirs.
    const std::size_t hops = std::size_t(config.integer("trusted_proxy_hops"));
    // Three entries and two hops choose index 1, the second entry.
    return entries[entries.size() > hops ? entries.size() - hops : 0];
}

} // namespace ClientAddress
