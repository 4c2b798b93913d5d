// Orders, the 易支付 provider and its notification, and the account history.
#include "GatewayFixture.h"

#include "TestPeer.h"
#include "core/Clock.h"
#include "payments/EpayProvider.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/PlanRepository.h"

#include <httplib.h>

#include <algorithm>
#include <thread>

#include <QDateTime>
#include <QElapsedTimer>
#include <QUrl>
#include <QtTest>

namespace {

// Shared by the gateway's epay_key setting, the checks in the provider's handler and the notices
// signed here. If one of them used another key, the provider would refuse the orders and the
// gateway would refuse the notices.
const std::string merchantKey = "abcdef1234567890";

// Turns an ISO time from an answer into milliseconds, so that tests can subtract two times instead
// of comparing text. A JSON null throws at get<std::string>(), so a membership that was not
// granted cannot pass for a date.
std::int64_t msOf(const Json& isoTime) {
    return QDateTime::fromString(QString::fromStdString(isoTime.get<std::string>()), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

// Fills one gateway's database with things that can be sold and things that must be refused.
// Prices are in cents: 3990 is the 39.90 that the notices name. A test that builds its own
// GatewayFixture has to call this before it orders anything.
void seedCatalog(Database& db) {
    PlanRepository plans(db);
    plans.savePlan({"month", "月卡", false, 30, 3990, "", true, 1});
    // A permanent plan has no length, so its days are 0. permanentPlansAndPacksAreGranted expects
    // an end date in 2099 for it, not one counted from today.
    plans.savePlan({"forever", "永久卡", true, 0, 39900, "", true, 2});
    // The false near the end withdraws the plan from sale. The row exists in the database, yet an
    // order for it must be answered like one for an unknown plan.
    plans.savePlan({"hidden", "旧卡", false, 30, 100, "", false, 3});
    plans.savePlan({"season", "季卡", false, 90, 9900, "", true, 4});
    // 50 characters of three bytes each: more than the provider's 127 bytes.
    std::string longName;
    for (int i = 0; i < 50; ++i)
        longName += "钻";
    plans.savePlan({"long-name", longName, false, 30, 500, "", true, 5});
    CatalogRepository catalog(db);
    catalog.saveSource({"nova", "Nova", 0});
    // One record is saved three times with a few fields changed in between, so each pack keeps
    // whatever the one before it had set. The order of the assignments therefore matters.
    PackRecord pack;
    pack.id = "nova-01";
    pack.sourceId = "nova";
    pack.game = "零点回声";
    pack.title = "完整资源档案";
    pack.priceCents = 2900;
    catalog.savePack(pack);
    pack.id = "nova-free";
    // A price of 0 makes the pack free. It stays published, so an order for it is refused for its
    // price with 400 and not as missing with 404.
    pack.priceCents = 0;
    catalog.savePack(pack);
    pack.id = "nova-off";
    // The price goes back above zero so that nova-off has one reason for refusal, the published
    // flag below. Left at 0, it could also be refused as a free pack.
    pack.priceCents = 1000;
    pack.published = false;
    catalog.savePack(pack);
}

} // namespace

// Runs real HTTP requests against a gateway whose provider is a TestPeer in the same process. Most
// tests share that gateway and its database, so each registers users of its own and compares
// totals as differences. Tests that need other settings or a slow provider build a local gateway
// and leave the shared one alone. Payment takes two steps: order() makes the gateway ask the
// provider for a QR code, then notify() plays the provider's callback that settles the order.
class TestPayments : public QObject {
    Q_OBJECT

  private:
    // Declared before the gateway, which holds this peer's address in its settings, so that it is
    // built first and goes last.
    std::unique_ptr<TestPeer> provider;
    std::unique_ptr<GatewayFixture> gateway; // with the provider
    // Makes the provider's handler answer with a refusal. It is atomic because the handler serves
    // requests on another thread than the test that sets it.
    std::atomic<bool> providerRefuses{false};

    // Takes the gateway as a parameter because several tests order from a local one. The status is
    // left to the caller, since many tests expect a refusal.
    Answer order(GatewayFixture& on, const std::string& token, const Json& body) {
        return on.post("/orders/create", body, token);
    }

    // A notification as the provider would send it, signed with the merchant key.
    EpayProvider::Params notice(const std::string& orderId, const std::string& money,
                                const std::string& tradeNo) {
        EpayProvider::Params params{
            {"pid", "1001"},  {"trade_no", tradeNo}, {"out_trade_no", orderId},        {"type", "wxpay"},
            {"name", "月卡"}, {"money", money},      {"trade_status", "TRADE_SUCCESS"}};
        // The signature is computed before sign and sign_type are added. The gateway still accepts
        // the finished notice, because neither of the two is part of the signed text. A test that
        // changes a field afterwards has to sign again, unless a bad signature is what it wants.
        params["sign"] = EpayProvider::sign(params, merchantKey);
        params["sign_type"] = "MD5";
        return params;
    }

    // Delivers a notice as a GET with the fields in the query string, percent-encoded because the
    // name is Chinese. It goes to the shared gateway without a token: the signature is what
    // vouches for the notice.
    Answer notify(const EpayProvider::Params& params) {
        httplib::Client client(gateway->baseUrl());
        const auto result =
            client.Get(("/payments/epay/notify?" +
                        httplib::detail::params_to_query_str(httplib::Params(params.begin(), params.end())))
                           .c_str());
        return {result->status, result->body, {}, {}};
    }

    Json me(const std::string& token) { return gateway->get("/account/me", token).json(); }

    // For tests in which the order is just preparation. It throws on anything but 201, because
    // QCOMPARE leaves a function with a plain return and cannot be used in one that returns a
    // string. The answer's body becomes the message of the exception.
    std::string orderId(const std::string& token, const Json& body) {
        const Answer answer = order(*gateway, token, body);
        if (answer.status != 201) throw std::runtime_error(answer.body);
        return answer.json()["id"].get<std::string>();
    }

    // Posts an administrator's action on one order, such as revert, fulfill or delete, to the
    // shared gateway.
    Answer act(const std::string& path, const std::string& id) {
        return gateway->post(path, {{"order_id", id}}, gateway->adminToken());
    }

    // Finds an order in the administrator's list and gives null if it is not listed. The test of
    // deleted orders relies on that null to see that an order has left the list.
    Json adminOrder(const std::string& id) {
        const Json orders = gateway->get("/admin/orders", gateway->adminToken()).json()["orders"];
        for (const Json& row : orders)
            if (row["id"] == id) return row;
        return nullptr;
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        provider = std::make_unique<TestPeer>();
        // Answers as the provider does: it recomputes the signature over the fields it received
        // and refuses a mismatch. Each order that succeeds on the shared gateway thus also proves
        // that the gateway signed its request properly.
        provider->handle(
            "POST", "/pay/mapi.php", [this](const httplib::Request& req, httplib::Response& res) {
                EpayProvider::Params params;
                for (const auto& [name, value] : req.params)
                    params[name] = value;
                // The received fields already contain sign itself, so this comparison can hold
                // only because sign() leaves that field out.
                const bool signedWell = params["sign"] == EpayProvider::sign(params, merchantKey);
                // Code 1 accepts and any other code here refuses, which the gateway turns into a
                // 502. The order number is repeated in the QR text, so a test can tell that a code
                // belongs to its own order.
                Json answer = providerRefuses || !signedWell
                                  ? Json{{"code", -1}, {"msg", "refused"}}
                                  : Json{{"code", 1},
                                         {"trade_no", "T" + params["out_trade_no"]},
                                         {"qrcode", "weixin://wxpay/bizpayurl?pr=" + params["out_trade_no"]}};
                res.set_content(answer.dump(), "application/json");
            });
        // Built after the provider, whose address is needed for the settings. The configured
        // address ends in /pay/ and the gateway adds mapi.php to it, which gives the path handled
        // above.
        gateway = std::make_unique<GatewayFixture>(std::map<std::string, std::string>{
            {"epay_api_url", provider->baseUrl().toStdString() + "/pay/"},
            {"epay_merchant_id", "1001"},
            {"epay_key", merchantKey},
            {"epay_notify_url", "https://gw.example.com/payments/epay/notify"}});
        seedCatalog(gateway->db());
    }
    void cleanupTestCase() {
        // The gateway goes first, so that it is not left running with a provider that no longer
        // exists.
        gateway.reset();
        provider.reset();
    }

    // Compares with fixed hashes. The provider's handler and notice() both call the same sign() as
    // the gateway, so a mistake in it would cancel out in the other tests and show up only here.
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
        // A notification arrives with a sign and may have empty fields. Both are present here so
        // that the hash comes out right only if sign() handles them as the protocol wants.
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
        // Amounts under one yuan need the leading zero and a padded fraction: 5 cents is 0.05, not
        // 0.5.
        QCOMPARE(q(EpayProvider::yuan(5)), QString("0.05"));
        // A single decimal counts tens of cents, so 9.9 is 990 and not 909. The fallback of -1
        // makes a rejected amount fail the comparison instead of passing as some price.
        QCOMPARE(EpayProvider::cents("9.9").value_or(-1), std::int64_t(990));
        QCOMPARE(EpayProvider::cents("39.90").value_or(-1), std::int64_t(3990));
        QCOMPARE(EpayProvider::cents("12").value_or(-1), std::int64_t(1200));
        // Text that a lenient number parser might let through: too many decimals, a sign, an
        // exponent, a comma, a leading space. Each must give no value at all, not a rounded or
        // shortened one.
        for (const char* bad : {"", "9.999", "-1.00", "1e3", "9,90", " 9.90"})
            QVERIFY(!EpayProvider::cents(bad));
    }

    void withoutProviderOrdersWaitForConfirmation() {
        // A gateway without any epay settings, so orders are recorded but no payment is started.
        GatewayFixture plain;
        seedCatalog(plain.db());
        const std::string token = plain.registerUser("plain_buyer");
        // The client never sends a price; one sent anyway changes nothing.
        const Answer answer =
            order(plain, token, {{"kind", "membership"}, {"plan_id", "month"}, {"amount_cents", 1}});
        QCOMPARE(answer.status, 201);
        const Json body = answer.json();
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        QVERIFY(body["id"].get<std::string>().rfind("QP", 0) == 0);
        // The price comes from the plan, 3990, and not from the 1 in the request.
        QCOMPARE(q(body["amount_cents"]), q(Json(3990)));
        QCOMPARE(q(body["status"]), q(Json("pending")));
        QCOMPARE(q(body["payment"]), q(Json::object()));
        // Without a provider the notification address does not exist.
        QCOMPARE(plain.get("/payments/epay/notify?out_trade_no=" + body["id"].get<std::string>()).status,
                 404);
    }

    // Each row is a request body with the status and the exact sentence it must produce. Malformed
    // requests get 400, things that are not for sale get 404.
    void badOrdersAreRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Bodies travel as text because a QTest column needs a type known to Qt.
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
        // The test function runs once for each row against the same database. The counter gives
        // each run a new name: bad_orders_1, bad_orders_2 and so on.
        static int buyers = 0;
        const std::string token = gateway->registerUser("bad_orders_" + std::to_string(++buyers));
        const Answer answer = gateway->postRaw("/orders/create", body.toStdString(), token);
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
        // The body is a valid order and just the token is missing, so the 401 can come from
        // nothing but the sign-in check.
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
        // The QR code also comes as a ready picture in base64. Its first bytes are checked, the
        // drawn content is not.
        const QByteArray png =
            QByteArray::fromBase64(QByteArray::fromStdString(body["payment"]["qrcode_png"]));
        QVERIFY(png.startsWith("\x89PNG"));

        // Refused: a forged signature, another merchant, a wrong amount, an unknown order.
        EpayProvider::Params forged = notice(id, "39.90", "T1");
        forged["sign"] = std::string(32, '0');
        EpayProvider::Params otherMerchant = notice(id, "39.90", "T1");
        // The notice is signed again after the change, so its signature is right and the merchant
        // number is the one thing wrong with it.
        otherMerchant["pid"] = "1002";
        otherMerchant["sign"] = EpayProvider::sign(otherMerchant, merchantKey);
        // Each notice has a single flaw. 39.91 is among them because paying too much is refused as
        // well: the amount must match exactly. All use T1, which the good notice uses later, so a
        // refused notice must not use up its trade number.
        for (const auto& params : {forged, otherMerchant, notice(id, "0.01", "T1"), notice(id, "39.91", "T1"),
                                   notice("QP-unknown", "39.90", "T1")}) {
            const Answer refused = notify(params);
            QCOMPARE(refused.status, 400);
            QCOMPARE(q(refused.body), QString("fail"));
        }
        QVERIFY(me(token)["member_until"].is_null());

        // Read before the notice is sent, so the granted end may lie a little later than 30 days
        // from here. The check allows a minute for that.
        const std::int64_t before = Clock::nowMs();
        // 39.9 and the order's 39.90 are both 3990 cents, so the amount must be compared as a
        // number and not as text.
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
        // The difference is exact, without a tolerance, because the second month is added to the
        // old end date and not to the time of payment.
        QCOMPARE(msOf(me(token)["member_until"]) - msOf(until), 30 * Clock::dayMs);

        const Json items = gateway->get("/account/history", token).json()["items"];
        QCOMPARE(items.size(), std::size_t(2));
        // The list starts with the newest order, so the first purchase is at index 1.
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
        // Only the date at the start of the text is compared, which leaves the time of day open.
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
        // Reset before the first comparison. A failing QCOMPARE returns from the function at once,
        // and the provider would then go on refusing the orders of all later tests.
        providerRefuses = false;
        QCOMPARE(answer.status, 502);
        QCOMPARE(q(answer.body), QString("支付渠道暂时不可用，请稍后再试。"));
        // The buyer must not find a pending order that has no QR code to pay with.
        QCOMPARE(gateway->get("/account/history", token).json()["items"].size(), std::size_t(0));
    }

