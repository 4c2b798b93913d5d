#include "AsyncTest.h"
#include "ClusterProcess.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <httplib.h>

#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int clientCount = 40;
const std::string loadPackId = "lumen-04"; // a seeded pack that costs money

httplib::Client clientFor(const QString& baseUrl) {
    const QUrl url(baseUrl);
    httplib::Client client(url.host().toStdString(), url.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    return client;
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

// One answered (or unanswered) request of a load run.
struct Outcome {
    std::string what;
    double atSeconds; // when it was sent, from the start of the run
    int status;       // 0: no answer
    std::string body;
};

// Client threads that repeat a cycle of requests through one address until stopped,
// recording every outcome.
class LoadRun {
  public:
    using Cycle = std::function<void(int client, httplib::Client&, LoadRun&)>;

    LoadRun(QString baseUrl, Cycle cycle) : _baseUrl(std::move(baseUrl)), _cycle(std::move(cycle)) {}

    void start(int clients) {
        _start = Clock::now();
        for (int i = 0; i < clients; ++i) {
            _threads.emplace_back([this, i] {
                httplib::Client http = clientFor(_baseUrl);
                while (!_stop) {
                    _cycle(i, http, *this);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
        }
    }
    void stop() {
        _stop = true;
        for (std::thread& thread : _threads)
            thread.join();
        _threads.clear();
    }
    double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - _start).count(); }

    httplib::Result record(const std::string& what, const std::function<httplib::Result()>& request) {
        const double at = secondsSinceStart();
        httplib::Result answer = request();
        std::lock_guard lock(_mutex);
        _outcomes.push_back({what, at, answer ? answer->status : 0, answer ? answer->body : ""});
        return answer;
    }
    std::vector<Outcome> outcomes() {
        std::lock_guard lock(_mutex);
        return _outcomes;
    }

  private:
    QString _baseUrl;
    Cycle _cycle;
    Clock::time_point _start;
    std::atomic<bool> _stop = false;
    std::vector<std::thread> _threads;
    std::mutex _mutex;
    std::vector<Outcome> _outcomes;
};

QString describe(const Outcome& outcome) {
    return QStringLiteral("%1 at %2 s: %3 %4")
        .arg(QString::fromStdString(outcome.what))
        .arg(outcome.atSeconds, 0, 'f', 2)
        .arg(outcome.status)
        .arg(QString::fromStdString(outcome.body).left(80));
}

void waitSeconds(double seconds) {
    QTest::qWait(int(seconds * 1000));
}

} // namespace

// Failures of one part of a running cluster while clients keep using it through the
// balancer: an instance killed, PostgreSQL restarted, the object server stopped.
class ClusterFailuresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ClusterProcess> cluster;
    std::string adminToken;
    std::vector<std::string> tokens;

  private Q_SLOTS:
    void initTestCase() {
        if (const QString why = ClusterProcess::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        // Every simulated member registers and refreshes through the balancer, so from one
        // address, with no pause a person would make.
        cluster = std::make_unique<ClusterProcess>(
            QMap<QString, QString>{{QStringLiteral("registration_max_per_address"), QStringLiteral("1000")},
                                   {QStringLiteral("registration_max_per_network"), QStringLiteral("1000")}},
            QMap<QString, QString>{{QStringLiteral("connections_per_address"), QStringLiteral("1000")},
                                   {QStringLiteral("requests_per_second"), QStringLiteral("100000")},
                                   {QStringLiteral("request_burst"), QStringLiteral("100000")}});
        const QString failure = cluster->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        httplib::Client balancer = clientFor(cluster->balancerUrl());
        const Json administrator = {{"username", "failures_admin"}, {"password", "admin-pass-Xe55"}};
        const auto bootstrapped = balancer.Post(
            "/admin/bootstrap", {{"X-Qiro-Admin-Token", cluster->bootstrapCredential().toStdString()}},
            administrator.dump(), "application/json");
        QVERIFY2(bootstrapped && bootstrapped->status == 200, bootstrapped ? bootstrapped->body.c_str() : "");
        adminToken = Json::parse(bootstrapped->body).at("access_token").get<std::string>();

        tokens.resize(clientCount);
        std::vector<std::thread> registrations;
        std::atomic<int> next = 0;
        for (int t = 0; t < 4; ++t) {
            registrations.emplace_back([&] {
                httplib::Client http = clientFor(cluster->balancerUrl());
                for (int i = next++; i < clientCount; i = next++) {
                    const Json account = {{"username", "failures_user_" + std::to_string(i)},
                                          {"password", "user-pass-Lq20"}};
                    const auto answer = http.Post("/auth/register", account.dump(), "application/json");
                    if (answer && answer->status == 201)
                        tokens[i] = Json::parse(answer->body).at("access_token").get<std::string>();
                }
            });
        }
        for (std::thread& thread : registrations)
            thread.join();
        for (const std::string& token : tokens)
            QVERIFY(!token.empty());
    }

    void cleanupTestCase() { cluster.reset(); }

    // Members refresh and order while an administrator confirms; one instance is killed
    // with SIGKILL. The balancer sends everything that follows to the other instance:
    // only requests in flight on the killed one may fail (each is repeated by the client:
    // the catalog and account at the next refresh, an order when the member places it
    // again); every order the cluster accepted, and every confirmation, is in the database.
    void anInstanceKilledUnderLoadLosesNothing() {
        std::mutex ledger;
        std::vector<std::string> accepted;
        std::vector<std::string> confirmed;
        LoadRun members(cluster->balancerUrl(), [&](int client, httplib::Client& http, LoadRun& run) {
            run.record("catalog", [&] { return http.Get("/catalog"); });
            run.record("account", [&] { return http.Get("/account/me", bearer(tokens[client])); });
            const Json order = {{"kind", "pack"}, {"pack_id", loadPackId}};
            const auto created = run.record("order", [&] {
                return http.Post("/orders/create", bearer(tokens[client]), order.dump(), "application/json");
            });
            if (created && created->status == 201) {
                const Json id = Json::parse(created->body).at("id");
                std::lock_guard lock(ledger);
                accepted.push_back(id.is_string() ? id.get<std::string>() : id.dump());
            }
            if (client % 10 != 0) return; // a few act as the administrator too
            std::string toConfirm;
            {
                std::lock_guard lock(ledger);
                if (accepted.size() > confirmed.size() * 2) toConfirm = accepted[confirmed.size() * 2];
            }
            if (toConfirm.empty()) return;
            const Json fulfil = {{"order_id", toConfirm}};
            const auto done = run.record("confirm", [&] {
                return http.Post("/admin/orders/fulfill", bearer(adminToken), fulfil.dump(),
                                 "application/json");
            });
            if (done && done->status == 200) {
                std::lock_guard lock(ledger);
                confirmed.push_back(toConfirm);
            }
        });
        members.start(clientCount);
        waitSeconds(3);
        const double killedAt = members.secondsSinceStart();
        QVERIFY2(cluster->down(QStringLiteral("gateway-1")).isEmpty(), "gateway-1 killed");
        waitSeconds(4);
        members.stop();
        QVERIFY2(cluster->up(QStringLiteral("gateway-1")).isEmpty(), "gateway-1 started again");

        const std::vector<Outcome> outcomes = members.outcomes();
        int afterKill = 0;
        for (const Outcome& outcome : outcomes) {
            if (outcome.atSeconds > killedAt + 1) ++afterKill;
            if (outcome.status / 100 == 2) continue;
            // A member whose earlier order was confirmed meanwhile owns the pack.
            if (outcome.what == "order" && outcome.status == 409 && outcome.body == "你已拥有此资源包。")
                continue;
            // Two administrators may confirm the same order; the second hears it is paid.
            if (outcome.what == "confirm" && outcome.status == 409 &&
                outcome.body == "订单已支付，无需再次确认。")
                continue;
            // In flight on the killed instance: an answer already under way is cut short
            // whatever the method (the balancer cannot take back what it passed on);
            // one not yet begun is sent on, except a POST, which the balancer never repeats.
            const bool inFlight = outcome.atSeconds <= killedAt + 1;
            const bool isPost = outcome.what == "order" || outcome.what == "confirm";
            const bool cutOff = inFlight && (outcome.status == 0 || (isPost && outcome.status == 502));
            QVERIFY2(cutOff, qPrintable(describe(outcome)));
        }
        QVERIFY2(afterKill > clientCount, "the cluster went on serving after the kill");

        httplib::Client balancer = clientFor(cluster->balancerUrl());
        const auto listed = balancer.Get("/admin/orders", bearer(adminToken));
        QVERIFY(listed && listed->status == 200);
        std::map<std::string, std::string> statusOf;
        const Json orders = Json::parse(listed->body); // kept: the loop reads into it
        for (const Json& order : orders.at("orders")) {
            const Json& id = order.at("id");
            statusOf[id.is_string() ? id.get<std::string>() : id.dump()] = order.value("status", "");
        }
        QVERIFY(!accepted.empty() && !confirmed.empty());
        for (const std::string& id : accepted)
            QVERIFY2(statusOf.count(id), ("accepted order lost: " + id).c_str());
        for (const std::string& id : confirmed)
            QVERIFY2(statusOf[id] == "paid", ("confirmed order not paid: " + id).c_str());
    }

    // PostgreSQL goes down for a few seconds under load and comes back: the instances
    // answer that the service is unavailable meanwhile, and serve again by themselves.
    void postgresRestartedUnderLoadTheInstancesRecover() {
        LoadRun members(cluster->balancerUrl(), [&](int client, httplib::Client& http, LoadRun& run) {
            run.record("account", [&] { return http.Get("/account/me", bearer(tokens[client])); });
            const Json body = {{"pack_id", "lumen-03"}, {"file_index", 0}};
            run.record("download address", [&] {
                return http.Post("/download-url", bearer(tokens[client]), body.dump(), "application/json");
            });
        });
        members.start(clientCount / 2);
        waitSeconds(2);
        QVERIFY(cluster->down(QStringLiteral("postgres")).isEmpty());
        waitSeconds(2);
        QVERIFY(cluster->up(QStringLiteral("postgres")).isEmpty());
        const double backAt = members.secondsSinceStart();
        waitSeconds(8);
        members.stop();

        int servedLate = 0;
        for (const Outcome& outcome : members.outcomes()) {
            if (outcome.atSeconds < backAt + 3) continue; // the outage, and the instances reconnecting
            QVERIFY2(outcome.status == 200, qPrintable(describe(outcome)));
            ++servedLate;
        }
        QVERIFY(servedLate > clientCount);
        // Each instance on its own serves again.
        for (int instance = 1; instance <= 2; ++instance) {
            const auto me = clientFor(cluster->instanceUrl(instance)).Get("/account/me", bearer(tokens[0]));
            QVERIFY2(me && me->status == 200, qPrintable(QString::number(instance)));
        }
    }

    // With the object server stopped, download addresses are still issued but the transfer
    // fails with the object-storage message; once it is back the same download succeeds.
    void anObjectServerOutageFailsTransfersUntilItIsBack() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile(
            QStringLiteral("app/data/client_config.json"),
            QByteArray::fromStdString(Json({{"api_mode", "cloud"},
                                            {"gateway_url", cluster->balancerUrl().toStdString()},
                                            {"enabled", true}})
                                          .dump()));
        // Transfers are tried again after growing waits before they fail; short ones here.
        platform->writeFile(QStringLiteral("app/data/client_settings.json"),
                            R"({"transferRetryWaitMs": 10})");
        Store member(platform);
        await(member.login(QStringLiteral("failures_downloader"), QStringLiteral("user-pass-Lq20"), true));
        // The administrator gives the member the pack (catalog packs are never free previews here).
        const Json grant = {{"username", "failures_downloader"}, {"pack_id", "lumen-03"}};
        const auto answer =
            clientFor(cluster->balancerUrl())
                .Post("/admin/users/grant-pack", bearer(adminToken), grant.dump(), "application/json");
        QVERIFY2(answer && answer->status == 200, answer ? answer->body.c_str() : "no answer");
        await(member.refreshAccount());
        await(member.loadCloudCatalog());
        std::optional<Pack> lumen;
        for (const Pack& pack : member.packs)
            if (pack.id == QStringLiteral("lumen-03")) lumen = pack;
        QVERIFY(lumen);
        QVERIFY(member.permitted(*lumen));

        QVERIFY(cluster->down(QStringLiteral("s3")).isEmpty());
        const Json address = await(member._cosDownloadInfo(lumen->id, 0, *await(member._clientConfig())));
        QVERIFY(address.contains("url"));
        const DownloadOutcome failed = await(member.download(*lumen, std::nullopt), 60000);
        QVERIFY2(failed.kind == DownloadOutcome::Kind::Failed &&
                     failed.message.startsWith(QStringLiteral("腾讯云测试下载失败：")),
                 qPrintable(failed.message));
        QVERIFY(member.downloaded.isEmpty());

        QVERIFY(cluster->up(QStringLiteral("s3")).isEmpty());
        const DownloadOutcome done = await(member.download(*lumen, std::nullopt), 60000);
        QVERIFY2(done.kind == DownloadOutcome::Kind::Finished &&
                     done.message.startsWith(QStringLiteral("下载完成并已自动解压到桌面：")),
                 qPrintable(done.message));
        QCOMPARE(member.downloaded.size(), 1);
    }
};

QTEST_MAIN(ClusterFailuresTest)
#include "tst_cluster_failures.moc"
