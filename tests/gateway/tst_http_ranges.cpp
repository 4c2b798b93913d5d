// Range requests: files (images under /media, signed object addresses) answer
// the one range asked for, exactly, and the whole file for anything else; the
// cached public answers always answer whole. Every answer carries exactly as
// many bytes as its Content-Length says.
#include "GatewayFixture.h"
#include "RawConnection.h"

#include "http/GatewayServices.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/ObjectKeys.h"
#include "storage/CatalogRepository.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

namespace {

using namespace std::chrono_literals;

// Length of the file behind "media" and "object". The expected Content-Range totals come from it,
// while the rows also hold offsets worked out by hand for 1000 bytes (last byte 999, first offset
// past the end 1000), so a change here means changing those rows too.
constexpr int fileBytes = 1000;

QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// "10-19": those bytes of content; "whole": all of it.
std::string expectedBody(const std::string& content, const QString& part) {
    // A part is either "whole" or "first-last" with both ends inside content. Both offsets are
    // inclusive, as in HTTP, hence the + 1: "10-19" takes 19 - 10 + 1 = 10 bytes starting at
    // offset 10.
    if (part == "whole") return content;
    const int first = part.section('-', 0, 0).toInt();
    const int last = part.section('-', 1, 1).toInt();
    return content.substr(std::size_t(first), std::size_t(last - first + 1));
}

} // namespace

// Serves the same 1000 bytes as an image and as a signed object, next to the cached catalog, and
// asks each for ranges over raw connections. initTestCase fills paths and catalog, fetch gets an
// answer and judges its framing, and partOf turns the body into a short name, so that each test
// compares one readable string.
class TestHttpRanges : public QObject {
    Q_OBJECT

    std::unique_ptr<GatewayFixture> gateway;
    // The pattern repeats only after 251 bytes, because 251 is prime and 13 is no multiple of it.
    // A range that is off by a few bytes therefore cannot match by chance: byte 10 is 130, byte 11
    // is 143. The values also include zero and bytes above 127, so a body handled as text would
    // show.
    const std::string fileContent = [] {
        std::string content(fileBytes, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 % 251);
        return content;
    }();
    // Request path for each target name the data rows use. It is filled at the end of
    // initTestCase, and a name missing here makes fetch throw from at().
    std::map<QString, std::string> paths;
    // The catalog's body as first served. Later answers are compared with it byte for byte, so no
    // test may change the packs.
    std::string catalog;

    // One GET on a connection of its own, and how its framing went: "exact" when
    // the answer ends where its Content-Length says, with nothing after it.
    RawAnswer fetch(const QString& target, const std::string& headers, QString& framing) {
        RawConnection client(gateway->server().port());
        // The extra headers are pasted in as they are, so the string must be empty or end each
        // line with "\r\n". "Connection: close" asks the gateway to end the connection after its
        // answer, which lets the read below also catch any bytes sent after the body.
        client.send("GET " + paths.at(target) + " HTTP/1.1\r\nHost: gateway\r\n" + headers +
                    "Connection: close\r\n\r\n");
        const std::string received = client.receive(5s);
        std::size_t used = 0;
        const auto answers = answersIn(received, true, &used);
        const auto headEnd = received.find("\r\n\r\n");
        // The order of these cases matters. Until the connection has ended nobody can say that
        // nothing follows the answer, so that comes first; the length is looked up only once there
        // is an answer to ask. The incomplete case counts what came after the blank line: with 300
        // bytes received and the head ending at 196, that is 300 - 196 - 4 = 100.
        if (!client.closed())
            framing = "not ended within 5 s";
        else if (answers.empty())
            framing = headEnd == std::string::npos
                          ? QString("no answer")
                          : QString("incomplete, %1 body bytes after the head \"%2\"")
                                .arg(received.size() - headEnd - 4)
                                .arg(q(received.substr(0, headEnd)).replace("\r\n", " | "));
        else if (!answers.front().has("Content-Length"))
            framing = "no Content-Length";
        else if (answers.size() > 1 || used != received.size())
            framing = QString("%1 bytes after the answer").arg(received.size() - used);
        else
            framing = "exact";
        // Without a parsed answer the caller gets an empty one and goes on to its comparison,
        // where the framing text says what went wrong.
        return answers.empty() ? RawAnswer{} : answers.front();
    }

