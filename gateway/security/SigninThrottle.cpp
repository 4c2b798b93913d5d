#include "security/SigninThrottle.h"

#include "core/Clock.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "storage/ThrottleRepository.h"

#include <QString>

SigninThrottle::SigninThrottle(Call& call, const std::string& kind, const std::string& username)
    : _call(call), _accountScope(kind + "account"), _addressScope(kind + "address"),
      _accountKey(QString::fromStdString(username).toLower().toStdString()), _address(call.clientAddress()),
      _windowStartMs(Clock::nowMs() - call.services.config.integer("signin_window_minutes") * 60 * 1000) {}

void SigninThrottle::refuseWhenExceeded() {
    const GatewayConfig& config = _call.services.config;
    ThrottleRepository throttle(_call.db());
    const bool accountBlocked =
        !_accountKey.empty() && throttle.failuresSince(_accountScope, _accountKey, _windowStartMs) >=
                                    config.integer("signin_max_failures_per_account");
    const bool addressBlocked = throttle.failuresSince(_addressScope, _address, _windowStartMs) >=
                                config.integer("signin_max_failures_per_address");
    if (accountBlocked || addressBlocked)
        throw Refusal(429, "登录尝试过于频繁，请 " + config.text("signin_window_minutes") + " 分钟后再试。");
}

void SigninThrottle::recordFailure() {
    ThrottleRepository throttle(_call.db());
    throttle.prune(_windowStartMs);
    if (!_accountKey.empty()) throttle.recordFailure(_accountScope, _accountKey);
    throttle.recordFailure(_addressScope, _address);
}

void SigninThrottle::recordSuccess() {
    if (!_accountKey.empty()) ThrottleRepository(_call.db()).clear(_accountScope, _accountKey);
}
