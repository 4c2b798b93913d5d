/*
 * Counts a sign-in against its address and, when a username was given, its account. The address
 * has a plain limit, while the account gets a growing wait after its latest attempt. countAttempt
 * comes first and claims the attempt; recordFailure or recordSuccess then settles whether it
 * stays.
 */
#include "security/SigninThrottle.h"

#include "core/Clock.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "security/AddressNetwork.h"
#include "storage/ThrottleRepository.h"

#include <QString>

namespace {

// Drops subjects with an empty name, so that sign-ins without a username do not share one account
// counter.
std::vector<AttemptCounter::Subject> present(std::initializer_list<AttemptCounter::Subject> subjects) {
    std::vector<AttemptCounter::Subject> kept;
    for (const AttemptCounter::Subject& subject : subjects)
        if (!subject.subject.empty()) kept.push_back(subject);
    return kept;
}

std::string accountKey(const std::string& username) {
    return QString::fromStdString(username).toLower().toStdString();
}

std::int64_t windowMs(const GatewayConfig& config) {
    return config.integer("signin_window_minutes") * 60 * 1000;
}

} // namespace

SigninThrottle::SigninThrottle(Call& call, const std::string& kind, const std::string& username)
    : _call(call), _address{kind + "address", AddressNetwork::of(call.clientAddress(), 32)},
      _account{kind + "account", accountKey(username)},
      _attempt(call.db(), windowMs(call.services.config), present({_address, _account})) {}

// With a base of 30 s and a window of 15 minutes, 0, 1 and 2 failures beyond give 30, 60 and 120
// s; 5 give 960 s, cut to 900. Stopping at the window also keeps the doubling from overflowing.
std::int64_t SigninThrottle::backOffMs(std::int64_t failuresBeyond) const {
    const std::int64_t longest = windowMs(_call.services.config);
    std::int64_t wait = _call.services.config.integer("signin_backoff_seconds") * 1000;
    for (std::int64_t doubled = 0; doubled < failuresBeyond && wait < longest; ++doubled)
        wait *= 2;
    return std::min(wait, longest);
}

void SigninThrottle::countAttempt() {
    const GatewayConfig& config = _call.services.config;
    const std::int64_t perAddress = config.integer("signin_max_failures_per_address");
    const std::int64_t perAccount = config.integer("signin_max_failures_per_account");
    const bool counted = _attempt.claim([&](const AttemptCounter::Count& count) {
        if (count(_address) >= perAddress) return true;
        if (_account.subject.empty()) return false;
        const std::int64_t failures = count(_account);
        // The && keeps a negative number from backOffMs. An attempt newer than the wait's length
        // means the wait still runs.
        return failures >= perAccount &&
               count.since(_account, Clock::nowMs() - backOffMs(failures - perAccount)) > 0;
    });
    if (!counted)
        throw Refusal(429, "登录尝试过于频繁，请 " + config.text("signin_window_minutes") + " 分钟后再试。");
}

void SigninThrottle::recordSuccess() {
    _attempt.forget();
    // Only the account is cleared: earlier failures of the address still count towards its own
    // limit.
    if (!_account.subject.empty()) ThrottleRepository(_call.db()).clear(_account.scope, _account.subject);
}
