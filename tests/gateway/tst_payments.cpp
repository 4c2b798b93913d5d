// Orders, the 易支付 provider and its notification, and the account history.
#include "GatewayFixture.h"

#include "TestPeer.h"
#include "core/Clock.h"
#include "payments/EpayProvider.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/PlanRepository.h"

#include <httplib.h>

#include <QDateTime>
#include <QtTest>

namespace {

const std::string merchantKey = "abcdef1234567890";

std::int64_t msOf(const Json& isoTime) {
    return QDateTime::fromString(QString::fromStdString(isoTime.get<std::string>()), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

void seedCatalog(Database& db) {
    PlanRepository plans(db);
    plans.savePlan({"month", "月卡", false, 30, 3990, "", true, 1});
    plans.savePlan({"forever", "永久卡", true, 0, 39900, "", true, 2});
    plans.savePlan({"hidden", "旧卡", false, 30, 100, "", false, 3});
    CatalogRepository catalog(db);
    catalog.saveSource({"nova", "Nova", 0});
    PackRecord pack;
    pack.id = "nova-01";
    pack.sourceId = "nova";
    pack.game = "零点回声";
    pack.title = "完整资源档案";
    pack.priceCents = 2900;
    catalog.savePack(pack);
    pack.id = "nova-free";
    pack.priceCents = 0;
    catalog.savePack(pack);
    pack.id = "nova-off";
    pack.priceCents = 1000;
    pack.published = false;
    catalog.savePack(pack);
}

} // namespace

class TestPayments : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestPeer> provider;
    std::unique_ptr<GatewayFixture> gateway; // with the provider
    std::atomic<bool> providerRefuses{false};

    Answer order(GatewayFixture& on, const std::string& token, const Json& body) {
        return on.post("/orders/create", body, token);
    }

    // A notification as the provider would send it, signed with the merchant key.
    EpayProvider::Params notice(const std::string& orderId, const std::string& money,
                                const std::string& tradeNo) {
        EpayProvider::Params params{
            {"pid", "1001"},  {"trade_no", tradeNo}, {"out_trade_no", orderId},        {"type", "wxpay"},
            {"name", "月卡"}, {"money", money},      {"trade_status", "TRADE_SUCCESS"}};
        params["sign"] = EpayProvider::sign(params, merchantKey);
        params["sign_type"] = "MD5";
        return params;
    }

    Answer notify(const EpayProvider::Params& params) {
        httplib::Client client(gateway->baseUrl());
        const auto result =
            client.Get(("/payments/epay/notify?" +
                        httplib::detail::params_to_query_str(httplib::Params(params.begin(), params.end())))
                           .c_str());
        return {result->status, result->body, {}, {}};
    }

    Json me(const std::string& token) { return gateway->get("/account/me", token).json(); }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        provider = std::make_unique<TestPeer>();
        provider->handle(
            "POST", "/pay/mapi.php", [this](const httplib::Request& req, httplib::Response& res) {
                EpayProvider::Params params;
                for (const auto& [name, value] : req.params)
                    params[name] = value;
                const bool signedWell = params["sign"] == EpayProvider::sign(params, merchantKey);
                Json answer = providerRefuses || !signedWell
                                  ? Json{{"code", -1}, {"msg", "refused"}}
                                  : Json{{"code", 1},
                                         {"trade_no", "T" + params["out_trade_no"]},
                                         {"qrcode", "weixin://wxpay/bizpayurl?pr=" + params["out_trade_no"]}};
                res.set_content(answer.dump(), "application/json");
            });
        gateway = std::make_unique<GatewayFixture>(std::map<std::string, std::string>{
            {"epay_api_url", provider->baseUrl().toStdString() + "/pay/"},
            {"epay_merchant_id", "1001"},
            {"epay_key", merchantKey},
            {"epay_notify_url", "https://gw.example.com/payments/epay/notify"}});
        seedCatalog(gateway->db());
    }
    void cleanupTestCase() {
        gateway.reset();
        provider.reset();
    }

    void signingMatchesTheProtocolVectors() {
        const EpayProvider::Params create{{"clientip", "203.0.113.7"},
                                          {"money", "9.90"},
                                          {"name", "Pack A"},
                                          {"notify_url", "https://gw.example.com/api/pay/notify"},
                                          {"out_trade_no", "ORD20240101001"},
                                          {"pid", "1001"},
                                          {"return_url", "https://gw.example.com/pay/return"},
                                          {"type", "wxpay"},
                                          {"sign_type", "MD5"}};
        QCOMPARE(q(EpayProvider::sign(create, merchantKey)), QString("e6d1735fd8d2d8fc5a5cd5b747c34204"));
        const EpayProvider::Params notification{{"money", "9.90"},
                                                {"name", "Pack A"},
                                                {"out_trade_no", "ORD20240101001"},
                                                {"pid", "1001"},
                                                {"trade_no", "20240101120000123456"},
                                                {"trade_status", "TRADE_SUCCESS"},
                                                {"type", "alipay"},
                                                {"param", ""},
                                                {"sign", "ignored"}};
        QCOMPARE(q(EpayProvider::sign(notification, merchantKey)),
                 QString("59b3ad1cea9647fd799f460eb0b13786"));
    }

