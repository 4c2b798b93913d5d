// Administrators: the first one made with the one-time credential, sign-in,
// throttling, and the dashboard's figures.
#include "GatewayFixture.h"

#include "core/Clock.h"
#include "http/GatewayServices.h"
#include "security/AdminCredential.h"
#include "storage/Database.h"

#include <QFile>
#include <QtTest>
#include <httplib.h>

namespace {

// Default body of bootstrap() and also the sign-in body of the throttle test, where it must hold
// the right password: a 429 there proves something only if the credentials are correct.
const Json firstAdmin = {{"username", "root_admin"}, {"password", "long enough pass"}};

// Answers an empty string when the file cannot be opened, so a test can read "empty" as "no
// credential was written". Trimming drops surrounding whitespace, which would otherwise count
// towards the 64 characters compared later.
std::string generatedCredential(GatewayFixture& gateway) {
    QFile file(gateway.dataDir() + "/admin-bootstrap-token");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed().toStdString();
}

// An empty credential sends no header at all, which makes the empty string the case of a missing
// header rather than of an empty one.
Answer bootstrap(GatewayFixture& gateway, const std::string& credential, const Json& body = firstAdmin) {
    httplib::Client client(gateway.baseUrl());
    httplib::Headers headers;
    if (!credential.empty()) headers.emplace("X-Qiro-Admin-Token", credential);
    const auto result = client.Post("/admin/bootstrap", headers, body.dump(), "application/json");
    return {result->status, result->body, result->get_header_value("Content-Type"), {}};
}

} // namespace

