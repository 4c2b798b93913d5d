// The storage connection: transactions that fail in every way leave it as it
// was, its error texts keep the statement's values out of the logs, a
// PostgreSQL server restarted under a running gateway is reached again, and
// what it answered as done survives a crash of that server.
#include "GatewayFixture.h"
#include "OwnPostgres.h"

#include "storage/Database.h"

#include <QtTest>

namespace {

// Fixtures made while it lives put their databases on the test's own server.
class FixturesOn {
  public:
    explicit FixturesOn(const OwnPostgres& server) : _shared(qgetenv("PELKO_TEST_POSTGRES_URL")) {
        qputenv("PELKO_TEST_POSTGRES_URL", QByteArray::fromStdString(server.url()));
    }
    ~FixturesOn() { qputenv("PELKO_TEST_POSTGRES_URL", _shared); }

  private:
    QByteArray _shared;
};

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::int64_t parents = 0;

    bool postgres() const { return GatewayFixture::databaseName() == "postgres"; }

    // The connection's own setting outside transactions: on PostgreSQL a commit waits
    // for its WAL on disk, SQLite's NORMAL waits only in durable transactions.
    bool commitsAsUsual(Database& db) const {
        if (postgres()) return db.queryOne("SELECT current_setting('synchronous_commit')")->text(0) == "on";
        return db.queryOne("PRAGMA synchronous")->integer(0) == 1;
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        Database& db = gateway->db();
        db.executeScript("CREATE TABLE parents (id BIGINT PRIMARY KEY);"
                         "CREATE TABLE children (id BIGINT PRIMARY KEY, parent BIGINT REFERENCES parents(id) "
                         "DEFERRABLE INITIALLY DEFERRED);"
                         "CREATE TABLE secrets (value TEXT UNIQUE, number BIGINT)");
        if (!postgres()) {
            db.execute("CREATE TABLE refused (id BIGINT)");
            db.execute("CREATE TRIGGER refused_always BEFORE INSERT ON refused "
                       "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
        }
    }
    void cleanupTestCase() { gateway.reset(); }

    // Each failure ends the transaction; the connection must then take the next
    // one, outside any transaction, with the connection's usual synchronous setting.
    void failedTransactionsLeaveTheConnectionAsBefore_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("sqliteOnly");
        QTest::newRow("a deferred constraint fails the commit")
            << "INSERT INTO children VALUES (1, 99)" << false;
        QTest::newRow("a trigger rolls the transaction back itself")
            << "INSERT INTO refused VALUES (1)" << true;
        QTest::newRow("a statement fails") << "INSERT INTO nowhere VALUES (1)" << false;
    }
    void failedTransactionsLeaveTheConnectionAsBefore() {
        QFETCH(QString, statement);
        QFETCH(bool, sqliteOnly);
        if (sqliteOnly && postgres()) QSKIP("a SQLite trigger");
        Database& db = gateway->db();
        for (const Durability durability : {Durability::Relaxed, Durability::Normal, Durability::Durable}) {
            QVERIFY_THROWS_EXCEPTION(
                DatabaseError, db.transaction([&] { db.execute(statement.toStdString()); }, durability));
            QVERIFY(!db.inTransaction());
            QVERIFY(commitsAsUsual(db));
            const std::int64_t id = ++parents;
            db.transaction([&] { db.execute("INSERT INTO parents VALUES (?)", {id}); }, durability);
            QVERIFY(db.queryOne("SELECT 1 FROM parents WHERE id = ?", {id}));
            QVERIFY(commitsAsUsual(db));
        }
    }

    void errorTextsLeaveTheValuesOut() {
        Database& db = gateway->db();
        db.execute("INSERT INTO secrets (value) VALUES (?)", {"hunter2-secret"});
        const std::vector<std::pair<std::string, std::vector<SqlValue>>> failing = {
            {"INSERT INTO secrets (value) VALUES (?)", {"hunter2-secret"}},
            {"INSERT INTO secrets (value, number) VALUES (?, CAST(? AS BIGINT))", {"x", "hunter2-number"}},
        };
        for (const auto& [sql, params] : failing) {
            try {
                db.execute(sql, params);
                if (postgres()) QFAIL("the statement should have failed");
            } catch (const DatabaseError& failure) {
                const std::string text = failure.what();
                QVERIFY2(text.find("hunter2") == std::string::npos, text.c_str());
                QVERIFY2(!text.empty(), sql.c_str());
            }
        }
    }

    // Every worker's connection dies with the restart; the next request on each
    // opens a new one, and nothing answers 500 once the server is back.
    void aRestartedServerIsReachedAgain() {
        if (!postgres()) QSKIP("PostgreSQL connections");
        OwnPostgres server;
        const FixturesOn fixturesOn(server);
        GatewayFixture own;
        const std::string token = own.registerUser("restarted_user");
        for (int i = 0; i < 16; ++i)
            QCOMPARE(own.get("/account/me", token).status, 200);
        server.restart();
        for (int i = 0; i < 32; ++i) {
            const Answer answer = own.get("/account/me", token);
            QCOMPARE(answer.status, 200);
        }
        QCOMPARE(own.post("/tickets", {{"subject", "重启之后"}}, token).status, 201);
    }

    // An order shown to its payer is there when the payment notice comes, even
    // when the server was killed the moment after the gateway answered.
    void anOrderAnsweredSurvivesACrashOfTheServer() {
        if (!postgres()) QSKIP("a crash of the PostgreSQL server");
        OwnPostgres server;
        {
            // A commit that does not wait for the disk then stays unwritten for up to
            // 10 s instead of 200 ms, long enough for the crash to find it there.
            Database settings(server.url(), "own-server-settings");
            settings.executeScript("ALTER SYSTEM SET wal_writer_delay = '10s'");
            settings.executeScript("SELECT pg_reload_conf()");
        }
        const FixturesOn fixturesOn(server);
        GatewayFixture own;
        const std::string token = own.registerUser("crash_buyer");
        constexpr int rounds = 3;
        for (int round = 0; round < rounds; ++round)
            own.db().execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                             "VALUES (?, 's', 990, 0, 0)",
                             {"crash-pack-" + std::to_string(round)});
        for (int round = 0; round < rounds; ++round) {
            const Json order = {{"kind", "pack"}, {"pack_id", "crash-pack-" + std::to_string(round)}};
            const Answer created = own.post("/orders/create", order, token);
            QCOMPARE(created.status, 201);
            server.crashAndRestart();
            const std::string id = created.json()["id"].get<std::string>();
            QVERIFY2(own.db().queryOne("SELECT 1 FROM orders WHERE id = ?", {id}), id.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
