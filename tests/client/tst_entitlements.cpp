/*
 * Checks how the client words a membership, decides whether a pack is permitted, and shows, loads
 * and deletes the account history. The text tests are tables that set a store field or parse one
 * JSON row. The history tests script replies on the fixture's peer, call the store and then look
 * at the requests that arrived. The store is reset before each test function and data row, so a
 * test that needs a session signs in itself.
 */
#include "AccountGateway.h"
#include "AsyncTest.h"
#include "core/AccountHistoryTexts.h"
#include "core/Failures.h"
#include "core/Store.h"

#include <QTest>

// Membership texts, the account history and its deletion.
class EntitlementsTest : public QObject, CloudStoreFixture {
    Q_OBJECT

  public:
    // This token is the one the tests later expect in the authorization header, as "Bearer tok-h".
    EntitlementsTest() : CloudStoreFixture(QStringLiteral("tok-h")) {}

  private Q_SLOTS:
    void init() { resetStore(); }

    // The dates are in local time, so the expected days hold in any time zone. The turn to
    // permanent comes at the start of 2099: one second earlier the date itself is still shown. A
    // lapsed membership reads the same as none.
    void membershipTexts_data() {
        QTest::addColumn<QDateTime>("memberUntil"); // invalid: absent
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("expiryText");
        QTest::addColumn<QString>("badgeText");
        const QTime evening(23, 59, 59);
        QTest::newRow("absent") << QDateTime() << false << "未开通"
                                << "会员至 未开通";
        QTest::newRow("last day of 2098")
            << QDateTime(QDate(2098, 12, 31), evening, Qt::LocalTime) << true << "2098-12-31 到期"
            << "会员至 2098-12-31";
        QTest::newRow("first day of 2099")
            << QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::LocalTime) << true << "永久有效"
            << "永久钻石会员";
        QTest::newRow("lapsed") << QDateTime(QDate(2020, 3, 5), QTime(12, 0), Qt::LocalTime) << false
                                << "未开通"
                                << "会员至 未开通";
    }

    void membershipTexts() {
        QFETCH(QDateTime, memberUntil);
        QFETCH(bool, active);
        QFETCH(QString, expiryText);
        QFETCH(QString, badgeText);
        // An invalid date stands for no membership, so the store's field is left untouched.
        if (memberUntil.isValid()) store->memberUntil = memberUntil;
        QCOMPARE(store->memberActive(), active);
        QCOMPARE(store->memberExpiryText(), expiryText);
        QCOMPARE(store->memberBadgeText(), badgeText);
    }

    void membershipLapsesAtTheExactInstant() {
        // The store reads the clock after this line, so the end is now or already past. Even in
        // the same millisecond the membership must count as over.
        store->memberUntil = QDateTime::currentDateTime();
        QVERIFY(!store->memberActive());
        QCOMPARE(store->memberExpiryText(), QStringLiteral("未开通"));
        store->memberUntil = QDateTime::currentDateTime().addMSecs(300);
        QVERIFY(store->memberActive());
        QTest::qWait(400); // read afresh at every use
        QVERIFY(!store->memberActive());
    }

    // Takes the three grounds one at a time: a free preview needs nothing, owning a pack permits
    // that pack, and a membership permits every pack, even one marked as not included.
    void permission() {
        const Pack preview = store->packs[2];     // free preview
        const Pack notIncluded = store->packs[3]; // not part of the membership offer
        // The packs are picked by position, so this line stops the test if the list is reordered
        // and they no longer fit their roles.
        QVERIFY(preview.freePreview && !notIncluded.memberIncluded);
        QVERIFY(store->permitted(preview));
        QVERIFY(!store->permitted(notIncluded));
        store->owned.insert(notIncluded.id);
        QVERIFY(store->permitted(notIncluded));
        // Ownership is taken away again so that the membership alone has to permit the pack.
        store->owned.clear();
        store->memberUntil = QDateTime::currentDateTime().addDays(1);
        for (const Pack& pack : store->packs)
            QVERIFY(store->permitted(pack));
    }

    void historyRowTexts_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Amounts are in cents, so 3990 becomes ¥39.90. The time loses its T, its fraction and its
        // Z, but the hour is not shifted to another zone.
        QTest::newRow("paid order with amount and time")
            << QByteArray(
                   R"({"type": "order", "status": "paid", "amount_cents": 3990, "title": "钻石会员 · 月卡", "time": "2025-05-01T08:30:00.000Z"})")
            << false << "钻石会员 · 月卡"
            << "已支付 · ¥39.90 · 2025-05-01 08:30:00";
        QTest::newRow("order without amount")
            << QByteArray(R"({"type": "order", "status": "paid"})") << false << "权益记录"
            << "已支付";
        // An amount of 0 is still shown, as ¥0.00; only a missing amount is left out, as in the
        // row before.
        QTest::newRow("pending order")
            << QByteArray(R"({"type": "order", "status": "pending", "amount_cents": 0})") << true
            << "权益记录"
            << "待支付 · ¥0.00";
        QTest::newRow("months") << QByteArray(
                                       R"({"type": "card", "months": 3, "time": "2025-05-01 09:00:00"})")
                                << false << "权益记录"
                                << "3个月 · 已兑换 · 2025-05-01 09:00:00";
        QTest::newRow("permanent wins over months")
            << QByteArray(R"({"type": "grant", "permanent": true, "months": 3})") << false << "权益记录"
            << "永久有效 · 已兑换";
        // Only a JSON true counts as permanent, so the number 1 falls through to the wording for
        // months.
        QTest::newRow("permanent as 1 is not true")
            << QByteArray(R"({"type": "grant", "permanent": 1})") << false << "权益记录"
            << "个月 · 已兑换";
        QTest::newRow("neither") << QByteArray(R"({"type": "card"})") << false << "权益记录"
                                 << "个月 · 已兑换";
        // A time that is a number and not a string is printed as it stands.
        QTest::newRow("time without T or fraction")
            << QByteArray(R"({"type": "card", "months": 1, "time": 20250501})") << false << "权益记录"
            << "1个月 · 已兑换 · 20250501";
    }

    void historyRowTexts() {
        QFETCH(QByteArray, row);
        QFETCH(bool, pending);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const Json parsed = Json::parse(row.toStdString());
        QCOMPARE(AccountHistoryTexts::pending(parsed), pending);
        QCOMPARE(AccountHistoryTexts::title(parsed), title);
        QCOMPARE(AccountHistoryTexts::subtitle(parsed), subtitle);
    }

    void historyLoadsOnExactly200() {
        signIn();
        // The bare 7 is not an object and is dropped, which leaves two of the three items. Ids may
        // be numbers or strings.
        peer.on("GET", "/account/history", 200,
                R"({"items": [{"id": 1, "type": "order"}, 7, {"id": "c9", "type": "card"}]})");
        await(store->loadAccountHistory());
        const auto sent = peer.requestsTo("/account/history");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QStringLiteral("GET"));
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer tok-h"));
        QCOMPARE(store->accountHistory.size(), 2);
        QVERIFY(store->accountHistory[1]["id"] == Json("c9"));

        peer.on("GET", "/account/history", 503, "busy");
        await(store->loadAccountHistory());
        QCOMPARE(store->accountHistory.size(), 2); // the old list stays

        // A 200 reply without items counts as an empty history and replaces the old list, unlike
        // the failed request before it.
        peer.on("GET", "/account/history", 200, "{}");
        await(store->loadAccountHistory());
        QVERIFY(store->accountHistory.isEmpty());

        // Items that are present but not a list are an error and not an empty history.
        peer.on("GET", "/account/history", 200, R"({"items": "none"})");
        QVERIFY(failureText(store->loadAccountHistory()).startsWith("FormatException: "));
    }

    // The first call has no session, the second has one but runs in local mode; neither may send a
    // request. The config is written after the store was set up, so it must be read at the time of
    // the call.
    void historyNeedsASessionAndCloudMode() {
        await(store->loadAccountHistory());
        signIn();
        platform->writeFile("app/data/client_config.json", R"({"api_mode": "local"})");
        await(store->loadAccountHistory());
        QVERIFY(peer.requests().isEmpty());
    }

    void deletionPostsTypeAndIdThenReloads() {
        signIn();
        // A 204 counts as success. No reply is scripted for the reload, since only the fact that
        // it is requested matters here.
        peer.on("POST", "/account/history/delete", 204, "");
        await(store->deleteAccountHistory("order", "42"));
        const auto sent = peer.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, QStringLiteral("/account/history/delete"));
        // Compared byte for byte, so type must come before id, and the id is sent as a string even
        // when it looks like a number.
        QCOMPARE(sent[0].body, QByteArray(R"({"type":"order","id":"42"})"));
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer tok-h"));
        QCOMPARE(sent[1].path, QStringLiteral("/account/history"));
    }

    void deletionFailures() {
        QCOMPARE(failureText(store->deleteAccountHistory("order", "1")),
                 QStringLiteral("Bad state: 请先登录后删除记录。"));
        signIn();
        // The server's own text is passed on behind a prefix, and the failed deletion must not
        // trigger a reload.
        peer.on("POST", "/account/history/delete", 404, "记录不存在。");
        QCOMPARE(failureText(store->deleteAccountHistory("order", "1")),
                 QStringLiteral("删除记录失败：记录不存在。"));
        QCOMPARE(peer.requestsTo("/account/history").size(), 0);
        // The session is still there, but this config no longer turns on cloud mode; the message
        // is the same as without a session.
        platform->writeFile("app/data/client_config.json", "{}");
        QCOMPARE(failureText(store->deleteAccountHistory("order", "1")),
                 QStringLiteral("Bad state: 请先登录后删除记录。"));
    }
};

QTEST_MAIN(EntitlementsTest)
#include "tst_entitlements.moc"
