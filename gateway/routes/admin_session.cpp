// Administrator sign-in, and the first-use creation of the first administrator
// with the one-time credential. Administrator sessions are apart from users'.
#include "core/Clock.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "security/AdminAccountRules.h"
#include "security/AdminCredential.h"
#include "security/SigninThrottle.h"
#include "storage/AdminRepository.h"
#include "storage/SessionRepository.h"

namespace {

// Both public handlers end the same way: once the caller is proven, answerSession starts an
// administrator session and returns its token. Bootstrap asks for the one-time credential in a
// header and creates the account, while login checks a password against the stored hash. Each
// counts the attempt in a SigninThrottle before it checks the secret, and records the outcome
// afterwards.
const char* const wrongCredentials = "管理员账号或密码错误。";
const char* const bootstrapClosed = "管理员账号已存在，初始化凭证已失效。";
const char* const badCredential = "管理员初始化凭证无效。";

struct AdminCredentials {
    std::string username;
    std::string password;
};

// Serves bootstrap only. Login reads the two fields as they come, so a malformed name there ends
// in the 401 for wrong credentials, not in a 400 that tells the rule.
AdminCredentials credentialsOf(Call& call) {
    AdminCredentials given{call.text("username"), call.text("password")};
    if (const char* problem = AdminAccountRules::usernameProblem(given.username)) throw Refusal(400, problem);
    if (const char* problem = AdminAccountRules::passwordProblem(given.password)) throw Refusal(400, problem);
    return given;
}

void answerSession(Call& call, std::int64_t adminId, const std::string& username) {
    const std::int64_t lifetimeMs = call.services.config.integer("admin_session_hours") * 60 * 60 * 1000;
    const std::string token = SessionRepository(call.db()).startAdminSession(adminId, lifetimeMs);
    call.replyJson(200, {{"access_token", token}, {"username", username}});
}

void bootstrap(Call& call) {
    AdminRepository admins(call.db());
    if (admins.bootstrapClosed()) throw Refusal(403, bootstrapClosed);
    SigninThrottle throttle(call, "admin-bootstrap-", "");
    throttle.countAttempt();
    if (!AdminCredential::matches(call.services.config, call.db(),
                                  call.request.header("X-Qiro-Admin-Token"))) {
        throttle.recordFailure();
        throw Refusal(403, badCredential);
    }
    throttle.recordSuccess();
    // Read only once the credential has matched. A bad name or password throws here, before forget
    // is reached, so the caller can correct it and try again.
    const AdminCredentials given = credentialsOf(call);
    const std::string hash = call.services.passwords.hash(given.password);
    const auto adminId = admins.createFirstAdmin(given.username, hash);
    // The check at the top may be out of date once the hashing is done, so createFirstAdmin
    // decides, and an empty result gets the same 403.
    if (!adminId) throw Refusal(403, bootstrapClosed);
    AdminCredential::forget(call.services.config);
    answerSession(call, *adminId, given.username);
}

void login(Call& call) {
    const AdminCredentials given{call.text("username"), call.text("password")};
    SigninThrottle throttle(call, "admin-", given.username);
    throttle.countAttempt();
    const auto admin = AdminRepository(call.db()).findByUsername(given.username);
    // An unknown name still runs verifyNothing on the given password; the comma operator then
    // yields false. Past the check below, admin is therefore known to hold a value.
    const bool valid = admin ? call.services.passwords.verify(admin->passwordHash, given.password)
                             : (call.services.passwords.verifyNothing(given.password), false);
    if (!valid) {
        throttle.recordFailure();
        throw Refusal(401, wrongCredentials);
    }
    throttle.recordSuccess();
    answerSession(call, admin->id, admin->username);
}

const RouteRegistration adminSessionRoutes([](RouteTable& routes) {
    routes.add({"POST", "/admin/bootstrap", Access::Public, bootstrap});
    routes.add({"POST", "/admin/login", Access::Public, login});
});

} // namespace
