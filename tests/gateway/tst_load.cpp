// 200 simulated clients against the gateway on loopback, each doing the client's
// silent refresh plus a download a bounded number of times (RefreshLoad). Every
// request must succeed; the figures are printed, not judged.
#include "GatewayFixture.h"
#include "RefreshLoad.h"

#include "http/GatewayServices.h"
#include "objectstore/ObjectKeys.h"
#include "objectstore/ObjectStore.h"
#include "storage/Database.h"

#include <QFile>
#include <QtTest>

#include <algorithm>

namespace {

// Also used for the three per-address and per-network limits, which must be at least this high or
// some clients would be turned away.
constexpr int clientCount = 200;
constexpr std::size_t objectBytes = 256 * 1024;

} // namespace

// Measures the gateway under many clients at once. initTestCase starts it with raised limits,
// stores one free pack with a single file and registers the users; the test then hands their
// tokens to RefreshLoad and demands that no request failed.
class TestLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;
    // One session token per simulated client. An empty entry counts as a failed registration and
    // stops the set-up.
    std::vector<std::string> tokens;

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        // The product default worker pool, not the small one of the other suites.
        // Every simulated client comes from this machine's one address.
        const std::string clients = std::to_string(clientCount);
        gateway = std::make_unique<GatewayFixture>(
            std::map<std::string, std::string>{{"workers", "32"},
                                               {"registration_max_per_address", clients},
                                               {"registration_max_per_network", clients},
                                               {"max_connections_per_address", clients}});
        Database& db = gateway->db();
        db.execute("INSERT INTO packs (id, source_id, title, free_preview, created_at, updated_at) "
                   "VALUES ('load-pack', 's', '试玩', 1, 0, 0)");
        const std::string key = ObjectKeys::packFile("load-pack", ObjectKeys::newBatch(), 1, "load.7z");
        const QString local = gateway->dataDir() + "/load-object";
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(qsizetype(objectBytes), 'x'));
        // Closing writes out what is still buffered, so the store gets all 262,144 bytes when it
        // is handed the path.
        file.close();
        gateway->services().objects->putFile(key, local.toStdString());
        // The size recorded here is the one the load run is told to expect, so both come from
        // objectBytes.
        db.execute("INSERT INTO pack_files (pack_id, file_index, object_key, file_name, bytes) "
                   "VALUES ('load-pack', 0, ?, 'load.7z', ?)",
                   {key, std::int64_t(objectBytes)});

        tokens = RefreshLoad::registerUsers(gateway->baseUrl(), "load_user_", clientCount);
        QVERIFY(std::count(tokens.begin(), tokens.end(), std::string()) == 0);
    }

    void cleanupTestCase() { gateway.reset(); }

    void refreshCyclesAndDownloadsAllSucceed() {
        RefreshLoad load;
        load.baseUrl = gateway->baseUrl();
        load.tokens = tokens;
        load.packId = "load-pack";
        load.objectBytes = objectBytes;
        const RefreshLoad::Result result = load.run();
        // The last latency is printed as the slowest, which relies on ascending order and on at
        // least one request having been made.
        qInfo("load (%s): %zu clients, %zu requests in %.1f s, %zu failed, 50th percentile %.1f ms, "
              "99th percentile %.1f ms, slowest %.1f ms",
              GatewayFixture::databaseName().c_str(), tokens.size(), result.latenciesMs.size(),
              result.seconds, result.failures.size(), result.percentileMs(50), result.percentileMs(99),
              result.latenciesMs.back());
        // Printed before the comparison, because a failed QCOMPARE leaves the function. At most
        // ten are shown, so that a general breakdown does not flood the log.
        for (std::size_t i = 0; i < std::min<std::size_t>(result.failures.size(), 10); ++i)
            qWarning("%s", result.failures[i].c_str());
        QCOMPARE(result.failures.size(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestLoad)
#include "tst_load.moc"