    // A signed notice lives on in provider retries, logs and return addresses:
    // after an administrator took the confirmation back, neither it nor another
    // trade number settles the order again; only a confirmation by hand does.
    void aRevertedOrderWaitsForAConfirmationByHand() {
        const std::string token = gateway->registerUser("reverted_payer");
        const std::string id = orderId(token, {{"kind", "pack"}, {"pack_id", "nova-01"}});
        QCOMPARE(q(notify(notice(id, "29.00", "T-rev-1")).body), QString("success"));
        QCOMPARE(act("/admin/orders/revert", id).status, 200);
        QCOMPARE(q(me(token)["owned"]), q(Json::array()));

        // The first number is the one that already settled this order, the second is new to the
        // gateway. Both notices are properly signed and name the right amount, so the refusal
        // rests on the order having been reverted.
        for (const char* trade : {"T-rev-1", "T-rev-2"}) {
            const Answer replayed = notify(notice(id, "29.00", trade));
            QCOMPARE(replayed.status, 400);
            QCOMPARE(q(replayed.body), QString("fail"));
        }
        QCOMPARE(q(me(token)["owned"]), q(Json::array()));
        QCOMPARE(q(adminOrder(id)["status"]), q(Json("pending")));

        QCOMPARE(act("/admin/orders/fulfill", id).status, 200);
        QCOMPARE(q(me(token)["owned"]), q(Json::array({"nova-01"})));
    }