    void amountsConvertBothWays() {
        QCOMPARE(q(EpayProvider::yuan(990)), QString("9.90"));
        QCOMPARE(q(EpayProvider::yuan(1000)), QString("10.00"));
        QCOMPARE(q(EpayProvider::yuan(5)), QString("0.05"));
        QCOMPARE(EpayProvider::cents("9.9").value_or(-1), std::int64_t(990));
        QCOMPARE(EpayProvider::cents("39.90").value_or(-1), std::int64_t(3990));
        QCOMPARE(EpayProvider::cents("12").value_or(-1), std::int64_t(1200));
        for (const char* bad : {"", "9.999", "-1.00", "1e3", "9,90", " 9.90"})
            QVERIFY(!EpayProvider::cents(bad));
    }

    void withoutProviderOrdersWaitForConfirmation() {
        GatewayFixture plain;
        seedCatalog(plain.db());
        const std::string token = plain.registerUser("plain_buyer");
        // The client never sends a price; one sent anyway changes nothing.
        const Answer answer =
            order(plain, token, {{"kind", "membership"}, {"plan_id", "month"}, {"amount_cents", 1}});
        QCOMPARE(answer.status, 201);
        const Json body = answer.json();
        QVERIFY(body["id"].get<std::string>().rfind("QP", 0) == 0);
        QCOMPARE(q(body["amount_cents"]), q(Json(3990)));
        QCOMPARE(q(body["status"]), q(Json("pending")));
        QCOMPARE(q(body["payment"]), q(Json::object()));
        // Without a provider the notification address does not exist.
        QCOMPARE(plain.get("/payments/epay/notify?out_trade_no=" + body["id"].get<std::string>()).status,
                 404);
    }