// Each test starts its own gateway, because the first administrator can be made only once per
// installation and a shared one would tie the tests to their order.
class TestAdminSession : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    void generatedCredentialCreatesTheFirstAdministratorOnce() {
        GatewayFixture gateway;
        const std::string credential = generatedCredential(gateway);
        QCOMPARE(credential.size(), std::size_t(64));
        // Qt reports the owner's bits and, separately, those of the current user, so a file
        // private to its owner shows all four flags here. A bit for the group or for others breaks
        // the equality.
        QCOMPARE(QFile::permissions(gateway.dataDir() + "/admin-bootstrap-token"),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        // Swaps the first character for another digit and keeps the length: '0' becomes '1',
        // anything else becomes '0', so the result differs from the credential in each case.
        const std::string firstCharacterChanged =
            std::string(1, credential[0] == '0' ? '1' : '0') + credential.substr(1);
        // No header, a wrong value of the right length, and the right value with one character too
        // many (65): a matching beginning is not enough.
        for (const std::string& wrong : {std::string(), firstCharacterChanged, credential + "0"}) {
            const Answer refused = bootstrap(gateway, wrong);
            QCOMPARE(refused.status, 403);
            QCOMPARE(q(refused.body), QString("管理员初始化凭证无效。"));
        }
        // The credential is right from here on, so the refusals are about the body. They must not
        // use the credential up: the creation below sends the same one and succeeds.
        Answer refused =
            bootstrap(gateway, credential, {{"username", "a b"}, {"password", "long enough pass"}});
        QCOMPARE(refused.status, 400);
        // The password "7 chars" is itself seven characters long, one short of the minimum.
        refused = bootstrap(gateway, credential, {{"username", "root_admin"}, {"password", "7 chars"}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(q(refused.body), QString("管理员密码至少需要 8 位。"));

        const Answer created = bootstrap(gateway, credential);
        QCOMPARE(created.status, 200);
        const std::string token = created.json()["access_token"].get<std::string>();
        QCOMPARE(gateway.get("/admin/dashboard", token).status, 200);
        // Success removes the file as well, so no spent credential stays on disk.
        QVERIFY(!QFile::exists(gateway.dataDir() + "/admin-bootstrap-token"));

        // Used once, the credential never opens again, whatever is sent.
        for (const std::string& again : {credential, std::string("anything")}) {
            const Answer second =
                bootstrap(gateway, again, {{"username", "second"}, {"password", "long enough pass"}});
            QCOMPARE(second.status, 403);
            // The right credential and a wrong one get the same text, different from the one for a
            // wrong credential above: once an administrator exists, that decides before the
            // credential's value matters.
            QCOMPARE(q(second.body), QString("管理员账号已存在，初始化凭证已失效。"));
        }
        QCOMPARE(gateway.db().queryOne("SELECT COUNT(*) FROM admins")->integer(0), std::int64_t(1));
    }

    void configuredCredentialReplacesTheGeneratedOne() {
        const std::string configured = "operator-chosen-secret-of-32-chars";
        GatewayFixture gateway(std::map<std::string, std::string>{{"admin_bootstrap_token", configured}});
        // With a credential in the settings no file is written, which the helper reports as an
        // empty string.
        QVERIFY(generatedCredential(gateway).empty());
        // Leaves out the first character, so a credential that matches only in its tail is
        // refused.
        QCOMPARE(bootstrap(gateway, configured.substr(1)).status, 403);
        QCOMPARE(bootstrap(gateway, configured).status, 200);
    }

    // Every start makes a new credential while no administrator exists; the
    // earlier one stops opening, and a credential opens only within its hours.
    void generatedCredentialIsRenewedAtStartAndExpires() {
        GatewayFixture gateway(std::map<std::string, std::string>{{"admin_bootstrap_hours", "24"}});
        const std::string first = generatedCredential(gateway);
        { GatewayServer restarted(gateway.services().config); }
        // The second server lived only for the block above, on the same settings and data. The
        // fixture's own server kept running, yet it must refuse the first credential and take the
        // renewed one, so it has to judge by what is stored and not by what it knew at its start.
        const std::string renewed = generatedCredential(gateway);
        QCOMPARE(renewed.size(), std::size_t(64));
        QVERIFY(renewed != first);
        QCOMPARE(bootstrap(gateway, first).status, 403);

        // Sets the age outright instead of adding to it: ageBy(23) after ageBy(25) leaves a
        // credential 23 hours old, not 48.
        const auto ageBy = [&](std::int64_t hours) {
            gateway.db().execute("UPDATE admin_bootstrap SET created_at = ?",
                                 {Clock::nowMs() - hours * 60 * 60 * 1000});
        };
        // One hour past the 24 allowed. The answer is the same as for a wrong credential, so it
        // does not tell that this one was once right.
        ageBy(25);
        const Answer expired = bootstrap(gateway, renewed);
        QCOMPARE(expired.status, 403);
        QCOMPARE(q(expired.body), QString("管理员初始化凭证无效。"));
        // Back inside the limit the same credential opens, which shows that the refusal for age
        // neither deleted nor spent it.
        ageBy(23);
        QCOMPARE(bootstrap(gateway, renewed).status, 200);
    }

    void signInAndItsThrottle() {
        GatewayFixture gateway(std::map<std::string, std::string>{{"signin_max_failures_per_account", "3"}});
        QCOMPARE(bootstrap(gateway, generatedCredential(gateway)).status, 200);

        // Names compare without regard to case; the password exactly.
        Answer answer =
            gateway.post("/admin/login", {{"username", "ROOT_admin"}, {"password", "long enough pass"}});
        QCOMPARE(answer.status, 200);
        const std::string token = answer.json()["access_token"].get<std::string>();
        QCOMPARE(token.size(), std::size_t(64));
        // Proves the token works on an administrator route, so the 401 on the user route below is
        // about the kind of token.
        QCOMPARE(gateway.get("/admin/users", token).status, 200);
        // An administrator token opens no user route.
        QCOMPARE(gateway.get("/account/me", token).status, 401);

        // Only the capital L is wrong. The three failures use up the limit set above, and each is
        // still judged and answered 401.
        for (int i = 0; i < 3; ++i) {
            answer =
                gateway.post("/admin/login", {{"username", "root_admin"}, {"password", "Long enough pass"}});
            QCOMPARE(answer.status, 401);
            QCOMPARE(q(answer.body), QString("管理员账号或密码错误。"));
        }
        // The right password is now refused too: the throttle decides before the password does.
        answer = gateway.post("/admin/login", firstAdmin);
        QCOMPARE(answer.status, 429);
        QCOMPARE(q(answer.body), QString("登录尝试过于频繁，请 15 分钟后再试。"));
        // Another name is still judged, so the count belongs to the account. An unknown name gets
        // the same 401 as a wrong password.
        QCOMPARE(
            gateway.post("/admin/login", {{"username", "nobody"}, {"password", "long enough pass"}}).status,
            401);
        // The account is still locked, yet a missing password answers 400: the fields are checked
        // ahead of the throttle.
        QCOMPARE(gateway.post("/admin/login", {{"username", "root_admin"}}).status, 400);
    }

    void dashboardCountsFromTheData() {
        GatewayFixture gateway;
        const std::string admin = gateway.adminToken();
        Json figures = gateway.get("/admin/dashboard", admin).json();
        // The whole object is compared, so a figure added or left out fails the test as well as a
        // wrong number.
        QCOMPARE(q(figures), q(Json{{"users", 0},
                                    {"published_packs", 0},
                                    {"downloads", 0},
                                    {"revenue_cents", 0},
                                    {"pending_orders", 0},
                                    {"open_tickets", 0}}));

        const std::string alice = gateway.registerUser("alice");
        gateway.registerUser("bob_user");
        Database& db = gateway.db();
        // Two of the three packs are published; p3 is there to be left out of the count.
        db.executeScript(
            "INSERT INTO packs (id, source_id, published, created_at, updated_at) VALUES "
            "('p1', 's', 1, 0, 0), ('p2', 's', 1, 0, 0), ('p3', 's', 0, 0, 0);"
            "INSERT INTO downloads (account_id, pack_id, created_at) VALUES (1, 'p1', 0), (1, 'p2', 0)");
        const std::int64_t account = gateway.accountId("alice");
        // Only paid orders are revenue: 990 + 3900 = 4890. The pending 100 cents appear solely as
        // one pending order.
        for (const auto& [id, status, cents] :
             {std::tuple{"o1", "paid", 990}, {"o2", "paid", 3900}, {"o3", "pending", 100}})
            db.execute("INSERT INTO orders (id, account_id, kind, title, amount_cents, status, created_at) "
                       "VALUES (?, ?, 'pack', 't', ?, ?, 0)",
                       {id, account, cents, status});
        QCOMPARE(gateway.post("/tickets", {{"subject", "a"}, {"detail", "b"}}, alice).status, 201);

        figures = gateway.get("/admin/dashboard", admin).json();
        QCOMPARE(q(figures), q(Json{{"users", 2},
                                    {"published_packs", 2},
                                    {"downloads", 2},
                                    {"revenue_cents", 4890},
                                    {"pending_orders", 1},
                                    {"open_tickets", 1}}));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for the
// slots to be found.
QTEST_GUILESS_MAIN(TestAdminSession)
#include "tst_admin_session.moc"
