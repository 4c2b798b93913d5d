// Redemption of fixed product codes and membership codes.
#include "GatewayFixture.h"

#include "storage/CatalogRepository.h"
#include "storage/CodeRepository.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QtTest>

#include <thread>

// Drives POST /cards/redeem on a gateway and checks the status, the message and what the account
// shows afterwards. initTestCase prepares one gateway, one pack and its fixed code, and the test
// slots share them. Because the database is shared too, each slot registers its own user names and
// adds its own membership codes. Fixed codes are expected to work once per account, membership
// codes once in total.
class TestCards : public QObject {
    Q_OBJECT

  private:
    // Built in initTestCase instead of with the test object, so the database requirement is
    // checked first.
    std::unique_ptr<GatewayFixture> gateway;
    std::string fixedCode;

    // Takes Json instead of a string so that badCodesAreRefused can send a number; string literals
    // and std::string convert implicitly.
    Answer redeem(const std::string& token, const Json& code) {
        return gateway->post("/cards/redeem", {{"code", code}}, token);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        PackRecord pack;
        pack.id = "lumen-04";
        pack.sourceId = "lumen";
        pack.game = "雾港日记";
        pack.title = "原声与设定集";
        CatalogRepository(gateway->db()).savePack(pack);
        fixedCode = CodeRepository(gateway->db()).ensureFixedCode("lumen-04");
    }
    void cleanupTestCase() { gateway.reset(); }

    void fixedCodesServeEveryAccountOnce() {
        // Asking again for the same pack returns the existing code, so codes already handed out
        // stay valid.
        QCOMPARE(q(CodeRepository(gateway->db()).ensureFixedCode("lumen-04")), q(fixedCode));
        const std::string first = gateway->registerUser("fixed_one");
        const std::string second = gateway->registerUser("fixed_two");
        // Typed in lower case with spaces around: the same code.
        QString typed = QString::fromStdString("  " + fixedCode + " ").toLower();
        Answer answer = redeem(first, typed.toStdString());
        QCOMPARE(answer.status, 200);
        QCOMPARE(q(answer.json()), q(Json{{"kind", "pack"}, {"pack_id", "lumen-04"}}));
        QCOMPARE(q(gateway->get("/account/me", first).json()["owned"]), q(Json::array({"lumen-04"})));

        // The exact spelling is refused after the lower-case, padded one was accepted: both
        // resolve to one code.
        answer = redeem(first, fixedCode);
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("你已兑换过此卡密。"));
        // The 409 above belongs to the account, not the code, so a second account still succeeds.
        QCOMPARE(redeem(second, fixedCode).status, 200);

