// 200 simulated clients against the gateway on loopback, each doing the client's
// silent refresh (catalog, account, history, tickets, texts, plans, update notice)
// on a compressed interval plus a download (signed address, then the object), a
// bounded number of times. Every request must succeed; the figures are printed,
// not judged.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "objectstore/ObjectKeys.h"
#include "objectstore/ObjectStore.h"
#include "storage/Database.h"

#include <httplib.h>

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr int clientCount = 200;
constexpr int cyclesPerClient = 4;
constexpr auto refreshInterval = std::chrono::milliseconds(1000); // 20 s in the client
constexpr std::size_t objectBytes = 256 * 1024;

using Clock = std::chrono::steady_clock;

struct Tally {
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::vector<std::string> failures;
};

} // namespace

class TestLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;
    std::vector<std::string> tokens;

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        // The product default worker pool, not the small one of the other suites.
        // Every simulated client comes from this machine's one address.
        gateway = std::make_unique<GatewayFixture>(
            std::map<std::string, std::string>{{"workers", "32"},
                                               {"registration_max_per_address", std::to_string(clientCount)},
                                               {"max_connections_per_address", std::to_string(clientCount)}});
        Database& db = gateway->db();
        db.execute("INSERT INTO packs (id, source_id, title, free_preview, created_at, updated_at) "
                   "VALUES ('load-pack', 's', '试玩', 1, 0, 0)");
        const std::string key = ObjectKeys::packFile("load-pack", ObjectKeys::newBatch(), 1, "load.7z");
        const QString local = gateway->dataDir() + "/load-object";
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(qsizetype(objectBytes), 'x'));
        file.close();
        gateway->services().objects->putFile(key, local.toStdString());
        db.execute("INSERT INTO pack_files (pack_id, file_index, object_key, file_name, bytes) "
                   "VALUES ('load-pack', 0, ?, 'load.7z', ?)",
                   {key, std::int64_t(objectBytes)});

        tokens.resize(clientCount);
        std::vector<std::thread> registrations;
        std::atomic<int> next = 0;
        for (int t = 0; t < 8; ++t) {
            registrations.emplace_back([&] {
                for (int i = next++; i < clientCount; i = next++)
                    tokens[i] = gateway->registerUser("load_user_" + std::to_string(i));
            });
        }
        for (std::thread& thread : registrations)
            thread.join();
    }

    void cleanupTestCase() { gateway.reset(); }

    void refreshCyclesAndDownloadsAllSucceed() {
        Tally tally;
        const std::string host = "127.0.0.1";
        const int port = QUrl(QString::fromStdString(gateway->baseUrl())).port();

        auto client = [&](int index) {
            httplib::Client http(host, port);
            http.set_connection_timeout(10);
            http.set_read_timeout(60);
            const httplib::Headers signedIn{{"Authorization", "Bearer " + tokens[index]}};
            std::mt19937 random(index);
            // Clients start at random moments of the first interval, as real ones do.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % refreshInterval.count()));

            auto timed = [&](const std::string& what, auto request, int expected) {
                const auto start = Clock::now();
                httplib::Result answer = request();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                std::lock_guard lock(tally.mutex);
                tally.latenciesMs.push_back(ms);
                if (!answer)
                    tally.failures.push_back(what + ": " + httplib::to_string(answer.error()));
                else if (answer->status != expected)
                    tally.failures.push_back(what + ": HTTP " + std::to_string(answer->status));
                return answer;
            };

            for (int cycle = 0; cycle < cyclesPerClient; ++cycle) {
                const auto cycleStart = Clock::now();
                timed(
                    "catalog", [&] { return http.Get("/catalog"); }, 200);
                timed(
                    "account", [&] { return http.Get("/account/me", signedIn); }, 200);
                timed(
                    "history", [&] { return http.Get("/account/history", signedIn); }, 200);
                timed(
                    "tickets", [&] { return http.Get("/tickets/mine", signedIn); }, 200);
                timed(
                    "texts", [&] { return http.Get("/content/texts"); }, 200);
                timed(
                    "plans", [&] { return http.Get("/membership/plans"); }, 200);
                timed(
                    "update", [&] { return http.Get("/updates/latest"); }, 200);

                const Json body = {{"pack_id", "load-pack"}, {"file_index", 0}};
                const auto address = timed(
                    "download address",
                    [&] { return http.Post("/download-url", signedIn, body.dump(), "application/json"); },
                    200);
                if (address && address->status == 200) {
                    const std::string url = Json::parse(address->body)["url"].get<std::string>();
                    const std::string path = url.substr(url.find('/', url.find("//") + 2));
                    std::size_t received = 0;
                    timed(
                        "object",
                        [&] {
                            return http.Get(path, [&](const char*, std::size_t length) {
                                received += length;
                                return true;
                            });
                        },
                        200);
                    if (received != objectBytes) {
                        std::lock_guard lock(tally.mutex);
                        tally.failures.push_back("object: " + std::to_string(received) + " bytes");
                    }
                }
                std::this_thread::sleep_until(cycleStart + refreshInterval);
            }
        };

        const auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int i = 0; i < clientCount; ++i)
            clients.emplace_back(client, i);
        for (std::thread& thread : clients)
            thread.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        std::vector<double>& latencies = tally.latenciesMs;
        std::sort(latencies.begin(), latencies.end());
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        qInfo("load (%s): %d clients, %zu requests in %.1f s, %zu failed, 99th percentile %.1f ms, slowest "
              "%.1f ms",
              GatewayFixture::databaseName().c_str(), clientCount, latencies.size(), seconds,
              tally.failures.size(), p99, latencies.back());
        for (std::size_t i = 0; i < std::min<std::size_t>(tally.failures.size(), 10); ++i)
            qWarning("%s", tally.failures[i].c_str());
        QCOMPARE(tally.failures.size(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestLoad)
#include "tst_load.moc"
