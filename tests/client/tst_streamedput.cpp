/*
 * Uploads files with putFileStreamed to a ScriptedPeer, which answers before or after the body and
 * then closes or stays open, and checks the status or failure text that comes back. outcome()
 * folds both results into one string, so the tables can name either in the same column. Files are
 * written anew under one path by fileOf(), and their bytes follow a pattern that can be worked out
 * again, so the peer's copy is compared without keeping the original. The TLS tests share a
 * certificate made once at the start.
 */
#include "AsyncTest.h"
#include "ScriptedPeer.h"
#include "core/StreamedPut.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray patterned(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The first term repeats every 256 bytes; the second changes every 2048, so neighbouring
    // stretches differ and a block sent twice or left out shows. Byte 0 is 0, for example, while
    // byte 2048 is 14336 ^ 1, whose low byte is 1.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) ^ (i >> 11));
    return bytes;
}

QString header(const QByteArray& head, const QByteArray& name) {
    // Finds the first header of that name. The name must be passed in lower case, as only the
    // line's side is converted. Splitting at the first colon keeps the port in a Host value, and
    // trimming drops the carriage return left by the split at line feeds.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    // A marker instead of an empty string, so that a missing header differs from one without a
    // value.
    return QStringLiteral("<absent>");
}

} // namespace

