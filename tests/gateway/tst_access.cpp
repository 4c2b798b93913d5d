// Every route that needs a session refuses a request without a live session of
// its kind: no token, another scheme, made-up, bent, expired and ended tokens, the
// stored hash in place of the token, and a session of the other kind. The table
// is checked against the routes the gateway registers, so no route escapes it.
#include "GatewayFixture.h"

#include "http/RouteTable.h"
#include "security/Crypto.h"
#include "storage/Database.h"
#include "storage/SessionRepository.h"

#include <QtTest>

#include <set>

namespace {

// One row of the table: a route and the kind of session that opens it. The path is compared as
// text with the registered pattern and is also sent as it stands, so it must hold no wildcard.
struct ProtectedRoute {
    std::string method;
    std::string path;
    Access access;
};

// A new route with a session check needs a row here, or everyRegisteredRouteIsInTheTable() fails;
// the row also puts it through all the refused callers.
const std::vector<ProtectedRoute> protectedRoutes = {
    {"GET", "/account/me", Access::User},
    {"GET", "/account/history", Access::User},
    {"POST", "/account/history/delete", Access::User},
    {"POST", "/orders/create", Access::User},
    {"POST", "/cards/redeem", Access::User},
    {"POST", "/download-url", Access::User},
    {"GET", "/tickets/mine", Access::User},
    {"POST", "/tickets", Access::User},
    {"POST", "/tickets/delete", Access::User},
    {"GET", "/admin/dashboard", Access::Admin},
    {"GET", "/admin/catalog", Access::Admin},
    {"POST", "/admin/source", Access::Admin},
    {"POST", "/admin/source/delete", Access::Admin},
    {"POST", "/admin/pack", Access::Admin},
    {"POST", "/admin/pack/delete", Access::Admin},
    {"POST", "/admin/pack/alias", Access::Admin},
    {"POST", "/admin/fixed-cards/generate", Access::Admin},
    {"POST", "/admin/image", Access::Admin},
    {"POST", "/admin/upload-urls", Access::Admin},
    {"POST", "/admin/complete-upload", Access::Admin},
    {"GET", "/admin/orders", Access::Admin},
    {"POST", "/admin/orders/fulfill", Access::Admin},
    {"POST", "/admin/orders/revert", Access::Admin},
    {"POST", "/admin/orders/delete", Access::Admin},
    {"POST", "/admin/orders/delete-batch", Access::Admin},
    {"GET", "/admin/users", Access::Admin},
    {"POST", "/admin/users/grant-pack", Access::Admin},
    {"POST", "/admin/users/member", Access::Admin},
    {"POST", "/admin/users/member/revoke", Access::Admin},
    {"POST", "/admin/users/delete", Access::Admin},
    {"GET", "/admin/membership/plans", Access::Admin},
    {"POST", "/admin/membership/plan/save", Access::Admin},
    {"POST", "/admin/membership/plan/delete", Access::Admin},
    {"GET", "/admin/cards", Access::Admin},
    {"GET", "/admin/fixed-cards", Access::Admin},
    {"POST", "/admin/fixed-cards/revoke", Access::Admin},
    {"POST", "/admin/fixed-cards/redemptions/delete", Access::Admin},
    {"GET", "/admin/content/texts", Access::Admin},
    {"POST", "/admin/content/texts", Access::Admin},
    {"POST", "/admin/update", Access::Admin},
    {"GET", "/admin/tickets", Access::Admin},
    {"POST", "/admin/tickets/reply", Access::Admin},
    {"POST", "/admin/tickets/delete", Access::Admin},
};

// Open to anyone by design: reads of the public catalog, sign-in and first use,
// the payment provider's callback, signed object and image addresses, and the
// local test service (off unless turned on, loopback peers only).
const std::set<std::pair<std::string, std::string>> publicRoutes = {
    {"GET", "/catalog"},
    {"GET", "/content/texts"},
    {"GET", "/updates/latest"},
    {"GET", "/membership/plans"},
    {"POST", "/auth/register"},
    {"POST", "/auth/login"},
    {"POST", "/admin/bootstrap"},
    {"POST", "/admin/login"},
    {"GET", "/payments/epay/notify"},
    {"POST", "/payments/epay/notify"},
    {"GET", "/objects/*"},
    {"GET", "/media/*"},
    {"POST", "/cos/download-url"},
    {"POST", "/cos/upload"},
    // The operator's probes; /metrics checks the caller's address itself.
    {"GET", "/healthz"},
    {"GET", "/readyz"},
    {"GET", "/metrics"},
};

const char* kindOf(Access access) {
    return access == Access::User ? "user" : access == Access::Admin ? "administrator" : "public";
}

// A refused caller: what it sends as its Authorization header (nothing when empty).
struct Caller {
    // Names the case in failure messages only; it is not sent.
    std::string who;
    std::string authorization;
};

Caller bearer(const std::string& who, const std::string& token) {
    return {who, "Bearer " + token};
}

} // namespace

