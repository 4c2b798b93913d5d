// How requests are read off the wire, byte for byte: every request has one
// reading only. A request whose framing is in doubt is refused and its
// connection closed, since the bytes after it could be read as another request;
// a sound one leaves the connection open for the next. Routes see the decoded,
// normalised path.
#include "GatewayFixture.h"
#include "RawConnection.h"

#include "objectstore/ObjectKeys.h"
#include "storage/Database.h"

#include <QtTest>

namespace {

using namespace std::chrono_literals;

// Ends with its empty line, so it can be sent as it is, repeated, or appended as the request
// hidden in another one's body.
const std::string catalogRequest = "GET /catalog HTTP/1.1\r\nHost: gateway\r\n\r\n";
// Stops after a header line, without the empty line that ends a head: each user adds its framing
// fields and then "\r\n" before the body.
const std::string loginHead =
    "POST /auth/login HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/json\r\n";
// Valid JSON, 58 bytes long, for a sign-in that fails. An answer of 401 therefore shows that the
// body was put together whole and reached the route, while a framing refusal gives 400.
const std::string loginBody = R"({"username":"nobody","password":"secret1","device_id":"d"})";
const QString wrongCredentials = "账号或密码错误。";

std::string lengthOf(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

// Chunks of 10 and 48 bytes, then the last chunk and an empty trailer. It is built from loginBody
// during static initialisation, which follows the order of definition, so it must stay below it.
const std::string chunkedLogin =
    chunkOf(loginBody.substr(0, 10)) + chunkOf(loginBody.substr(10)) + "0\r\n\r\n";

// Goes by the string's size, not by a terminator, so a NUL inside a request survives the trip
// through the test table.
QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// Whether the connection carries one more request after what was sent on it.
QString afterwards(RawConnection& client) {
    // A failed send counts as closed too, since the other end may have gone without the client
    // having noticed yet.
    if (client.closed() || !client.send(catalogRequest)) return "closed";
    const std::string received = client.receiveUntil(holdsAnswers(1), 5s);
    const auto answers = answersIn(received, client.closed());
    // An answer counts before the state of the connection: a 200 gives "open" even if the
    // connection closes right after it. Any other status is spelled out, so a failed comparison
    // shows what the leftover bytes led to.
    if (!answers.empty())
        return answers.front().status == 200
                   ? "open"
                   : QString("next request answered %1").arg(answers.front().status);
    return client.closed() ? "closed" : "next request unanswered";
}

// The status of the first answer, how many answers came and what became of the connection.
QString summary(int status, int answers, const QString& connection) {
    // Expected and actual outcome both pass through here, so one comparison covers all three facts
    // and a failure prints them together, such as "400, 1 answer(s), closed" against "400, 2
    // answer(s), open".
    return QString("%1, %2 answer(s), %3").arg(status).arg(answers).arg(connection);
}

} // namespace

// Qt Test calls each _data function once to fill its table, then the test of the same name once
// per row. Every row opens its own connection, so one that ends closed does not disturb the next;
// the gateway and the stored object are shared, except where a test builds a gateway with other
// settings.
class TestHttpFraming : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;
    // Byte i is i * 7 % 251: 0, 7, 14 and so on, with byte 36 giving 252 % 251 = 1. The pattern
    // runs through all values from 0 to 250, NUL, CR and LF included, before it repeats, so text
    // handling or a small shift would change it.
    const std::string objectContent = [] {
        std::string content(3000, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 % 251);
        return content;
    }();
    // Made once per test object, so the key stored in initTestCase is the one that
    // routesSeeTheDecodedPath_data signs later.
    const std::string objectKey = ObjectKeys::packFile("framing", ObjectKeys::newBatch(), 0, "a.7z");

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        gateway->putObject(objectKey, objectContent);
    }
    void cleanupTestCase() { gateway.reset(); }

    void everyRequestHasOneReading_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("staysOpen");
        // An empty text means that the answer's body is not compared.
        QTest::addColumn<QString>("text");

        // By its length of 45 the body takes in the 40 bytes of the catalog request; by its chunks
        // it ends after 5 bytes and the catalog request stands on its own. A second answer would
        // betray the latter reading.
        const std::string hiddenAfterChunks = "0\r\n\r\n" + catalogRequest;
        QTest::newRow("length and chunked together")
            << bytes(loginHead + lengthOf(hiddenAfterChunks) + "Transfer-Encoding: chunked\r\n\r\n" +
                     hiddenAfterChunks)
            << 400 << 1 << false << "";
        // A lenient number parser would take "12a" as 12 and leave 46 of the 58 body bytes to be
        // read as the next request.
        for (const char* length : {"12a", "-1", "1 2"})
            QTest::addRow("length %s", length)
                << bytes(loginHead + "Content-Length: " + length + "\r\n\r\n" + loginBody) << 400 << 1
                << false << "";
        // 5 or 58: whichever is picked, 53 bytes are in dispute.
        QTest::newRow("two different lengths")
            << bytes(loginHead + "Content-Length: 5\r\n" + lengthOf(loginBody) + "\r\n" + loginBody) << 400
            << 1 << false << "";
        // Repeated but equal lengths leave one reading, so the request is served and the
        // connection stays usable.
        QTest::newRow("the same length twice")
            << bytes(loginHead + lengthOf(loginBody) + lengthOf(loginBody) + "\r\n" + loginBody) << 401 << 1
            << true << wrongCredentials;
        // Chunks mark the end of a body only when chunked is the last coding.
        QTest::newRow("chunked, then identity")
            << bytes(loginHead + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunkedLogin) << 400 << 1
            << false << "";
        QTest::newRow("an unknown coding alone")
            << bytes(loginHead + "Transfer-Encoding: foo\r\n\r\n" + chunkedLogin) << 400 << 1 << false << "";
        // Here chunked comes last, so the framing is clear and only the coding is unsupported: 501
        // instead of 400.
        QTest::newRow("an unknown coding before chunked")
            << bytes(loginHead + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunkedLogin) << 501 << 1
            << false << "";
        // The extension and the trailer field must be dropped without leaking into the JSON, which
        // is joined from 5 and 53 bytes.
        QTest::newRow("chunk extension and trailer field")
            << bytes(loginHead + "Transfer-Encoding: chunked\r\n\r\n" +
                     chunkOf(loginBody.substr(0, 5), ";name=value") + chunkOf(loginBody.substr(5)) +
                     "0\r\nX-Checksum: 1\r\n\r\n")
            << 401 << 1 << true << wrongCredentials;
        // The semicolon and the space stand inside quotes and so separate nothing.
        QTest::newRow("quoted chunk extension") << bytes(loginHead + "Transfer-Encoding: chunked\r\n\r\n" +
                                                         chunkOf(loginBody.substr(0, 5), ";name=\"a; b\"") +
                                                         chunkOf(loginBody.substr(5)) + "0\r\n\r\n")
                                                << 401 << 1 << true << wrongCredentials;
        // Framing the parser cannot end is refused once it is longer than a head may be.
        const std::string pastAHead(20 * 1024, 'a');
        // The quote swallows the line end, so the chunk's size line never finishes and the chunk's
        // data never begins.
        QTest::newRow("unclosed quote in a chunk extension")
            << bytes(loginHead + "Transfer-Encoding: chunked\r\n\r\n5;name=\"open\r\n" +
                     loginBody.substr(0, 5) + "\r\n" + pastAHead)
            << 400 << 1 << false << "";
        // The body is complete by then, last chunk included, yet the answer is the framing's 400
        // and not the route's 401.
        QTest::newRow("trailer section longer than a head")
            << bytes(loginHead + "Transfer-Encoding: chunked\r\n\r\n" + chunkOf(loginBody) +
                     "0\r\nX-Long: " + pastAHead + "\r\n\r\n")
            << 400 << 1 << false << "";

        const std::string catalogHead = "GET /catalog HTTP/1.1\r\nHost: gateway\r\n";
        QTest::newRow("space before a colon")
            << bytes(catalogHead + "X-Note : one\r\n\r\n") << 400 << 1 << false << "";
        QTest::newRow("folded header line")
            << bytes(catalogHead + "X-Note: one\r\n two\r\n\r\n") << 400 << 1 << false << "";
        // The NUL is added as a char of its own: inside the literal it would end the C string
        // there and cut off the rest of the request.
        QTest::newRow("NUL in a value")
            << bytes(catalogHead + "X-Note: a" + '\0' + "b\r\n\r\n") << 400 << 1 << false << "";
        QTest::newRow("bare CR in a value")
            << bytes(catalogHead + "X-Note: a\rb\r\n\r\n") << 400 << 1 << false << "";
        QTest::newRow("bare LF line ends")
            << bytes("GET /catalog HTTP/1.1\nHost: gateway\n\n") << 400 << 1 << false << "";
        QTest::newRow("HTTP/1.1 without Host")
            << bytes("GET /catalog HTTP/1.1\r\n\r\n") << 400 << 1 << false << "";
        QTest::newRow("two Host lines")
            << bytes(catalogHead + "Host: other\r\n\r\n") << 400 << 1 << false << "";
        // HTTP/1.0 does not require Host, and without a keep-alive field the connection ends after
        // the answer: 200, yet closed.
        QTest::newRow("HTTP/1.0 without Host")
            << bytes("GET /catalog HTTP/1.0\r\n\r\n") << 200 << 1 << false << "";
        QTest::newRow("absolute-form target")
            << bytes("GET http://gateway/catalog HTTP/1.1\r\nHost: gateway\r\n\r\n") << 200 << 1 << true
            << "";

        // This 400 comes from the route, which got an empty body, and not from the framing; hence
        // the connection stays open.
        QTest::newRow("POST without length or chunks has no body")
            << bytes(loginHead + "\r\n") << 400 << 1 << true << "请求内容不是有效的 JSON 对象。";
        QTest::newRow("three requests in one send")
            << bytes(catalogRequest + catalogRequest + catalogRequest) << 200 << 3 << true << "";
        // Only 58 of the announced 1,048,576 bytes are sent, so the answer cannot wait for the
        // rest. The connection has to close, or the remaining body would be taken for a new
        // request.
        QTest::newRow("refused before its body was read")
            << bytes(loginHead + "Content-Length: 1048576\r\n\r\n" + loginBody) << 413 << 1 << false
            << "请求内容过大。";
    }

    // Each row: the status of the first answer, how many answers came (a second
    // one means part of the request was read as a request of its own), and
    // whether the connection then answers one more plain request.
    void everyRequestHasOneReading() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(int, answers);
        QFETCH(bool, staysOpen);
        QFETCH(QString, text);
        RawConnection client(gateway->server().port());
        QVERIFY(client.send(request.toStdString()));
        std::string received = client.receiveUntil(holdsAnswers(std::size_t(answers)), 5s);
        // Answers beyond those expected: to a request read out of this one.
        if (!client.closed()) received += client.receive(300ms);
        // Parsed before afterwards() sends its probe, so the probe's answer is not counted among
        // those to the row's request.
        const auto got = answersIn(received, client.closed());
        const QString connection = afterwards(client);
        // Status 0 stands for no answer at all and keeps front() off an empty list.
        QCOMPARE(summary(got.empty() ? 0 : got.front().status, int(got.size()), connection),
                 summary(status, answers, staysOpen ? "open" : "closed"));
        // A failed comparison above has already left the function, and every row expects at least
        // one answer, so front() exists here.
        if (!text.isEmpty()) QCOMPARE(q(got.front().body), text);
    }

    // A refused upload's body is never read as a request, whatever it holds; and
    // the address written in a hidden request is never believed, even behind a
    // trusted proxy. The S3 store serves no uploads at all.
    void aRefusedUploadHidesNoRequest_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("hidden");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const std::string forged = "X-Forwarded-For: 198.51.100.66\r\n";
        const std::string catalog = "GET /catalog HTTP/1.1\r\nHost: gateway\r\n" + forged + "\r\n";
        // A sign-in that fails, to see whether its failure gets recorded under the forged address;
        // the catalog read can only show itself by a second answer.
        const std::string login = loginHead + forged + lengthOf(loginBody) + "\r\n" + loginBody;
        for (const char* store : {"local", "s3"}) {
            // The local store has the upload route and rejects the signature; with S3 the route
            // does not exist, hence 404.
            const int status = std::string(store) == "local" ? 403 : 404;
            const QString text = status == 403 ? "上传地址无效或已过期。" : "接口不存在。";
            QTest::addRow("%s store, a catalog read hidden", store)
                << store << bytes(catalog) << status << text;
            QTest::addRow("%s store, a sign-in hidden", store) << store << bytes(login) << status << text;
        }
    }

    void aRefusedUploadHidesNoRequest() {
        QFETCH(QString, store);
        QFETCH(QByteArray, hidden);
        QFETCH(int, status);
        QFETCH(QString, text);
        // Behind a trusted proxy; the S3 store is never reached.
        std::map<std::string, std::string> settings =
            store == "s3" ? GatewayFixture::s3Settings("127.0.0.1:9") : std::map<std::string, std::string>{};
        // With forwarded addresses ignored altogether, the forged one could not be believed and
        // the check below would prove nothing.
        settings["trust_forwarded_for"] = "true";
        GatewayFixture proxied(settings);
        const std::string key = ObjectKeys::packFile("hidden", ObjectKeys::newBatch(), 0, "a.7z");
        const std::string length = std::to_string(hidden.size());
        // The length in the query and the Content-Length agree, so the made-up signature is what
        // is wrong with the upload.
        const std::string put = "PUT /objects/" + key + "?expires=4102444800&length=" + length +
                                "&signature=" + std::string(64, '0') +
                                " HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/octet-stream\r\n"
                                "X-Forwarded-For: 203.0.113.10\r\nContent-Length: " +
                                length + "\r\n\r\n";
        RawConnection client(proxied.server().port());
        // Sent in one go, so the hidden request follows directly on the head that is refused.
        QVERIFY(client.send(put + hidden.toStdString()));
        // Waits for two answers although one is right, to give an answer to the hidden request
        // time to arrive. It would show as "403 200" in the list of statuses.
        const std::string received = client.receiveUntil(holdsAnswers(2), 2s);
        const auto answers = answersIn(received, client.closed());
        QStringList statuses;
        for (const RawAnswer& answer : answers)
            statuses << QString::number(answer.status);
        // COUNT(*) yields a row even when nothing matches, so the result can be dereferenced.
        const bool believed = proxied.db()
                                  .queryOne("SELECT COUNT(*) FROM signin_failures WHERE subject = ?",
                                            {std::string("198.51.100.66")})
                                  ->integer(0) > 0;
        QCOMPARE(QString("answers %1, forged address %2")
                     .arg(statuses.join(' '), believed ? "believed" : "ignored"),
                 QString("answers %1, forged address ignored").arg(status));
        QCOMPARE(q(answers.front().body), text);
    }

    void askingBeforeTheBody_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("continues");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const std::string expect = loginHead + "Expect: 100-continue\r\n";
        QTest::newRow("a body within the limit")
            << bytes(expect + lengthOf(loginBody) + "\r\n") << true << 401 << wrongCredentials;
        QTest::newRow("a length over the limit")
            << bytes(expect + "Content-Length: 1048576\r\n\r\n") << false << 413 << "请求内容过大。";
    }

    // "Expect: 100-continue": the client hears "100 Continue" only for a body the
    // route takes, and sends it only then.
    void askingBeforeTheBody() {
        QFETCH(QByteArray, head);
        QFETCH(bool, continues);
        QFETCH(int, status);
        QFETCH(QString, text);
        RawConnection client(gateway->server().port());
        QVERIFY(client.send(head.toStdString()));
        // Any answer ends this wait, an interim 100 included, because the client has to decide at
        // that point whether to send its body.
        std::string received =
            client.receiveUntil([](const std::string& bytes) { return !answersIn(bytes).empty(); }, 5s);
        const auto interim = answersIn(received);
        const bool continued = !interim.empty() && interim.front().status == 100;
        QCOMPARE(continued, continues);
        if (continued) {
            QVERIFY(client.send(loginBody));
            // The condition sees only what arrives after the body, not the interim answer already
            // held in received.
            received += client.receiveUntil(holdsAnswers(1), 5s);
        }
        const auto answers = answersIn(received, client.closed());
        QVERIFY(!answers.empty());
        // The last answer is the final one: it follows the 100 in one row and is the sole answer
        // in the other.
        QCOMPARE(answers.back().status, status);
        QCOMPARE(q(answers.back().body), text);
    }

    void routesSeeTheDecodedPath_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("content");
        const std::string object = gateway->signedPath(objectKey);
        QTest::newRow("signed object address") << bytes(object) << 200 << "object";
        // Replaces the leading "/o" by "/%6F", the code of the letter o: "/objects/..." becomes
        // "/%6Fbjects/...". The route must still match and the signature still hold.
        QTest::newRow("the same with a letter percent-encoded")
            << bytes("/%6F" + object.substr(2)) << 200 << "object";
        QTest::newRow("a dot segment") << bytes("/./catalog") << 200 << "catalog";
        // Decoded, this is "/catalog" and a zero byte, which code working on C strings would take
        // for the plain catalog path.
        QTest::newRow("an encoded NUL") << bytes("/catalog%00") << 400 << "";
        // Key patterns are matched by recursion: a key no pattern can match never reaches one.
        QTest::newRow("a media key of 15,000 characters")
            << bytes("/media/images/" + std::string(15000, 'a')) << 404 << "";
    }

    void routesSeeTheDecodedPath() {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QString, content);
        RawConnection client(gateway->server().port());
        QVERIFY(client.send("GET " + target.toStdString() +
                            " HTTP/1.1\r\nHost: gateway\r\nConnection: close\r\n\r\n"));
        const std::string received = client.receiveUntil(holdsAnswers(1), 5s);
        const auto answers = answersIn(received, client.closed());
        QVERIFY(!answers.empty());
        QCOMPARE(answers.front().status, status);
        // Compared as raw bytes, since the object is binary and not text.
        if (content == "object") QVERIFY(answers.front().body == objectContent);
        if (content == "catalog") QCOMPARE(q(answers.front().body), q(gateway->get("/catalog").body));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHttpFraming)
#include "tst_http_framing.moc"