        const Json items = gateway->get("/account/history", first).json()["items"];
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(q(items[0]["type"]), q(Json("redemption")));
        QCOMPARE(q(items[0]["title"]), q(Json("雾港日记 · 原声与设定集")));
        // Deletion needs the type together with the id, both as the history returned them.
        QCOMPARE(
            gateway->post("/account/history/delete", {{"type", "redemption"}, {"id", items[0]["id"]}}, first)
                .status,
            200);
        QCOMPARE(gateway->get("/account/history", first).json()["items"].size(), std::size_t(0));
    }

    void revokedFixedCodesAreRefused() {
        const std::string code = CodeRepository(gateway->db()).ensureFixedCode("revoked-pack");
        // The code was issued before this row existed; the pack is added so that the revoked
        // status is what decides the answer.
        gateway->db().execute(
            "INSERT INTO packs (id, source_id, created_at, updated_at) VALUES ('revoked-pack', 'x', 0, 0)");
        gateway->db().execute("UPDATE fixed_codes SET status = 'revoked' WHERE code = ?", {code});
        const Answer answer = redeem(gateway->registerUser("revoked_user"), code);
        QCOMPARE(answer.status, 410);
        QCOMPARE(q(answer.body), QString("此卡密已作废。"));
    }

    void membershipCodesAreSingleUse() {
        CodeRepository codes(gateway->db());
        // The arguments after the code are days and a permanent flag: 30 days here, and 0 days
        // with the flag set below.
        codes.addMembershipCode("QP-MONTH-AAAAA-BBBBB-CCCCC", 30, false);
        codes.addMembershipCode("QP-PERMA-AAAAA-BBBBB-CCCCC", 0, true);
        const std::string token = gateway->registerUser("member_code");
        Answer answer = redeem(token, "QP-MONTH-AAAAA-BBBBB-CCCCC");
        QCOMPARE(answer.status, 200);
        const Json body = answer.json();
        QCOMPARE(q(body["kind"]), q(Json("membership")));
        const auto until =
            QDateTime::fromString(QString::fromStdString(body["member_until"]), Qt::ISODateWithMs);
        // The gateway reads its clock slightly before this line does, so the two ends may differ
        // by up to 60 * 1000 ms.
        QVERIFY(std::llabs(until.toMSecsSinceEpoch() -
                           QDateTime::currentDateTimeUtc().addDays(30).toMSecsSinceEpoch()) < 60 * 1000);
        QCOMPARE(q(gateway->get("/account/me", token).json()["member_until"]), q(body["member_until"]));

        // A fresh account gets 409 here, unlike with a fixed code: the first redemption uses the
        // code up for everyone.
        answer = redeem(gateway->registerUser("member_late"), "QP-MONTH-AAAAA-BBBBB-CCCCC");
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("此卡密已被使用。"));

        // A permanent code moves the end date to 2099-12-31 even though 30 days are still running;
        // rfind with position 0 tests the prefix.
        answer = redeem(token, "qp-perma-aaaaa-bbbbb-ccccc");
        QVERIFY(answer.json()["member_until"].get<std::string>().rfind("2099-12-31", 0) == 0);
        // Newest first: the permanent code, redeemed second, is items[0], and the 30-day one is
        // items[1], shown as 1 month.
        const Json items = gateway->get("/account/history", token).json()["items"];
        QCOMPARE(q(items[0]["permanent"]), q(Json(true)));
        QCOMPARE(q(items[1]["months"]), q(Json(1)));
        // The plain code is not kept.
        QVERIFY(!gateway->db().queryOne(
            "SELECT 1 FROM membership_codes WHERE code_hash LIKE '%MONTH%' OR code IS NOT NULL"));
    }

    void aCodeRedeemedAtOnceGrantsOnce() {
        CodeRepository(gateway->db()).addMembershipCode("QP-RACE0-AAAAA-BBBBB-CCCCC", 30, false);
        std::vector<std::string> tokens;
        for (int i = 0; i < 6; ++i)
            tokens.push_back(gateway->registerUser("racer_" + std::to_string(i)));
        std::atomic<int> granted{0};
        std::vector<std::thread> racers;
        for (const std::string& token : tokens)
            racers.emplace_back([&, token] {
                // Threads only count successes; the comparison waits for the main thread, after
                // the joins.
                if (redeem(token, "QP-RACE0-AAAAA-BBBBB-CCCCC").status == 200) ++granted;
            });
        for (std::thread& racer : racers)
            racer.join();
        QCOMPARE(granted.load(), 1);
    }

    void badCodesAreRefused() {
        const std::string token = gateway->registerUser("bad_codes");
        // Well formed but unknown gives 404, while blank or non-string input gives 400.
        Answer answer = redeem(token, "QP-NOPE0-AAAAA-BBBBB-CCCCC");
        QCOMPARE(answer.status, 404);
        QCOMPARE(q(answer.body), QString("卡密无效。"));
        answer = redeem(token, "   ");
        QCOMPARE(answer.status, 400);
        QCOMPARE(q(answer.body), QString("请输入卡密。"));
        QCOMPARE(redeem(token, 12345).status, 400);
        QCOMPARE(redeem("", fixedCode).status, 401);
    }
};

QTEST_GUILESS_MAIN(TestCards)
#include "tst_cards.moc"