    void aTradeNumberSettlesOneOrderOnce() {
        const std::string token = gateway->registerUser("one_trade_payer");
        const std::string first = orderId(token, {{"kind", "membership"}, {"plan_id", "month"}});
        const std::string second = orderId(token, {{"kind", "membership"}, {"plan_id", "season"}});
        QCOMPARE(q(notify(notice(first, "39.90", "T-once")).body), QString("success"));
        const Json until = me(token)["member_until"];
        // The amount is right for the second order, 9900 cents, so the trade number is the sole
        // reason for refusal. A repeat for the same order is different: paidNotificationGrantsOnce
        // expects success there.
        const Answer again = notify(notice(second, "99.00", "T-once"));
        QCOMPARE(again.status, 400);
        QCOMPARE(q(again.body), QString("fail"));
        QCOMPARE(q(me(token)["member_until"]), q(until));
        QCOMPARE(q(adminOrder(second)["status"]), q(Json("pending")));
    }

    // A pending order that an administrator deleted (alone or with its account)
    // is still the record of a payment that arrives: it is settled and counted.
    void aNoticeForADeletedPendingOrderSettlesIt() {
        const std::string admin = gateway->adminToken();
        // Revenue covers the whole shared gateway, including what other tests have paid, so it is
        // compared with the figure taken before the payment.
        const auto revenue = [&] {
            return gateway->get("/admin/dashboard", admin).json()["revenue_cents"].get<std::int64_t>();
        };
        const std::string token = gateway->registerUser("deleted_order_payer");
        const std::string id = orderId(token, {{"kind", "pack"}, {"pack_id", "nova-01"}});
        QCOMPARE(act("/admin/orders/delete", id).status, 200);
        QVERIFY(adminOrder(id).is_null());
        const std::int64_t before = revenue();
        QCOMPARE(q(notify(notice(id, "29.00", "T-deleted-1")).body), QString("success"));
        QCOMPARE(q(me(token)["owned"]), q(Json::array({"nova-01"})));
        // The payment also brings the order back into the administrator's list, from which it was
        // missing above.
        QCOMPARE(q(adminOrder(id)["status"]), q(Json("paid")));
        QCOMPARE(revenue(), before + 2900);

        const std::string gone = gateway->registerUser("deleted_account_payer");
        const std::string orphan = orderId(gone, {{"kind", "membership"}, {"plan_id", "month"}});
        QCOMPARE(gateway->post("/admin/users/delete", {{"username", "deleted_account_payer"}}, admin).status,
                 200);
        QCOMPARE(q(notify(notice(orphan, "39.90", "T-deleted-2")).body), QString("success"));
        // 2900 for the pack and 3990 for the month: the second payment counts although its account
        // is gone.
        QCOMPARE(revenue(), before + 2900 + 3990);
        QCOMPARE(q(adminOrder(orphan)["status"]), q(Json("paid")));
    }

