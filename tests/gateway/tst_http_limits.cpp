// Clients that send too much, too slowly or over too many connections: bodies
// and heads are bounded whatever their framing, slow and idle connections hold
// no worker and are cut off at their deadlines, and one address cannot take
// every connection; object transfers still stream past the body limit.
#include "GatewayFixture.h"
#include "RawConnection.h"

#include "http/GatewayServices.h"
#include "objectstore/ObjectKeys.h"
#include "objectstore/ObjectStore.h"

#include <QtTest>

#include <httplib.h>

namespace {

using namespace std::chrono_literals;

const std::string loginHead =
    "POST /auth/login HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/json\r\n";
const std::string loginBody = R"({"username":"nobody","password":"secret1","device_id":"d"})";
constexpr std::uint64_t floodBytes = 256ull << 20;

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

// The path and query of an address on the gateway.
std::string pathOf(const std::string& url) {
    return url.substr(url.find('/', url.find("//") + 2));
}

} // namespace

class TestHttpLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
    }
    void cleanupTestCase() { gateway.reset(); }

    void oversizedRequestsAreCutOff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
        const std::string block(64 * 1024, 'a');
        QTest::newRow("chunked body") << bytes(loginHead + "Transfer-Encoding: chunked\r\n\r\n")
                                      << bytes(chunkOf(block)) << 413 << "请求内容过大。";
        // Without a length or chunks a request has no body: what follows is not read for one.
        QTest::newRow("body without a length") << bytes(loginHead + "Connection: close\r\n\r\n")
                                               << bytes(block) << 400 << "请求内容不是有效的 JSON 对象。";
        QTest::newRow("announced length past the limit")
            << bytes(loginHead + "Content-Length: 1099511627776\r\n\r\n") << bytes(block) << 413
            << "请求内容过大。";
        QTest::newRow("compressed body")
            << bytes(loginHead + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(block.size()) +
                     "\r\n\r\n")
            << bytes(block) << 415 << "请求内容不能压缩。";
        QTest::newRow("endless request line") << bytes("GET /") << bytes(block) << 431 << "请求头过大。";
        QTest::newRow("endless header line")
            << bytes("GET /catalog HTTP/1.1\r\nX-Filler: ") << bytes(block) << 431 << "请求头过大。";
        QTest::newRow("endless headers")
            << bytes("GET /catalog HTTP/1.1\r\n")
            << bytes(repeated("X-Filler: abcdefghijklmnopqrstuvwxyz\r\n", 64 * 1024)) << 431
            << "请求头过大。";
    }

    void oversizedRequestsAreCutOff() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, filler);
        QFETCH(int, status);
        QFETCH(QString, text);
        RawConnection client(gateway->server().port());
        QVERIFY(client.send(head.toStdString()));
        const std::uint64_t sent = client.flood(filler.toStdString(), floodBytes, 60s);
        const std::string answer = client.receive(10s);
        QCOMPARE(statusOf(answer), status);
        QCOMPARE(q(bodyOf(answer)), text);
        // The gateway stopped reading long before the client would have stopped sending.
        QVERIFY2(sent < (32ull << 20), std::to_string(sent).c_str());
    }

    void framingsWithinTheLimitAreRead_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");
        const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
        QTest::newRow("announced length")
            << bytes(loginHead + "Connection: close\r\nContent-Length: " + std::to_string(loginBody.size()) +
                     "\r\n\r\n" + loginBody)
            << QList<int>{401};
        QTest::newRow("chunked") << bytes(loginHead +
                                          "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          chunkOf(loginBody.substr(0, 10)) + chunkOf(loginBody.substr(10)) +
                                          "0\r\n\r\n")
                                 << QList<int>{401};
        // Neither: the request has no body, and what the client sends after its head is no part of it.
        QTest::newRow("neither length nor chunks")
            << bytes(loginHead + "Connection: close\r\n\r\n" + loginBody) << QList<int>{400};
        const std::string keptOpen =
            loginHead + "Content-Length: " + std::to_string(loginBody.size()) + "\r\n\r\n" + loginBody;
        QTest::newRow("two requests on one connection")
            << bytes(keptOpen + loginHead + "Connection: close\r\nContent-Length: " +
                     std::to_string(loginBody.size()) + "\r\n\r\n" + loginBody)
            << QList<int>{401, 401};
    }

    void framingsWithinTheLimitAreRead() {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        RawConnection client(gateway->server().port());
        QVERIFY(client.send(request.toStdString()));
        // Nothing more comes, whatever the server waits for.
        client.finishSending();
        QList<int> answered;
        for (const RawAnswer& answer : answersIn(client.receive(10s), true)) {
            answered << answer.status;
            QCOMPARE(q(answer.body),
                     QString(answer.status == 401 ? "账号或密码错误。" : "请求内容不是有效的 JSON 对象。"));
        }
        QCOMPARE(answered, statuses);
    }

    void transfersStreamPastTheBodyLimit() {
        GatewayFixture small(std::map<std::string, std::string>{{"max_body_bytes", "65536"}});
        const std::string key = ObjectKeys::packFile("big-pack", ObjectKeys::newBatch(), 0, "big.7z");
        const std::string content(8 << 20, 'z');
        ObjectStore& objects = *small.services().objects;
        httplib::Client client(small.baseUrl());
        const auto put = client.Put(pathOf(objects.presignUpload(key, content.size(), 600, small.baseUrl())),
                                    content, "application/octet-stream");
        QVERIFY(put);
        QCOMPARE(put->status, 200);
        const Answer download = small.fetch(objects.presign("GET", key, 600, small.baseUrl()));
        QCOMPARE(download.status, 200);
        QVERIFY(download.body == content);
    }

    // 64 clients that send their heads or bodies slowly, never send anything or
    // never read the 32 MiB download they asked for: short requests and the
    // payment provider's notice are still answered, every worker stays free and
    // another download runs meanwhile.
    void slowConnectionsLeaveRoomForShortRequests() {
        GatewayFixture slowed(std::map<std::string, std::string>{{"workers", "4"},
                                                                 {"transfer_workers", "2"},
                                                                 {"header_timeout_seconds", "2"},
                                                                 {"body_timeout_seconds", "2"},
                                                                 {"epay_api_url", "http://127.0.0.1:9/"},
                                                                 {"epay_merchant_id", "1001"},
                                                                 {"epay_key", "merchant-key"}});
        const std::string key = ObjectKeys::packFile("slow-pack", ObjectKeys::newBatch(), 0, "slow.7z");
        const std::string content(32 << 20, 'x');
        slowed.putObject(key, content);
        const std::string download = slowed.signedPath(key);

        const std::vector<std::string> starts = {
            "GET /catalog HTTP/1.1\r\nHost: gateway\r\nX-Slow: ",
            loginHead + "Content-Length: 1000\r\n\r\n{\"username\":",
            "",
            "GET " + download + " HTTP/1.1\r\nHost: gateway\r\n\r\n",
        };
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 64; ++i) {
            slow.push_back(
                std::make_unique<RawConnection>(slowed.server().port(), "127.0.1." + std::to_string(i + 1)));
            QVERIFY(slow.back()->send(starts[std::size_t(i) % starts.size()]));
        }
        QTest::qWait(200);
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(slowed.get("/catalog").status, 200);
            const Answer notice =
                slowed.get("/payments/epay/notify?out_trade_no=o1&trade_status=TRADE_SUCCESS");
            QCOMPARE(notice.status, 400);
            QCOMPARE(q(notice.body), QString("fail"));
            // Once the worker that answered has let go of that connection.
            QTRY_COMPARE_WITH_TIMEOUT(slowed.server().freeWorkers(), 4, 500);
        }

        // Nor do the downloads nobody reads hold a transfer worker while they wait:
        // one more download runs to its end meanwhile.
        const bool freed = QTest::qWaitFor([&] { return slowed.server().freeTransferWorkers() == 2; }, 5000);
        const QString workers =
            freed ? "all free" : QString("%1 of 2 free after 5 s").arg(slowed.server().freeTransferWorkers());
        httplib::Client reader(slowed.baseUrl());
        reader.set_read_timeout(10s);
        const auto another = reader.Get(download);
        const QString downloaded = !another                   ? "no answer within 10 s"
                                   : another->body == content ? QString("%1 whole").arg(another->status)
                                                              : QString("%1 cut short").arg(another->status);
        QCOMPARE(QString("transfer workers %1, another download %2").arg(workers, downloaded),
                 QString("transfer workers all free, another download 200 whole"));

        // A head or a body begun and not finished hears why it was cut off; a
        // connection that sent nothing is closed.
        for (int i = 0; i < 3; ++i) {
            const std::string answer = slow[std::size_t(i)]->receive(5s);
            QCOMPARE(statusOf(answer), i == 2 ? 0 : 408);
            QCOMPARE(q(bodyOf(answer)), QString(i == 2 ? "" : "请求超时。"));
        }
    }

    void oneAddressCannotTakeEveryConnection() {
        GatewayFixture capped(std::map<std::string, std::string>{{"max_connections_per_address", "4"}});
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 4; ++i)
            open.push_back(std::make_unique<RawConnection>(capped.server().port(), "127.0.2.1"));
        RawConnection fifth(capped.server().port(), "127.0.2.1");
        const std::string answer = fifth.receive(5s);
        QCOMPARE(statusOf(answer), 503);
        QCOMPARE(q(bodyOf(answer)), QString("来自同一地址的连接过多，请稍后再试。"));
        // Other addresses are not held back, and a closed connection frees its place.
        QCOMPARE(capped.get("/catalog").status, 200);
        open.pop_back();
        QTest::qWait(100);
        RawConnection again(capped.server().port(), "127.0.2.1");
        QVERIFY(again.send("GET /catalog HTTP/1.1\r\nHost: gateway\r\nConnection: close\r\n\r\n"));
        QCOMPARE(statusOf(again.receive(5s)), 200);
    }
};

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "tst_http_limits.moc"