    const std::string& contentOf(const QString& target) const {
        return target == "catalog" ? catalog : fileContent;
    }

    // Which part of the target's content a body is: the part expected (a range
    // may cover the whole content), "whole", or neither.
    QString partOf(const QString& target, const std::string& body, const QString& expected) const {
        // The expected part is tried before "whole" because both can be true: for "bytes=0-2000"
        // the right body is 0-999, which is the entire file, and it has to be reported as "0-999"
        // to match the row.
        if (body == expectedBody(contentOf(target), expected)) return expected;
        if (body == contentOf(target)) return "whole";
        // Just the length is reported, since the bodies are binary and would make the failure
        // message unreadable.
        return QString("%1 other bytes").arg(body.size());
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        for (const char* id : {"ranges-one", "ranges-two", "ranges-three"}) {
            PackRecord pack;
            pack.id = id;
            pack.sourceId = "s";
            pack.title = std::string("Pack ") + id;
            CatalogRepository(gateway->db()).savePack(pack);
        }
        // Taken after the packs are saved, so that they can be in it. With more than 200 bytes,
        // ranges such as 10-19 or the last 100 are real parts of this body, and a whole answer
        // then shows that the range was left aside.
        catalog = gateway->get("/catalog").body;
        QVERIFY(catalog.size() > 200);

        const std::string image = ObjectKeys::image("ranges", "icon", "png");
        const std::string object = ObjectKeys::packFile("ranges", ObjectKeys::newBatch(), 0, "a.7z");
        // The file's date can be set only through its path on disk, which the local store gives.
        // With another kind of store this cast throws and the set-up fails.
        const auto& store = dynamic_cast<const LocalObjectStore&>(*gateway->services().objects);
        for (const std::string& key : {image, object}) {
            gateway->putObject(key, fileContent);
            // Stored well before it is asked for: its date is a strong validator.
            QFile stored(QString::fromStdString(*store.pathOf(key)));
            // The date can be set only on an open file, and ReadWrite opens it without cutting off
            // the bytes just stored.
            QVERIFY(stored.open(QIODevice::ReadWrite));
            QVERIFY(stored.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                       QFileDevice::FileModificationTime));
        }
        // The signed address is made once, here, and used for each fetch of "object".
        paths = {
            {"catalog", "/catalog"}, {"media", "/media/" + image}, {"object", gateway->signedPath(object)}};
    }
    void cleanupTestCase() { gateway.reset(); }

    void rangesAreAnsweredExactly_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // "whole", "first-last", or empty: not compared
        QTest::addColumn<QString>("contentRange");
        // One range plus 2699 more gives 2700 of them, a header value of 9 + 2699 * 4 = 10,805
        // bytes. Each range is valid by itself, so the row is about their number.
        std::string manyRanges = "bytes=0-0";
        for (int i = 1; i < 2700; ++i)
            manyRanges += ",0-0";
        const QString all = QString("/%1").arg(fileBytes);
        struct Case {
            const char* name;
            std::string range;
            int status;
            QString body;
            QString contentRange;
        };
        const std::vector<Case> cases = {
            {"in range", "bytes=10-19", 206, "10-19", "bytes 10-19" + all},
            {"end past the end", "bytes=0-2000", 206, "0-999", "bytes 0-999" + all},
            {"start at the end", "bytes=1000-", 416, "", "bytes *" + all},
            {"start past the end", "bytes=5000-", 416, "", "bytes *" + all},
            {"suffix", "bytes=-100", 206, "900-999", "bytes 900-999" + all},
            {"two ranges", "bytes=0-1,5-6", 200, "whole", ""},
            {"2,700 ranges", manyRanges, 200, "whole", ""},
            {"not a range", "bytes=abc", 200, "whole", ""},
        };
        for (const char* target : {"media", "object", "catalog"})
            for (const Case& row : cases) {
                // For the catalog each row's expectation is replaced: status 200, the whole body
                // and no Content-Range, even where a file would answer 416.
                const bool cached = std::string(target) == "catalog";
                QTest::addRow("%s, %s", target, row.name)
                    << target << bytes(row.range) << (cached ? 200 : row.status)
                    << (cached ? "whole" : row.body) << (cached ? "" : row.contentRange);
            }
    }

    void rangesAreAnsweredExactly() {
        QFETCH(QString, target);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentRange);
        QString framing;
        const RawAnswer answer = fetch(target, "Range: " + range.toStdString() + "\r\n", framing);
        // The rows for 416 leave body empty. Both sides then hold an empty part, so the text of
        // the refusal is not compared, but its framing still is.
        const QString part = body.isEmpty() ? "" : partOf(target, answer.body, body);
        // Seen and expected values go through the same format, so a failure shows status, range,
        // body and framing together. The three strings are filled in by one arg call, which keeps
        // a "%" inside one of them from being taken as a place marker.
        const auto seen = [](int status, const QString& contentRange, const QString& part,
                             const QString& framing) {
            return QString("%1, Content-Range \"%2\", body %3, framing %4")
                .arg(status)
                .arg(contentRange, part, framing);
        };
        QCOMPARE(seen(answer.status, q(answer.header("Content-Range")), part, framing),
                 seen(status, contentRange, body, "exact"));
    }

    void ifRangeNeedsTheCurrentValidator_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("validator"); // "ETag", "Last-Modified": the one the file was sent with
        QTest::addColumn<int>("status");
        for (const char* target : {"media", "object"}) {
            QTest::addRow("%s, its ETag", target) << target << "ETag" << 206;
            QTest::addRow("%s, its Last-Modified", target) << target << "Last-Modified" << 206;
            // The inner quotes belong to the value: an entity tag is sent quoted. It is well
            // formed and simply not the file's tag.
            QTest::addRow("%s, another ETag", target) << target << "\"stale\"" << 200;
            // The file's date was set to one hour before the run, so this fixed date is valid but
            // cannot be the file's.
            QTest::addRow("%s, an older date", target) << target << "Wed, 21 Oct 2015 07:28:00 GMT" << 200;
        }
    }

    // A client resuming a download names the version it has; a range of
    // another version would corrupt the file, so it gets the whole file instead.
    void ifRangeNeedsTheCurrentValidator() {
        QFETCH(QString, target);
        QFETCH(QString, validator);
        QFETCH(int, status);
        QString framing;
        // Fetched without a Range first, to learn the validators the gateway sends for this file.
        const RawAnswer whole = fetch(target, "", framing);
        const auto announced = [](const RawAnswer& answer) {
            return QString("Accept-Ranges \"%1\", ETag %2, Last-Modified %3")
                .arg(q(answer.header("Accept-Ranges")), answer.has("ETag") ? "sent" : "missing",
                     answer.has("Last-Modified") ? "sent" : "missing");
        };
        // Checked before the validators are used: a missing one would send an empty If-Range
        // below, and the second answer would then say nothing about the rule.
        QCOMPARE(announced(whole), QString("Accept-Ranges \"bytes\", ETag sent, Last-Modified sent"));
        // The two header names stand for the value just received; anything else in the column is
        // sent literally.
        const std::string sent = validator == "ETag" || validator == "Last-Modified"
                                     ? whole.header(validator.toStdString())
                                     : validator.toStdString();
        const RawAnswer ranged = fetch(target, "Range: bytes=10-19\r\nIf-Range: " + sent + "\r\n", framing);
        // A matching validator gives the ten bytes asked for, any other the complete file. The
        // body is checked along with the status, so a 200 that carries only the range fails too.
        const QString part = status == 206 ? "10-19" : "whole";
        QCOMPARE(QString("%1, body %2, framing %3")
                     .arg(ranged.status)
                     .arg(partOf(target, ranged.body, part), framing),
                 QString("%1, body %2, framing exact").arg(status).arg(part));
    }
};

QTEST_GUILESS_MAIN(TestHttpRanges)
#include "tst_http_ranges.moc"
