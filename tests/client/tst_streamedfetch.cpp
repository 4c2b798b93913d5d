/*
 * Runs fetchToFile against a local ObjectPeer that serves one object and misbehaves as planned,
 * and checks the outcome, the files left on disk and the requests the peer saw. A test plans the
 * missteps, calls fetch(), which waits for the transfer and turns a failure into its text, and
 * then reads the peer's records and the shared report. All tests use one target path in one
 * folder, so init() puts an old file there and removes the partial download before every test and
 * data row. Certificates are made once for the whole run, and the proxy tests add a tinyproxy
 * process and the environment that points to it.
 */
#include "AsyncTest.h"
#include "ObjectPeer.h"
#include "ScriptedPeer.h"
#include "SevenZipArchives.h"
#include "core/ClientVersion.h"
#include "core/Failures.h"
#include "downloads/StreamedFetch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

using Misstep = ObjectPeer::Misstep;
using Missteps = QList<Misstep>;

constexpr qint64 mebibyte = 1024 * 1024;
// 3 MiB and 5 bytes, 3145733 in all: a cut at 1 MiB leaves 2097157 bytes to ask for, and the odd
// tail keeps the end off a round block boundary.
const QByteArray original = SevenZipArchives::noise(int(3 * mebibyte + 5), 7);
// Differs from the first object in size as well as content, so a file pieced together from both
// versions cannot pass for either.
const QByteArray changed = SevenZipArchives::noise(int(2 * mebibyte + 9), 8);
const QByteArray oldContent("the file of an earlier download");

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so a comparison tells a
    // missing file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    // A short write counts as a failure too. qFatal ends the whole run, since later comparisons
    // would mean nothing with a wrong file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

quint16 freePort() {
    // Listening without a port lets the system choose a free one. The probe closes on return,
    // which leaves the number for the proxy to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// tinyproxy on a free loopback port with a configuration of its own, for as long as it lives.
class LoopbackProxy {
  public:
    explicit LoopbackProxy(const QString& folder) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        // Without the program, started stays false and the test that wanted the proxy skips
        // itself.
        if (program.isEmpty()) return;
        port = freePort();
        const QString config = folder + QStringLiteral("/tinyproxy.conf");
        writeFile(config,
                  "Port " + QByteArray::number(port) +
                      "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 20\nLogLevel Critical\n");
        // The -d option keeps tinyproxy in the foreground, so the process held here is the proxy
        // itself and killing it ends the proxy.
        _process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
        _process.waitForStarted();
        // A started process may not be listening yet. Connecting is tried again for up to 5
        // seconds, each try waiting at most 100 ms, and only a connection that succeeds sets
        // started.
        started = QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(100);
            },
            5000);
    }
    ~LoopbackProxy() {
        _process.kill();
        // Waits for the process to end, so that the QProcess is not destroyed while its program
        // still runs.
        _process.waitForFinished();
    }

    bool started = false;
    quint16 port = 0;

  private:
    QProcess _process;
};

// The proxy the system names for every address, for as long as it lives.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(quint16 port) {
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(port);
        qputenv("http_proxy", proxy);
        qputenv("https_proxy", proxy);
        // An exception list in the surrounding environment could exempt loopback addresses, and
        // the requests would then go past the proxy.
        qunsetenv("no_proxy");
    }
    ~ProxyEnvironment() {
        // The variables belong to the whole process: left in place, they would send later tests to
        // a proxy that has ended.
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
    }
};

} // namespace

