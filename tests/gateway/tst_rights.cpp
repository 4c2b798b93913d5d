// Rights as the ledger of grants keeps them: what taking one back leaves, for
// every pair of where a right came from and how one is taken back (an order's
// revert, the console's revocation of the membership), and the rights held
// before the ledger began, carried over to the millisecond.
#include "GatewayFixture.h"

#include "cards/MembershipCodeIssuer.h"
#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/Migrator.h"
#include "storage/SessionRepository.h"

#include <QDateTime>
#include <QtTest>

namespace {

// The membership an account is left with, as /account/me tells it.
const QString none = "none";
// Also the text that membershipOf builds for an expiry 30 days off, so the spelling has to match
// its number plus " days". The table below uses these constants both as the right to give and as
// the membership expected afterwards.
const QString thirtyDays = "30 days";
const QString permanent = "permanent";

// Turns an expiry into one of a few coarse words, so rows can state an outcome without knowing the
// moment a grant was made. A null expiry and one already past both read as none.
QString membershipOf(const Json& memberUntil) {
    if (memberUntil.is_null()) return none;
    const QDateTime until =
        QDateTime::fromString(QString::fromStdString(memberUntil.get<std::string>()), Qt::ISODateWithMs);
    // Tested ahead of the day count, since a permanent membership is stored as a far-off date and
    // would otherwise come out as a huge number of days.
    if (until.date().year() >= 2099) return permanent;
    // Rounded to the nearest day because some time passes between grant and check: 29.999 days
    // left reads as 30, and two such grants as 60. Anything under half a day rounds to 0 and so to
    // none.
    const int days = qRound(QDateTime::currentDateTimeUtc().msecsTo(until) / double(Clock::dayMs));
    return days > 0 ? QString::number(days) + " days" : none;
}

bool owns(const Json& rights, const std::string& packId) {
    const Json& owned = rights["owned"];
    return std::find(owned.begin(), owned.end(), packId) != owned.end();
}

// Owned packs, a set to the client.
QStringList ownedOf(const Json& rights) {
    QStringList owned;
    for (const Json& pack : rights["owned"])
        owned.push_back(QString::fromStdString(pack.get<std::string>()));
    // Sorted so that comparing with a literal list does not depend on the order in which the
    // server names the packs.
    owned.sort();
    return owned;
}

// Accepts the whole 2xx range, as creating an order answers 201 and fulfilling it 200. It throws
// because a QVERIFY in a helper would return from the helper alone and let the test carry on with
// a right that was not given.
void expectOk(const Answer& answer) {
    if (answer.status / 100 != 2) throw std::runtime_error(std::to_string(answer.status) + " " + answer.body);
}

// The ids are those addCatalog inserts. Whatever is not permanent maps to the 30-day plan, "pack"
// included, so callers must deal with packs first.
std::string planFor(const QString& right) {
    return right == permanent ? "forever" : "monthly";
}

} // namespace