// PUT of a pack file to an object-storage address, against peers that answer early, badly,
// slowly or not at all.
class StreamedPutTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    TestCertificate certificate;

    QString fileOf(qint64 size) {
        const QString path = folder.filePath(QStringLiteral("pack.7z.001"));
        QFile file(path);
        // Opening for writing alone empties the file, so a shorter file never keeps the tail of a
        // longer one from an earlier call.
        if (!file.open(QIODevice::WriteOnly) || file.write(patterned(size)) != size)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // "HTTP <status>" for an answer, the failure's text otherwise.
    QString outcome(QUrl url, QString path, int stallSeconds = 5) {
        // An answer with any status, a 403 included, is a normal result here. Only a transfer that
        // brings no usable answer throws, and then its text is returned.
        try {
            TransferPatience patience;
            patience.stallSeconds = stallSeconds;
            return QStringLiteral("HTTP %1").arg(await(putFileStreamed(url, path, patience), 30000));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder.isValid());
        certificate = TestCertificate::make(folder.path());
    }

    void requestCarriesTheSignedTargetHostAndExactLength_data() {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost) << "127.0.0.1";
        QTest::newRow("IPv6 literal") << QHostAddress(QHostAddress::LocalHostIPv6) << "[::1]";
    }

    void requestCarriesTheSignedTargetHostAndExactLength() {
        QFETCH(QHostAddress, address);
        QFETCH(QString, host);
        ScriptedPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, false}, address);
        if (!peer.listening) QSKIP("this machine has no such loopback address");
        // Spans several of the blocks the body is read in, and ends inside one.
        const qint64 size = 5 * 1024 * 1024 / 2 + 3;
        const QByteArray target =
            "/bucket/o%2Fk%20%E5%8C%85?X-Amz-Credential=AK%2F20240101&X-Amz-Signature=a%2Bb%3D%3D&e=";
        const QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(peer.port()) +
                           QString::fromLatin1(target),
                       QUrl::StrictMode);

        QCOMPARE(outcome(url, fileOf(size)), QStringLiteral("HTTP 200"));
        // Everything up to the first carriage return is the request line. It must hold the target
        // with its escapes unchanged, since a signature covers that exact text.
        QCOMPARE(peer.head.left(peer.head.indexOf('\r')), "PUT " + target + " HTTP/1.1");
        QCOMPARE(header(peer.head, "host"), QStringLiteral("%1:%2").arg(host).arg(peer.port()));
        QCOMPARE(header(peer.head, "content-length"), QString::number(size));
        QCOMPARE(header(peer.head, "content-type"), QStringLiteral("application/octet-stream"));
        // With an Expect header a client may hold the body back for an interim answer, and this
        // peer's script has only the final one.
        QCOMPARE(header(peer.head, "expect"), QStringLiteral("<absent>"));
        QVERIFY(peer.body == patterned(size));
    }

    void misbehavingPeers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("afterBody");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("stallSeconds");
        QTest::addColumn<QString>("expected");
        // Answers before the body is all sent come with a body far larger than the buffers
        // of both ends, so the upload is still writing when the peer stops reading.
        QTest::newRow("refusal before the body is all sent, then close")
            << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 15\r\n\r\n<AccessDenied/>") << false
            << true << 5 << "HTTP 403";
        // The header ends in the middle of a field, yet the status line arrived whole, and that is
        // enough to report the refusal.
        QTest::newRow("refusal cut off after its status line")
            << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Le") << false << true << 5 << "HTTP 403";
        // A success cannot be true while part of the file is still unsent, so it is reported as a
        // failure. The connection stays open, so no close ends the upload.
        QTest::newRow("success before the body is all sent")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false << false << 1
            << "服务器在文件传完之前就应答了成功，上传不完整。";
        QTest::newRow("something else than HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << true << false
                                                  << 5 << "服务器的应答不是有效的 HTTP 应答。";
        // With neither a length nor chunks, only the close marks the end of the body. The status
        // line also lacks a reason phrase.
        QTest::newRow("body up to the close")
            << QByteArray("HTTP/1.0 201\r\n\r\nstored") << true << true << 5 << "HTTP 201";
        // The connection stays open, so the end has to be found in the chunks: one of 5 bytes with
        // an extension, the closing chunk of size 0, a trailer line and an empty line.
        QTest::newRow("chunked answer, connection left open")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\nT: 1\r\n\r\n")
            << true << false << 5 << "HTTP 200";
        QTest::newRow("closed without an answer")
            << QByteArray() << true << true << 5 << "服务器在应答完成前关闭了连接。";
        QTest::newRow("no answer, connection left open")
            << QByteArray() << true << false << 1 << "网络请求超时：长时间没有收到数据。";
    }

    void misbehavingPeers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, afterBody);
        QFETCH(bool, close);
        QFETCH(int, stallSeconds);
        QFETCH(QString, expected);
        ScriptedPeer peer({answer, afterBody, close});
        // 102400 bytes are enough where the peer reads the whole body first. The 48 MiB are for
        // answers that must arrive while the upload is still writing.
        const QString file = fileOf(afterBody ? 100 * 1024 : 48 * 1024 * 1024);
        QCOMPARE(
            outcome(QUrl(QStringLiteral("http://127.0.0.1:%1/o?sig=1").arg(peer.port())), file, stallSeconds),
            expected);
    }

    void refusedConnectionFailsInChinese() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port was just in use by this test and is closed again before the upload, so nothing
        // listens there and the connection is refused.
        const quint16 port = closed.serverPort();
        closed.close();
        QCOMPARE(outcome(QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(port)), fileOf(10)),
                 QStringLiteral("无法连接到服务器：对方拒绝了连接。"));
    }

    void fileCutShortWhileUploadingFailsWithItsPath() {
        ScriptedPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, false});
        const QString path = fileOf(64 * 1024 * 1024);
        // Started but not yet awaited, so that the file can be cut between the start of the upload
        // and its end.
        QCoro::Task<int> put =
            putFileStreamed(QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(peer.port())), path);
        // The length is announced; the file shrinks while the upload runs. The peer reads
        // nothing until the test's event loop runs again, and the socket buffers of both ends
        // hold far less than half the file, so the cut always lies ahead of what was sent.
        QVERIFY(QFile::resize(path, 32 * 1024 * 1024));
        QCOMPARE(failureText(std::move(put)),
                 QStringLiteral("FileSystemException: 文件在上传过程中变短了，路径 = '%1'").arg(path));
    }

    void tls_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("refuseEarly");
        // A list, since the last row has two acceptable results and which of them occurs depends
        // on timing.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trusted certificate") << true << false << QStringList{"HTTP 200"};
        QTest::newRow("self-signed certificate, not trusted")
            << false << false << QStringList{"无法建立安全连接：服务器的证书不受信任。"};
        // The peer resets the connection right after its refusal. Whether the refusal is read
        // before a TLS write fails on the reset is up to the network: either is told, never
        // a success and never a wait.
        QTest::newRow("refusal before the body is all sent, then reset")
            << true << true << QStringList{"HTTP 403", "服务器在应答完成前关闭了连接。"};
    }

    void tls() {
        QFETCH(bool, trusted);
        QFETCH(bool, refuseEarly);
        QFETCH(QStringList, expected);
        if (certificate.isNull()) QSKIP("openssl could not make a test certificate");
        const ScriptedPeer::Script script =
            refuseEarly
                ? ScriptedPeer::Script{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", false, true}
                : ScriptedPeer::Script{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, false};
        ScriptedPeer peer(script, QHostAddress::LocalHost, certificate.serverConfiguration());

        std::optional<TrustedForAWhile> trust;
        if (trusted) trust.emplace(certificate.certificate());
        // The early refusal needs a body too large for the buffers. The other rows send 3145733
        // bytes, which end off a round block boundary.
        const qint64 size = refuseEarly ? 48 * 1024 * 1024 : 3 * 1024 * 1024 + 5;
        const QString text =
            outcome(QUrl(QStringLiteral("https://127.0.0.1:%1/o?sig=1").arg(peer.port())), fileOf(size));
        // The certificate is trusted only for the length of the upload.
        trust.reset();

        QVERIFY2(expected.contains(text), qPrintable(text));
        // The body is compared only where all of it was meant to arrive: not after an early
        // refusal, nor where the certificate was turned down.
        if (trusted && !refuseEarly) QVERIFY(peer.body == patterned(size));
    }
};

QTEST_MAIN(StreamedPutTest)
#include "tst_streamedput.moc"