// The first test compares the two lists with the registered routes and sends no request; the
// second sends each protected route the refused callers and then a live session. Both share the
// gateway made in initTestCase(), and the second fills the token fields before callersFor() reads
// them.
class TestAccess : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;

    // Sends the authorization text as the header itself and leaves the fixture's token argument
    // empty, so that other schemes and a bare "Bearer " can go out unchanged. A POST carries "{}",
    // which is valid JSON without fields, so that a 401 is not about an unreadable body.
    Answer send(const ProtectedRoute& route, const std::string& authorization) {
        std::multimap<std::string, std::string> headers;
        if (!authorization.empty()) headers.emplace("Authorization", authorization);
        if (route.method == "GET") return gateway->get(route.path, {}, headers);
        return gateway->postRaw(route.path, "{}", {}, "application/json; charset=utf-8", headers);
    }

    // The sessions that must not open routes of the given kind, and a live one that must.
    std::pair<std::vector<Caller>, std::string> callersFor(Access access, const std::string& user,
                                                           const std::string& admin) {
        // Uses the test's own connection: sessions made here reach the gateway through the shared
        // database, not over HTTP.
        SessionRepository sessions(gateway->db());
        const bool forUser = access == Access::User;
        const std::string live = forUser ? user : admin;
        // A negative lifetime puts the end of the session in the past, so the test need not wait
        // for one to run out. The account "sec_expired" must be registered before this, as its id
        // is looked up here.
        const std::string expired =
            forUser ? *sessions.startUserSession(gateway->accountId("sec_expired"), "", -1000)
                    : sessions.startAdminSession(1, -1000);
        const std::string table = forUser ? "user_sessions" : "admin_sessions";
        // The table keeps a hash of the token. Sent as a token, it must be refused; otherwise
        // reading the table would be enough to take over a session.
        const std::string storedHash =
            gateway->db().queryOne("SELECT token_hash FROM " + table + " WHERE expires_at > ?", {0})->text(0);
        // The near misses are built from the live token, so they differ from one that works only
        // by a character, by case or by scheme. A check that compared just a prefix, or ignored
        // case, would let one of them in.
        std::vector<Caller> callers = {
            {"no token", ""},
            {"another scheme", "Basic " + live},
            {"empty bearer", "Bearer "},
            bearer("made-up token", Crypto::randomHex(32)),
            bearer("one character more", live + "0"),
            bearer("one character less", live.substr(0, live.size() - 1)),
            bearer("changed case", QString::fromStdString(live).toUpper().toStdString()),
            bearer("expired session", expired),
            bearer("stored hash", storedHash),
            bearer("session of the other kind", forUser ? admin : user),
        };
        // These two cases exist for user sessions only. Their tokens were valid once, unlike the
        // made-up ones, and come from fields the calling test must have filled.
        if (forUser) {
            callers.push_back(bearer("ended by a later sign-in", _endedUserToken));
            callers.push_back(bearer("deleted account", _deletedUserToken));
        }
        return {callers, live};
    }

    // Set by everyProtectedRouteNeedsALiveSessionOfItsKind(): the token from registration, which a
    // later sign-in of the same account has replaced.
    std::string _endedUserToken;
    // The token of an account that an administrator has deleted since.
    std::string _deletedUserToken;

  private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase() skips the test functions as well, so they may use gateway
        // without testing it for null.
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
    }
    // reset() on a null pointer does nothing, so this also holds when the suite was skipped before
    // a gateway was made.
    void cleanupTestCase() { gateway.reset(); }

    void everyRegisteredRouteIsInTheTable() {
        // A table of the test's own, filled by the registered installers; the running gateway is
        // not asked.
        RouteTable registered;
        for (RouteRegistration::Installer installer : RouteRegistration::all())
            installer(registered);
        // Collects what is registered, public or not, for the pass in the other direction at the
        // end.
        std::set<std::pair<std::string, std::string>> seen;
        for (const Route& route : registered.routes()) {
            const std::string where = route.method + " " + route.pattern;
            seen.emplace(route.method, route.pattern);
            if (route.access == Access::Public) {
                QVERIFY2(publicRoutes.count({route.method, route.pattern}),
                         qPrintable(q(where + " is public")));
                continue;
            }
            const auto listed =
                std::find_if(protectedRoutes.begin(), protectedRoutes.end(), [&](const auto& row) {
                    return row.method == route.method && row.path == route.pattern;
                });
            // Must come before the access check: a failed QVERIFY2 returns from the test, which
            // keeps listed from being dereferenced at end().
            QVERIFY2(listed != protectedRoutes.end(), qPrintable(q(where + " is missing from the table")));
            QVERIFY2(listed->access == route.access,
                     qPrintable(q(where + " needs a " + kindOf(route.access) + " session, the table says " +
                                  kindOf(listed->access))));
        }
        // The other direction: a row whose route was removed or renamed fails here and does not
        // linger in the table.
        for (const ProtectedRoute& route : protectedRoutes)
            QVERIFY2(seen.count({route.method, route.path}),
                     qPrintable(q(route.path + " is not registered")));
    }

    void everyProtectedRouteNeedsALiveSessionOfItsKind() {
        const std::string user = gateway->registerUser("sec_user");
        _endedUserToken = gateway->registerUser("sec_ended");
        // Signing in again is what ends the session from registration. The status is checked at
        // once, because a failed sign-in would leave the first token live and show up only later
        // as a confusing error.
        QCOMPARE(
            gateway->post("/auth/login", {{"username", "sec_ended"}, {"password", "secret-pass"}}).status,
            200);
        // The token has to be taken before the account is deleted below, and the deletion in turn
        // needs the administrator session.
        _deletedUserToken = gateway->registerUser("sec_deleted");
        // A session started for an account ends its earlier one: the expired session gets its own.
        gateway->registerUser("sec_expired");
        const std::string admin = gateway->adminToken();
        QCOMPARE(gateway->post("/admin/users/delete", {{"username", "sec_deleted"}}, admin).status, 200);

        for (const Access access : {Access::User, Access::Admin}) {
            // Called once per kind, as each call starts a new expired session. With 9 user routes
            // and 12 refused callers, plus the live one, the user pass sends 9 × 13 = 117
            // requests.
            const auto [callers, live] = callersFor(access, user, admin);
            // The texts say that the user's, or the administrator's, sign-in is no longer valid.
            // They differ by kind, so a match also shows which check refused. Each refused caller
            // gets the same text, which does not tell why a token failed.
            const QString refusal =
                access == Access::User ? "登录会话已失效，请重新登录。" : "管理员登录已失效，请重新登录。";
            for (const ProtectedRoute& route : protectedRoutes) {
                if (route.access != access) continue;
                for (const Caller& caller : callers) {
                    const Answer answer = send(route, caller.authorization);
                    const QString where = q(route.method + " " + route.path + " with " + caller.who);
                    // The first wrong answer ends the test, so where names the route and the
                    // caller to look at.
                    QVERIFY2(answer.status == 401, qPrintable(where + ": " + QString::number(answer.status)));
                    QVERIFY2(q(answer.body) == refusal, qPrintable(where + ": " + q(answer.body)));
                }
                // The route exists: a live session gets past the check.
                const Answer answer = send(route, "Bearer " + live);
                // Any status but 401 will do: "{}" lacks the fields a route may want, so an error
                // about the input still proves that the session was accepted.
                QVERIFY2(answer.status != 401, qPrintable(q(route.path)));
            }
        }
    }
};

// Runs the test with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
