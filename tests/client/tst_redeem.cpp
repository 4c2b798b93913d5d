/*
 * Drives Store::redeem against a recording test peer and checks the returned message together with
 * the state left behind: owned packs, member expiry, entitlement log and the requests sent. The
 * data-driven cases sign in, script the answer for POST /cards/redeem and then redeem, so the peer
 * must be prepared before the call. The two cases at the end write client_config.json first, after
 * which codes are settled on the client. Store and peer come from the fixture and are shared, so
 * init resets them between cases.
 */
#include "AccountGateway.h"
#include "AsyncTest.h"
#include "core/Store.h"

#include <QTest>

// Card-code redemption in both modes.
class RedeemTest : public QObject, CloudStoreFixture {
    Q_OBJECT

  public:
    // The Bearer header checked in cloudGrants must carry this same token.
    RedeemTest() : CloudStoreFixture(QStringLiteral("tok-c")) {}

  private Q_SLOTS:
    // QtTest runs init before every test function and every data row, so the grants of one row do
    // not reach the next.
    void init() { resetStore(); }

    // Nobody signs in here. The answer is a plain message, not a raised failure, and the empty
    // request list shows that the session check comes before any network use.
    void signedOutRedemptionAsksToSignIn() {
        QCOMPARE(await(store->redeem("QP-1")), QStringLiteral("请先登录后激活兑换码。"));
        QVERIFY(peer.requests().isEmpty());
    }

