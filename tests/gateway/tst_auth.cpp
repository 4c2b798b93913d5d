// Registration, sign-in, sessions, the throttles of both and the client address
// behind trusted proxies.
#include "GatewayFixture.h"

#include "http/HttpRequest.h"
#include "security/ClientAddress.h"
#include "storage/Database.h"

#include <QtTest>

#include <future>

// Tests that do not touch the limits share one gateway, and since accounts stay in its database,
// each of them registers names of its own. The throttle tests start a separate gateway with small
// limits, because failures counted in one test would otherwise refuse requests in another. The
// last test needs no gateway and calls the address rule directly.
class TestAuth : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;

    // The device is the same in each call, so where a second sign-in ends an earlier session, no
    // change of device is involved.
    Json credentials(const std::string& username, const std::string& password) {
        return {{"username", username}, {"password", password}, {"device_id", "VXG-OVJSJ-736"}};
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
    }
    void cleanupTestCase() { gateway.reset(); }

    // Registration answers with a working token, so a new user needs no separate sign-in.
    void registrationSignsIn() {
        const Answer answer = gateway->post("/auth/register", credentials("qiro_user", "secret1"));
        QCOMPARE(answer.status, 201);
        const Json body = answer.json();
        const std::string token = body["access_token"].get<std::string>();
        QCOMPARE(token.size(), std::size_t(64)); // 256 random bits
        // Both fields are present for a user who has bought nothing: null for no membership and an
        // empty list, not a missing field.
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
        // The encoded form names its algorithm at the beginning, so the prefix is enough to tell
        // an argon2id hash from anything else.
        QVERIFY(stored.rfind("$argon2id$", 0) == 0);
    }

    void badRegistrationsAreRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString badName = "账号格式不正确：请使用 3–32 位英文、数字或下划线。";
        // Writes both fields each time as text; rows that need a missing field, a number or broken
        // JSON spell out their body instead.
        auto body = [](const std::string& name, const std::string& password) {
            return QString::fromStdString(Json{{"username", name}, {"password", password}}.dump());
        };
        // Two and 33 characters lie just outside the permitted 3 to 32.
        QTest::newRow("two characters") << body("ab", "secret1") << 400 << badName;
        QTest::newRow("33 characters") << body(std::string(33, 'a'), "secret1") << 400 << badName;
        QTest::newRow("hyphen") << body("qiro-user", "secret1") << 400 << badName;
        QTest::newRow("chinese") << body("用户abc", "secret1") << 400 << badName;
        // The name inside the spaces would be valid: surrounding spaces are refused, not trimmed
        // away.
        QTest::newRow("spaces around") << body(" qiro ", "secret1") << 400 << badName;
        QTest::newRow("five characters") << body("qiro_five", "12345") << 400 << "密码至少需要 6 位。";
        // Five characters, but 15 bytes in UTF-8: the minimum of six counts characters, otherwise
        // this password would pass.
        QTest::newRow("five chinese characters")
            << body("qiro_five", "密码密码密") << 400 << "密码至少需要 6 位。";
        QTest::newRow("name missing")
            << R"({"password":"secret1"})" << 400 << "请求字段 username 缺失或类型不正确。";
        // A number is not turned into text, and it gets the same answer as a missing field.
        QTest::newRow("name a number")
            << R"({"username":12345,"password":"secret1"})" << 400 << "请求字段 username 缺失或类型不正确。";
        // The text breaks off in the middle, while the next row is valid JSON that is not an
        // object. Both get the same message.
        QTest::newRow("malformed json") << R"({"username":"abc",)" << 400 << "请求内容不是有效的 JSON 对象。";
        QTest::newRow("json array") << R"(["abc"])" << 400 << "请求内容不是有效的 JSON 对象。";
    }
    void badRegistrationsAreRefused() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Sent as it stands, so that bodies which are not JSON reach the gateway unchanged.
        const Answer answer = gateway->postRaw("/auth/register", body.toStdString());
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
        // Errors are plain text and the body is the message itself, so clients must not parse it
        // as JSON. Comparing the beginning leaves room for a charset.
        QVERIFY(answer.contentType.rfind("text/plain", 0) == 0);
    }

    void takenNamesAreRefusedWhateverTheirCase() {
        // The stored name has capitals and the second request has none, so the comparison has to
        // ignore case on both sides.
        gateway->registerUser("Taken_Name");
        const Answer answer = gateway->post("/auth/register", credentials("taken_name", "secret1"));
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("该账号已被注册。"));
    }

    void signInReplacesTheEarlierSession() {
        // The password ends in a space, and the sign-in below has to send it too: passwords are
        // not trimmed.
        const std::string first = gateway->registerUser("single_device", "pass word ");
        const Answer answer = gateway->post("/auth/login", credentials("single_device", "pass word "));
        QCOMPARE(answer.status, 200);
        const std::string second = answer.json()["access_token"].get<std::string>();
        QVERIFY(second != first);
        // The new session replaces the old one at once; an account has one valid token at a time
        // here.
        QCOMPARE(gateway->get("/account/me", first).status, 401);
        QCOMPARE(gateway->get("/account/me", second).status, 200);
    }

    void wrongCredentialsAreRefusedAlike() {
        gateway->registerUser("known_user", "secret1");
        // A wrong password, an unknown name, and the right password with a space added. Status and
        // text are identical, so the answer does not tell whether an account exists.
        for (const auto& [name, password] :
             {std::pair{"known_user", "secret2"}, {"unknown_user", "secret1"}, {"known_user", "secret1 "}}) {
            const Answer answer = gateway->post("/auth/login", credentials(name, password));
            QCOMPARE(answer.status, 401);
            QCOMPARE(q(answer.body), QString("账号或密码错误。"));
        }
    }

    void oversizedBodiesAreRefused() {
        // The name alone has 71,680 characters. The answer is 413 and not 401, so the size is
        // judged before the credentials are.
        const std::string huge =
            Json{{"username", std::string(70 * 1024, 'a')}, {"password", "secret1"}}.dump();
        const Answer answer = gateway->postRaw("/auth/login", huge);
        QCOMPARE(answer.status, 413);
        QCOMPARE(q(answer.body), QString("请求内容过大。"));
    }

    void signInIsThrottledPerAccountAndPerAddress() {
        // Three failures lock an account and five an address; all requests here come from the same
        // address, so both counts grow together.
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
        // Brings the address from three failures to five. Both are still answered 401, which shows
        // that the refused attempt on the locked account was not counted; otherwise the second
        // would already be a 429.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(strict.post("/auth/login", credentials("nobody_" + std::to_string(i), "wrong-1")).status,
                     401);
        // Right password and an account without failures: only the address can be the reason. The
        // bystander's successful sign-in in between did not clear the address's count.
        answer = strict.post("/auth/login", credentials("bystander", "secret1"));
        QCOMPARE(answer.status, 429);
    }

    // Concurrent guesses are counted before their hashes run: no more of them
    // reach the password check than the limit allows.
    void concurrentGuessesStayWithinTheLimit() {
        // The limit per address is set far out of reach, so that the limit of five per account is
        // the only one at work.
        GatewayFixture strict(
            {{"signin_max_failures_per_account", "5"}, {"signin_max_failures_per_address", "1000"}});
        strict.registerUser("target", "secret1");
        std::vector<std::future<Answer>> guesses;
        // std::launch::async forces real threads. Under the default policy the calls could be
        // deferred until get() and run one after another, which would test nothing.
        for (int i = 0; i < 24; ++i)
            guesses.push_back(std::async(std::launch::async, [&strict, this, i] {
                return strict.post("/auth/login", credentials("target", "guess-" + std::to_string(i)));
            }));
        int judged = 0;
        for (auto& guess : guesses) {
            const Answer answer = guess.get();
            QVERIFY2(answer.status == 401 || answer.status == 429, answer.body.c_str());
            judged += answer.status == 401;
        }
        // Five is an upper bound, not an exact count. At least one must be judged, or a gateway
        // that refuses everything would pass.
        QVERIFY2(judged >= 1 && judged <= 5, std::to_string(judged).c_str());
    }

    // Guesses from 50 addresses: the account takes as many as from one, then
    // every address waits, its owner's too. Past the wait one attempt is taken;
    // a failure doubles the wait, the right password ends it.
    void anAccountBacksOffForEveryAddress() {
        GatewayFixture strict({{"signin_max_failures_per_account", "3"},
                               {"signin_max_failures_per_address", "1000"},
                               {"signin_backoff_seconds", "60"},
                               {"trust_forwarded_for", "true"}});
        strict.registerUser("owner", "secret1");
        // Poses as a client at the given address: with trust_forwarded_for set, the header's entry
        // counts instead of the connection's own address.
        const auto from = [&](const std::string& address, const std::string& password) {
            return strict.postRaw("/auth/login", credentials("owner", password).dump(), "",
                                  "application/json", {{"X-Forwarded-For", address}});
        };
        const auto address = [](int i) {
            return i % 2 ? "10." + std::to_string(i) + ".0.1" : "2001:db8:" + std::to_string(i) + "::1";
        };
        int judged = 0;
        for (int i = 0; i < 50; ++i) {
            const Answer answer = from(address(i), "wrong-" + std::to_string(i));
            QVERIFY2(answer.status == 401 || answer.status == 429, answer.body.c_str());
            judged += answer.status == 401;
        }
        // Fifty addresses got as many judged guesses as one would: the three of the account limit.
        QCOMPARE(judged, 3);
        // The owner's right password from an address not seen before has to wait as well.
        const Answer waiting = from("192.0.2.1", "secret1");
        QCOMPARE(waiting.status, 429);
        QCOMPARE(q(waiting.body), QString("登录尝试过于频繁，请 15 分钟后再试。"));

        // Moves the recorded failures into the past instead of sleeping. The shifts add up, so two
        // calls with 61 and 60 make a failure 121 seconds older.
        const auto passSeconds = [&](int seconds) {
            strict.db().execute("UPDATE signin_failures SET at = at - ?", {std::int64_t(seconds) * 1000});
        };
        // One second past the wait of 60: a single attempt is judged again. It fails, which
        // doubles the wait to 120 seconds from this failure.
        passSeconds(61);
        QCOMPARE(from("192.0.2.2", "wrong-again").status, 401);
        passSeconds(61);
        // Only 61 of the 120 seconds have gone by, so even the right password is refused. This
        // attempt is not a new failure and does not lengthen the wait.
        QCOMPARE(from("192.0.2.3", "secret1").status, 429); // 120 s now
        // 61 + 60 = 121 seconds, past the doubled wait.
        passSeconds(60);
        QCOMPARE(from("192.0.2.4", "secret1").status, 200);
        // Signed in, the account starts afresh.
        QCOMPARE(from("192.0.2.5", "wrong-once").status, 401);
        // Had the four earlier failures still counted, the new one would have started another wait
        // and this would be a 429.
        QCOMPARE(from("192.0.2.6", "secret1").status, 200);
    }

    // Behind a proxy, whatever stands before the entry the proxy appended was
    // written by the client: it makes no new address.
    void aForgedForwardedForMakesNoNewAddress() {
        GatewayFixture strict({{"signin_max_failures_per_address", "4"}, {"trust_forwarded_for", "true"}});
        strict.registerUser("bystander", "secret1");
        for (int i = 0; i < 4; ++i)
            QCOMPARE(strict.post("/auth/login", credentials("nobody_" + std::to_string(i), "wrong-1")).status,
                     401);
        for (const std::string forged : {"1.2.3.4", "5.6.7.8, 9.9.9.9"}) {
            const Answer answer =
                strict.postRaw("/auth/login", credentials("bystander", "secret1").dump(), "",
                               "application/json", {{"X-Forwarded-For", forged + ", 127.0.0.1"}});
            QCOMPARE(answer.status, 429);
        }
    }

    // Addresses of one network count together where a client could change its
    // address within what it holds: registrations by IPv4 /24 and IPv6 /64,
    // failed sign-ins by IPv6 /64. Another network is still served: the
    // overall limit is not used up.
    void addressesOfOneNetworkCountTogether_data() {
        // %1 in the pattern takes the numbers 1 to 40; "counted" is how many of those 40 attempts
        // are judged before the rest are refused.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("addressPattern");
        QTest::addColumn<int>("counted");
        QTest::addColumn<QString>("elsewhere");
        // Each address is used once, so the limit of two per address is never reached; the ten
        // come from registration_max_per_network.
        QTest::newRow("registrations from 40 addresses of one /24") << "/auth/register"
                                                                    << "203.0.113.%1" << 10 << "198.51.100.1";
        QTest::newRow("registrations from 40 addresses of one /64")
            << "/auth/register"
            << "2001:db8:0:7::%1" << 10 << "2001:db8:0:8::1";
        // Here the ten are signin_max_failures_per_address, applied to the whole /64 as if it were
        // one address.
        QTest::newRow("failed sign-ins from 40 addresses of one /64")
            << "/auth/login"
            << "2001:db8:0:7::%1" << 10 << "2001:db8:0:8::1";
        // The counterpart to the row above: IPv4 addresses are not grouped for sign-ins, so one
        // failure each leaves all 40 judged.
        QTest::newRow("failed sign-ins from 40 addresses of one /24, each its own")
            << "/auth/login"
            << "203.0.113.%1" << 40 << "198.51.100.1";
    }
    void addressesOfOneNetworkCountTogether() {
        QFETCH(QString, path);
        QFETCH(QString, addressPattern);
        QFETCH(int, counted);
        QFETCH(QString, elsewhere);
        GatewayFixture limited({{"trust_forwarded_for", "true"},
                                {"registration_max_per_address", "2"},
                                {"registration_max_per_network", "10"},
                                {"registration_max_total", "1000"},
                                {"signin_max_failures_per_address", "10"}});
        const int served = path == "/auth/register" ? 201 : 401; // a sign-in of nobody fails when judged
        // Each attempt uses a new name, so neither a taken name nor the failure limit of a single
        // account can affect the result.
        const auto attempt = [&](int i, const QString& address) {
            return limited.postRaw(path.toStdString(),
                                   credentials("user_" + std::to_string(i), "secret1").dump(), "",
                                   "application/json", {{"X-Forwarded-For", address.toStdString()}});
        };
        int judged = 0;
        for (int i = 1; i <= 40; ++i) {
            const Answer answer = attempt(i, addressPattern.arg(i));
            QVERIFY2(answer.status == served || answer.status == 429, answer.body.c_str());
            judged += answer.status == served;
        }
        QCOMPARE(judged, counted);
        // A valid answer from another network, after 30 refusals in three of the rows, shows that
        // the limit stopped that network alone.
        QCOMPARE(attempt(41, elsewhere).status, served);
    }

    void registrationIsThrottledPerAddressAndOverall() {
        // Two per address and three in all, so that each limit can be reached separately below.
        GatewayFixture limited({{"registration_max_per_address", "2"},
                                {"registration_max_total", "3"},
                                {"trust_forwarded_for", "true"}});
        const auto registerFrom = [&](const std::string& name, const std::string& address) {
            return limited.postRaw("/auth/register", credentials(name, "secret1").dump(), "",
                                   "application/json", {{"X-Forwarded-For", address}});
        };
        const QString tooMany = "注册过于频繁，请稍后再试。";
        QCOMPARE(registerFrom("first_a", "10.0.0.1").status, 201);
        QCOMPARE(registerFrom("second_a", "10.0.0.1").status, 201);
        // The third from this address is stopped by the address limit. It is not added to the
        // total: the next registration, from another address, is still accepted as the third
        // overall.
        Answer refused = registerFrom("third_a", "10.0.0.1");
        QCOMPARE(refused.status, 429);
        QCOMPARE(q(refused.body), tooMany);
        QCOMPARE(registerFrom("first_b", "10.0.0.2").status, 201);
        // Only the second from its address, so here it is the total of three that refuses. The
        // text is the same for both limits.
        refused = registerFrom("second_b", "10.0.0.2");
        QCOMPARE(refused.status, 429);
        QCOMPARE(q(refused.body), tooMany);
        QCOMPARE(limited.db().queryOne("SELECT COUNT(*) FROM accounts")->integer(0), std::int64_t(3));
    }

    // A burst of registrations waits for a hash slot only so long, and only so
    // many wait: the rest hear 503 at once, and nothing is half made.
    void aFullHashQueueAnswersBusy() {
        // One hash runs and one more may wait, for at most 100 ms, so twelve registrations at once
        // are bound to exceed the room.
        GatewayFixture narrow({{"password_hash_concurrency", "1"},
                               {"password_hash_queue", "1"},
                               {"password_hash_wait_ms", "100"}});
        std::vector<std::future<Answer>> burst;
        // Real threads again; deferred calls would run one by one and the queue would never fill.
        for (int i = 0; i < 12; ++i)
            burst.push_back(std::async(std::launch::async, [&narrow, this, i] {
                return narrow.post("/auth/register", credentials("burst_" + std::to_string(i), "secret1"));
            }));
        int created = 0;
        int busy = 0;
        for (auto& answer : burst) {
            const Answer got = answer.get();
            if (got.status == 201) {
                ++created;
                continue;
            }
            QCOMPARE(got.status, 503);
            QCOMPARE(q(got.body), QString("服务繁忙，请稍后再试。"));
            ++busy;
        }
        // How the twelve split depends on the machine's speed, so the test asks only for at least
        // one of each outcome.
        QVERIFY(created >= 1 && busy >= 1);
        // As many accounts as answers with 201: a registration refused with 503 leaves no row
        // behind.
        QCOMPARE(narrow.db().queryOne("SELECT COUNT(*) FROM accounts")->integer(0), std::int64_t(created));
    }

    void theClientAddressIsWhatTheTrustedProxiesAppended_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("forwardedFor");
        QTest::addColumn<QString>("client");
        // Settings are written as key=value and taken apart in the test; rows add to this list to
        // describe their proxies.
        const QStringList trusted = {"trust_forwarded_for=true"};
        // Without trust the header is ignored, and the address of the connection stands.
        QTest::newRow("not behind a proxy")
            << QStringList{} << "203.0.113.5" << QStringList{"1.1.1.1"} << "203.0.113.5";
        QTest::newRow("no header") << trusted << "10.0.0.2" << QStringList{} << "10.0.0.2";
        // The proxy appends the address it saw, so with one proxy the last entry is the client and
        // what stands before it is the client's own claim.
        QTest::newRow("one proxy, forged entry first")
            << trusted << "10.0.0.2" << QStringList{"6.6.6.6, 198.51.100.7"} << "198.51.100.7";
        // The same chain split over two header lines has to read like one list, in the order of
        // the lines.
        QTest::newRow("one proxy, its own header line")
            << trusted << "10.0.0.2" << QStringList{"6.6.6.6", "198.51.100.7"} << "198.51.100.7";
        QTest::newRow("two proxies") << trusted + QStringList{"trusted_proxy_hops=2"} << "10.0.0.3"
                                     << QStringList{"6.6.6.6, 198.51.100.7, 10.0.0.2"} << "198.51.100.7";
        // One entry where two hops are expected: the farthest entry present is used, and the
        // search does not run past the start of the list.
        QTest::newRow("two proxies, shorter chain")
            << trusted + QStringList{"trusted_proxy_hops=2"} << "10.0.0.3" << QStringList{"198.51.100.7"}
            << "198.51.100.7";
        const QStringList listed = trusted + QStringList{"trusted_proxies=10.0.0.2, 10.0.0.3"};
        QTest::newRow("listed proxies")
            << listed << "10.0.0.3" << QStringList{"6.6.6.6, 198.51.100.7, 10.0.0.2"} << "198.51.100.7";
        // The peer is not on the list, so it is itself the client and its header is not believed.
        QTest::newRow("listed proxies, a client reaching the gateway directly")
            << listed << "203.0.113.5" << QStringList{"198.51.100.7"} << "203.0.113.5";
    }

    void theClientAddressIsWhatTheTrustedProxiesAppended() {
        QFETCH(QStringList, settings);
        QFETCH(QString, peer);
        QFETCH(QStringList, forwardedFor);
        QFETCH(QString, client);
        GatewayConfig config;
        // Splits at the first '=' only: the second call takes all that follows it, so a value may
        // itself contain the sign.
        for (const QString& setting : settings)
            config.set(setting.section('=', 0, 0).toStdString(), setting.section('=', 1).toStdString());
        HttpRequest request;
        request.remoteAddress = peer.toStdString();
        // Each line becomes a header of its own, in order, and equal names must be kept side by
        // side; if only the first stayed, the row with two lines would yield 6.6.6.6.
        for (const QString& line : forwardedFor)
            request.headers.emplace("X-Forwarded-For", line.toStdString());
        QCOMPARE(q(ClientAddress::of(request, config)), client);
    }
};

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
