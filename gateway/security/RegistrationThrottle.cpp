/*
 * Counts one registration against three subjects at once: the address, its network and a shared
 * "*". countAttempt hands the configured limits to AttemptCounter as a predicate and turns a
 * failed claim into a 429.
 */
#include "security/RegistrationThrottle.h"

#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "security/AddressNetwork.h"

// The subjects are declared before _attempt and so are built by the time its list copies them.
RegistrationThrottle::RegistrationThrottle(Call& call)
    : _call(call), _address{"register-address", call.clientAddress()},
      _network{"register-network", AddressNetwork::of(call.clientAddress(), 24)}, _everyone{"register-all",
                                                                                            "*"},
      _attempt(call.db(), call.services.config.integer("registration_window_minutes") * 60 * 1000,
               {_address, _network, _everyone}) {}

void RegistrationThrottle::countAttempt() {
    const GatewayConfig& config = _call.services.config;
    const std::int64_t perAddress = config.integer("registration_max_per_address");
    const std::int64_t perNetwork = config.integer("registration_max_per_network");
    const std::int64_t total = config.integer("registration_max_total");
    if (!_attempt.claim([&](const AttemptCounter::Count& count) {
            // A limit is reached at equality: with a limit of 5, a count of 5 refuses.
            return count(_address) >= perAddress || count(_network) >= perNetwork ||
                   count(_everyone) >= total;
        }))
        throw Refusal(429, "注册过于频繁，请稍后再试。");
}