    void cloudGrants_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");   // empty: none
        QTest::addColumn<QDate>("memberUntil"); // invalid: no membership afterwards
        QTest::addColumn<QStringList>("owned");
        QTest::addColumn<bool>("historyReloaded");
        QTest::newRow("membership") << QByteArray(R"({"kind": "membership", "member_until": "2030-03-05"})")
                                    << "全站会员已开通。"
                                    << "钻石会员 · 已激活至 2030-03-05" << QDate(2030, 3, 5)
                                    << QStringList({"nova-01"}) << true;
        // Text that is no date still counts as a membership grant: the log shows 永久有效, but the
        // seeded expiry of 2029-01-01 is cleared, not kept.
        QTest::newRow("membership with an unparsable date")
            << QByteArray(R"({"kind": "membership", "member_until": "永久"})") << "全站会员已开通。"
            << "钻石会员 · 已激活至 永久有效" << QDate() << QStringList({"nova-01"}) << true;
        QTest::newRow("pack") << QByteArray(R"({"kind": "pack", "pack_id": "orbit-02"})")
                              << "永久资源包已加入账户。"
                              << "永久资源包 · 已激活" << QDate(2029, 1, 1)
                              << QStringList({"nova-01", "orbit-02"}) << true;
        // A repeated pack gets the success message and a log line like a new one; the owned set
        // still holds nova-01 once.
        QTest::newRow("pack already owned")
            << QByteArray(R"({"kind": "pack", "pack_id": "nova-01"})") << "永久资源包已加入账户。"
            << "永久资源包 · 已激活" << QDate(2029, 1, 1) << QStringList({"nova-01"}) << true;
        // Status 200 and a usable pack_id are not enough. With a kind it does not know, redeem
        // must leave rights and log alone and must not reload the history.
        QTest::newRow("unknown kind")
            << QByteArray(R"({"kind": "coupon", "pack_id": "orbit-02"})") << "云端返回了无法识别的权益。"
            << "" << QDate(2029, 1, 1) << QStringList({"nova-01"}) << false;
        QTest::newRow("no kind") << QByteArray("{}") << "云端返回了无法识别的权益。"
                                 << "" << QDate(2029, 1, 1) << QStringList({"nova-01"}) << false;
    }

    void cloudGrants() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        QFETCH(QDate, memberUntil);
        QFETCH(QStringList, owned);
        QFETCH(bool, historyReloaded);
        signIn();
        // Rights and log are seeded so that a row can tell an untouched value from a replaced one.
        store->owned = {"nova-01"};
        store->memberUntil = QDateTime(QDate(2029, 1, 1), QTime(12, 0), Qt::LocalTime);
        store->entitlementLog = {"older"};
        peer.on("POST", "/cards/redeem", 200, answer);

        // The blanks around the code are trimmed, while its mixed case reaches the gateway
        // unchanged.
        QCOMPARE(await(store->redeem("  qp-ab12-Cd  ")), message);
        const auto sent = peer.requestsTo("/cards/redeem");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, QByteArray(R"({"code":"qp-ab12-Cd"})"));
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer tok-c"));
        // An empty optional is mapped to an invalid QDate, the same mark the memberUntil column
        // uses for no membership.
        QCOMPARE(store->memberUntil ? store->memberUntil->date() : QDate(), memberUntil);
        // The owned set has no fixed order, so its values are sorted before they are compared with
        // the expected list.
        QStringList ownedNow = store->owned.values();
        ownedNow.sort();
        QCOMPARE(ownedNow, owned);
        QCOMPARE(store->entitlementLog,
                 logLine.isEmpty() ? QStringList({"older"}) : QStringList({logLine, "older"}));
        QCOMPARE(peer.requestsTo("/account/history").size(), historyReloaded ? 1 : 0);
    }

    void refusalsAndMalformedAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome"); // the message, or the failure raised
        QTest::newRow("refused") << 409 << QByteArray("卡密已被使用。") << "云端激活失败：卡密已被使用。";
        // The body would be a valid grant under 200; under 201 it is quoted raw in the refusal
        // message, and pack x is not added.
        QTest::newRow("201 is not 200") << 201 << QByteArray(R"({"kind": "pack", "pack_id": "x"})")
                                        << R"(云端激活失败：{"kind": "pack", "pack_id": "x"})";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "raises FormatException";
        QTest::newRow("numeric date") << 200 << QByteArray(R"({"kind": "membership", "member_until": 2030})")
                                      << "raises FormatException: 应答字段 member_until 的类型不正确。";
        QTest::newRow("pack without id") << 200 << QByteArray(R"({"kind": "pack"})")
                                         << "raises FormatException: 应答字段 pack_id 的类型不正确。";
    }

    void refusalsAndMalformedAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        signIn();
        store->owned = {"nova-01"};
        peer.on("POST", "/cards/redeem", status, answer);
        // The prefix "raises " is 7 characters long, so mid(7) leaves the expected failure text.
        // Matching its start is enough, because the parser's own wording may follow.
        if (outcome.startsWith("raises ")) {
            QVERIFY2(failureText(store->redeem("QP-1")).startsWith(outcome.mid(7)), qPrintable(outcome));
        } else {
            QCOMPARE(await(store->redeem("QP-1")), outcome);
        }
        QCOMPARE(store->owned, QSet<QString>({"nova-01"}));
        QVERIFY(!store->memberUntil && store->entitlementLog.isEmpty());
    }

    void localDemonstrationCodes() {
        platform->writeFile("app/data/client_config.json", "{}");
        signIn();
        const QString membership = " qp-7k2m9-vipdm-3qx8r-mbr01 ";
        QCOMPARE(await(store->redeem(membership)), QStringLiteral("全站会员已开通。"));
        // The pause separates the two uses: an expiry kept from the first would lie at least 30 ms
        // below before + 30 days and fail the lower bound.
        QTest::qWait(30);
        const QDateTime before = QDateTime::currentDateTime();
        QCOMPARE(await(store->redeem(membership)), QStringLiteral("全站会员已开通。"));
        // Thirty days from the second use, not sixty.
        QVERIFY(*store->memberUntil >= before.addDays(30));
        // The clock is read again after the redemption, which brackets the expiry from both sides.
        // Added-up terms would end near day 60 and fail here.
        QVERIFY(*store->memberUntil <= QDateTime::currentDateTime().addDays(30));

        // Two uses of the pack code leave one owned entry but two log lines. New lines go in
        // front, so the pack lines precede the membership ones.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(await(store->redeem("QP-4H8N2-PACKD-9ZL5T-LUM04")),
                     QStringLiteral("永久资源包已加入账户。"));
        QCOMPARE(store->owned, QSet<QString>({"lumen-04"}));
        QCOMPARE(store->entitlementLog,
                 QStringList({"雾港日记 · 原声与设定集 · 已激活", "雾港日记 · 原声与设定集 · 已激活",
                              "全站会员（30 天） · 已激活", "全站会员（30 天） · 已激活"}));

        QCOMPARE(
            await(store->redeem("QP-00000")),
            QStringLiteral("兑换码无效。可测试：QP-7K2M9-VIPDM-3QX8R-MBR01 / QP-4H8N2-PACKD-9ZL5T-LUM04"));
        QVERIFY(peer.requests().isEmpty());
    }

    // A code set in client_settings.json replaces the built-in one: the old pack code is refused,
    // and the hint lists the new one. The membership code is not set there and keeps its default.
    void localCodesComeFromTheSettings() {
        platform->writeFile("app/data/client_config.json", "{}");
        platform->writeFile("app/data/client_settings.json", R"({"localPackCode": "QP-LOCAL-PACK"})");
        signIn();
        // Lower-case input matches the upper-case setting, so local codes are compared without
        // regard to case.
        QCOMPARE(await(store->redeem("qp-local-pack")), QStringLiteral("永久资源包已加入账户。"));
        QCOMPARE(await(store->redeem("QP-4H8N2-PACKD-9ZL5T-LUM04")),
                 QStringLiteral("兑换码无效。可测试：QP-7K2M9-VIPDM-3QX8R-MBR01 / QP-LOCAL-PACK"));
    }
};

QTEST_MAIN(RedeemTest)
#include "tst_redeem.moc"
