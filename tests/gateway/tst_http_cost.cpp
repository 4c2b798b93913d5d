// What reading a large request costs: work in proportion to its size, however
// its bytes are framed. A reader that goes over what it already holds again for
// every new piece (a line, a chunk, a read) takes minutes on these requests, and
// a few such clients would keep every core of the gateway busy.
#include "GatewayFixture.h"
#include "RawConnection.h"

#include <QtTest>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// CPU time of this process, the gateway's threads included.
std::chrono::milliseconds processorTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    return std::chrono::duration_cast<std::chrono::milliseconds>(of(usage.ru_utime) + of(usage.ru_stime));
}

// Far above what reading these requests in linear time costs, even in a
// sanitized build, which runs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds budget = 10s;
#else
constexpr std::chrono::milliseconds budget = 2s;
#endif

// An image upload's body of about the given size; its Base64 text decodes to zeros.
std::string imageBody(std::size_t bytes) {
    const std::string start = "{\"pack_id\":\"cpu\",\"kind\":\"icon\",\"data_base64\":\"";
    return start + std::string((bytes - start.size() - 2) / 4 * 4, 'A') + "\"}";
}

} // namespace

class TestHttpCost : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
    }
    void cleanupTestCase() { gateway.reset(); }

    void largeRequestsCostLinearWork_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
        // The route that takes the largest bodies: an image as Base64.
        const std::string head = "POST /admin/image HTTP/1.1\r\nHost: gateway\r\nAuthorization: Bearer " +
                                 gateway->adminToken() + "\r\nContent-Type: application/json\r\n";
        // Header lines up to nearly max_header_bytes, then the largest body the route takes.
        std::string fields;
        for (int i = 0; fields.size() < 15 * 1024; ++i)
            fields += "X-Filler-" + std::to_string(i) + ": abcdefghijklmnopqrstuvwxyz\r\n";
        const std::string large = imageBody(8 << 20);
        QTest::newRow("8 MiB body after a 15 KiB head")
            << bytes(head + fields + "Content-Length: " + std::to_string(large.size()) + "\r\n\r\n" + large)
            << 413 << "封面或图标不能超过 5 MB。";
        std::string oneByteChunks;
        for (const char byte : imageBody(1 << 20))
            oneByteChunks += chunkOf(std::string(1, byte));
        QTest::newRow("1 MiB body in chunks of one byte")
            << bytes(head + "Transfer-Encoding: chunked\r\n\r\n" + oneByteChunks + "0\r\n\r\n") << 400
            << "无法识别的图片格式：请使用 PNG、JPG、GIF、BMP 或 WebP。";
    }

    // The answer (the route's own, so the body was read whole) must come before
    // the process has spent its budget of CPU time on the request.
    void largeRequestsCostLinearWork() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, text);
        const std::string bytes = request.toStdString();
        RawConnection client(gateway->server().port());
        const auto before = processorTime();
        const auto withinBudget = [&] { return processorTime() - before < budget; };
        // Sent in pieces and awaited in slices, so that a reader over its budget
        // is given up on as soon as it is.
        constexpr std::size_t piece = 256 * 1024;
        for (std::size_t sent = 0; sent < bytes.size() && withinBudget(); sent += piece)
            QVERIFY(client.send(bytes.substr(sent, piece), 60s));
        std::string received;
        while (!holdsAnswers(1)(received) && !client.closed() && withinBudget())
            received += client.receiveUntil(
                [&](const std::string& more) { return holdsAnswers(1)(received + more); }, 100ms);
        const auto spent = processorTime() - before;
        const auto answers = answersIn(received, client.closed());
        QVERIFY2(!answers.empty(), qPrintable(QString("no answer after %1 ms of CPU").arg(spent.count())));
        QCOMPARE(answers.front().status, status);
        QCOMPARE(q(answers.front().body), text);
        QVERIFY2(spent < budget, qPrintable(QString("%1 ms of CPU").arg(spent.count())));
    }
};

QTEST_GUILESS_MAIN(TestHttpCost)
#include "tst_http_cost.moc"
