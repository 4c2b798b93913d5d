// A backup taken with the real program while twenty clients create orders on a
// serving gateway, restored as docs/operations.md says into a fresh data folder
// (and, on PostgreSQL, a fresh database): a gateway started on it has every
// order committed before the backup began, and serves the objects with the same
// signed addresses.
#include "GatewayFixture.h"
#include "GatewayProgram.h"

#include "http/GatewayServices.h"
#include "storage/Database.h"

#include <httplib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr int clientCount = 20;
const std::string objectKey = "packs/backed-up/1-pack.7z.001";
const std::string objectContent = "the bytes of a pack's first volume";

std::string packId(int index) {
    return "backup-pack-" + std::to_string(index);
}

// Copies a folder's tree, as an operator's cp -a would.
bool copyTree(const QString& from, const QString& to) {
    QDirIterator walk(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString copy = to + "/" + QDir(from).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(path, copy)) return false;
    }
    return true;
}

// Runs a PostgreSQL client program with the password of url in its environment.
int runPostgresTool(const QString& program, const QStringList& arguments, const std::string& url) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGPASSWORD", QUrl(QString::fromStdString(url)).password());
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000)) return -1;
    if (tool.exitCode() != 0) qWarning("%s", tool.readAllStandardError().constData());
    return tool.exitCode();
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    void restoredBackupHasEveryOrderCommittedBeforeIt() {
        auto original = std::make_unique<GatewayFixture>(
            std::map<std::string, std::string>{{"max_pending_orders", "1000000"}, {"workers", "16"}});
        Database& db = original->db();
        for (int i = 0; i < 400; ++i)
            db.execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                       "VALUES (?, 's', 990, 0, 0)",
                       {packId(i)});
        original->putObject(objectKey, objectContent);
        const std::string signedPath = original->signedPath(objectKey);
        std::vector<std::string> tokens;
        for (int c = 0; c < clientCount; ++c)
            tokens.push_back(original->registerUser("backup_user_" + std::to_string(c)));

        // Each client records the orders whose creation it saw answered, in order.
        std::mutex mutex;
        std::vector<std::string> answered;
        std::atomic<bool> stop = false;
        std::atomic<int> failures = 0;
        std::vector<std::thread> clients;
        const int port = original->server().port();
        for (int c = 0; c < clientCount; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30);
                const httplib::Headers headers{{"Authorization", "Bearer " + tokens[std::size_t(c)]}};
                for (int n = 0; !stop; ++n) {
                    const Json body = {{"kind", "pack"}, {"pack_id", packId((c * 20 + n) % 400)}};
                    const auto answer =
                        client.Post("/orders/create", headers, body.dump(), "application/json");
                    if (!answer || answer->status / 100 != 2) {
                        ++failures;
                        continue;
                    }
                    std::lock_guard lock(mutex);
                    answered.push_back(Json::parse(answer->body)["id"].get<std::string>());
                }
            });
        }
        QTest::qWait(700);
        std::vector<std::string> beforeBackup;
        {
            // Everything answered by now was committed before the backup starts below.
            std::lock_guard lock(mutex);
            beforeBackup = answered;
        }
        QTemporaryDir backups;
        const QString backup = backups.filePath("backup");
        const ProgramRun run =
            runGatewayProgram({"backup", backup, "--set", "data_dir=" + original->dataDir(), "--set",
                               "database_url=" + q(original->services().config.databaseUrl())});
        QTest::qWait(300);
        stop = true;
        for (std::thread& client : clients)
            client.join();
        QVERIFY2(run.exitCode == 0, run.err.c_str());
        QCOMPARE(failures.load(), 0);
        qInfo("%zu orders answered before the backup began, %zu in all", beforeBackup.size(),
              answered.size());
        QVERIFY(beforeBackup.size() >= std::size_t(clientCount));
        QVERIFY(answered.size() > beforeBackup.size());
        const std::string originalUrl = original->services().config.databaseUrl();

        // A second backup into the same folder would mix the two: refused.
        const ProgramRun again =
            runGatewayProgram({"backup", backup, "--set", "data_dir=" + original->dataDir(), "--set",
                               "database_url=" + q(originalUrl)});
        QCOMPARE(again.exitCode, 1);
        QVERIFY(q(again.err).contains("not empty"));

        // The restore of docs/operations.md: the files into a fresh data folder; on PostgreSQL
        // the printed pg_dump, then pg_restore into a fresh database (the fixture's, before
        // the gateway starts on it).
        QTemporaryDir fresh;
        std::map<std::string, std::string> restored = {{"data_dir", fresh.path().toStdString()}};
        QVERIFY(copyTree(backup + "/objects", fresh.filePath("objects")));
        if (GatewayFixture::databaseName() == "sqlite") {
            QVERIFY(QFile::copy(backup + "/gateway.db", fresh.filePath("gateway.db")));
        } else {
            const auto command = QRegularExpression("pg_dump (.*)\n").match(q(run.out));
            QVERIFY2(command.hasMatch(), run.out.c_str());
            QVERIFY2(!q(run.out).contains(QUrl(q(originalUrl)).password()), "the password was printed");
            QCOMPARE(runPostgresTool("sh", {"-c", "pg_dump " + command.captured(1)}, originalUrl), 0);
        }
        original.reset(); // the original database is dropped with it

        GatewayFixture restoredGateway(restored, [&](const std::string& url) {
            if (GatewayFixture::databaseName() == "sqlite") return;
            QCOMPARE(runPostgresTool("pg_restore",
                                     {"--no-owner", "--dbname=" + q(url), backup + "/database.dump"}, url),
                     0);
        });
        std::set<std::string> present;
        for (const Row& row : restoredGateway.db().query("SELECT id FROM orders"))
            present.insert(row.text(0));
        for (const std::string& id : beforeBackup)
            QVERIFY2(present.count(id),
                     ("committed before the backup, missing after the restore: " + id).c_str());
        // The same signed address opens the same object: key and objects came back.
        const Answer object = restoredGateway.get(signedPath);
        QCOMPARE(object.status, 200);
        QCOMPARE(q(object.body), q(objectContent));
    }
};

QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
