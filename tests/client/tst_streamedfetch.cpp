#include "AsyncTest.h"
#include "ScriptedPeer.h"
#include "SevenZipArchives.h"
#include "TestPeer.h"
#include "downloads/StreamedFetch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <httplib.h>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// GET of a pack file from an object-storage address into a file, against peers that frame
// their answers in every way HTTP allows, cut them short, redirect, or speak TLS.
class StreamedFetchTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    TestCertificate certificate;

    QString target() const { return folder.filePath(QStringLiteral("pack.7z.001")); }

    // "saved" when the fetch succeeded, the failure's text otherwise.
    QString fetch(QUrl url, int idleMs = 5000) {
        try {
            await(fetchToFile(
                url, target(), [](qint64, qint64) {}, std::chrono::milliseconds(idleMs)));
            return QStringLiteral("saved");
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    QStringList entries() const {
        return QDir(folder.path()).entryList(QDir::Files, QDir::Name).filter(QStringLiteral("pack.7z.001"));
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder.isValid());
        certificate = TestCertificate::make(folder.path());
    }

    void cleanup() {
        QFile::remove(target());
        QFile::remove(target() + ".downloading");
    }

    void requestIsAPlainGetOfTheSignedTarget() {
        ScriptedPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, false});
        const QByteArray signedTarget = "/bucket/o%2Fk%20%E5%8C%85?X-Amz-Signature=a%2Bb%3D%3D&e=";
        QCOMPARE(
            fetch(QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(peer.port()) + signedTarget)),
            QStringLiteral("saved"));
        QCOMPARE(peer.head, "GET " + signedTarget + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                QByteArray::number(peer.port()) + "\r\nConnection: close");
        QCOMPARE(readAll(target()), QByteArray("ok"));
    }

    // What is saved for each way of framing (or breaking) an answer; "file" is what the fetch
    // leaves under the final name, "partial" what stays under the ".downloading" name.
    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("partial");
        const QByteArray large =
            SevenZipArchives::noise(5 * 1024 * 1024 / 2 + 3, 1); // several reads, ending inside one
        const QByteArray larger =
            SevenZipArchives::noise(24 * 1024 * 1024 + 5, 3); // more than the blocks under way
        const QByteArray missing("<missing>");
        QTest::newRow("length, connection left open")
            << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large
            << false << "saved" << large << missing;
        QTest::newRow("length, more than the writer holds at once")
            << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(larger.size()) + "\r\n\r\n" + larger
            << false << "saved" << larger << missing;
        QTest::newRow("chunks with an extension and a trailer, connection left open")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n"
                          "6\r\n world\r\n0\r\nT: 1\r\n\r\n")
            << false << "saved" << QByteArray("hello world") << missing;
        QTest::newRow("body up to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << true
                                              << "saved" << QByteArray("all of it") << missing;
        QTest::newRow("interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 "
                                                            "Partial Content\r\nContent-Length: 3\r\n\r\nabc")
                                              << false << "saved" << QByteArray("abc") << missing;
        QTest::newRow("body shorter than announced")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << true
            << "下载数据不完整：收到 3 字节，应为 10 字节。" << missing << QByteArray("abc");
        QTest::newRow("chunks cut off")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n wo")
            << true << "服务器在应答完成前关闭了连接。" << missing << QByteArray("hello wo");
        QTest::newRow("refusal: its body is not saved")
            << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 15\r\n\r\n<AccessDenied/>") << false
            << "HttpException: COS 返回 HTTP 403" << missing << missing;
        QTest::newRow("redirect without a location")
            << QByteArray("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n") << false
            << "HttpException: COS 返回 HTTP 302" << missing << missing;
        QTest::newRow("something else than HTTP")
            << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false << "服务器的应答不是有效的 HTTP 应答。"
            << missing << missing;
        QTest::newRow("closed without an answer")
            << QByteArray() << true << "服务器在应答完成前关闭了连接。" << missing << missing;
    }

    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, close);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, partial);
        ScriptedPeer peer({answer, true, close});
        QCOMPARE(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/o?sig=1").arg(peer.port()))), outcome);
        QVERIFY(readAll(target()) == file);
        QCOMPARE(readAll(target() + ".downloading"), partial);
    }

    // The file may grow no larger than 1 MiB, as on a disk that fills up: the write fails on the
    // writer's thread, the fetch ends with the file system's own words, and what was written
    // stays in the partial file.
    void aFailedWriteEndsTheFetch() {
        const QByteArray body = SevenZipArchives::noise(3 * 1024 * 1024, 4);
        ScriptedPeer peer(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
             true, false});
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit small = unlimited;
        small.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString outcome = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(peer.port())));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QCOMPARE(outcome, QStringLiteral("FileSystemException: File too large，路径 = '%1'")
                              .arg(target() + ".downloading"));
        QVERIFY(readAll(target() + ".downloading") == body.left(1024 * 1024));
        QCOMPARE(entries(), QStringList({"pack.7z.001.downloading"}));
    }

    void stalledAnswerFailsAfterTheIdleTimeout() {
        ScriptedPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false});
        QCOMPARE(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(peer.port())), 300),
                 QStringLiteral("网络请求超时：长时间没有收到数据。"));
        QCOMPARE(readAll(target() + ".downloading"), QByteArray("abc"));
    }

    void redirects_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location"); // %1: the peer's base address
        QTest::addColumn<QString>("outcome");
        QTest::newRow("302 to a relative path") << 302 << "/stored/file?sig=2"
                                                << "saved";
        QTest::newRow("307 to an absolute address") << 307 << "%1/stored/file?sig=2"
                                                    << "saved";
        QTest::newRow("308 to a scheme that is not HTTP")
            << 308 << "ftp://127.0.0.1/file"
            << "下载地址被重定向到不安全的地址：ftp://127.0.0.1/file";
        QTest::newRow("a loop") << 302 << "/start"
                                << "下载地址重定向次数过多。";
    }

    void redirects() {
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, outcome);
        TestPeer peer;
        const std::string to = QString(location).replace("%1", peer.baseUrl()).toStdString();
        peer.handle("GET", "/start", [to, status](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(to, status);
        });
        peer.on("GET", "/stored/file", TestPeer::Reply{200, "the pack", "application/octet-stream"});
        QCOMPARE(fetch(QUrl(peer.baseUrl() + "/start")), outcome);
        if (outcome == "saved") {
            QCOMPARE(readAll(target()), QByteArray("the pack"));
            QCOMPARE(peer.requestLines(), QStringList({"GET /start", "GET /stored/file"}));
        }
        QCOMPARE(readAll(target() + ".downloading"), QByteArray("<missing>"));
    }

    void tls_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        const QByteArray large =
            SevenZipArchives::noise(3 * 1024 * 1024 + 5, 2); // more than the TLS layer holds
        const QByteArray whole =
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large;
        QTest::newRow("trusted certificate") << true << whole << "saved";
        QTest::newRow("self-signed certificate, not trusted")
            << false << whole << "无法建立安全连接（TLS 握手失败）。";
        QTest::newRow("redirect to plain http")
            << true
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/o\r\nContent-Length: 0\r\n\r\n")
            << "下载地址被重定向到不安全的地址：http://127.0.0.1:9/o";
    }

    void tls() {
        QFETCH(bool, trusted);
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        if (certificate.isNull()) QSKIP("openssl could not make a test certificate");
        ScriptedPeer peer({answer, true, false}, QHostAddress::LocalHost, certificate.serverConfiguration());
        std::optional<TrustedForAWhile> trust;
        if (trusted) trust.emplace(certificate.certificate());
        QCOMPARE(fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/o?sig=1").arg(peer.port()))), outcome);
        if (outcome == "saved")
            QVERIFY(readAll(target()) == answer.mid(answer.indexOf("\r\n\r\n") + 4));
        else
            QCOMPARE(entries(), QStringList());
    }
};

QTEST_MAIN(StreamedFetchTest)
#include "tst_streamedfetch.moc"
