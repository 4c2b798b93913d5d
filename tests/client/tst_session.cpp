/*
 * Checks how Store opens, refreshes and closes a session, and how date texts in the gateway's
 * answers are read. Most cases script an answer on the peer, await a store call, then compare the
 * store's fields with the requests the peer recorded. A sign-in replaces the rights held before
 * and is followed by a history load that uses the new token; a refresh replaces the rights again,
 * and logout clears them. The peer lives through all cases, while platform and store are made anew
 * for each.
 */
#include "AccountGateway.h"
#include "AsyncTest.h"
#include "core/Failures.h"
#include "core/IsoDate.h"
#include "core/Store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

// Sign-in, registration, sign-out and the account refresh, against the test peer.
class SessionTest : public QObject {
    Q_OBJECT

    TestPeer peer;
    // Kept beside the store so that a case can still write files into the platform the store is
    // using.
    std::shared_ptr<TempPlatform> platform;
    std::unique_ptr<Store> store;

    // A body that is not a JSON object yields an empty object, so a bad request shows up as a
    // failed key comparison.
    static QJsonObject bodyOf(const TestPeer::Recorded& request) {
        return QJsonDocument::fromJson(request.body).object();
    }

    // Opens a session as the first step of a case; login is awaited, so the grant is in the store
    // on return.
    void signInWith(const QByteArray& answer) {
        peer.on("POST", "/auth/login", 200, answer);
        await(store->login("qiro_user", "secret1", false));
    }

  private Q_SLOTS:
    // The peer is not rebuilt, so its recorded requests are cleared or the counts would add up
    // over the cases. The platform gets its gateway settings before the store is built on it.
    void init() {
        peer.clearRequests();
        platform = std::make_shared<TempPlatform>();
        useCloudGateway(*platform, peer);
        store = std::make_unique<Store>(platform);
    }

