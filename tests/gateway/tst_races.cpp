// Requests that race each other on one account, one pack or one plan. On
// PostgreSQL, under READ COMMITTED, read-then-write work loses updates unless
// it is one statement, a locked row or a rule of the schema; SQLite runs its
// writers one at a time and must agree.
#include "GatewayFixture.h"

#include "cards/MembershipCodeIssuer.h"
#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/UserAdminRepository.h"

#include <QDateTime>
#include <QtTest>

#include <functional>
#include <future>
#include <thread>

namespace {

// Runs every task at once, each on its own thread, and waits for all.
void together(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::thread> threads;
    for (const auto& task : tasks)
        threads.emplace_back(task);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

class TestRaces : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>(std::map<std::string, std::string>{{"workers", "16"}});
        admin = gateway->adminToken();
        Database& db = gateway->db();
        db.execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                   "VALUES ('p1', 's', 990, 0, 0)");
        db.execute("INSERT INTO membership_plans (id, name, duration_days, price_cents, created_at) "
                   "VALUES ('monthly', '月卡', 30, 3990, 0)");
    }
    void cleanupTestCase() { gateway.reset(); }

    // A payment confirmed, a code redeemed and an administrator's grant at the
    // same moment: every one adds its 30 days.
    void membershipExtensionsAllCount() {
        const std::string token = gateway->registerUser("busy_member");
        constexpr int each = 6;
        std::vector<std::string> orders;
        for (int i = 0; i < each; ++i) {
            gateway->db().execute(
                "INSERT INTO orders (id, account_id, kind, plan_id, title, amount_cents, "
                "duration_days, status, created_at) VALUES (?, ?, 'membership', 'monthly', "
                "'月卡', 3990, 30, 'pending', ?)",
                {"QP-race-" + std::to_string(i), gateway->accountId("busy_member"), Clock::nowMs()});
            orders.push_back("QP-race-" + std::to_string(i));
        }
        const std::vector<std::string> codes = issueMembershipCodes(gateway->db(), "monthly", each);
        std::vector<std::function<void()>> tasks;
        std::atomic<int> failures = 0;
        const auto expectOk = [&](const Answer& answer) {
            if (answer.status != 200) ++failures;
        };
        for (int i = 0; i < each; ++i) {
            tasks.push_back([&, i] {
                expectOk(gateway->post("/admin/orders/fulfill", {{"order_id", orders[i]}}, admin));
            });
            tasks.push_back([&, i] {
                expectOk(gateway->post("/cards/redeem", {{"code", codes[i]}}, token));
            });
            tasks.push_back([&] {
                expectOk(gateway->post("/admin/users/member",
                                       {{"username", "busy_member"}, {"plan_id", "monthly"}}, admin));
            });
        }
        const std::int64_t before = Clock::nowMs();
        together(tasks);
        QCOMPARE(failures.load(), 0);
        const std::int64_t until =
            QDateTime::fromString(
                QString::fromStdString(
                    gateway->get("/account/me", token).json()["member_until"].get<std::string>()),
                Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        const std::int64_t expected = before + 3 * each * 30 * Clock::dayMs;
        QVERIFY2(std::llabs(until - expected) < Clock::dayMs,
                 qPrintable(QString("%1 days short").arg((expected - until) / Clock::dayMs)));
    }

    // One device at a time: of sign-ins at the same moment one session stays,
    // and expired sessions of anyone are cleared away on the way.
    void signInsAtOnceLeaveOneSession() {
        gateway->registerUser("twin_device");
        gateway->registerUser("long_gone");
        gateway->db().execute("UPDATE user_sessions SET expires_at = 1 WHERE account_id = ?",
                              {gateway->accountId("long_gone")});
        std::vector<std::string> tokens(8);
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            tasks.push_back([&, i] {
                const Answer answer =
                    gateway->post("/auth/login", {{"username", "twin_device"}, {"password", "secret-pass"}});
                if (answer.status == 200) tokens[i] = answer.json()["access_token"];
            });
        together(tasks);
        QCOMPARE(gateway->db()
                     .queryOne("SELECT COUNT(*) FROM user_sessions WHERE account_id = ?",
                               {gateway->accountId("twin_device")})
                     ->integer(0),
                 std::int64_t(1));
        int working = 0;
        for (const std::string& token : tokens)
            working += gateway->get("/account/me", token).status == 200 ? 1 : 0;
        QCOMPARE(working, 1);
        QVERIFY(!gateway->db().queryOne("SELECT 1 FROM user_sessions WHERE account_id = ?",
                                        {gateway->accountId("long_gone")}));
    }

    // The password is checked, the account's deletion commits, then the session
    // would be made: deletion and sign-in take the account's row in turn, and
    // the sign-in finds the account gone.
    void aSignInRacingTheAccountsDeletionMakesNoSession() {
        gateway->registerUser("leaving_now");
        const std::int64_t account = gateway->accountId("leaving_now");
        Database& db = gateway->db();
        std::future<Answer> signIn = std::async(std::launch::async, [&] {
            return gateway->post("/auth/login", {{"username", "leaving_now"}, {"password", "secret-pass"}});
        });
        // Counted before the account is looked up, its subjects all at once: from
        // here on the sign-in has found the account, or finds it as it was before
        // the deletion commits.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return db.queryOne("SELECT 1 FROM signin_failures WHERE subject = 'leaving_now'").has_value();
            },
            10000));
        db.transaction([&] {
            UserAdminRepository(db).deleteAccount(account);
            // PostgreSQL shows the sign-in waiting for the row; SQLite, whose
            // writers run one at a time, holds the sign-in's next write back.
            if (db.dialect() == Dialect::Postgres)
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return db
                            .queryOne("SELECT 1 FROM pg_stat_activity WHERE datname = current_database() "
                                      "AND wait_event_type = 'Lock'")
                            .has_value();
                    },
                    10000));
        });
        const Answer answer = signIn.get();
        QCOMPARE(answer.status, 401);
        QCOMPARE(q(answer.body), QString("账号或密码错误。"));
        QVERIFY(!db.queryOne("SELECT 1 FROM user_sessions WHERE account_id = ?", {account}));
    }

    void aPackKeepsOneActiveFixedCode() {
        std::vector<std::string> codes(8);
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < codes.size(); ++i)
            tasks.push_back([&, i] {
                const Answer answer =
                    gateway->post("/admin/fixed-cards/generate", {{"pack_id", "p1"}}, admin);
                if (answer.status == 200) codes[i] = answer.json()["card"]["code"];
            });
        together(tasks);
        for (const std::string& code : codes)
            QCOMPARE(q(code), q(codes.front()));
        QVERIFY(!codes.front().empty());
        QCOMPARE(gateway->db()
                     .queryOne("SELECT COUNT(*) FROM fixed_codes WHERE pack_id = 'p1' AND status = 'active'")
                     ->integer(0),
                 std::int64_t(1));
    }

    // Deleting a plan while someone orders it: either the order is refused or
    // the deletion is; never a pending order for a deleted plan.
    void planDeletionRacingAnOrder() {
        const std::string token = gateway->registerUser("plan_racer");
        for (int round = 0; round < 20; ++round) {
            const std::string plan = "racing-" + std::to_string(round);
            gateway->db().execute(
                "INSERT INTO membership_plans (id, name, duration_days, price_cents, created_at) "
                "VALUES (?, '赛跑卡', 30, 100, 0)",
                {plan});
            Answer ordered;
            Answer deleted;
            together({[&] {
                          ordered = gateway->post("/orders/create",
                                                  {{"kind", "membership"}, {"plan_id", plan}}, token);
                      },
                      [&] {
                          deleted = gateway->post("/admin/membership/plan/delete", {{"id", plan}}, admin);
                      }});
            QVERIFY2(
                !(ordered.status == 201 && deleted.status == 200),
                qPrintable(QString::fromStdString("round " + std::to_string(round) + ": " + ordered.body)));
            QVERIFY(ordered.status == 201 || ordered.status == 404);
            QVERIFY(deleted.status == 200 || deleted.status == 409);
            // Out of the way of the next round and of the bound on pending orders.
            gateway->db().execute("UPDATE orders SET deleted_at = 1 WHERE plan_id = ?", {plan});
        }
    }
};

QTEST_GUILESS_MAIN(TestRaces)
#include "tst_races.moc"
