// Start-up of the gateway on its database: schema scripts split where their
// statements end, the start-up connection closed once it is done, and the object
// signing key that instances sharing a data folder or a database agree on.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "objectstore/LocalObjectStore.h"
#include "storage/Database.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <thread>

namespace {

std::string pathAndQuery(const std::string& url) {
    return QUrl(QString::fromStdString(url))
        .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
        .toStdString();
}

int statusOfGet(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get(path);
    return result ? result->status : -1;
}

// The connections this process holds open on an SQLite database file.
int openFilesOf(const QString& path) {
    int count = 0;
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd :
         QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == wanted) ++count;
    return count;
}

} // namespace

class TestMigrations : public QObject {
    Q_OBJECT

  private:
    bool postgres() const { return GatewayFixture::databaseName() == "postgres"; }

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    // A ";" ends a statement only outside comments, literals, quoted names and
    // dollar-quoted bodies; a script that leaves one open is refused whole.
    void scriptsSplitWhereStatementsEnd() {
        GatewayFixture gateway;
        Database& db = gateway.db();
        db.executeScript(
            "-- notes; with a ; and an ' in them\n"
            "CREATE TABLE script_notes (\"odd;name\" TEXT, body TEXT);\n"
            "/* a block; with 'quotes' */ INSERT INTO script_notes VALUES ('a;b', 'it''s; -- not a "
            "comment');\n"
            "INSERT INTO script_notes VALUES ('/* not; a comment */', '\"');;\n"
            "-- the last line is only a comment;");
        const Rows rows = db.query("SELECT \"odd;name\", body FROM script_notes ORDER BY \"odd;name\"");
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(q(rows[0].text(0)), QString("/* not; a comment */"));
        QCOMPARE(q(rows[0].text(1)), QString("\""));
        QCOMPARE(q(rows[1].text(0)), QString("a;b"));
        QCOMPARE(q(rows[1].text(1)), QString("it's; -- not a comment"));
        if (postgres()) {
            db.executeScript("CREATE FUNCTION script_answer() RETURNS TEXT AS $body$ SELECT 'x;y'; $body$ "
                             "LANGUAGE sql; SELECT 1");
            QCOMPARE(q(db.queryOne("SELECT script_answer()")->text(0)), QString("x;y"));
        }
        for (const char* unended : {"INSERT INTO script_notes VALUES ('open;", "SELECT 1 /* open;",
                                    "SELECT \"open;", "SELECT $tag$ open;"}) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db.executeScript(unended));
            QCOMPARE(db.queryOne("SELECT COUNT(*) FROM script_notes")->integer(0), std::int64_t(2));
        }
    }

    // Once started, the instance holds the connections of its workers and no
    // other: the one that migrated is closed.
    void theStartUpConnectionIsClosed() {
        GatewayFixture gateway(std::map<std::string, std::string>{{"workers", "3"}});
        if (!postgres()) {
            QCOMPARE(openFilesOf(gateway.dataDir() + "/gateway.db"), 0);
            return;
        }
        Database& db = gateway.db();
        const auto others = [&] {
            return db
                .queryOne("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid()")
                ->integer(0);
        };
        // Each worker opens its connection at start, a few at a time.
        QTRY_COMPARE_WITH_TIMEOUT(others(), std::int64_t(3), 20000);
        QTest::qWait(300);
        QCOMPARE(others(), std::int64_t(3));
    }

    // Two instances started together on one data folder and database: either
    // accepts what the other signed. A configured key wins over the shared one,
    // and the key file of an earlier release is taken over, so that addresses it
    // signed stay good.
    void instancesStartedTogetherAcceptEachOthersAddresses_data() {
        QTest::addColumn<QString>("configuredKey");
        QTest::addColumn<QString>("earlierKeyFile");
        QTest::newRow("no key anywhere") << QString() << QString();
        QTest::newRow("a key file of an earlier release") << QString() << QString(64, 'e');
        QTest::newRow("a configured key") << QString(40, 'c') << QString(64, 'e');
    }
    void instancesStartedTogetherAcceptEachOthersAddresses() {
        QFETCH(QString, configuredKey);
        QFETCH(QString, earlierKeyFile);
        QTemporaryDir shared;
        if (!earlierKeyFile.isEmpty()) {
            QFile file(shared.filePath("object-signing.key"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlierKeyFile.toUtf8() + "\n");
        }
        std::map<std::string, std::string> settings{{"data_dir", shared.path().toStdString()}};
        if (!configuredKey.isEmpty()) settings["object_signing_key"] = configuredKey.toStdString();

        std::unique_ptr<GatewayServer> twin;
        std::string twinFailure;
        std::thread twinStarting;
        GatewayFixture first(settings, [&](const std::string& databaseUrl) {
            GatewayConfig config;
            config.set("listen_port", "0");
            config.set("workers", "2");
            config.set("database_url", databaseUrl);
            for (const auto& [key, value] : settings)
                config.set(key, value);
            twinStarting = std::thread([&twin, &twinFailure, config] {
                try {
                    twin = std::make_unique<GatewayServer>(config);
                    twin->start();
                } catch (const std::exception& failure) {
                    twinFailure = failure.what();
                }
            });
        });
        twinStarting.join();
        QVERIFY2(twin, twinFailure.c_str());

        first.putObject("packs/p/b/0001-a.bin", "shared bytes");
        const std::string byFirst = first.signedPath("packs/p/b/0001-a.bin");
        const std::string byTwin = pathAndQuery(
            twin->services().objects->presign("GET", "packs/p/b/0001-a.bin", 600, first.baseUrl()));
        QCOMPARE(statusOfGet(twin->port(), byFirst), 200);
        QCOMPARE(statusOfGet(first.server().port(), byTwin), 200);

        const QString expectedKey = !configuredKey.isEmpty() ? configuredKey : earlierKeyFile;
        if (!expectedKey.isEmpty()) {
            const LocalObjectStore earlier(shared.filePath("objects").toStdString(),
                                           expectedKey.toStdString());
            const std::string path =
                pathAndQuery(earlier.presign("GET", "packs/p/b/0001-a.bin", 600, "http://x"));
            QCOMPARE(statusOfGet(first.server().port(), path), 200);
            QCOMPARE(statusOfGet(twin->port(), path), 200);
        }
        twin.reset();
    }
};

QTEST_GUILESS_MAIN(TestMigrations)
#include "tst_migrations.moc"
