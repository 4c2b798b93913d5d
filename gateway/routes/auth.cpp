// Registration and sign-in of users. One session per account: a new sign-in ends
// the earlier one. Sign-ins are throttled per account and per address,
// registrations per address and overall.
#include "core/Clock.h"
#include "core/Utf8.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/RightsAnswer.h"
#include "security/RegistrationThrottle.h"
#include "security/SigninThrottle.h"
#include "storage/AccountRepository.h"
#include "storage/SessionRepository.h"

#include <QString>

#include <regex>

namespace {

// Both handlers validate the request with credentialsOf, pass a throttle, and end in
// answerSession, which starts the session and returns the token together with the account's
// rights. Registration hashes the password and creates the account; login checks the password
// against the stored hash. Input that breaks the rules is refused before the throttle is reached
// and so is not counted.
const char* const badUsername = "账号格式不正确：请使用 3–32 位英文、数字或下划线。";
const char* const shortPassword = "密码至少需要 6 位。";
const char* const longPassword = "密码不能超过 256 位。";
const char* const usernameTaken = "该账号已被注册。";
const char* const wrongCredentials = "账号或密码错误。";

// The device id is empty when the client sends none; it is handed on to the session.
struct Credentials {
    std::string username;
    std::string password;
    std::string deviceId;
};

// The client's own rules, checked again here: a name of 3 to 32 ASCII letters,
// digits or underscores; a password of at least 6 characters.
Credentials credentialsOf(Call& call) {
    Credentials given{call.text("username"), call.text("password"),
                      call.optionalText("device_id").value_or("")};
    // Static, so the pattern is compiled on the first call only and shared by later ones.
    static const std::regex namePattern("^[A-Za-z0-9_]{3,32}$");
    if (!std::regex_match(given.username, namePattern)) throw Refusal(400, badUsername);
    // Counts code points, neither bytes nor UTF-16 units: six Chinese characters are 18 bytes but
    // count as 6, and an emoji of one code point counts as 1.
    const qsizetype characters = QString::fromStdString(given.password).toUcs4().size();
    if (characters < 6) throw Refusal(400, shortPassword);
    if (characters > 256) throw Refusal(400, longPassword);
    // An overlong device id is shortened instead of refused, unlike the name and the password.
    given.deviceId = Utf8::prefix(given.deviceId, 128);
    return given;
}

std::int64_t sessionLifetimeMs(Call& call) {
    return call.services.config.integer("session_days") * Clock::dayMs;
}

void answerSession(Call& call, int status, std::int64_t accountId, const std::string& deviceId) {
    const auto token =
        SessionRepository(call.db()).startUserSession(accountId, deviceId, sessionLifetimeMs(call));
    // Deleted while its password was checked: the account is gone.
    if (!token) throw Refusal(401, wrongCredentials);
    Json answer = Json::object();
    answer["access_token"] = *token;
    // The rights are laid flat beside the token, not nested. They are copied in after it, so a
    // right under the key access_token would replace the token.
    const Json rights = rightsAnswer(call.db(), accountId);
    for (const auto& [key, value] : rights.items())
        answer[key] = value;
    call.replyJson(status, answer);
}

void registerAccount(Call& call) {
    const Credentials given = credentialsOf(call);
    RegistrationThrottle throttle(call);
    throttle.countAttempt();
    const std::string hash = call.services.passwords.hash(given.password);
    // Called before create, so an attempt that then fails on a taken name has been kept too.
    throttle.keep();
    // No lookup comes first: create itself decides whether the name is free, and an empty result
    // means it is taken.
    const auto accountId = AccountRepository(call.db()).create(given.username, hash);
    if (!accountId) throw Refusal(409, usernameTaken);
    answerSession(call, 201, *accountId, given.deviceId);
}

void login(Call& call) {
    const Credentials given = credentialsOf(call);
    SigninThrottle throttle(call, "", given.username);
    throttle.countAttempt();
    const auto account = AccountRepository(call.db()).findByUsername(given.username);
    // An unknown account still runs verifyNothing on the password and ends in the same 401 and
    // message as a wrong password.
    const bool valid = account ? call.services.passwords.verify(account->passwordHash, given.password)
                               : (call.services.passwords.verifyNothing(given.password), false);
    if (!valid) {
        throttle.recordFailure();
        throw Refusal(401, wrongCredentials);
    }
    throttle.recordSuccess();
    answerSession(call, 200, account->id, given.deviceId);
}

const RouteRegistration authRoutes([](RouteTable& routes) {
    routes.add({"POST", "/auth/register", Access::Public, registerAccount});
    routes.add({"POST", "/auth/login", Access::Public, login});
});

} // namespace
