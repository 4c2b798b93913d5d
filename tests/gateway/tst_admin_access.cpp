// Every administration route refuses a request without an administrator
// session: no token, a user's token, an expired administrator token.
#include "GatewayFixture.h"

#include "storage/SessionRepository.h"

#include <QtTest>

namespace {

// Kept by hand: this suite does not compare the list with the registered routes, so a new
// administration route has to be added here to be covered.
const std::vector<std::pair<std::string, std::string>> administrationRoutes = {
    {"GET", "/admin/dashboard"},
    {"POST", "/admin/source"},
    {"POST", "/admin/source/delete"},
    {"POST", "/admin/pack"},
    {"POST", "/admin/pack/delete"},
    {"POST", "/admin/pack/alias"},
    {"POST", "/admin/fixed-cards/generate"},
    {"POST", "/admin/image"},
    {"POST", "/admin/upload-urls"},
    {"POST", "/admin/complete-upload"},
    {"GET", "/admin/orders"},
    {"POST", "/admin/orders/fulfill"},
    {"POST", "/admin/orders/revert"},
    {"POST", "/admin/orders/delete"},
    {"POST", "/admin/orders/delete-batch"},
    {"GET", "/admin/users"},
    {"POST", "/admin/users/grant-pack"},
    {"POST", "/admin/users/member"},
    {"POST", "/admin/users/member/revoke"},
    {"POST", "/admin/users/delete"},
    {"GET", "/admin/membership/plans"},
    {"POST", "/admin/membership/plan/save"},
    {"POST", "/admin/membership/plan/delete"},
    {"GET", "/admin/cards"},
    {"GET", "/admin/fixed-cards"},
    {"POST", "/admin/fixed-cards/revoke"},
    {"POST", "/admin/fixed-cards/redemptions/delete"},
    {"GET", "/admin/content/texts"},
    {"POST", "/admin/content/texts"},
    {"POST", "/admin/update"},
    {"GET", "/admin/tickets"},
    {"POST", "/admin/tickets/reply"},
    {"POST", "/admin/tickets/delete"},
};

} // namespace

// A single test with a gateway of its own, which ends with the function, also when a failed check
// returns early.
class TestAdminAccess : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void everyAdministrationRouteNeedsAnAdministratorSession() {
        // Has to come before the fixture, whose constructor already needs the database.
        PELKO_REQUIRE_DATABASE();
        GatewayFixture gateway;
        const std::string user = gateway.registerUser("alice");
        // The lifetime of -1 makes the session expired from the start. It goes straight into the
        // database through the test's own connection.
        const std::string expired = SessionRepository(gateway.db()).startAdminSession(1, -1);
        const std::string live = gateway.adminToken();
        // The user token is live, so its refusal shows that a valid session of the wrong kind is
        // not enough; "ab" was never given out.
        const std::vector<std::pair<const char*, std::string>> callers = {
            {"no token", ""},
            {"user token", user},
            {"expired administrator token", expired},
            {"made-up token", "ab"}};
        // 33 routes with 4 refused callers and one live session make 165 requests.
        for (const auto& [method, path] : administrationRoutes) {
            for (const auto& [who, token] : callers) {
                const Answer answer =
                    method == "GET" ? gateway.get(path, token) : gateway.post(path, Json::object(), token);
                const QString where = q(method + " " + path + " with " + who);
                QVERIFY2(answer.status == 401, qPrintable(where + ": " + QString::number(answer.status)));
                // The user's token must get the administrator's message too, which shows that the
                // administrator check refused it.
                QVERIFY2(answer.body == "管理员登录已失效，请重新登录。",
                         qPrintable(where + ": " + q(answer.body)));
            }
            // The route exists: a live session gets past the check.
            const Answer answer =
                method == "GET" ? gateway.get(path, live) : gateway.post(path, Json::object(), live);
            // An empty object may still be refused for its missing fields; only 401 would mean
            // that the session was not accepted.
            QVERIFY2(answer.status != 401, qPrintable(q(path)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAdminAccess)
#include "tst_admin_access.moc"