    void badOrdersAreRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        auto body = [](const Json& value) { return QString::fromStdString(value.dump()); };
        QTest::newRow("unknown kind") << body({{"kind", "gift"}}) << 400 << "订单类型不正确。";
        QTest::newRow("no plan") << body({{"kind", "membership"}}) << 400
                                 << "请求字段 plan_id 缺失或类型不正确。";
        QTest::newRow("unknown plan")
            << body({{"kind", "membership"}, {"plan_id", "nope"}}) << 404 << "会员规格不存在或已下架。";
        QTest::newRow("withdrawn plan")
            << body({{"kind", "membership"}, {"plan_id", "hidden"}}) << 404 << "会员规格不存在或已下架。";
        QTest::newRow("unpublished pack")
            << body({{"kind", "pack"}, {"pack_id", "nova-off"}}) << 404 << "资源包不存在或已下架。";
        QTest::newRow("free pack") << body({{"kind", "pack"}, {"pack_id", "nova-free"}}) << 400
                                   << "此资源包不可单独购买。";
        QTest::newRow("kind a number") << body({{"kind", 1}}) << 400 << "请求字段 kind 缺失或类型不正确。";
    }
    void badOrdersAreRefused() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        static int buyers = 0;
        const std::string token = gateway->registerUser("bad_orders_" + std::to_string(++buyers));
        const Answer answer = gateway->postRaw("/orders/create", body.toStdString(), token);
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
        QCOMPARE(gateway->post("/orders/create", {{"kind", "pack"}, {"pack_id", "nova-01"}}).status, 401);
    }

    void paidNotificationGrantsOnce() {
        const std::string token = gateway->registerUser("payer_one");
        const Answer created = order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}});
        QCOMPARE(created.status, 201);
        const Json body = created.json();
        const std::string id = body["id"].get<std::string>();

        // The order reached the provider, signed, with the gateway's amount.
        const auto sent = provider->requestsTo("/pay/mapi.php").last().body.toStdString();
        QVERIFY(sent.find("money=39.90") != std::string::npos);
        QVERIFY(sent.find("out_trade_no=" + id) != std::string::npos);
        QCOMPARE(q(body["payment"]["qrcode"]), q(Json("weixin://wxpay/bizpayurl?pr=" + id)));
        const QByteArray png =
            QByteArray::fromBase64(QByteArray::fromStdString(body["payment"]["qrcode_png"]));
        QVERIFY(png.startsWith("\x89PNG"));

        // Refused: a forged signature, another merchant, a wrong amount, an unknown order.
        EpayProvider::Params forged = notice(id, "39.90", "T1");
        forged["sign"] = std::string(32, '0');
        EpayProvider::Params otherMerchant = notice(id, "39.90", "T1");
        otherMerchant["pid"] = "1002";
        otherMerchant["sign"] = EpayProvider::sign(otherMerchant, merchantKey);
        for (const auto& params : {forged, otherMerchant, notice(id, "0.01", "T1"), notice(id, "39.91", "T1"),
                                   notice("QP-unknown", "39.90", "T1")}) {
            const Answer refused = notify(params);
            QCOMPARE(refused.status, 400);
            QCOMPARE(q(refused.body), QString("fail"));
        }
        QVERIFY(me(token)["member_until"].is_null());

        const std::int64_t before = Clock::nowMs();
        const Answer paid = notify(notice(id, "39.9", "T1"));
        QCOMPARE(paid.status, 200);
        QCOMPARE(q(paid.body), QString("success"));
        const Json until = me(token)["member_until"];
        QVERIFY(std::llabs(msOf(until) - (before + 30 * Clock::dayMs)) < 60 * 1000);

        // The provider repeats its notice: answered, nothing more granted.
        QCOMPARE(q(notify(notice(id, "39.90", "T1")).body), QString("success"));
        QCOMPARE(q(me(token)["member_until"]), q(until));

        // A second month extends the active membership.
        const std::string second =
            order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}}).json()["id"];
        notify(notice(second, "39.90", "T2"));
        QCOMPARE(msOf(me(token)["member_until"]) - msOf(until), 30 * Clock::dayMs);

        const Json items = gateway->get("/account/history", token).json()["items"];
        QCOMPARE(items.size(), std::size_t(2));
        QCOMPARE(q(items[1]["id"]), q(Json(id)));
        QCOMPARE(q(items[1]["type"]), q(Json("order")));
        QCOMPARE(q(items[1]["status"]), q(Json("paid")));
        QCOMPARE(q(items[1]["amount_cents"]), q(Json(3990)));
        QCOMPARE(q(items[1]["title"]), q(Json("月卡")));
    }

    void permanentPlansAndPacksAreGranted() {
        const std::string token = gateway->registerUser("payer_two");
        const std::string forever =
            order(*gateway, token, {{"kind", "membership"}, {"plan_id", "forever"}}).json()["id"];
        const std::string pack =
            order(*gateway, token, {{"kind", "pack"}, {"pack_id", "nova-01"}}).json()["id"];
        QCOMPARE(q(notify(notice(forever, "399.00", "T3")).body), QString("success"));
        QCOMPARE(q(notify(notice(pack, "29.00", "T4")).body), QString("success"));
        const Json rights = me(token);
        QVERIFY(rights["member_until"].get<std::string>().rfind("2099-12-31", 0) == 0);
        QCOMPARE(q(rights["owned"]), q(Json::array({"nova-01"})));
        // An owned pack is not sold twice.
        const Answer again = order(*gateway, token, {{"kind", "pack"}, {"pack_id", "nova-01"}});
        QCOMPARE(again.status, 409);
        QCOMPARE(q(again.body), QString("你已拥有此资源包。"));
    }

    void providerFailureLeavesNoOrder() {
        const std::string token = gateway->registerUser("payer_three");
        providerRefuses = true;
        const Answer answer = order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}});
        providerRefuses = false;
        QCOMPARE(answer.status, 502);
        QCOMPARE(q(answer.body), QString("支付渠道暂时不可用，请稍后再试。"));
        QCOMPARE(gateway->get("/account/history", token).json()["items"].size(), std::size_t(0));
    }

    void historyEntriesHideForTheirOwnerOnly() {
        const std::string owner = gateway->registerUser("history_owner");
        const std::string other = gateway->registerUser("history_other");
        const std::string id =
            order(*gateway, owner, {{"kind", "pack"}, {"pack_id", "nova-01"}}).json()["id"];
        notify(notice(id, "29.00", "T5"));

        Answer answer = gateway->post("/account/history/delete", {{"type", "order"}, {"id", id}}, other);
        QCOMPARE(answer.status, 404);
        QCOMPARE(q(answer.body), QString("记录不存在。"));
        answer = gateway->post("/account/history/delete", {{"type", "order"}, {"id", id}}, owner);
        QCOMPARE(answer.status, 200);
        QCOMPARE(gateway->get("/account/history", owner).json()["items"].size(), std::size_t(0));
        // The rights stay.
        QCOMPARE(q(me(owner)["owned"]), q(Json::array({"nova-01"})));
        QCOMPARE(gateway->get("/account/history").status, 401);
    }
};

QTEST_GUILESS_MAIN(TestPayments)
#include "tst_payments.moc"
