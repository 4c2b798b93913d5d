// Registration, sign-in, sessions and the sign-in throttle.
#include "GatewayFixture.h"

#include "storage/Database.h"

#include <QtTest>

class TestAuth : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;

    Json credentials(const std::string& username, const std::string& password) {
        return {{"username", username}, {"password", password}, {"device_id", "VXG-OVJSJ-736"}};
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
    }
    void cleanupTestCase() { gateway.reset(); }

    void registrationSignsIn() {
        const Answer answer = gateway->post("/auth/register", credentials("qiro_user", "secret1"));
        QCOMPARE(answer.status, 201);
        const Json body = answer.json();
        const std::string token = body["access_token"].get<std::string>();
        QCOMPARE(token.size(), std::size_t(64)); // 256 random bits
        QVERIFY(body["member_until"].is_null());
        QCOMPARE(q(body["owned"]), q(Json::array()));

        const Answer me = gateway->get("/account/me", token);
        QCOMPARE(me.status, 200);
        QCOMPARE(q(me.json()["username"]), q(Json("qiro_user")));

        // Only a hash of the token and an argon2id hash of the password are kept.
        QVERIFY(!gateway->db().queryOne("SELECT 1 FROM user_sessions WHERE token_hash = ?", {token}));
        const std::string stored =
            gateway->db()
                .queryOne("SELECT password_hash FROM accounts WHERE username = 'qiro_user'")
                ->text(0);
        QVERIFY(stored.rfind("$argon2id$", 0) == 0);
    }

    void badRegistrationsAreRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString badName = "账号格式不正确：请使用 3–32 位英文、数字或下划线。";
        auto body = [](const std::string& name, const std::string& password) {
            return QString::fromStdString(Json{{"username", name}, {"password", password}}.dump());
        };
        QTest::newRow("two characters") << body("ab", "secret1") << 400 << badName;
        QTest::newRow("33 characters") << body(std::string(33, 'a'), "secret1") << 400 << badName;
        QTest::newRow("hyphen") << body("qiro-user", "secret1") << 400 << badName;
        QTest::newRow("chinese") << body("用户abc", "secret1") << 400 << badName;
        QTest::newRow("spaces around") << body(" qiro ", "secret1") << 400 << badName;
        QTest::newRow("five characters") << body("qiro_five", "12345") << 400 << "密码至少需要 6 位。";
        QTest::newRow("five chinese characters")
            << body("qiro_five", "密码密码密") << 400 << "密码至少需要 6 位。";
        QTest::newRow("name missing")
            << R"({"password":"secret1"})" << 400 << "请求字段 username 缺失或类型不正确。";
        QTest::newRow("name a number")
            << R"({"username":12345,"password":"secret1"})" << 400 << "请求字段 username 缺失或类型不正确。";
        QTest::newRow("malformed json") << R"({"username":"abc",)" << 400 << "请求内容不是有效的 JSON 对象。";
        QTest::newRow("json array") << R"(["abc"])" << 400 << "请求内容不是有效的 JSON 对象。";
    }
    void badRegistrationsAreRefused() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Answer answer = gateway->postRaw("/auth/register", body.toStdString());
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
        QVERIFY(answer.contentType.rfind("text/plain", 0) == 0);
    }

    void takenNamesAreRefusedWhateverTheirCase() {
        gateway->registerUser("Taken_Name");
        const Answer answer = gateway->post("/auth/register", credentials("taken_name", "secret1"));
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("该账号已被注册。"));
    }

    void signInReplacesTheEarlierSession() {
        const std::string first = gateway->registerUser("single_device", "pass word ");
        const Answer answer = gateway->post("/auth/login", credentials("single_device", "pass word "));
        QCOMPARE(answer.status, 200);
        const std::string second = answer.json()["access_token"].get<std::string>();
        QVERIFY(second != first);
        QCOMPARE(gateway->get("/account/me", first).status, 401);
        QCOMPARE(gateway->get("/account/me", second).status, 200);
    }

    void wrongCredentialsAreRefusedAlike() {
        gateway->registerUser("known_user", "secret1");
        for (const auto& [name, password] :
             {std::pair{"known_user", "secret2"}, {"unknown_user", "secret1"}, {"known_user", "secret1 "}}) {
            const Answer answer = gateway->post("/auth/login", credentials(name, password));
            QCOMPARE(answer.status, 401);
            QCOMPARE(q(answer.body), QString("账号或密码错误。"));
        }
    }

    void oversizedBodiesAreRefused() {
        const std::string huge =
            Json{{"username", std::string(70 * 1024, 'a')}, {"password", "secret1"}}.dump();
        const Answer answer = gateway->postRaw("/auth/login", huge);
        QCOMPARE(answer.status, 413);
        QCOMPARE(q(answer.body), QString("请求内容过大。"));
    }

    void signInIsThrottledPerAccountAndPerAddress() {
        GatewayFixture strict(
            {{"signin_max_failures_per_account", "3"}, {"signin_max_failures_per_address", "5"}});
        strict.registerUser("victim", "secret1");
        strict.registerUser("bystander", "secret1");
        const QString tooMany = "登录尝试过于频繁，请 15 分钟后再试。";
        for (int i = 0; i < 3; ++i)
            QCOMPARE(strict.post("/auth/login", credentials("victim", "wrong-1")).status, 401);
        // The account is locked even for its right password ...
        Answer answer = strict.post("/auth/login", credentials("victim", "secret1"));
        QCOMPARE(answer.status, 429);
        QCOMPARE(q(answer.body), tooMany);
        // ... while another account still signs in, until the address has failed too often.
        QCOMPARE(strict.post("/auth/login", credentials("bystander", "secret1")).status, 200);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(strict.post("/auth/login", credentials("nobody_" + std::to_string(i), "wrong-1")).status,
                     401);
        answer = strict.post("/auth/login", credentials("bystander", "secret1"));
        QCOMPARE(answer.status, 429);
    }
};

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
