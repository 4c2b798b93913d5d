/*
 * Checks how plan data becomes display text and how the store loads plans and creates orders,
 * against a peer that plays scripted HTTP answers. Slots with a table read their rows from the
 * _data function of the same name. The network tests script an answer with peer.on, run a store
 * call to its end through await or failureText, and then compare what the peer recorded. Store,
 * peer and platform come from the fixture and are shared by all slots.
 */
#include "AccountGateway.h"
#include "AsyncTest.h"
#include "core/Failures.h"
#include "core/MembershipPlanFields.h"
#include "core/Store.h"
#include "shell/PelkoAppState.h"

#include <QRegularExpression>
#include <QTest>

// Membership plans and order creation.
class OrdersTest : public QObject, CloudStoreFixture {
    Q_OBJECT

  public:
    // The token given here is the one orderBodiesCarryOnlyTheGivenKeys expects back as "Bearer
    // tok-o" once signIn has run.
    OrdersTest() : CloudStoreFixture(QStringLiteral("tok-o")) {}

  private Q_SLOTS:
    // Qt Test calls init before every slot and again before every data row. The exact request
    // counts below need a start without requests from an earlier row.
    void init() { resetStore(); }

    void planTexts_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("price");
        // Whole yuan are shown without decimals: 3900 cents give 39, while 3990 give 39.90 and 50
        // give 0.50. A plan without a name is shown as 钻石会员.
        QTest::newRow("permanent as 1")
            << QByteArray(R"({"name": "终身", "permanent": 1, "price_cents": 3900})") << true
            << "终身 · 永久有效"
            << "39";
        QTest::newRow("permanent as true")
            << QByteArray(R"({"permanent": true, "price_cents": 3990})") << true << "钻石会员 · 永久有效"
            << "39.90";
        // The text "true" does not count as permanent, unlike 1 and true above, so the duration is
        // shown. 30.7 days are cut to 30, and a missing price gives 0.
        QTest::newRow("permanent as text")
            << QByteArray(R"({"permanent": "true", "duration_days": 30.7})") << false << "钻石会员 · 30 天"
            << "0";
        QTest::newRow("no duration") << QByteArray(R"({"name": "月卡", "price_cents": 50})") << false
                                     << "月卡 · 0 天"
                                     << "0.50";
    }

    void planTexts() {
        QFETCH(QByteArray, plan);
        QFETCH(bool, permanent);
        QFETCH(QString, title);
        QFETCH(QString, price);
        const Json parsed = Json::parse(plan.toStdString());
        QCOMPARE(MembershipPlanFields::permanent(parsed), permanent);
        QCOMPARE(MembershipPlanFields::name(parsed) + " · " + MembershipPlanFields::durationText(parsed),
                 title);
        QCOMPARE(PelkoAppState::_money(MembershipPlanFields::priceYuan(parsed)), price);
    }

    void plansLoadWithoutAuthorization() {
        signIn();
        peer.on("GET", "/membership/plans", 200, R"({"plans": [{"id": 1, "name": "月卡"}, {"id": 2}]})");
        await(store->loadMembershipPlans());
        const auto sent = peer.requestsTo("/membership/plans");
        QCOMPARE(sent.size(), 1);
        // signIn has run, so the empty header shows that the plan request leaves the token out,
        // not that there was none to send.
        QVERIFY(sent[0].header("authorization").isEmpty());
        QCOMPARE(store->membershipPlans.size(), 2);

        peer.on("GET", "/membership/plans", 500, "down");
        await(store->loadMembershipPlans());
        QCOMPARE(store->membershipPlans.size(), 2); // the previous list stays

        // A 200 without a plans key is a valid empty answer and clears the two plans, where the
        // 500 above kept them.
        peer.on("GET", "/membership/plans", 200, "{}");
        await(store->loadMembershipPlans());
        QVERIFY(store->membershipPlans.isEmpty());
    }

    void orderBodiesCarryOnlyTheGivenKeys_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("packId"); // empty: not given
        QTest::addColumn<QString>("planId");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("membership") << "membership"
                                    << ""
                                    << "3" << QByteArray(R"({"kind":"membership","plan_id":"3"})");
        QTest::newRow("pack") << "pack"
                              << "nova-01"
                              << "" << QByteArray(R"({"kind":"pack","pack_id":"nova-01"})");
        // With neither id given the key is left out of the body altogether; it is not sent as null
        // or as empty text.
        QTest::newRow("plan without id") << "membership"
                                         << ""
                                         << "" << QByteArray(R"({"kind":"membership"})");
    }

    void orderBodiesCarryOnlyTheGivenKeys() {
        QFETCH(QString, kind);
        QFETCH(QString, packId);
        QFETCH(QString, planId);
        QFETCH(QByteArray, body);
        signIn();
        peer.on("POST", "/orders/create", 201, R"({"id": "ORD-1", "amount_cents": 3900})");
        // Maps an empty column to nullopt, so that createOrder sees an id that was not given
        // instead of one that is empty.
        const auto given = [](const QString& v) {
            return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        };
        const Json order = await(store->createOrder(kind, given(packId), given(planId)));
        QVERIFY(order["id"] == Json("ORD-1"));
        const auto sent = peer.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].path, QStringLiteral("/orders/create"));
        // Compared byte for byte, so spacing and key order count too: kind comes before pack_id or
        // plan_id.
        QCOMPARE(sent[0].body, body);
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer tok-o"));
        QCOMPARE(sent[0].header("content-type"), QStringLiteral("application/json; charset=utf-8"));
        QCOMPARE(sent[1].path, QStringLiteral("/account/history")); // the new order is listed at once
    }

    void orderFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        // Only 201 passes as created. A 200 with a well-formed object is still a failure, and the
        // message quotes the status and the body.
        QTest::newRow("200 is not created")
            << 200 << QByteArray(R"({"id": "x"})") << R"(HttpException: 订单服务返回 HTTP 200：{"id": "x"})";
        QTest::newRow("refused") << 403 << QByteArray("该资源已下架。")
                                 << "HttpException: 订单服务返回 HTTP 403：该资源已下架。";
        // The right status is not enough: an array is valid JSON but no object, and ends in a
        // FormatException instead of an HttpException.
        QTest::newRow("not an object")
            << 201 << QByteArray("[1]") << "FormatException: 应答不是 JSON 对象：[1]";
    }

    void orderFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        signIn();
        peer.on("POST", "/orders/create", status, answer);
        QCOMPARE(failureText(store->createOrder("pack", QStringLiteral("nova-01"))), failure);
        // The history is loaded again only after a successful order, so a failure must not ask for
        // it.
        QCOMPARE(peer.requestsTo("/account/history").size(), 0);
    }

    void signedOutOrdersAreRefusedBeforeAnything() {
        platform->writeFile("app/data/client_config.json", "not json"); // would fail if it were read
        QCOMPARE(failureText(store->createOrder("pack", QStringLiteral("nova-01"))),
                 QStringLiteral("Bad state: 请先登录。"));
        QVERIFY(peer.requests().isEmpty());
    }

    void localOrdersArePendingWithATimeStampId() {
        platform->writeFile("app/data/client_config.json", "{}");
        signIn();
        // Taken before the call as the lower bound for the time stamp in the id.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Json order = await(store->createOrder("membership", std::nullopt, QStringLiteral("1")));
        const QString id = QString::fromStdString(order["id"].get<std::string>());
        QVERIFY(QRegularExpression("^LOCAL-\\d+$").match(id).hasMatch());
        // mid(6) drops "LOCAL-", so LOCAL-1700000000000 leaves 1700000000000, in milliseconds
        // since the epoch. Equality is allowed because both times can fall in the same
        // millisecond.
        QVERIFY(id.mid(6).toLongLong() >= before);
        QVERIFY(order["status"] == Json("pending"));
        QVERIFY(peer.requests().isEmpty());
    }
};

QTEST_MAIN(OrdersTest)
#include "tst_orders.moc"
