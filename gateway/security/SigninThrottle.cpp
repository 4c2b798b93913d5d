#include "security/SigninThrottle.h"

#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "storage/ThrottleRepository.h"

#include <QString>

namespace {

std::vector<AttemptCounter::Subject> present(std::initializer_list<AttemptCounter::Subject> subjects) {
    std::vector<AttemptCounter::Subject> kept;
    for (const AttemptCounter::Subject& subject : subjects)
        if (!subject.subject.empty()) kept.push_back(subject);
    return kept;
}

std::string accountKey(const std::string& username) {
    return QString::fromStdString(username).toLower().toStdString();
}

} // namespace

SigninThrottle::SigninThrottle(Call& call, const std::string& kind, const std::string& username)
    : _call(call), _address{kind + "address", call.clientAddress()}, _account{kind + "account",
                                                                              accountKey(username)},
      _accountFromAddress{kind + "account-address",
                          username.empty() ? "" : accountKey(username) + "\n" + call.clientAddress()},
      _attempt(call.db(), call.services.config.integer("signin_window_minutes") * 60 * 1000,
               present({_address, _account, _accountFromAddress})) {}

void SigninThrottle::countAttempt() {
    const GatewayConfig& config = _call.services.config;
    const std::int64_t perAddress = config.integer("signin_max_failures_per_address");
    const std::int64_t perAccount = config.integer("signin_max_failures_per_account");
    const bool counted = _attempt.claim([&](const AttemptCounter::Count& count) {
        if (count(_address) >= perAddress) return true;
        return !_account.subject.empty() && count(_account) >= perAccount && count(_accountFromAddress) > 0;
    });
    if (!counted)
        throw Refusal(429, "登录尝试过于频繁，请 " + config.text("signin_window_minutes") + " 分钟后再试。");
}

void SigninThrottle::recordSuccess() {
    _attempt.forget();
    if (!_account.subject.empty()) ThrottleRepository(_call.db()).clear(_account.scope, _account.subject);
}