// Rights are given and taken back over HTTP and then read through /account/me; the database is
// used directly to seed data, issue membership codes and count ledger rows. The table-driven test
// shares one gateway and separates its rows by account, while the carry-over test builds a gateway
// of its own on an older schema.
class TestRights : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;
    // Numbers the accounts, because the rows of the table share one database and a username can't
    // be registered twice there.
    int holders = 0;

    // A paid order for "pack" (p1), 30 days or a permanent membership.
    std::string paidOrder(GatewayFixture& on, const std::string& token, const QString& right) {
        const Json body = right == "pack" ? Json{{"kind", "pack"}, {"pack_id", "p1"}}
                                          : Json{{"kind", "membership"}, {"plan_id", planFor(right)}};
        const Answer created = on.post("/orders/create", body, token);
        expectOk(created);
        const std::string id = created.json()["id"].get<std::string>();
        // The customer's token creates the order and an administrator confirms it. The token is
        // asked of the gateway passed in, not taken from the admin member, since the carry-over
        // test calls this with another gateway.
        expectOk(on.post("/admin/orders/fulfill", {{"order_id", id}}, on.adminToken()));
        return id;
    }

    // Gives the account a second right by the named route. A source that is none of the three
    // named falls through to the console's endpoints, so a new kind of source needs its own branch
    // ahead of them.
    void give(const QString& source, const QString& right, const std::string& username,
              const std::string& token) {
        if (source == "order") {
            paidOrder(*gateway, token, right);
        } else if (source == "membership code") {
            const std::string code = issueMembershipCodes(gateway->db(), planFor(right), 1).front();
            expectOk(gateway->post("/cards/redeem", {{"code", code}}, token));
        } else if (source == "fixed code") {
            // A fixed code stands for a pack, so right plays no part here. Rows may be handed the
            // same active code, which is then redeemed by different accounts.
            const Answer card = gateway->post("/admin/fixed-cards/generate", {{"pack_id", "p1"}}, admin);
            expectOk(card);
            expectOk(gateway->post("/cards/redeem", {{"code", card.json()["card"]["code"]}}, token));
        } else if (right == "pack") {
            expectOk(
                gateway->post("/admin/users/grant-pack", {{"username", username}, {"pack_id", "p1"}}, admin));
        } else {
            expectOk(gateway->post("/admin/users/member",
                                   {{"username", username}, {"plan_id", planFor(right)}}, admin));
        }
    }

    // Counts without looking at whether a grant was taken back. An unchanged count therefore shows
    // that taking back marked rows instead of deleting them.
    std::int64_t ledgerRows(GatewayFixture& on, std::int64_t accountId) {
        return on.db().queryOne("SELECT COUNT(*) FROM grants WHERE account_id = ?", {accountId})->integer(0);
    }

    // Helpers and rows refer to these ids by name: p1, monthly and forever. The permanent plan has
    // a duration of 0, so its length comes from the flag and not from days.
    static void addCatalog(Database& db) {
        db.execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                   "VALUES ('p1', 's', 990, 0, 0)");
        db.execute(
            "INSERT INTO membership_plans (id, name, permanent, duration_days, price_cents, created_at) "
            "VALUES ('monthly', '月卡', 0, 30, 3990, 0), ('forever', '永久卡', 1, 0, 39900, 0)");
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        admin = gateway->adminToken();
        addCatalog(gateway->db());
    }
    void cleanupTestCase() { gateway.reset(); }

    // An account holds a paid order and, maybe, a right from elsewhere; then
    // the order is reverted, or the console revokes the membership.
    void whatTakingBackLeaves_data() {
        // A row streams its six values in this order, and QFETCH finds them by name, so a changed
        // name or type must be changed in both places.
        QTest::addColumn<QString>("ordered");
        QTest::addColumn<QString>("otherSource"); // empty: the order alone
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("takenBack"); // "revert" the order or "revoke" the membership
        QTest::addColumn<QString>("membershipLeft");
        QTest::addColumn<bool>("packLeft");
        const QString pack = "pack";
        const QString revert = "revert";
        const QString revoke = "revoke";
        QTest::newRow("pack order alone, reverted") << pack << ""
                                                    << "" << revert << none << false;
        QTest::newRow("pack order and fixed code, reverted")
            << pack << "fixed code" << pack << revert << none << true;
        QTest::newRow("pack order and console's pack, reverted")
            << pack << "console" << pack << revert << none << true;
        QTest::newRow("30-day order alone, reverted") << thirtyDays << ""
                                                      << "" << revert << none << false;
        // The two grants add up to 60 days, and reverting the order takes off its own 30, leaving
        // the code's 30.
        QTest::newRow("30-day order and 30-day code, reverted")
            << thirtyDays << "membership code" << thirtyDays << revert << thirtyDays << false;
        QTest::newRow("30-day order and console's 30 days, reverted")
            << thirtyDays << "console" << thirtyDays << revert << thirtyDays << false;
        QTest::newRow("two 30-day orders, one reverted")
            << thirtyDays << "order" << thirtyDays << revert << thirtyDays << false;
        QTest::newRow("30-day order and permanent code, reverted")
            << thirtyDays << "membership code" << permanent << revert << permanent << false;
        QTest::newRow("permanent order alone, reverted") << permanent << ""
                                                         << "" << revert << none << false;
        QTest::newRow("permanent order and permanent code, reverted")
            << permanent << "membership code" << permanent << revert << permanent << false;
        QTest::newRow("permanent order and console's permanent grant, reverted")
            << permanent << "console" << permanent << revert << permanent << false;
        QTest::newRow("two permanent orders, one reverted")
            << permanent << "order" << permanent << revert << permanent << false;
        // The 30 days were added while the account was already permanent. They must not be
        // swallowed by that: once the permanent order is gone, they count from about now and read
        // as 30 days.
        QTest::newRow("permanent order and 30-day code, reverted")
            << permanent << "membership code" << thirtyDays << revert << thirtyDays << false;
        QTest::newRow("pack order, membership revoked") << pack << ""
                                                        << "" << revoke << none << true;
        QTest::newRow("pack order and console's pack, membership revoked")
            << pack << "console" << pack << revoke << none << true;
        // Unlike a revert, which removes one order's share, the revocation ends the membership
        // from both sources, so 60 days become none.
        QTest::newRow("30-day order and 30-day code, membership revoked")
            << thirtyDays << "membership code" << thirtyDays << revoke << none << false;
        QTest::newRow("permanent order and console's permanent grant, membership revoked")
            << permanent << "console" << permanent << revoke << none << false;
        // Revoking ends the 30 days but leaves the pack, which came from a code and is no part of
        // the membership.
        QTest::newRow("30-day order and fixed code, membership revoked")
            << thirtyDays << "fixed code" << pack << revoke << none << true;
    }
    void whatTakingBackLeaves() {
        QFETCH(QString, ordered);
        QFETCH(QString, otherSource);
        QFETCH(QString, other);
        QFETCH(QString, takenBack);
        QFETCH(QString, membershipLeft);
        QFETCH(bool, packLeft);
        const std::string username = "holder_" + std::to_string(++holders);
        const std::string token = gateway->registerUser(username);
        const std::string order = paidOrder(*gateway, token, ordered);
        // Given after the order, so the second right is stacked on the ordered one; the
        // permanent-then-30-days row depends on this sequence.
        if (!otherSource.isEmpty()) give(otherSource, other, username, token);
        const std::int64_t account = gateway->accountId(username);
        // Taken once both rights are in place and before anything is taken back, so that the final
        // count has a fixed point to be compared with.
        const std::int64_t rows = ledgerRows(*gateway, account);

        if (takenBack == "revert")
            expectOk(gateway->post("/admin/orders/revert", {{"order_id", order}}, admin));
        else
            expectOk(gateway->post("/admin/users/member/revoke", {{"username", username}}, admin));
        const Json rights = gateway->get("/account/me", token).json();
        QCOMPARE(membershipOf(rights["member_until"]), membershipLeft);
        QCOMPARE(owns(rights, "p1"), packLeft);
        // Taken back rights stay in the ledger, marked.
        QCOMPARE(ledgerRows(*gateway, account), rows);
    }

    // A database made before the ledger: its memberships (in force, lapsed,
    // permanent) and owned packs (by a paid order, by an order and a fixed
    // code, by the console, which recorded nothing) carried over.
    void rightsHeldBeforeTheLedgerAreCarriedOver() {
        // One instant serves for all the seeded times. The odd 12345 and 678 milliseconds keep the
        // expiries off round values, so a carry-over that cut them to seconds or days would fail
        // the exact comparison.
        const std::int64_t now = Clock::nowMs();
        const std::map<std::string, std::int64_t> until = {{"in_force", now + 10 * Clock::dayMs + 12345},
                                                           {"lapsed", now - 5 * Clock::dayMs + 678},
                                                           {"for_good", Clock::permanentUntilMs}};
        // The callback fills the database while it still has the old schema, with expiries in
        // accounts.member_until and packs in owned_packs. Its connection closes when the callback
        // ends.
        GatewayFixture upgraded({}, [&](const std::string& url) {
            Database old(url, "before-the-ledger");
            Migrator::migrate(old, 100);
            for (const auto& [name, ms] : until)
                old.execute("INSERT INTO accounts (username, username_key, password_hash, member_until, "
                            "created_at) VALUES (?, ?, '', ?, ?)",
                            {name, name, ms, now - 400 * Clock::dayMs});
            const std::int64_t holder =
                old.queryOne("SELECT id FROM accounts WHERE username = 'in_force'")->integer(0);
            const std::vector<std::string> packs = {"p1", "p2", "p3"};
            // Grant times differ by a millisecond per pack, which keeps the three rows distinct in
            // time.
            for (std::size_t i = 0; i < packs.size(); ++i)
                old.execute("INSERT INTO owned_packs (account_id, pack_id, granted_at) VALUES (?, ?, ?)",
                            {holder, packs[i], now - 100 * Clock::dayMs + std::int64_t(i)});
            for (const std::string pack : {"p1", "p2"})
                old.execute(
                    "INSERT INTO orders (id, account_id, kind, pack_id, title, amount_cents, status, "
                    "provider_trade_no, created_at, paid_at) "
                    "VALUES (?, ?, 'pack', ?, '旧包', 990, 'paid', 'manual', ?, ?)",
                    {"QP-old-" + pack, holder, pack, now - 101 * Clock::dayMs, now - 100 * Clock::dayMs});
            // Gives p1 a second source besides its order. p2 has the order alone, and p3 has
            // neither, which stands for a pack given by the console.
            old.execute(
                "INSERT INTO redemptions (account_id, kind, fixed_code_id, pack_id, title, created_at) "
                "VALUES (?, 'pack', 'fc-old', 'p1', '旧包', ?)",
                {holder, now - 50 * Clock::dayMs});
        });
        addCatalog(upgraded.db());
        // Hides the member of the same name on purpose of scope: requests below go to the upgraded
        // gateway and need a token from it.
        const std::string admin = upgraded.adminToken();
        std::map<std::string, std::string> tokens;
        for (const auto& [name, ms] : until)
            tokens[name] =
                *SessionRepository(upgraded.db()).startUserSession(upgraded.accountId(name), "", 3600000);
        const auto rights = [&](const std::string& name) {
            return upgraded.get("/account/me", tokens[name]).json();
        };

        // Compared as exact text, not through membershipOf, so a single millisecond lost shows.
        // The lapsed account must report its past date too, not null.
        for (const auto& [name, ms] : until)
            QCOMPARE(q(rights(name)["member_until"]), q(Json(Clock::isoTime(ms))));
        QCOMPARE(ownedOf(rights("in_force")), QStringList({"p1", "p2", "p3"}));
        // Each order takes back its own pack only.
        expectOk(upgraded.post("/admin/orders/revert", {{"order_id", "QP-old-p2"}}, admin));
        expectOk(upgraded.post("/admin/orders/revert", {{"order_id", "QP-old-p1"}}, admin));
        // p1 outlives its order through the redeemed code, p3 had no order to revert, and p2 is
        // gone with its only source.
        QCOMPARE(ownedOf(rights("in_force")), QStringList({"p1", "p3"}));

        // 30 days more, worked out from the carried-over rows, and taken back again:
        // every expiry is as it was, to the millisecond.
        for (const auto& [name, ms] : until) {
            const std::string order = paidOrder(upgraded, tokens[name], thirtyDays);
            const Json extended = rights(name)["member_until"];
            if (name == "in_force") QCOMPARE(q(extended), q(Json(Clock::isoTime(ms + 30 * Clock::dayMs))));
            if (name == "for_good") QCOMPARE(q(extended), q(Json(Clock::isoTime(ms))));
            // A lapsed membership starts again from the moment of payment: adding to the old
            // expiry would give 25 days, not 30. That moment isn't known to the millisecond, hence
            // the rounded comparison.
            if (name == "lapsed") QCOMPARE(membershipOf(extended), thirtyDays);
            expectOk(upgraded.post("/admin/orders/revert", {{"order_id", order}}, admin));
            QCOMPARE(q(rights(name)["member_until"]), q(Json(Clock::isoTime(ms))));
        }
        expectOk(upgraded.post("/admin/users/member/revoke", {{"username", "in_force"}}, admin));
        // Revocation leaves null rather than a past date, and the packs checked next are untouched
        // by it.
        QVERIFY(rights("in_force")["member_until"].is_null());
        QCOMPARE(ownedOf(rights("in_force")), QStringList({"p1", "p3"}));
    }
};

QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"