    void isoDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: no date
        // The first four rows all name this instant: 16:30 at +08:00 and 03:30 at -05:00 are both
        // 08:30 UTC.
        const QDateTime utc(QDate(2025, 5, 1), QTime(8, 30), QTimeZone::utc());
        QTest::newRow("zulu with fraction") << "2025-05-01T08:30:00.000Z" << utc;
        QTest::newRow("offset with colon") << "2025-05-01T16:30:00+08:00" << utc;
        QTest::newRow("offset without colon") << "2025-05-01T03:30:00-0500" << utc;
        QTest::newRow("hours-only offset") << "2025-05-01T16:30+08" << utc;
        // Without a zone the text is taken as the machine's local time, not as UTC.
        QTest::newRow("space separator, no zone")
            << "2025-05-01 08:30:00" << QDateTime(QDate(2025, 5, 1), QTime(8, 30), Qt::LocalTime);
        QTest::newRow("date only") << "2099-01-01"
                                   << QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::LocalTime);
        // Digits beyond milliseconds are dropped: .123456 becomes 123 ms.
        QTest::newRow("microseconds") << "2025-05-01T08:30:00.123456Z"
                                      << QDateTime(QDate(2025, 5, 1), QTime(8, 30, 0, 123), QTimeZone::utc());
        // Days and hours out of range give no date at all; February 30 does not roll over into
        // March.
        QTest::newRow("february 30") << "2025-02-30" << QDateTime();
        QTest::newRow("hour 25") << "2025-05-01T25:00:00" << QDateTime();
        QTest::newRow("words") << "永久" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("trailing garbage") << "2025-05-01T08:30:00Zabc" << QDateTime();
        QTest::newRow("day first") << "01-05-2025" << QDateTime();
    }

    void isoDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = parseIsoDateTime(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            // Whatever zone the text names, the result is expressed in local time. The instants
            // are compared as epoch milliseconds, because some expected values are in UTC.
            QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
            QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        }
    }

    void signInSendsExactlyTheThreeKeysAndStoresTheGrant() {
        peer.on(
            "POST", "/auth/login", 200,
            R"({"access_token": "tok-9", "member_until": "2030-01-02T03:04:05Z", "owned": ["nova-01", "orbit-02"]})");
        int notifications = 0;
        store->addListener([&] { ++notifications; });
        // The blanks in the password are part of it and must go out untrimmed.
        await(store->login("qiro_user", "  pass word ", false));

        const auto sent = peer.requestsTo("/auth/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QStringLiteral("POST"));
        // The body is compared byte for byte, which fixes the key order and the compact form as
        // well as the values.
        QCOMPARE(
            sent[0].body,
            QByteArray(R"({"username":"qiro_user","password":"  pass word ","device_id":"VXG-OVJSJ-736"})"));
        QVERIFY(sent[0].header("authorization").isEmpty());
        QCOMPARE(sent[0].header("content-type"), QStringLiteral("application/json; charset=utf-8"));

        QVERIFY(store->signedIn());
        QCOMPARE(*store->username, QStringLiteral("qiro_user"));
        QCOMPARE(*store->accessToken, QStringLiteral("tok-9"));
        QCOMPARE(store->memberUntil->toUTC(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        QCOMPARE(store->owned, QSet<QString>({"nova-01", "orbit-02"}));
        QVERIFY(notifications >= 1);

        // The history follows the sign-in with the new token (the tickets come after it).
        const auto history = peer.requestsTo("/account/history");
        // The count is read without waiting, so the history request must have reached the peer by
        // the time login completes.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].header("authorization"), QStringLiteral("Bearer tok-9"));
    }

    void registrationPostsToItsOwnPath() {
        peer.on("POST", "/auth/register", 201, R"({"access_token": "tok-new"})");
        // The last argument selects registration. That path accepts 201, and an answer holding
        // nothing but a token is enough to sign in.
        await(store->login("new_user", "secret1", true));
        QCOMPARE(peer.requestsTo("/auth/register").size(), 1);
        QCOMPARE(peer.requestsTo("/auth/login").size(), 0);
        // QJsonObject returns its keys sorted, so this checks which keys are sent, not their order
        // on the wire.
        QCOMPARE(bodyOf(peer.requestsTo("/auth/register")[0]).keys(),
                 QStringList({"device_id", "password", "username"}));
        QVERIFY(store->signedIn());
    }

    void grantFields_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("ownedCount");
        QTest::newRow("member_until null")
            << QByteArray(R"({"access_token": "t", "member_until": null, "owned": ["a"]})") << false << 1;
        // Text that is no date means no membership, and the sign-in goes through. A number in the
        // same field is a type error that refuses it.
        QTest::newRow("member_until unparsable")
            << QByteArray(R"({"access_token": "t", "member_until": "forever"})") << false << 0;
        QTest::newRow("owned absent")
            << QByteArray(R"({"access_token": "t", "member_until": "2098-12-31"})") << true << 0;
        QTest::newRow("owned null") << QByteArray(R"({"access_token": "t", "owned": null})") << false << 0;
    }

    void grantFields() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, member);
        QFETCH(int, ownedCount);
        // Leftovers from before the sign-in: with owned absent or null the count must be 0, not 1,
        // so the grant replaces the set and does not merge into it.
        store->owned = {"stale"};
        // Three days are left on this expiry, so it would still show as an active membership if
        // the grant did not clear it.
        store->memberUntil = QDateTime::currentDateTime().addDays(3);
        signInWith(answer);
        QVERIFY(store->signedIn());
        QCOMPARE(store->memberActive(), member);
        QCOMPARE(store->owned.size(), ownedCount);
    }

    void malformedSignInAnswersLeaveTheUserSignedOut_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no token") << 200 << QByteArray(R"({"member_until": null})")
                                  << "Bad state: 登录服务未返回会话令牌。";
        // A null token is treated like a missing one, while a number in its place is reported as a
        // wrong type.
        QTest::newRow("null token") << 200 << QByteArray(R"({"access_token": null})")
                                    << "Bad state: 登录服务未返回会话令牌。";
        QTest::newRow("numeric token") << 200 << QByteArray(R"({"access_token": 7})")
                                       << "FormatException: 应答字段 access_token 的类型不正确。";
        QTest::newRow("numeric expiry") << 200 << QByteArray(R"({"access_token": "t", "member_until": 5})")
                                        << "FormatException: 应答字段 member_until 的类型不正确。";
        // One wrong element refuses the whole answer; the valid "a" before it is not kept.
        QTest::newRow("owned holds a number")
            << 200 << QByteArray(R"({"access_token": "t", "owned": ["a", 3]})")
            << "FormatException: 应答字段 owned 的类型不正确。";
        QTest::newRow("array body") << 200 << QByteArray("[]") << "FormatException: 应答不是 JSON 对象：[]";
        QTest::newRow("refused") << 401 << QByteArray("账号或密码错误。")
                                 << "HttpException: 登录服务返回 HTTP 401：账号或密码错误。";
        QTest::newRow("server error")
            << 500 << QByteArray("维护中") << "HttpException: 登录服务返回 HTTP 500：维护中";
    }

    void malformedSignInAnswersLeaveTheUserSignedOut() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        peer.on("POST", "/auth/login", status, answer);
        QCOMPARE(failureText(store->login("qiro_user", "secret1", false)), failure);
        QVERIFY(!store->signedIn());
        // Some rows carry a valid token next to a bad field, so the whole answer must be checked
        // before any part of the session is stored.
        QVERIFY(!store->username && !store->accessToken);
        QCOMPARE(peer.requestsTo("/account/history").size(), 0);
    }

    void aFailingFollowUpLoadReportsButKeepsTheSession() {
        peer.on("POST", "/auth/login", 200, R"({"access_token": "t"})");
        peer.on("GET", "/account/history", 200, "not json");
        // The spy is attached before the login, so a failure reported while login is still running
        // is caught too.
        QSignalSpy followUps(store.get(), &Store::followUpFailed);
        // failureText gives "<no failure>" when nothing was raised: the broken history load must
        // not surface through login itself.
        QCOMPARE(failureText(store->login("qiro_user", "secret1", false)), QStringLiteral("<no failure>"));
        QVERIFY(store->signedIn());
        // The report may arrive after login has returned, hence the wait.
        QTRY_VERIFY(!followUps.isEmpty());
        QVERIFY2(followUps[0][0].toString().startsWith(QStringLiteral("账户记录刷新失败：FormatException: ")),
                 qPrintable(followUps[0][0].toString()));
    }

    void localModeSignsAnyValidNameInWithoutARequest() {
        // Rewritten after the store was built, so the mode must be read at sign-in. "Cloud" with a
        // capital C does not select cloud mode, and the name is accepted locally although a
        // gateway is given.
        platform->writeFile("app/data/client_config.json",
                            "{\"api_mode\": \"Cloud\", \"gateway_url\": \"http://127.0.0.1:1\"}");
        // Unlike a cloud grant, a local sign-in leaves the existing rights as they are.
        store->owned = {"nova-01"};
        const QDateTime expiry = QDateTime::currentDateTime().addDays(5);
        store->memberUntil = expiry;
        await(store->login("any_body", "123456", false));
        QCOMPARE(*store->username, QStringLiteral("any_body"));
        QCOMPARE(*store->accessToken, QStringLiteral("STUB-LOGIN-01"));
        QCOMPARE(store->owned, QSet<QString>({"nova-01"}));
        QCOMPARE(*store->memberUntil, expiry);
        QVERIFY(peer.requests().isEmpty());
    }

    void logoutClearsTheSessionButKeepsTheEntitlementLines() {
        signInWith(R"({"access_token": "t", "member_until": "2030-01-01", "owned": ["a"]})");
        store->accountHistory = {Json{{"id", 1}}};
        store->entitlementLog = {"钻石会员 · 已激活至 2030-01-01"};
        store->myTickets = {Json{{"ticket_id", 4}}};
        int notifications = 0;
        // Added after the sign-in so that its notifications are not counted. Logout clears several
        // fields but must notify once.
        store->addListener([&] { ++notifications; });
        store->logout();
        QVERIFY(!store->username && !store->accessToken && !store->memberUntil);
        QVERIFY(store->owned.isEmpty() && store->accountHistory.isEmpty());
        QCOMPARE(store->entitlementLog.size(), 1);
        // The tickets outlive the session in the same way as the entitlement lines.
        QCOMPARE(store->myTickets.size(), 1);
        QCOMPARE(notifications, 1);
    }

    void refreshReplacesTheRightsOnExactly200() {
        signInWith(R"({"access_token": "tok-r", "member_until": "2030-01-01", "owned": ["a"]})");
        // Sign-in refuses a numeric member_until with a FormatException; the refresh carries on,
        // clears the expiry and still takes over the owned list.
        peer.on("GET", "/account/me", 200, R"({"member_until": 20300101, "owned": ["b", "c"]})");
        await(store->refreshAccount());
        const auto sent = peer.requestsTo("/account/me");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QStringLiteral("GET"));
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer tok-r"));
        QVERIFY(sent[0].body.isEmpty());
        QVERIFY(!store->memberUntil); // the text form 20300101 does not parse
        QCOMPARE(store->owned, QSet<QString>({"b", "c"}));

        // An answer without owned means no packs, so b and c are removed rather than kept.
        peer.on("GET", "/account/me", 200, R"({"member_until": "2031-06-01"})");
        await(store->refreshAccount());
        QCOMPARE(store->memberUntil->date(), QDate(2031, 6, 1));
        QVERIFY(store->owned.isEmpty());
    }

    void refreshIgnoresOtherStatuses_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("201") << 201;
        QTest::newRow("500") << 500;
    }

    // The scripted body would wipe both rights if it were applied. Even 201 is ignored, no failure
    // is raised, and listeners stay quiet because nothing changed.
    void refreshIgnoresOtherStatuses() {
        QFETCH(int, status);
        signInWith(R"({"access_token": "t", "member_until": "2030-01-01", "owned": ["a"]})");
        peer.on("GET", "/account/me", status, R"({"member_until": null, "owned": []})");
        int notifications = 0;
        store->addListener([&] { ++notifications; });
        await(store->refreshAccount());
        QCOMPARE(store->memberUntil->date(), QDate(2030, 1, 1));
        QCOMPARE(store->owned, QSet<QString>({"a"}));
        QCOMPARE(notifications, 0);
    }

    void refreshPassesTransportFailuresOn() {
        signInWith(R"({"access_token": "t", "owned": ["a"]})");
        // A 200 whose body is not JSON raises out of refreshAccount. Parsing comes before any
        // assignment, so the owned set survives.
        peer.on("GET", "/account/me", 200, "<html>");
        QVERIFY(failureText(store->refreshAccount()).startsWith("FormatException: "));
        QCOMPARE(store->owned, QSet<QString>({"a"}));
    }

    // With either half of the session missing, the refresh returns without a request and without a
    // failure.
    void refreshNeedsBothSessionFields() {
        store->accessToken = QStringLiteral("t"); // a token alone is not a session
        await(store->refreshAccount());
        store->accessToken.reset();
        store->username = QStringLiteral("someone");
        await(store->refreshAccount());
        QVERIFY(peer.requestsTo("/account/me").isEmpty());
    }
};

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
