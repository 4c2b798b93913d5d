// Orders and revenue administration, fixed product codes made by the gateway and
// the operator's membership codes.
#include "GatewayFixture.h"

#include "cards/MembershipCodeIssuer.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QtTest>

// Follows orders from creation by a user through fulfilling, reverting and deleting by the
// administrator, and checks after each step that status, rights and revenue agree. It also covers
// fixed pack codes and membership codes, since these give the same rights in another way. The user
// alice places most of the orders and keeps what she gains from one test to the next. The tests
// depend on their order: the first expects no orders and no revenue before it, and later ones
// mostly compare revenue with a value read just before.
class TestAdminOrders : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;
    // Holds the session token of alice, not her name; it is passed wherever a request is made as
    // the buyer.
    std::string alice;

    // Places the order as alice and returns its id. Any status but 201 throws, so a test cannot go
    // on with an order that was not made.
    std::string order(const Json& body) {
        const Answer answer = gateway->post("/orders/create", body, alice);
        if (answer.status != 201) throw std::runtime_error(answer.body);
        return answer.json()["id"].get<std::string>();
    }

    // A null Json means the order is no longer listed, which is how deletions are checked.
    Json orderRow(const std::string& id) {
        const Json orders = gateway->get("/admin/orders", admin).json()["orders"];
        for (const Json& row : orders)
            if (row["id"] == id) return row;
        return nullptr;
    }

    std::int64_t revenue() {
        return gateway->get("/admin/dashboard", admin).json()["revenue_cents"].get<std::int64_t>();
    }

    Json rights() { return gateway->get("/account/me", alice).json(); }

    // Gives -1 when there is no membership, so a result of 0 or less covers both no membership and
    // one that ends today or earlier. Only calendar days are counted, hence the tolerance of one
    // day where 30 is expected.
    qint64 memberDaysLeft() {
        const Json until = rights()["member_until"];
        if (until.is_null()) return -1;
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(until.get<std::string>()), Qt::ISODateWithMs);
        return QDateTime::currentDateTimeUtc().daysTo(at);
    }

    // Fulfilling, reverting and deleting one order take the same body, so only the path differs.
    // The answer is returned unchecked because some callers expect 404 or 409.
    Answer act(const std::string& path, const std::string& orderId) {
        return gateway->post(path, {{"order_id", orderId}}, admin);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        admin = gateway->adminToken();
        alice = gateway->registerUser("alice");
        Database& db = gateway->db();
        db.execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) VALUES ('p1', "
                   "'s', 990, 0, 0)");
        // Two plans are needed because a user can have only one open order for the same plan.
        db.execute("INSERT INTO membership_plans (id, name, duration_days, price_cents, created_at) "
                   "VALUES ('monthly', '月卡', 30, 3990, 0), ('quarterly', '季卡', 90, 9900, 0)");
    }
    void cleanupTestCase() { gateway.reset(); }

    void fulfillGrantsAndRevertTakesBack() {
        const std::string packOrder = order({{"kind", "pack"}, {"pack_id", "p1"}});
        const std::string planOrder = order({{"kind", "membership"}, {"plan_id", "monthly"}});
        Json row = orderRow(packOrder);
        QCOMPARE(q(row["username"]), q(Json("alice")));
        QCOMPARE(q(row["kind"]), q(Json("pack")));
        QCOMPARE(row["amount_cents"].get<int>(), 990);
        QCOMPARE(q(row["status"]), q(Json("pending")));
        // Both orders above are open and there are no others yet, so the count is exactly 2.
        QCOMPARE(gateway->get("/admin/dashboard", admin).json()["pending_orders"].get<int>(), 2);

        QCOMPARE(act("/admin/orders/fulfill", packOrder).status, 200);
        QCOMPARE(act("/admin/orders/fulfill", planOrder).status, 200);
        QCOMPARE(q(orderRow(packOrder)["status"]), q(Json("paid")));
        QCOMPARE(q(rights()["owned"]), q(Json{"p1"}));
        QVERIFY(qAbs(memberDaysLeft() - 30) <= 1);
        // Only paid orders count as revenue: 990 for the pack and 3990 for the plan make 4980
        // cents.
        QCOMPARE(revenue(), std::int64_t(990 + 3990));
        Answer again = act("/admin/orders/fulfill", packOrder);
        QCOMPARE(again.status, 409);
        QCOMPARE(q(again.body), QString("订单已支付，无需再次确认。"));

        QCOMPARE(act("/admin/orders/revert", planOrder).status, 200);
        // The 30 days came from this order alone, so taking them back leaves no time over.
        QVERIFY(memberDaysLeft() <= 0);
        QCOMPARE(revenue(), std::int64_t(990));
        QCOMPARE(act("/admin/orders/revert", packOrder).status, 200);
        QCOMPARE(q(rights()["owned"]), q(Json::array()));
        QCOMPARE(revenue(), std::int64_t(0));
        // Reverting puts the order back to pending instead of closing it, so a second revert finds
        // nothing paid and is refused.
        QCOMPARE(q(orderRow(packOrder)["status"]), q(Json("pending")));
        again = act("/admin/orders/revert", packOrder);
        QCOMPARE(again.status, 409);
        QCOMPARE(q(again.body), QString("订单尚未支付，无需撤回。"));
    }

    void revertKeepsAPackGivenAnotherWay() {
        const Answer generated = gateway->post("/admin/fixed-cards/generate", {{"pack_id", "p1"}}, admin);
        QCOMPARE(generated.status, 200);
        const Json card = generated.json()["card"];
        QCOMPARE(q(card["pack_id"]), q(Json("p1")));
        QCOMPARE(q(card["status"]), q(Json("active")));
        const std::string code = card["code"].get<std::string>();
        // The length is 3 for the prefix, 20 for the groups and 3 for the hyphens between them, 26
        // in all.
        QCOMPARE(code.size(), std::size_t(26)); // QP- and four groups of five
        // One fixed code per pack: asking again answers the same code.
        QCOMPARE(q(gateway->post("/admin/fixed-cards/generate", {{"pack_id", "p1"}}, admin)
                       .json()["card"]["code"]),
                 q(Json(code)));
        QCOMPARE(gateway->post("/admin/fixed-cards/generate", {{"pack_id", "zz"}}, admin).status, 404);

        // Alice owns p1 through the code before the order is fulfilled, which is the situation
        // this test is about.
        QCOMPARE(gateway->post("/cards/redeem", {{"code", code}}, alice).status, 200);
        const std::string packOrder = order({{"kind", "membership"}, {"plan_id", "monthly"}});
        // Turns the membership order into an order for p1 in the database, so that there is an
        // order for a pack alice already owns.
        gateway->db().execute("UPDATE orders SET kind = 'pack', pack_id = 'p1' WHERE id = ?", {packOrder});
        QCOMPARE(act("/admin/orders/fulfill", packOrder).status, 200);
        QCOMPARE(act("/admin/orders/revert", packOrder).status, 200);
        // The order did not give her the pack, so reverting it must not take it away; the right
        // from the code remains.
        QCOMPARE(q(rights()["owned"]), q(Json{"p1"}));
    }

    void deletionSingleAndBatch() {
        // An open order for the same plan is answered again: the others wait
        // until it is paid, or buy another plan.
        const std::string first = order({{"kind", "membership"}, {"plan_id", "monthly"}});
        QCOMPARE(act("/admin/orders/fulfill", first).status, 200);
        const std::string second = order({{"kind", "membership"}, {"plan_id", "monthly"}});
        const std::string third = order({{"kind", "membership"}, {"plan_id", "quarterly"}});
        // Includes the 3990 of the first order, which is paid, but nothing for the two that are
        // still open.
        const std::int64_t before = revenue();

        QCOMPARE(act("/admin/orders/delete", first).status, 200);
        QVERIFY(orderRow(first).is_null());
        QCOMPARE(revenue(), before - 3990);
        QCOMPARE(act("/admin/orders/delete", first).status, 404);

        // An unknown id does not make the batch fail. It is passed over, and the answer counts the
        // 2 orders really deleted out of 3 ids.
        const Answer batch = gateway->post("/admin/orders/delete-batch",
                                           {{"order_ids", {second, third, "no-such-order"}}}, admin);
        QCOMPARE(batch.status, 200);
        QCOMPARE(batch.json()["deleted"].get<int>(), 2);
        QVERIFY(orderRow(second).is_null() && orderRow(third).is_null());
        // Ids must be text, and in the next request the list must be an array; both are refused as
        // a whole.
        QCOMPARE(gateway->post("/admin/orders/delete-batch", {{"order_ids", {1, 2}}}, admin).status, 400);
        QCOMPARE(gateway->post("/admin/orders/delete-batch", {{"order_ids", "x"}}, admin).status, 400);
    }

    // Deleting an account takes its name, sessions and rights; its paid orders
    // stay, as the record of revenue.
    void deletingAnAccountKeepsItsPaidOrders() {
        const std::string carol = gateway->registerUser("carol_user");
        const Answer created = gateway->post("/orders/create", {{"kind", "pack"}, {"pack_id", "p1"}}, carol);
        QCOMPARE(created.status, 201);
        const std::string id = created.json()["id"].get<std::string>();
        QCOMPARE(act("/admin/orders/fulfill", id).status, 200);
        // Read after the order is paid, so its 990 cents are part of what must survive the
        // deletion.
        const std::int64_t before = revenue();

        QCOMPARE(gateway->post("/admin/users/delete", {{"username", "carol_user"}}, admin).status, 200);
        QCOMPARE(revenue(), before);
        const Json row = orderRow(id);
        QCOMPARE(q(row["status"]), q(Json("paid")));
        // rfind with position 0 can only match at the start, so this checks the prefix that
        // replaces the deleted name. The row is printed if it fails.
        QVERIFY2(row["username"].get<std::string>().rfind("已注销用户#", 0) == 0, row.dump().c_str());
        const Json users = gateway->get("/admin/users", admin).json()["users"];
        for (const Json& user : users)
            QVERIFY(user["username"] != "carol_user");
        QCOMPARE(gateway->get("/account/me", carol).status, 401);
        // The freed name can be registered again, but it belongs to a new account: the pack bought
        // under the old one must not come with it.
        const std::string again = gateway->registerUser("carol_user");
        QCOMPARE(q(gateway->get("/account/me", again).json()["owned"]), q(Json::array()));
    }

    void operatorMembershipCodesRedeemOnce() {
        // Calls the issuer directly instead of an endpoint. The returned texts are the only
        // readable copies, as the list below has none.
        const std::vector<std::string> codes = issueMembershipCodes(gateway->db(), "monthly", 3);
        QCOMPARE(codes.size(), std::size_t(3));
        QVERIFY(codes[0] != codes[1] && codes[1] != codes[2]);
        const std::string bob = gateway->registerUser("bob_user");
        const Answer redeemed = gateway->post("/cards/redeem", {{"code", codes[1]}}, bob);
        QCOMPARE(redeemed.status, 200);
        QCOMPARE(q(redeemed.json()["kind"]), q(Json("membership")));
        // Another account tries the code, so the 409 shows that it is used up for everyone and not
        // just for bob.
        QCOMPARE(gateway->post("/cards/redeem", {{"code", codes[1]}}, alice).status, 409);

        const Json cards = gateway->get("/admin/cards", admin).json()["cards"];
        // The redeemed code stays in the list beside the two unused ones.
        QCOMPARE(cards.size(), std::size_t(3));
        for (const Json& card : cards)
            QVERIFY(card["code"].is_null()); // only hashes are kept
        // An unknown plan or a count of 0 throws instead of returning an empty list.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, issueMembershipCodes(gateway->db(), "no-plan", 1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, issueMembershipCodes(gateway->db(), "monthly", 0));
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source
// file.
QTEST_GUILESS_MAIN(TestAdminOrders)
#include "tst_admin_orders.moc"
