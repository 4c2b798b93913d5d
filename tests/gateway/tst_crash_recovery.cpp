// The real gateway killed with SIGKILL while many users create orders and an
// administrator fulfils them, then started again on the same data: no order it
// accepted is lost, every order it fulfilled is still paid with its pack granted,
// and the database holds together.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "storage/Database.h"

#include <httplib.h>

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int userCount = 24;
constexpr int fulfillerCount = 4;
constexpr int packCount = 120;
constexpr int crashRounds = 3;

std::string packId(int index) {
    return "crash-pack-" + std::to_string(index);
}

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct AcceptedOrder {
    std::string id;
    std::int64_t accountId;
    std::string packId;
};

// What the gateway answered with a 2xx, shared by the client threads.
struct Ledger {
    std::mutex mutex;
    std::vector<AcceptedOrder> accepted;
    std::deque<AcceptedOrder> toFulfil;
    std::vector<AcceptedOrder> fulfilled;
};

} // namespace

class TestCrashRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> setup; // makes the data folder and database, and reads them back
    std::unique_ptr<QProcess> gateway;
    int port = 0;

    void startGateway() {
        gateway = std::make_unique<QProcess>();
        gateway->setStandardOutputFile(QProcess::nullDevice());
        gateway->setStandardErrorFile(QProcess::nullDevice());
        gateway->start(PELKO_GATEWAY_BINARY,
                       {"--set", "data_dir=" + setup->dataDir(), "--set",
                        "database_url=" + q(setup->services().config.databaseUrl()), "--set",
                        "listen_port=" + QString::number(port), "--set", "workers=16",
                        // Orders cut off by the kills stay pending: not what this test bounds.
                        "--set", "max_pending_orders=1000000"});
        QVERIFY(gateway->waitForStarted(10000));
        httplib::Client client("127.0.0.1", port);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto answer = client.Get("/catalog");
                return answer && answer->status == 200;
            },
            20000));
    }

    void killGateway() {
        ::kill(pid_t(gateway->processId()), SIGKILL);
        QVERIFY(gateway->waitForFinished(10000));
        QCOMPARE(gateway->exitStatus(), QProcess::CrashExit);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        setup = std::make_unique<GatewayFixture>();
        Database& db = setup->db();
        for (int i = 0; i < packCount; ++i)
            db.execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                       "VALUES (?, 's', 990, 0, 0)",
                       {packId(i)});
        port = freePort();
    }

    void cleanupTestCase() {
        if (gateway && gateway->state() != QProcess::NotRunning) {
            gateway->kill();
            gateway->waitForFinished(10000);
        }
        setup.reset();
    }

    void noAcceptedOrderLostAcrossKills() {
        std::vector<std::string> tokens;
        std::vector<std::int64_t> accounts;
        for (int u = 0; u < userCount; ++u) {
            const std::string name = "crash_user_" + std::to_string(u);
            tokens.push_back(setup->registerUser(name));
            accounts.push_back(setup->accountId(name));
        }
        const std::string admin = setup->adminToken();
        const httplib::Headers adminHeaders{{"Authorization", "Bearer " + admin}};

        Ledger ledger;
        std::vector<int> nextPack(userCount, 0);
        std::atomic<int> refusals = 0;
        std::atomic<int> cutOff = 0;
        // The answer's body when the gateway accepted the request; otherwise counted as cut off
        // (no answer: the kill came first) or refused.
        auto accepted = [&](httplib::Client& client, const std::string& path, const httplib::Headers& headers,
                            const Json& body) -> std::optional<std::string> {
            const auto answer = client.Post(path, headers, body.dump(), "application/json");
            if (!answer)
                ++cutOff;
            else if (answer->status / 100 != 2)
                ++refusals;
            else
                return answer->body;
            return std::nullopt;
        };

        for (int round = 0; round < crashRounds; ++round) {
            startGateway();
            std::atomic<bool> stop = false;
            std::vector<std::thread> clients;
            for (int u = 0; u < userCount; ++u) {
                clients.emplace_back([&, u] {
                    httplib::Client client("127.0.0.1", port);
                    client.set_connection_timeout(5);
                    client.set_read_timeout(10);
                    const httplib::Headers headers{{"Authorization", "Bearer " + tokens[u]}};
                    while (!stop && nextPack[u] < packCount) {
                        const std::string pack = packId(nextPack[u]++);
                        const Json body = {{"kind", "pack"}, {"pack_id", pack}};
                        const std::optional<std::string> answer =
                            accepted(client, "/orders/create", headers, body);
                        if (!answer) continue;
                        const AcceptedOrder order{Json::parse(*answer)["id"].get<std::string>(), accounts[u],
                                                  pack};
                        std::lock_guard lock(ledger.mutex);
                        ledger.accepted.push_back(order);
                        ledger.toFulfil.push_back(order);
                    }
                });
            }
            for (int f = 0; f < fulfillerCount; ++f) {
                clients.emplace_back([&] {
                    httplib::Client client("127.0.0.1", port);
                    client.set_connection_timeout(5);
                    client.set_read_timeout(10);
                    while (!stop) {
                        std::optional<AcceptedOrder> order;
                        {
                            std::lock_guard lock(ledger.mutex);
                            if (!ledger.toFulfil.empty()) {
                                order = ledger.toFulfil.front();
                                ledger.toFulfil.pop_front();
                            }
                        }
                        if (!order) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            continue;
                        }
                        const Json body = {{"order_id", order->id}};
                        if (!accepted(client, "/admin/orders/fulfill", adminHeaders, body)) continue;
                        std::lock_guard lock(ledger.mutex);
                        ledger.fulfilled.push_back(*order);
                    }
                });
            }
            // Killed while the traffic is in full flow.
            QTest::qWait(400 + 300 * round);
            stop = true; // no new requests; those in flight are cut off by the kill
            killGateway();
            for (std::thread& client : clients)
                client.join();
            std::lock_guard lock(ledger.mutex);
            ledger.toFulfil.clear(); // unanswered orders stay pending; the restart takes new ones
        }

        startGateway();
        qInfo("%zu orders accepted, %zu fulfilled, %d requests cut off by the kills, %d refused",
              ledger.accepted.size(), ledger.fulfilled.size(), cutOff.load(), refusals.load());
        QVERIFY(!ledger.accepted.empty());
        QVERIFY(!ledger.fulfilled.empty());
        QCOMPARE(refusals.load(), 0);

        Database& db = setup->db();
        for (const AcceptedOrder& order : ledger.accepted) {
            const auto row =
                db.queryOne("SELECT account_id, pack_id, status FROM orders WHERE id = ?", {order.id});
            QVERIFY2(row, ("accepted order lost: " + order.id).c_str());
            QCOMPARE(row->integer(0), order.accountId);
            QCOMPARE(q(row->text(1)), q(order.packId));
        }
        for (const AcceptedOrder& order : ledger.fulfilled) {
            const auto row = db.queryOne("SELECT status, paid_at FROM orders WHERE id = ?", {order.id});
            QVERIFY(row);
            QCOMPARE(q(row->text(0)), QString("paid"));
            QVERIFY(!row->isNull(1));
        }

        // The restarted gateway shows every fulfilled pack as owned.
        httplib::Client client("127.0.0.1", port);
        for (int u = 0; u < userCount; ++u) {
            const auto answer = client.Get("/account/me", {{"Authorization", "Bearer " + tokens[u]}});
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
            const Json owned = Json::parse(answer->body)["owned"];
            for (const AcceptedOrder& order : ledger.fulfilled) {
                if (order.accountId == accounts[u])
                    QVERIFY2(std::find(owned.begin(), owned.end(), order.packId) != owned.end(),
                             ("fulfilled pack not owned: " + order.packId).c_str());
            }
        }

        // Consistent as a whole: paid orders have their time and their right, every
        // order has its account, no state beyond pending and paid.
        QCOMPARE(
            db.queryOne("SELECT COUNT(*) FROM orders WHERE status = 'paid' AND paid_at IS NULL")->integer(0),
            std::int64_t(0));
        QCOMPARE(
            db.queryOne("SELECT COUNT(*) FROM orders o WHERE o.status = 'paid' AND o.kind = 'pack' AND NOT "
                        "EXISTS (SELECT 1 FROM owned_packs w WHERE w.account_id = o.account_id AND "
                        "w.pack_id = o.pack_id)")
                ->integer(0),
            std::int64_t(0));
        QCOMPARE(db.queryOne("SELECT COUNT(*) FROM orders o WHERE NOT EXISTS (SELECT 1 FROM accounts a WHERE "
                             "a.id = o.account_id)")
                     ->integer(0),
                 std::int64_t(0));
        QCOMPARE(
            db.queryOne("SELECT COUNT(*) FROM orders WHERE status NOT IN ('pending', 'paid')")->integer(0),
            std::int64_t(0));
        if (db.dialect() == Dialect::Sqlite)
            QCOMPARE(q(db.queryOne("PRAGMA integrity_check")->text(0)), QString("ok"));
    }
};

QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "tst_crash_recovery.moc"