    // Pressing "buy" again, or twice at once, answers the open order with its QR
    // code instead of a new order; the provider is asked once.
    void anOpenOrderIsAnsweredAgain() {
        const std::string token = gateway->registerUser("double_clicker");
        // The provider is shared and has already served other tests, so its requests are counted
        // from here.
        const qsizetype asked = provider->requestsTo("/pay/mapi.php").size();
        // Sized in advance so that each thread writes to its own element. No lock is needed, and
        // the vector must not grow while the threads run.
        std::vector<Answer> answers(6);
        std::vector<std::thread> clicks;
        for (std::size_t i = 0; i < answers.size(); ++i)
            clicks.emplace_back([&, i] {
                answers[i] = order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}});
            });
        // All threads have to be joined before the first comparison: a failing one returns, and
        // destroying a thread that is still joinable ends the program.
        for (std::thread& click : clicks)
            click.join();
        for (const Answer& answer : answers)
            QCOMPARE(answer.status, 201);
        const Json first = answers.front().json();
        for (const Answer& answer : answers) {
            QCOMPARE(q(answer.json()["id"]), q(first["id"]));
            QCOMPARE(q(answer.json()["payment"]["qrcode"]), q(first["payment"]["qrcode"]));
        }
        QCOMPARE(provider->requestsTo("/pay/mapi.php").size(), asked + 1);
        // Another plan is another purchase, so it gets its own order. With the six answers sharing
        // one, the history holds two.
        QVERIFY(orderId(token, {{"kind", "membership"}, {"plan_id", "season"}}) != first["id"]);
        QCOMPARE(gateway->get("/account/history", token).json()["items"].size(), std::size_t(2));
    }

    // One account asks 32 times at once while the provider takes 5 s: its
    // requests wait on the payment workers, one at a time, so that the catalog
    // and other accounts' short requests are answered meanwhile; every request
    // gets the one order, and the provider is asked once.
    void aSlowProviderHoldsOnlyThePaymentWorkers() {
        TestPeer slow;
        TestPeer::Reply late;
        late.body = R"({"code": 1, "trade_no": "T-late", "qrcode": "weixin://wxpay/bizpayurl?pr=late"})";
        late.delayMs = 5000;
        slow.on("POST", "/pay/mapi.php", late);
        GatewayFixture busy({{"epay_api_url", slow.baseUrl().toStdString() + "/pay/"},
                             {"epay_merchant_id", "1001"},
                             {"epay_key", merchantKey}});
        seedCatalog(busy.db());
        const std::string payer = busy.registerUser("burst_payer");
        const std::string bystander = busy.registerUser("bystander");

        std::vector<Answer> answers(32);
        std::vector<std::thread> calls;
        for (std::size_t i = 0; i < answers.size(); ++i)
            calls.emplace_back([&, i] {
                answers[i] = order(busy, payer, {{"kind", "membership"}, {"plan_id", "month"}});
            });
        qint64 slowestCatalog = 0;
        qint64 slowestHistory = 0;
        QElapsedTimer probing;
        probing.start();
        // Stops before the provider's 5 s are over, so the probes run while the payment is still
        // outstanding.
        while (probing.elapsed() < 4500) {
            QElapsedTimer one;
            one.start();
            QCOMPARE(busy.get("/catalog").status, 200);
            // restart() returns the time so far and begins again from zero, so the next figure
            // holds the history request alone.
            slowestCatalog = std::max(slowestCatalog, one.restart());
            QCOMPARE(busy.get("/account/history", bystander).status, 200);
            slowestHistory = std::max(slowestHistory, one.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& call : calls)
            call.join();
        qInfo("slowest /catalog %lld ms, slowest /account/history %lld ms while the provider was slow",
              slowestCatalog, slowestHistory);
        // The limit is far below the provider's 5 s. A request stuck behind the payment calls
        // would exceed it clearly, while a busy machine has some room.
        QVERIFY2(slowestCatalog < 500, qPrintable(QString::number(slowestCatalog)));
        QVERIFY2(slowestHistory < 500, qPrintable(QString::number(slowestHistory)));
        const Json first = answers.front().json();
        for (const Answer& answer : answers) {
            QCOMPARE(answer.status, 201);
            QCOMPARE(q(answer.json()["id"]), q(first["id"]));
            QCOMPARE(q(answer.json()["payment"]["qrcode"]), q(Json("weixin://wxpay/bizpayurl?pr=late")));
        }
        QCOMPARE(slow.requestsTo("/pay/mapi.php").size(), 1);
    }

    // Requests of one account that waited too long behind a provider that keeps
    // failing are answered at once with a clear sentence, not left hanging.
    void anAccountsRequestsDoNotWaitForever() {
        TestPeer stalled;
        TestPeer::Reply never;
        never.body = R"({"code": 1, "trade_no": "T-never", "qrcode": "weixin://never"})";
        // The reply would be a good one but takes 3 s, and the gateway gives up after 1 s. Each
        // request that gets through to the provider therefore ends in a 502.
        never.delayMs = 3000;
        stalled.on("POST", "/pay/mapi.php", never);
        GatewayFixture impatient({{"epay_api_url", stalled.baseUrl().toStdString() + "/pay/"},
                                  {"epay_merchant_id", "1001"},
                                  {"epay_key", merchantKey},
                                  {"epay_timeout_seconds", "1"},
                                  {"max_queue_wait_seconds", "1"}});
        seedCatalog(impatient.db());
        const std::string token = impatient.registerUser("stalled_payer");
        std::vector<Answer> answers(6);
        std::vector<std::thread> calls;
        QElapsedTimer timer;
        timer.start();
        for (std::size_t i = 0; i < answers.size(); ++i)
            calls.emplace_back([&, i] {
                answers[i] = order(impatient, token, {{"kind", "pack"}, {"pack_id", "nova-01"}});
            });
        for (std::thread& call : calls)
            call.join();
        // Six calls of the full 3 s, one after another, would take 18 s. Staying under 8 s shows
        // that the timeout and the limit on waiting both take effect.
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
        int waitedTooLong = 0;
        for (const Answer& answer : answers) {
            if (answer.status == 503) {
                QCOMPARE(q(answer.body), QString("上一个订单请求仍在处理中，请稍后再试。"));
                ++waitedTooLong;
            } else {
                QCOMPARE(answer.status, 502);
                QCOMPARE(q(answer.body), QString("支付渠道暂时不可用，请稍后再试。"));
            }
        }
        // Which requests give up waiting depends on how the threads are scheduled, so one is
        // enough.
        QVERIFY(waitedTooLong > 0);
        QCOMPARE(impatient.get("/account/history", token).json()["items"].size(), std::size_t(0));
    }

    void pendingOrdersAreBounded() {
        const std::string token = gateway->registerUser("many_orders");
        const std::int64_t account = gateway->accountId("many_orders");
        // Written straight into the table, since the provider is not needed for them. Each names a
        // different pack, so none counts as the open order for another purchase, and the
        // membership ordered next would be the sixth pending order.
        for (int i = 0; i < 5; ++i)
            gateway->db().execute(
                "INSERT INTO orders (id, account_id, kind, pack_id, title, amount_cents, status, "
                "created_at) VALUES (?, ?, 'pack', ?, '旧订单', 100, 'pending', ?)",
                {"QP-old-" + std::to_string(i), account, "gone-" + std::to_string(i), Clock::nowMs()});
        const Answer refused = order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}});
        QCOMPARE(refused.status, 429);
        QCOMPARE(q(refused.body), QString("待支付的订单过多，请先完成支付或稍后再试。"));
        // Confirming one of the five leaves four pending, which makes room for the order that was
        // just refused.
        QCOMPARE(act("/admin/orders/fulfill", "QP-old-0").status, 200);
        QCOMPARE(order(*gateway, token, {{"kind", "membership"}, {"plan_id", "month"}}).status, 201);
    }

    // The provider's answer trickles in: the order is refused at the deadline,
    // not when the provider is done, and leaves nothing behind.
    void aSlowProviderIsCutOffAtTheDeadline() {
        TestPeer slow;
        TestPeer::Reply trickle;
        trickle.body = R"({"code": 1, "trade_no": "T-slow", "qrcode": "weixin://wxpay/bizpayurl?pr=slow"})";
        // About 80 bytes at one per 300 ms take some 24 s in all. Each byte arrives well within
        // the 1 s timeout, so a limit on single reads would not trip: the deadline must cover the
        // whole exchange.
        trickle.chunkSize = 1;
        trickle.chunkDelayMs = 300;
        slow.on("POST", "/pay/mapi.php", trickle);
        GatewayFixture impatient({{"epay_api_url", slow.baseUrl().toStdString() + "/pay/"},
                                  {"epay_merchant_id", "1001"},
                                  {"epay_key", merchantKey},
                                  {"epay_timeout_seconds", "1"}});
        seedCatalog(impatient.db());
        const std::string token = impatient.registerUser("slow_payer");
        QElapsedTimer timer;
        timer.start();
        const Answer answer = order(impatient, token, {{"kind", "membership"}, {"plan_id", "month"}});
        QCOMPARE(answer.status, 502);
        QCOMPARE(q(answer.body), QString("支付渠道暂时不可用，请稍后再试。"));
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(impatient.get("/account/history", token).json()["items"].size(), std::size_t(0));
    }

    void longTitlesReachTheProviderWholeCharacters() {
        const std::string token = gateway->registerUser("long_title_payer");
        QCOMPARE(order(*gateway, token, {{"kind", "membership"}, {"plan_id", "long-name"}}).status, 201);
        const QByteArray sent = provider->requestsTo("/pay/mapi.php").last().body;
        // Bytes, not text: a decoder would hide a character cut in half.
        QByteArray name;
        // Picks the name out of the form body and drops the five characters of "name=" before
        // undoing the percent encoding.
        for (const QByteArray& pair : sent.split('&'))
            if (pair.startsWith("name=")) name = QByteArray::fromPercentEncoding(pair.mid(5));
        // 42 characters of three bytes make 126, and a 43rd would make 129, over the limit of 127.
        // Cutting at 127 bytes would have left one stray byte of the next character.
        QCOMPARE(name, QString(42, QChar(0x94BB)).toUtf8());
    }

    void historyEntriesHideForTheirOwnerOnly() {
        const std::string owner = gateway->registerUser("history_owner");
        const std::string other = gateway->registerUser("history_other");
        const std::string id =
            order(*gateway, owner, {{"kind", "pack"}, {"pack_id", "nova-01"}}).json()["id"];
        notify(notice(id, "29.00", "T5"));

        // Another user's entry is answered as if it did not exist, which does not tell the caller
        // that the id is real.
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

// Runs the private slots without a GUI: initTestCase first, the tests in the order they are
// declared, cleanupTestCase last. The include below supplies the moc code that Q_OBJECT needs for
// a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPayments)
#include "tst_payments.moc"
