/*
 * Checks how the client builds gateway requests, sends them and words their failures, using a
 * local HTTP peer that records what it receives. A case registers an answer on the peer, awaits
 * the call or collects its failure text, and then looks at the recorded request. The cases go from
 * endpoint resolution and accepted statuses through transport failures, size bound and time-out up
 * to the store's administrator call, which adds its own conditions before anything is sent. One
 * peer serves all the cases, so init() clears the recorded requests before each of them.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/Store.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <httplib.h>

// Lets Service values be stored in the QVariant behind the test table's columns; it has to stand
// outside any class.
Q_DECLARE_METATYPE(Service)

class GatewayRequestTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // Returns the request by value, so a case can still add a token before sending. Cases that
    // need a GET fill in a GatewayRequest themselves and rely on its default method.
    GatewayRequest post(const QString& path, Json body) {
        GatewayRequest request;
        request.method = "POST";
        request.url = QUrl(peer.baseUrl() + path);
        request.jsonBody = std::move(body);
        return request;
    }

  private Q_SLOTS:
    void init() { peer.clearRequests(); }

    void chineseBodyAnnouncesItsUtf8ByteLength() {
        peer.on("POST", "/tickets", 201, "{}");
        GatewayRequest request = post("/tickets", Json{{"title", "无法下载"}, {"body", "第二卷"}});
        request.bearerToken = QStringLiteral("tok-1");
        await(callService(Service::TicketSubmit, request));
        const auto recorded = peer.requestsTo("/tickets");
        QCOMPARE(recorded.size(), 1);
        // The title stands before the body, as in the source object and not in alphabetical order,
        // so the JSON type must keep the order of insertion.
        const QByteArray expected = QByteArray(R"({"title":"无法下载","body":"第二卷"})");
        QCOMPARE(recorded[0].body, expected);
        // The length counts bytes, not characters: this text has 29 characters, but its seven
        // Chinese ones take three bytes each, which makes 43.
        QCOMPARE(recorded[0].header("content-length").toInt(), expected.size());
        // Guards the case itself: with pure ASCII text both counts would agree and the check above
        // would prove nothing.
        QVERIFY(expected.size() > QString::fromUtf8(expected).size());
        QCOMPARE(recorded[0].header("content-type"), QStringLiteral("application/json; charset=utf-8"));
        QCOMPARE(recorded[0].header("authorization"), QStringLiteral("Bearer tok-1"));
    }

    void endpointPathReplacesThePathOfGatewayUrl() {
        peer.on("GET", "/catalog", 200, "{}");
        // The configured address carries a path and a query on purpose; both must vanish, leaving
        // scheme, host and port in front of the endpoint path.
        const Json config = {{"gateway_url", (peer.baseUrl() + "/api/v2?region=cn").toStdString()}};
        GatewayRequest request;
        request.url = resolveEndpoint(config, "/catalog");
        QCOMPARE(request.url.toString(), peer.baseUrl() + "/catalog");
        await(sendRequest(request));
        QCOMPARE(peer.requestsTo("/catalog").size(), 1);
    }

    void missingGatewayUrlFailsUnlessALoopbackFallbackApplies() {
        // The last argument permits the loopback address when no gateway is configured. Without it
        // the same lack is a failure.
        QCOMPARE(resolveEndpoint(Json::object(), "/download-url", true).toString(),
                 QStringLiteral("http://127.0.0.1:8787/download-url"));
        try {
            // A value that is no string counts as no address. The failure is thrown directly by
            // the call, with nothing to await.
            resolveEndpoint(Json{{"gateway_url", 5}}, "/catalog");
            QFAIL("no failure");
        } catch (const StateError& e) {
            QVERIFY(e.textForm().startsWith("Bad state: "));
        }
    }

    void statusSets_data() {
        QTest::addColumn<Service>("service");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("admin call 204") << Service::AdminCall << 204 << true;
        // 299 and 300 mark the upper edge of the range that administrator calls accept.
        QTest::newRow("admin call 299") << Service::AdminCall << 299 << true;
        QTest::newRow("admin call 300") << Service::AdminCall << 300 << false;
        // An order counts as placed only with 201; other successful statuses such as 200 and 204
        // are refused.
        QTest::newRow("order 204") << Service::Order << 204 << false;
        QTest::newRow("order 200") << Service::Order << 200 << false;
        QTest::newRow("order 201") << Service::Order << 201 << true;
        QTest::newRow("catalog 201") << Service::Catalog << 201 << false;
        QTest::newRow("download address 200") << Service::DownloadAddress << 200 << true;
        QTest::newRow("login 202") << Service::Login << 202 << true;
        QTest::newRow("staged upload 200") << Service::StagedUpload << 200 << false;
    }

    void statusSets() {
        QFETCH(Service, service);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        // A pure function of service and status, so no request is sent here.
        QCOMPARE(acceptsStatus(service, status), accepted);
    }

    void rejectedStatusWording_data() {
        QTest::addColumn<Service>("service");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // The leading blank and the final line break must turn up unchanged in the message. The
        // peer is given the same text in the test below, so the two literals belong together.
        const QString body = QStringLiteral(" 账号 已存在\n");
        QTest::newRow("login") << Service::Login << 409 << "HttpException: 登录服务返回 HTTP 409：" + body;
        QTest::newRow("admin call") << Service::AdminCall << 500
                                    << "HttpException: 卡密服务返回 HTTP 500：" + body;
        // The two object storage services report the status alone and leave out the body.
        QTest::newRow("object storage")
            << Service::CosDownload << 403 << QStringLiteral("HttpException: COS 返回 HTTP 403");
        QTest::newRow("upload") << Service::CosUpload << 400
                                << QStringLiteral("HttpException: COS 直传返回 HTTP 400");
        // These last three put their own sentence before the body, without an exception name or a
        // status.
        QTest::newRow("redemption") << Service::Redeem << 404 << "云端激活失败：" + body;
        QTest::newRow("history deletion") << Service::HistoryDelete << 403 << "删除记录失败：" + body;
        // Even a 200 is a rejection here, because a submitted ticket is expected to answer 201.
        QTest::newRow("ticket submission") << Service::TicketSubmit << 200 << "提交工单失败：" + body;
    }

    void rejectedStatusWording() {
        QFETCH(Service, service);
        QFETCH(int, status);
        QFETCH(QString, expected);
        peer.on("POST", "/answer", status, QStringLiteral(" 账号 已存在\n").toUtf8());
        // The service alone selects the accepted statuses and the wording; path and body are the
        // same for each row.
        QCOMPARE(failureText(callService(service, post("/answer", Json::object()))), expected);
    }

    void objectExpectedButArrayOrEmptyFails() {
        // Valid JSON with an accepted status, yet not an object, so it must fail while being read
        // rather than reach a caller that looks up keys.
        peer.on("POST", "/array", 200, "[1,2]");
        // 204 passes the status check of an administrator call, so the failure comes from the
        // empty body.
        peer.on("POST", "/empty", 204, "");
        QVERIFY(failureText(callServiceForObject(Service::AdminCall, post("/array", {})))
                    .startsWith("FormatException"));
        QVERIFY(failureText(callServiceForObject(Service::AdminCall, post("/empty", {})))
                    .startsWith("FormatException"));
    }

    // The sentence a person reads for each kind of network failure, in place of the platform's
    // English; the time-out has its own case below.
    void networkFailuresSpeakChinese_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Listening without a port number makes the system pick a free one; after close() nothing
        // answers there and a connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Has to be read before close(), which resets it to 0.
        const quint16 closedPort = closed.serverPort();
        closed.close();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/catalog").arg(closedPort)
                                 << QStringLiteral("无法连接到服务器：对方拒绝了连接。");
        // The .invalid domain is reserved and never resolves.
        QTest::newRow("host not found") << QStringLiteral("http://no-such-host.invalid/catalog")
                                        << QStringLiteral("找不到服务器：无法解析该主机名。");
        QTest::newRow("closed early")
            << peer.baseUrl() + "/drop" << QStringLiteral("服务器在应答完成前关闭了连接。");
        // The peer speaks plain HTTP on this port, so the TLS handshake gets no usable reply.
        QTest::newRow("TLS refused") << QStringLiteral("https://127.0.0.1:%1/catalog").arg(peer.port())
                                     << QStringLiteral("无法建立安全连接（TLS 握手失败）。");
    }

    void networkFailuresSpeakChinese() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        TestPeer::Reply reply;
        reply.body = QByteArray(4096, 'x');
        // The connection ends after 100 of 4096 bytes, in the middle of the answer. Only the row
        // "closed early" asks for this path; for the others the handler lies idle.
        reply.dropAfterBytes = 100;
        peer.on("GET", "/drop", reply);
        GatewayRequest request;
        request.url = QUrl(url);
        QCOMPARE(failureText(sendRequest(request)), expected);
    }

    // An answer read whole has a bound: a faulty gateway, or anyone between the client and an
    // http:// gateway, must not make the client hold gigabytes, whether the size is announced
    // or only seen as the bytes arrive. The operation fails in words.
    void answersPastTheBoundAreGivenUp_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("chunked, no length") << false;
    }

    void answersPastTheBoundAreGivenUp() {
        QFETCH(bool, announced);
        peer.handle("GET", "/huge", [announced](const httplib::Request&, httplib::Response& response) {
            // 4 MiB more than the bound, so the client has to stop before the answer is complete.
            const size_t total = maxAnswerBytes + (4 << 20);
            // Held by a shared pointer because the provider is still called after this handler has
            // returned.
            auto block = std::make_shared<std::string>(1 << 20, ' ');
            auto provide = [block, total](size_t offset, httplib::DataSink& sink) {
                // Ends the chunked form, which has no length to tell the server when to stop.
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                // The last write is cut so that the total is met exactly. When the client has hung
                // up, write() returns false, and passing that on ends the transfer.
                return sink.write(block->data(), std::min(block->size(), total - offset));
            };
            // Not a JSON type: the peer would compress it, and the bound is about what arrives.
            if (announced)
                response.set_content_provider(total, "application/octet-stream",
                                              [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                                  return provide(offset, sink);
                                              });
            else
                response.set_chunked_content_provider("application/octet-stream", provide);
        });
        GatewayRequest request;
        request.url = QUrl(peer.baseUrl() + "/huge");
        QCOMPARE(failureText(sendRequest(request), 60000),
                 QStringLiteral("服务器的应答超过 64 MB，已停止读取。"));
    }

    void stalledAnswerTimesOut() {
        TestPeer::Reply reply;
        reply.body = "{}";
        reply.delayMs = 1500;
        peer.on("GET", "/slow", reply);
        GatewayRequest request;
        request.url = QUrl(peer.baseUrl() + "/slow");
        // A fifth of the peer's delay of 1500 ms, so the time-out fires long before the answer is
        // due.
        request.idleTimeout = std::chrono::milliseconds(300);
        QCOMPARE(failureText(sendRequest(request)), QStringLiteral("网络请求超时：长时间没有收到数据。"));
    }

    void adminCallSendsTheAdministratorTokenAndAnEmptyObject() {
        auto platform = std::make_shared<TempPlatform>();
        // The gateway address again has a path of its own, /x, which the requests below must not
        // contain.
        platform->writeFile("app/data/client_config.json",
                            QByteArray(R"({"api_mode":"cloud","gateway_url":")") + peer.baseUrl().toUtf8() +
                                "/x\"}");
        Store store(platform);
        // The missing token is noticed before any request goes out, which the empty record after
        // it confirms. Passing true makes the call a GET; without it the call is a POST.
        QCOMPARE(failureText(store._adminCall("/admin/dashboard", true)),
                 QStringLiteral("Bad state: 请先登录管理员账号。"));
        QVERIFY(peer.requests().isEmpty());

        store.adminToken = QStringLiteral("adm");
        peer.on("POST", "/admin/source", 200, R"({"ok":true})");
        QCOMPARE(await(store._adminCall("/admin/source")).dump(), std::string(R"({"ok":true})"));
        const auto recorded = peer.requestsTo("/admin/source");
        QCOMPARE(recorded.size(), 1);
        // A POST without a body argument still sends an empty object, not an empty body.
        QCOMPARE(recorded[0].body, QByteArray("{}"));
        QCOMPARE(recorded[0].header("authorization"), QStringLiteral("Bearer adm"));

        // The status is accepted, but an object is expected and there is nothing to read, so the
        // call fails in the same way as callServiceForObject().
        peer.on("GET", "/admin/dashboard", 204, "");
        QVERIFY(failureText(store._adminCall("/admin/dashboard", true)).startsWith("FormatException"));
    }

    void adminCallOutsideCloudModeSendsNothing() {
        Store store(std::make_shared<TempPlatform>());
        // The token is set so that the mode is the one remaining reason for the refusal.
        store.adminToken = QStringLiteral("adm");
        QCOMPARE(failureText(store._adminCall("/admin/users", true)),
                 QStringLiteral("Bad state: 卡密管理仅在云端模式可用。"));
        QVERIFY(peer.requests().isEmpty());
    }
};

QTEST_MAIN(GatewayRequestTest)
#include "tst_gatewayrequest.moc"
