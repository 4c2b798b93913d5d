// Operations administration: users and their rights, membership plans,
// redemption codes, custom texts and the update notice.
#include "GatewayFixture.h"
#include "RefusalTable.h"

#include "core/Clock.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QtTest>

// Sends administrator requests to one gateway and checks the answers together with their effect on
// the administrators' lists, the public and account endpoints and the database tables. The
// gateway, the admin token and the pack p1 are made once, and the tests then build on them in
// declaration order. Orders, codes and redemptions are put in place with SQL, while users and
// plans go through the gateway. Nothing is cleared between tests: exact list sizes hold only while
// no earlier test adds codes, and the refusal rows name alice, whom the test before them
// registers.
class TestAdminOperations : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;

    // Finds a user by name in the administrators' list. A null Json means the name is not listed,
    // which is how the deletion test sees that the account is gone.
    Json userRow(const std::string& username) {
        const Json usersList = gateway->get("/admin/users", admin).json()["users"];
        for (const Json& row : usersList)
            if (row["username"] == username) return row;
        return nullptr;
    }

    // Searches the administrators' list, not the public one, so a withdrawn plan is still found
    // here.
    Json adminPlan(const std::string& id) {
        const Json plansList = gateway->get("/admin/membership/plans", admin).json()["plans"];
        for (const Json& plan : plansList)
            if (plan["id"] == id) return plan;
        return nullptr;
    }

    // Returns the id from the answer, since a plan sent with an empty id gets its id from the
    // gateway. A refusal throws, because QCOMPARE cannot be used in a function that returns a
    // value; tests that expect a refusal post the plan themselves.
    std::string savePlan(const Json& plan) {
        const Answer answer = gateway->post("/admin/membership/plan/save", plan, admin);
        if (answer.status != 200) throw std::runtime_error(answer.body);
        return answer.json()["id"].get<std::string>();
    }

    // An empty id asks for a new plan and a known id edits that plan. The description has spaces
    // at both ends on purpose, as the first test checks that they are removed.
    static Json plan(const std::string& id, bool permanent, int days, bool published = true) {
        return {{"id", id},
                {"name", "月卡"},
                {"permanent", permanent},
                {"duration_days", days},
                {"price_cents", 3990},
                {"description", " 畅享全站 "},
                {"published", published},
                {"sort_order", 10}};
    }

    // QDateTime::daysTo counts calendar days and ignores the time of day: from 23:55 to 00:05 the
    // next day is 1. Callers therefore accept a difference of one day from the length they expect.
    static qint64 daysFromNow(const Json& isoTime) {
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(isoTime.get<std::string>()), Qt::ISODateWithMs);
        return QDateTime::currentDateTimeUtc().daysTo(at);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        admin = gateway->adminToken();
        // The pack that later tests grant and attach codes to. It is inserted directly, since here
        // it only has to exist.
        gateway->db().execute(
            "INSERT INTO packs (id, source_id, created_at, updated_at) VALUES ('p1', 's', 0, 0)");
    }
    void cleanupTestCase() { gateway.reset(); }

    void plansAreSavedListedAndWithdrawn() {
        const std::string created = savePlan(plan("", false, 30));
        QVERIFY(!created.empty());
        Json row = adminPlan(created);
        QCOMPARE(q(row["description"]), q(Json("畅享全站")));
        QCOMPARE(row["price_cents"].get<int>(), 3990);
        QCOMPARE(row["published"].get<bool>(), true);

        // Sending the id just created turns the 30-day plan into a permanent, unpublished one
        // instead of adding a second plan.
        Json withdrawn = plan(created, true, 0, false);
        // The flag is sent as the number 1 in place of true, and must still be read back as a
        // boolean.
        withdrawn["permanent"] = 1;
        withdrawn["duration_days"] = 99; // ignored for a permanent plan
        // Getting the same id back shows that the save was an edit.
        QCOMPARE(savePlan(withdrawn), created);
        row = adminPlan(created);
        QCOMPARE(row["permanent"].get<bool>(), true);
        QCOMPARE(row["duration_days"].get<int>(), 0);
        QCOMPARE(row["published"].get<bool>(), false);
        const Json plansList = gateway->get("/membership/plans").json()["plans"];
        // The plan is missing from the public list although the administrators' list above still
        // shows it.
        for (const Json& published : plansList)
            QVERIFY(published["id"] != created);

        // Zero days are fine for a permanent plan but not for a limited one, whose length must be
        // from 1 to 36500.
        Answer refused = gateway->post("/admin/membership/plan/save", plan("", false, 0), admin);
        QCOMPARE(refused.status, 400);
        QCOMPARE(q(refused.body), QString("有效期须为 1 到 36500 天。"));
        Json negative = plan("", false, 30);
        negative["price_cents"] = -1;
        QCOMPARE(gateway->post("/admin/membership/plan/save", negative, admin).status, 400);
    }

    void aPlanWithAnOrderAwaitingPaymentIsKept() {
        const std::string id = savePlan(plan("", false, 30));
        gateway->registerUser("buyer");
        // Inserted as pending in the database, so the test controls the status without going
        // through a purchase.
        gateway->db().execute(
            "INSERT INTO orders (id, account_id, kind, plan_id, title, amount_cents, status, "
            "created_at) VALUES ('QP-plan-order', ?, 'membership', ?, '月卡', 3990, 'pending', 0)",
            {gateway->accountId("buyer"), id});
        Answer answer = gateway->post("/admin/membership/plan/delete", {{"id", id}}, admin);
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("该规格仍有待支付订单，不能删除。"));
        QVERIFY(!adminPlan(id).is_null());

        // Only a pending order holds the plan back. Once the order is paid the deletion goes
        // through, although the order still names the plan.
        gateway->db().execute("UPDATE orders SET status = 'paid' WHERE id = 'QP-plan-order'");
        QCOMPARE(gateway->post("/admin/membership/plan/delete", {{"id", id}}, admin).status, 200);
        QVERIFY(adminPlan(id).is_null());
        // A second deletion finds nothing and answers 404, so it can be told apart from the 409
        // above.
        QCOMPARE(gateway->post("/admin/membership/plan/delete", {{"id", id}}, admin).status, 404);
    }

    void rightsAreGivenAndTakenByHand() {
        const std::string token = gateway->registerUser("alice");
        Json row = userRow("alice");
        QCOMPARE(row["pack_count"].get<int>(), 0);
        // In this list a user without membership has no member_until key at all, so the test asks
        // for the key and not for a null value.
        QVERIFY(!row.contains("member_until"));

        QCOMPARE(gateway->post("/admin/users/grant-pack", {{"username", "alice"}, {"pack_id", "p1"}}, admin)
                     .status,
                 200);
        QCOMPARE(userRow("alice")["pack_count"].get<int>(), 1);
        QCOMPARE(q(gateway->get("/account/me", token).json()["owned"]), q(Json{"p1"}));

        const std::string monthly = savePlan(plan("", false, 30));
        const std::string forever = savePlan(plan("", true, 0));
        QCOMPARE(
            gateway->post("/admin/users/member", {{"username", "alice"}, {"plan_id", monthly}}, admin).status,
            200);
        QVERIFY(qAbs(daysFromNow(userRow("alice")["member_until"]) - 30) <= 1);
        QCOMPARE(
            gateway->post("/admin/users/member", {{"username", "alice"}, {"plan_id", monthly}}, admin).status,
            200);
        // A second grant adds to the time that is left instead of starting again from today: 30 +
        // 30 gives 60 days.
        QVERIFY(qAbs(daysFromNow(userRow("alice")["member_until"]) - 60) <= 1);
        QCOMPARE(
            gateway->post("/admin/users/member", {{"username", "alice"}, {"plan_id", forever}}, admin).status,
            200);
        // ISO times start with the year, so comparing them as text orders them by date. A longer
        // text that starts with 2099 also counts as greater than 2099 alone.
        QVERIFY(userRow("alice")["member_until"].get<std::string>() >= "2099");

        // Revoking ends the whole membership at once, both monthly grants and the permanent one,
        // with no earlier end date coming back.
        QCOMPARE(gateway->post("/admin/users/member/revoke", {{"username", "alice"}}, admin).status, 200);
        QVERIFY(!userRow("alice").contains("member_until"));
        QVERIFY(gateway->get("/account/me", token).json()["member_until"].is_null());
    }

    void refusalsNameWhatIsMissing_data() {
        addRefusalColumns();
        // The pack p1 exists, so the user is the only thing missing in this row; the next row
        // turns this round.
        QTest::newRow("grant to nobody")
            << "/admin/users/grant-pack" << q(Json{{"username", "nobody"}, {"pack_id", "p1"}}) << 404
            << "用户不存在。";
        QTest::newRow("grant a missing pack")
            << "/admin/users/grant-pack" << q(Json{{"username", "alice"}, {"pack_id", "zz"}}) << 404
            << "资源包不存在。";
        QTest::newRow("missing plan")
            << "/admin/users/member" << q(Json{{"username", "alice"}, {"plan_id", "zz"}}) << 404
            << "会员规格不存在。";
        QTest::newRow("username a number") << "/admin/users/delete" << q(Json{{"username", 5}}) << 400
                                           << "请求字段 username 缺失或类型不正确。";
        // Numbers from 2^63 on are no 64-bit integers: refused, not read as negative ones.
        Json huge = plan("", false, 30);
        // 2^63 is 9223372036854775808, one more than the largest signed 64-bit value. Converted
        // without a check it would usually turn into the most negative one.
        huge["sort_order"] = std::uint64_t(1) << 63;
        QTest::newRow("sort order of 2^63")
            << "/admin/membership/plan/save" << q(huge) << 400 << "请求字段 sort_order 缺失或类型不正确。";
        // Starts again from a valid plan, so that the sort order is right and the price is the
        // only bad field.
        huge = plan("", false, 30);
        // Converted to a signed 64-bit integer this value would become -1, and the answer would be
        // about a negative price instead of the field's type.
        huge["price_cents"] = std::numeric_limits<std::uint64_t>::max();
        QTest::newRow("price of 2^64 - 1")
            << "/admin/membership/plan/save" << q(huge) << 400 << "请求字段 price_cents 缺失或类型不正确。";
    }
    void refusalsNameWhatIsMissing() { checkRefusal(*gateway, admin); }

    void deletingAUserTakesSessionsAndRightsWithIt() {
        const std::string token = gateway->registerUser("leaving");
        // Together with the session from registering and the pack granted next, this gives the
        // account something in each of the three tables checked below. Without it the zero counts
        // would prove nothing.
        QCOMPARE(gateway->post("/tickets", {{"subject", "a"}, {"detail", "b"}}, token).status, 201);
        QCOMPARE(gateway->post("/admin/users/grant-pack", {{"username", "leaving"}, {"pack_id", "p1"}}, admin)
                     .status,
                 200);
        // Read before the deletion, because afterwards the name no longer leads to the account.
        const std::int64_t account = gateway->accountId("leaving");

        QCOMPARE(gateway->post("/admin/users/delete", {{"username", "leaving"}}, admin).status, 200);
        QCOMPARE(gateway->get("/account/me", token).status, 401);
        QVERIFY(userRow("leaving").is_null());
        // A placeholder can stand for a value but not for a table name, so the name is joined from
        // this fixed list and only the account id is bound.
        for (const char* table : {"user_sessions", "owned_packs", "tickets"})
            QCOMPARE(gateway->db()
                         .queryOne(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?",
                                   {account})
                         ->integer(0),
                     std::int64_t(0));
        QCOMPARE(gateway->post("/admin/users/delete", {{"username", "leaving"}}, admin).status, 404);
    }

    void fixedCodesListRevokeAndForgetRedemptions() {
        Database& db = gateway->db();
        gateway->registerUser("redeemer");
        const std::int64_t account = gateway->accountId("redeemer");
        db.execute("INSERT INTO fixed_codes (id, pack_id, code, status, created_at) VALUES "
                   "('fc-old', 'p1', 'QP-OLD', 'revoked', 1), ('fc-new', 'p1', 'QP-NEW', 'active', 2)");
        // Only fc-new gets a redemption, so the expected counts are 1 for it and 0 for fc-old.
        db.execute("INSERT INTO redemptions (account_id, kind, fixed_code_id, pack_id, title, created_at) "
                   "VALUES (?, 'pack', 'fc-new', 'p1', 't', 5)",
                   {account});
        // The right that goes with the redemption is a row of its own. It is added by hand because
        // the redemption above did not pass through the gateway.
        db.execute("INSERT INTO owned_packs (account_id, pack_id, granted_at) VALUES (?, 'p1', 5)",
                   {account});

        Json cards = gateway->get("/admin/fixed-cards", admin).json()["cards"];
        QCOMPARE(cards.size(), std::size_t(2));
        QCOMPARE(q(cards[0]["id"]), q(Json("fc-new"))); // the active code comes first
        QCOMPARE(q(cards[0]["code"]), q(Json("QP-NEW")));
        QCOMPARE(q(cards[0]["status"]), q(Json("active")));
        QCOMPARE(cards[0]["redemption_count"].get<int>(), 1);
        // Copied out of the list, as cards is assigned anew further down while the id is still
        // needed for the deletion.
        const Json redemption = cards[0]["redemptions"][0];
        QCOMPARE(q(redemption["username"]), q(Json("redeemer")));
        QVERIFY(redemption["id"].is_string());
        // A T between date and time shows that the stored number 5 is sent as an ISO time.
        QVERIFY(redemption["redeemed_at"].get<std::string>().find('T') != std::string::npos);
        QCOMPARE(cards[1]["redemptions"].size(), std::size_t(0));

        QCOMPARE(gateway->post("/admin/fixed-cards/revoke", {{"card_id", "fc-new"}}, admin).status, 200);
        QCOMPARE(
            gateway
                ->post("/admin/fixed-cards/redemptions/delete", {{"redemption_id", redemption["id"]}}, admin)
                .status,
            200);
        cards = gateway->get("/admin/fixed-cards", admin).json()["cards"];
        // fc-old was revoked from the start and fc-new has just been, so the same two checks now
        // fit both cards.
        for (const Json& card : cards) {
            QCOMPARE(q(card["status"]), q(Json("revoked")));
            QCOMPARE(card["redemption_count"].get<int>(), 0);
        }
        // Forgetting the record leaves the pack with its account.
        QCOMPARE(db.queryOne("SELECT COUNT(*) FROM owned_packs WHERE account_id = ?", {account})->integer(0),
                 std::int64_t(1));
        QCOMPARE(gateway->post("/admin/fixed-cards/revoke", {{"card_id", "fc-none"}}, admin).status, 404);
        QCOMPARE(
            gateway->post("/admin/fixed-cards/redemptions/delete", {{"redemption_id", "x1"}}, admin).status,
            404);
    }

    void membershipCodesAreListedWithoutTheirText() {
        // The row holds a hash and no readable code, which is why the list can only answer null
        // for the code.
        gateway->db().execute(
            "INSERT INTO membership_codes (code_hash, permanent, duration_days, created_at) "
            "VALUES ('h1', 0, 30, 1)");
        const Json cards = gateway->get("/admin/cards", admin).json()["cards"];
        QCOMPARE(cards.size(), std::size_t(1));
        QCOMPARE(q(cards[0]["scope"]), q(Json("membership")));
        QVERIFY(cards[0]["code"].is_null());
        QCOMPARE(q(cards[0]["status"]), q(Json("active")));
    }

    void customTextsAndTheUpdateNotice() {
        // Before anything is saved the answer must be an empty object, not null or an empty array,
        // so a reader can look up keys straight away.
        QCOMPARE(q(gateway->get("/admin/content/texts", admin).json()), q(Json{{"texts", Json::object()}}));
        // An empty text is a value in its own right: help.title must come back as empty and not be
        // dropped.
        const Json texts = {{"nav.home", "首页"}, {"help.title", ""}};
        QCOMPARE(gateway->post("/admin/content/texts", {{"texts", texts}}, admin).status, 200);
        QCOMPARE(q(gateway->get("/admin/content/texts", admin).json()["texts"]),
                 q(Json{{"help.title", ""}, {"nav.home", "首页"}}));
        // Read without a token, as the saved texts are also served to the public.
        QCOMPARE(q(gateway->get("/content/texts").json()["texts"]["nav.home"]), q(Json("首页")));
        // Each text must be a string, and in the next request texts itself must be an object; both
        // are answered with 400.
        QCOMPARE(gateway->post("/admin/content/texts", {{"texts", {{"nav.home", 5}}}}, admin).status, 400);
        QCOMPARE(gateway->post("/admin/content/texts", {{"texts", "x"}}, admin).status, 400);

        // Spaces and line ends around all three fields must be gone when the notice is read back.
        QCOMPARE(gateway
                     ->post("/admin/update",
                            {{"version", " 0.11.0\n"},
                             {"release_url", " https://example.com/r "},
                             {"notes", "修复\n"}},
                            admin)
                     .status,
                 200);
        Json latest = gateway->get("/updates/latest").json();
        QCOMPARE(q(latest["version"]), q(Json("0.11.0")));
        QCOMPARE(q(latest["release_url"]), q(Json("https://example.com/r")));
        QCOMPARE(q(latest["notes"]), q(Json("修复")));
        // Every field may be empty; an address must be a web address.
        QCOMPARE(
            gateway->post("/admin/update", {{"version", "0.10.0"}, {"release_url", ""}, {"notes", ""}}, admin)
                .status,
            200);
        const Answer refused = gateway->post(
            "/admin/update",
            {{"version", "1"}, {"release_url", "file:///C:/Windows/calc.exe"}, {"notes", ""}}, admin);
        QCOMPARE(refused.status, 400);
        QCOMPARE(q(refused.body), QString("下载链接必须以 http:// 或 https:// 开头。"));
        // Still the version from the last accepted notice: the refused one, with version 1, must
        // not be stored even in part.
        QCOMPARE(q(gateway->get("/updates/latest").json()["version"]), q(Json("0.10.0")));
    }
};

// Starts a QCoreApplication and runs the slots in the order they are declared, which the shared
// state above depends on.
QTEST_GUILESS_MAIN(TestAdminOperations)
#include "tst_admin_operations.moc"