// Downloads of a pack file from object storage against a peer that cuts, stalls, refuses,
// redirects and changes the file between tries, through TLS and through a real proxy.
class StreamedFetchTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QTemporaryDir expiredFolder;
    TestCertificate certificate;
    TestCertificate expired;
    // Set anew by every fetch(). After a failure it holds only default values, so its numbers mean
    // something only when the outcome was "saved".
    FetchReport report;

    QString target() const { return folder.filePath(QStringLiteral("pack.7z.001")); }
    // Must match the name fetchToFile gives its unfinished file, since the tests remove it,
    // measure it and read it. The version it belongs to is kept beside it, with ".validator"
    // added.
    QString part() const { return target() + QStringLiteral(".downloading"); }

    static FetchPolicy quickPolicy() {
        FetchPolicy policy;
        // One second without data ends a try, and the first retry follows after 20 ms, so rows
        // that stall or fail six times stay well within the 30 seconds that fetch() allows.
        policy.patience.stallSeconds = 1;
        policy.firstRetryWait = std::chrono::milliseconds(20);
        return policy;
    }

    // "saved" when the fetch succeeded, the failure's text otherwise.
    QString fetch(const QString& url, std::optional<qint64> bytes, CancelFlag cancel = {}) {
        report = FetchReport();
        try {
            // The address is parsed from its encoded form, so escapes such as %2F reach the
            // request as they were written. The progress callback is left empty because no test
            // here looks at progress.
            report = await(fetchToFile(
                               FetchRequest{QUrl::fromEncoded(url.toUtf8()), target(), bytes, {}},
                               [](qint64, qint64) {}, quickPolicy(), std::move(cancel)),
                           30000);
            return QStringLiteral("saved");
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder.isValid());
        certificate = TestCertificate::make(folder.path());
        expired = TestCertificate::make(expiredFolder.path(), true);
    }

    void init() {
        // With an old file under the final name, a failed fetch can be shown to leave it
        // untouched. Removing the part and its validator keeps a test from resuming what the one
        // before it left.
        writeFile(target(), oldContent);
        QFile::remove(part());
        QFile::remove(part() + ".validator");
    }

    void requestIsAPlainGetOfTheSignedTargetWithTheClientsName() {
        ObjectPeer peer("ok", "\"v1\"");
        // The target mixes an escaped slash, a space, non-ASCII bytes and an empty last parameter.
        // A signature covers the exact text, so decoding and encoding it again could make the
        // request invalid; the peer's copy is therefore compared byte for byte.
        const QString signedTarget =
            QStringLiteral("/bucket/o%2Fk%20%E5%8C%85?X-Amz-Signature=a%2Bb%3D%3D&e=");
        QCOMPARE(fetch(peer.url(signedTarget), 2), QStringLiteral("saved"));
        QCOMPARE(peer.seen.size(), 1);
        QCOMPARE(peer.seen[0].path, signedTarget.toUtf8());
        QCOMPARE(peer.seen[0].userAgent, "qiro-pelko/" + clientVersion.toUtf8());
        // A first try has nothing to continue and must not send a Range.
        QCOMPARE(peer.seen[0].range, QByteArray());
        QCOMPARE(readAll(target()), QByteArray("ok"));
        // The filter matches the part and its validator alike, since both names contain
        // "downloading".
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).filter("downloading"), QStringList());
    }

    // Each row: how the peer misbehaves, the size the gateway registered (-1: none), and then
    // the outcome, the file under its final name, the bytes the peer sent in all and the tries.
    void answers_data() {
        QTest::addColumn<Missteps>("missteps");
        QTest::addColumn<qint64>("registered");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<int>("tries");
        const qint64 size = original.size();
        const QString saved = QStringLiteral("saved");
        QTest::newRow("whole at once") << Missteps{} << size << saved << original << size << 1;
        // The expected bytes add up to the size of the object exactly: 1048576 from the first try
        // and 2097157 from the second. Fetching anything twice would raise the sum.
        QTest::newRow("cut after 1 MiB with a length: the rest is fetched")
            << Missteps{{.cutAfter = mebibyte}} << size << saved << original << size << 2;
        // Without a length, a closed connection looks like the normal end of the body. Only the
        // registered size shows that 2097157 bytes are still to come.
        QTest::newRow("cut after 1 MiB without a length: the registered size tells")
            << Missteps{{.cutAfter = mebibyte, .withoutLength = true}} << size << saved << original << size
            << 2;
        QTest::newRow("reset after 1 MiB with a length")
            << Missteps{{.cutAfter = mebibyte, .reset = true}} << size << saved << original << size << 2;
        // Here no size is known from anywhere, but a reset, unlike a plain close, is an error in
        // itself and is enough to cause another try.
        QTest::newRow("reset without a length and no registered size")
            << Missteps{{.cutAfter = mebibyte, .reset = true, .withoutLength = true}} << qint64(-1) << saved
            << original << size << 2;
        // The second try adds only 5 bytes, so the third must start at 1048581 and bring the last
        // 2097152.
        QTest::newRow("cut twice, then the rest")
            << Missteps{{.cutAfter = mebibyte}, {.cutAfter = 5}} << size << saved << original << size << 3;
        QTest::newRow("stalled after 1 MiB")
            << Missteps{{.cutAfter = mebibyte, .stall = true}} << size << saved << original << size << 2;
        QTest::newRow("503, then the file")
            << Missteps{{.status = 503}} << size << saved << original << size << 2;
        // The peer sees two requests, but following a redirect is part of the same try, so the
        // expected count stays 1.
        QTest::newRow("redirect") << Missteps{{.status = 302, .extraHead = "Location: /stored/pack\r\n"}}
                                  << size << saved << original << size << 1;
        // The 1048576 bytes of the old version are wasted and the 2097161 of the new one are sent
        // whole, 3145737 together. No size is registered, as that of the first version would not
        // fit the second.
        QTest::newRow("changed ETag between tries: the file starts over")
            << Missteps{{.cutAfter = mebibyte}, {.replaceObject = std::pair(changed, QByteArray("\"v2\""))}}
            << qint64(-1) << saved << changed << mebibyte + changed.size() << 2;
        // One first try and five more use up all six missteps. No byte of the object is sent, and
        // the old file stays in place.
        QTest::newRow("503 every time: given up after five more tries")
            << Missteps(6, Misstep{.status = 503}) << size << "HttpException: COS 返回 HTTP 503" << oldContent
            << qint64(0) << 6;
        QTest::newRow("refused: never tried again")
            << Missteps{{.status = 403}} << size << "HttpException: COS 返回 HTTP 403" << oldContent
            << qint64(0) << 1;
        QTest::newRow("body longer than registered")
            << Missteps{} << size - 10
            << QStringLiteral("下载的文件比登记的大小更长：应为 %1 字节。").arg(size - 10) << oldContent
            << size << 1;
        // The answer is complete by its own length, so this is a mismatch and not a cut, and
        // asking again would bring the same 3145733 bytes. It fails after a single try.
        QTest::newRow("body shorter than registered")
            << Missteps{} << size + 10
            << QStringLiteral("下载的文件大小与登记的不符：收到 %1 字节，应为 %2 字节。")
                   .arg(size)
                   .arg(size + 10)
            << oldContent << size << 1;
    }

    void answers() {
        QFETCH(Missteps, missteps);
        QFETCH(qint64, registered);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, file);
        QFETCH(qint64, sent);
        QFETCH(int, tries);
        ObjectPeer peer(original, "\"v1\"");
        peer.plan(missteps);
        // The table writes "no registered size" as -1, which becomes an empty optional here.
        QCOMPARE(fetch(peer.url(), registered < 0 ? std::nullopt : std::optional(registered)), outcome);
        QVERIFY2(readAll(target()) == file, "the file under its final name");
        QCOMPARE(peer.bodyBytesSent(), sent);
        // The request that follows the redirect goes to /stored/pack and is left out, so what is
        // counted are tries and not hops.
        const auto gets = std::count_if(peer.seen.begin(), peer.seen.end(), [](const ObjectPeer::Seen& seen) {
            return seen.path != "/stored/pack";
        });
        QCOMPARE(int(gets), tries);
        if (outcome == "saved") {
            // The report adds up the bytes of all tries, including those thrown away when the
            // object changed.
            QCOMPARE(report.fetched, sent);
            QVERIFY(!QFile::exists(part()) && !QFile::exists(part() + ".validator"));
        }
        // Every try after a cut asks for the rest only, under the version it began with.
        for (int i = 1; i < peer.seen.size(); ++i) {
            // Request i follows misstep i - 1, and value() gives a default Misstep beyond the end
            // of the plan. In the row with the changed ETag the second request still names "v1",
            // although the peer by then holds "v2"; that mismatch is what brings the whole new
            // file.
            if (missteps.value(i - 1).cutAfter > 0) QCOMPARE(peer.seen[i].ifRange, QByteArray("\"v1\""));
        }
    }

    void retryAfterIsWaitedFor() {
        ObjectPeer peer(original, "\"v1\"");
        peer.plan({{.status = 429, .extraHead = "Retry-After: 1\r\n"}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetch(peer.url(), original.size()), QStringLiteral("saved"));
        // The policy's own wait is 20 ms, so only the peer's Retry-After of one second can explain
        // this delay. The 50 ms below it are slack for timers.
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readAll(target()), original);
    }

    // The part of an earlier run (a failed job, a closed program) is continued, not fetched anew.
    void aPartLeftByAnEarlierRunIsContinued() {
        ObjectPeer peer(original, "\"v1\"");
        // Each of the six tries adds 524288 bytes before its reset, 3145728 in all, which leaves
        // just the last 5 bytes of the object missing when the tries run out.
        peer.plan(Missteps(6, Misstep{.cutAfter = mebibyte / 2, .reset = true}));
        QCOMPARE(fetch(peer.url(), original.size()), QStringLiteral("服务器在应答完成前关闭了连接。"));
        const qint64 kept = QFileInfo(part()).size();
        QCOMPARE(kept, 6 * mebibyte / 2);
        QCOMPARE(readAll(target()), oldContent);

        QCOMPARE(fetch(peer.url(), original.size()), QStringLiteral("saved"));
        // The second run asks for "bytes=3145728-" and reports 5 bytes fetched, so it took both
        // the position and the content from the part on disk.
        QCOMPARE(peer.seen.last().range, "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(report.fetched, original.size() - kept);
        QCOMPARE(readAll(target()), original);
    }

    void aCompleteFileIsNotFetchedAgain() {
        ObjectPeer peer(original, "\"v1\"");
        writeFile(target(), original);
        QCOMPARE(fetch(peer.url(), original.size()), QStringLiteral("saved"));
        // With a file of the registered size already under the final name, success comes without a
        // single request.
        QCOMPARE(report.tries, 0);
        QCOMPARE(peer.seen.size(), 0);
    }

    void cancellingStopsAndKeepsThePart() {
        ObjectPeer peer(original, "\"v1\"");
        // The peer sends 1 MiB and then falls silent with the connection open, so at 300 ms the
        // fetch is waiting for data and only the flag can end it before the stall limit of one
        // second.
        peer.plan({{.cutAfter = mebibyte, .stall = true}});
        // The timer's lambda holds a share of the flag, so the flag stays alive even if the fetch
        // ends first.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        QTimer::singleShot(300, [cancel] { cancel->store(true); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetch(peer.url(), original.size(), cancel), QStringLiteral("下载已取消。"));
        QVERIFY(clock.elapsed() < 900); // well before the stall watch would end it
        QCOMPARE(readAll(part()), original.left(mebibyte));
        QCOMPARE(readAll(target()), oldContent);
    }

    // The disk may fill up: the fetch ends with the file system's words, is not tried again,
    // and what was written stays in the part.
    void aFailedWriteEndsTheFetch() {
        ObjectPeer peer(original, "\"v1\"");
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the fetch can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit small = unlimited;
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit again afterwards.
        small.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString outcome = fetch(peer.url(), original.size());
        // Restored before the outcome is compared: a failing QCOMPARE returns at once and would
        // leave the later tests under the 1 MiB limit.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QCOMPARE(outcome, QStringLiteral("FileSystemException: File too large，路径 = '%1'").arg(part()));
        QCOMPARE(peer.seen.size(), 1);
        QCOMPARE(readAll(part()), original.left(1024 * 1024));
        QCOMPARE(readAll(target()), oldContent);
    }

    void unsafeOrEndlessRedirectsFail_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("to a scheme that is not HTTP")
            << QByteArray("ftp://127.0.0.1/file") << "下载地址被重定向到不安全的地址：ftp://127.0.0.1/file";
        QTest::newRow("a loop") << QByteArray("/bucket/pack.7z.001?sign=1") << "下载地址重定向次数过多。";
    }

    void unsafeOrEndlessRedirectsFail() {
        QFETCH(QByteArray, location);
        QFETCH(QString, outcome);
        ObjectPeer peer(original, "\"v1\"");
        // Twenty redirects are planned so that in the loop row the fetch reaches its own limit
        // before the peer runs out of them and serves the file. The other row ends at the first
        // one.
        peer.plan(Missteps(20, Misstep{.status = 302, .extraHead = "Location: " + location + "\r\n"}));
        QCOMPARE(fetch(peer.url(), original.size()), outcome);
        QCOMPARE(readAll(target()), oldContent);
    }

    void tls_data() {
        QTest::addColumn<bool>("isExpired");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("trusted certificate") << false << true << "127.0.0.1" << QByteArray() << "saved";
        QTest::newRow("self-signed certificate, not trusted")
            << false << false << "127.0.0.1" << QByteArray() << "无法建立安全连接：服务器的证书不受信任。";
        QTest::newRow("trusted certificate, expired") << true << true << "127.0.0.1" << QByteArray()
                                                      << "无法建立安全连接：服务器的证书已过期或尚未生效。";
        QTest::newRow("certificate of another name")
            << false << true << "localhost" << QByteArray()
            << "无法建立安全连接：服务器的证书与地址 localhost 不符。";
        // A fetch that began over TLS must not go on in plain text, while the plain http fetch in
        // answers() may follow its redirect.
        QTest::newRow("redirect to plain http")
            << false << true << "127.0.0.1" << QByteArray("http://127.0.0.1:9/o")
            << "下载地址被重定向到不安全的地址：http://127.0.0.1:9/o";
    }

    void tls() {
        QFETCH(bool, isExpired);
        QFETCH(bool, trusted);
        QFETCH(QString, host);
        QFETCH(QByteArray, location);
        QFETCH(QString, outcome);
        const TestCertificate& used = isExpired ? expired : certificate;
        if (used.isNull()) QSKIP("openssl could not make a test certificate");
        ObjectPeer peer(original, "\"v1\"", used.serverConfiguration());
        if (!location.isEmpty()) peer.plan({{.status = 302, .extraHead = "Location: " + location + "\r\n"}});
        // Empty for the untrusted row. Otherwise the trust lasts to the end of this function and
        // so covers the whole fetch.
        std::optional<TrustedForAWhile> trust;
        if (trusted) trust.emplace(used.certificate());
        // Only the host in the address changes. With "localhost" the certificate is the same
        // trusted one, but the name no longer matches it.
        QCOMPARE(fetch(peer.url().replace("127.0.0.1", host), original.size()), outcome);
        QVERIFY(readAll(target()) == (outcome == "saved" ? original : oldContent));
    }

    // Through a real proxy named by the environment: plain http as an ordinary request to the
    // proxy, https through a tunnel.
    void throughTheSystemsProxy_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void throughTheSystemsProxy() {
        QFETCH(bool, https);
        if (https && certificate.isNull()) QSKIP("openssl could not make a test certificate");
        LoopbackProxy proxy(folder.path());
        if (!proxy.started) QSKIP("tinyproxy is not installed (scripts/setup installs it)");
        ObjectPeer peer(original, "\"v1\"",
                        https ? std::optional(certificate.serverConfiguration()) : std::nullopt);
        // The cut forces a second request, so continuing a part is checked through the proxy as
        // well.
        peer.plan({{.cutAfter = mebibyte}});
        std::optional<TrustedForAWhile> trust;
        if (https) trust.emplace(certificate.certificate());
        // Declared after the proxy and so destroyed before it: the variables are gone by the time
        // the proxy is killed.
        ProxyEnvironment environment(proxy.port);
        QCOMPARE(fetch(peer.url(), original.size()), QStringLiteral("saved"));
        QCOMPARE(readAll(target()), original);
        QCOMPARE(peer.seen.size(), 2);
        // A forwarded request carries the proxy's Via; a tunnel carries the client's bytes only.
        for (const ObjectPeer::Seen& seen : std::as_const(peer.seen))
            QCOMPARE(seen.via.contains("tinyproxy"), !https);
        QCOMPARE(peer.seen[1].range, "bytes=" + QByteArray::number(mebibyte) + '-');
    }
};

QTEST_MAIN(StreamedFetchTest)
#include "tst_streamedfetch.moc"
