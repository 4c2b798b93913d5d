// The storage connection: transactions that fail in every way leave it as it
// was, its error texts keep the statement's values out of the logs, and a
// PostgreSQL server restarted under a running gateway is reached again.
#include "GatewayFixture.h"

#include "storage/Database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A PostgreSQL server of the test's own, which it may restart.
class OwnPostgres {
  public:
    OwnPostgres() { _url = run("start"); }
    ~OwnPostgres() { run("stop"); }
    const std::string& url() const { return _url; }
    // Stopped and started again on the same port: every open connection is cut.
    void restart() {
        run("down");
        run("up");
    }

  private:
    std::string run(const char* action) {
        QProcess script;
        script.start(PELKO_POSTGRES_TEST_SERVER, {action, _dir.path()});
        if (!script.waitForFinished(120000) || script.exitCode() != 0)
            throw std::runtime_error(std::string("postgres-test-server ") + action +
                                     " failed: " + script.readAllStandardError().toStdString());
        return script.readAllStandardOutput().trimmed().toStdString();
    }

    QTemporaryDir _dir;
    std::string _url;
};

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::int64_t parents = 0;

    bool postgres() const { return GatewayFixture::databaseName() == "postgres"; }

    // Outside durable transactions, a commit returns before the disk has the work.
    bool commitWaitsForTheDisk(Database& db) const {
        if (postgres()) return db.queryOne("SELECT current_setting('synchronous_commit')")->text(0) != "off";
        return db.queryOne("PRAGMA synchronous")->integer(0) != 1;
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
    // one, outside any transaction, with SQLite's usual synchronous setting.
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
        for (const Durability durability : {Durability::Normal, Durability::Durable}) {
            QVERIFY_THROWS_EXCEPTION(
                DatabaseError, db.transaction([&] { db.execute(statement.toStdString()); }, durability));
            QVERIFY(!db.inTransaction());
            QCOMPARE(commitWaitsForTheDisk(db), false);
            const std::int64_t id = ++parents;
            db.transaction([&] { db.execute("INSERT INTO parents VALUES (?)", {id}); }, durability);
            QVERIFY(db.queryOne("SELECT 1 FROM parents WHERE id = ?", {id}));
            QCOMPARE(commitWaitsForTheDisk(db), false);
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
        const QByteArray shared = qgetenv("PELKO_TEST_POSTGRES_URL");
        qputenv("PELKO_TEST_POSTGRES_URL", QByteArray::fromStdString(server.url()));
        {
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
        qputenv("PELKO_TEST_POSTGRES_URL", shared);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
