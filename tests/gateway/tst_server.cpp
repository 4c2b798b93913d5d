// The service as a whole: settings, the command line, logs and shutdown.
#include "GatewayFixture.h"
#include "RawConnection.h"

#include "http/GatewayServices.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/ObjectKeys.h"
#include "storage/CatalogRepository.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts the gateway program on a free port with its data in dataDir and its log
// in dataDir/gateway.log, the given settings on its command line; answers the
// port it listens on, 0 when it did not start listening.
int startProgram(QProcess& gateway, const QString& dataDir, const QStringList& settings = {}) {
    // The child gets a copy of this process's environment with two values replaced. Port 0 lets
    // the operating system pick a free port, so the real number is known only from the log.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELKO_GATEWAY_DATA_DIR", dataDir);
    environment.insert("PELKO_GATEWAY_LISTEN_PORT", "0");
    gateway.setProcessEnvironment(environment);
    // Standard error goes straight to a file, so the log can be read while the program runs and
    // its pipe never has to be drained here. readAllStandardError() has nothing to give for a
    // process started this way.
    gateway.setStandardErrorFile(dataDir + "/gateway.log");
    QStringList arguments;
    for (const QString& setting : settings)
        arguments << "--set" << setting;
    gateway.start(PELKO_GATEWAY_BINARY, arguments);
    QFile log(dataDir + "/gateway.log");
    // Polls 300 times at 100 ms, about 30 seconds in all, before giving up.
    for (int i = 0; i < 300; ++i) {
        QThread::msleep(100);
        // The log may not exist yet in the first rounds. A failed open costs one round, and once
        // the file is open it stays open for the later ones.
        if (!log.isOpen() && !log.open(QIODevice::ReadOnly)) continue;
        // Each round reads again from the start, so a "listening" line that was only half written
        // in one round is matched whole in a later one.
        log.seek(0);
        const auto match = QRegularExpression(R"("event":"listening".*"port":(\d+))").match(log.readAll());
        if (match.hasMatch()) return match.captured(1).toInt();
    }
    return 0;
}

// Gives an empty string when the log cannot be opened, so a caller's check for an expected line
// then fails, while a check that something is absent would pass.
QString logOf(const QString& dataDir) {
    QFile log(dataDir + "/gateway.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// One request of a client under load, as it went.
struct Exchange {
    // The kind of client that sent it: "catalog", "download" or "login".
    std::string what;
    int status = 0;
    bool begun = false;    // its status line came
    bool finished = false; // the whole answer was read
    // The Content-Length of the answer, empty when the answer carried none. In that case only
    // finished can tell whether the answer was whole.
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    // Set only when begun is true; before that it holds the clock's zero point and must not be
    // compared with other times.
    Clock::time_point begunAt;
    Clock::time_point endedAt;
};

} // namespace

// The tests work at two levels. Some use GatewayFixture and reach the server object inside this
// process; others start the built program through QProcess and see only its port, its output, its
// files and its exit.
class TestServer : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    // Checks the order of precedence: environment over file, file over built-in default. For
    // workers the file says 4 and the environment 6, so 6 wins; listen_port is only in the file
    // and stays 9000.
    void settingsComeFromFileThenEnvironment() {
        QTemporaryDir dir;
        const QString path = dir.filePath("gateway.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("// the service's settings\n"
                   R"({"listen_port": 9000, /* "workers": "2", */ "workers": "4",)"
                   "\n    // \"listen_host\": \"0.0.0.0\",\n"
                   R"("trust_forwarded_for": true})");
        file.close();
        qputenv("PELKO_GATEWAY_WORKERS", "6");
        const GatewayConfig config = GatewayConfig::load(path.toStdString());
        // Removed right after loading, because startProgram() passes this process's environment on
        // and the programs started by later tests would otherwise inherit six workers.
        qunsetenv("PELKO_GATEWAY_WORKERS");
        QCOMPARE(config.integer("listen_port"), std::int64_t(9000));
        QCOMPARE(config.integer("workers"), std::int64_t(6));
        QVERIFY(config.flag("trust_forwarded_for"));
        QCOMPARE(q(config.text("listen_host")), QString("127.0.0.1"));
        QCOMPARE(q(GatewayConfig().databaseUrl()), QString("sqlite:pelko-data/gateway.db"));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A misspelled name makes load() itself throw, so a typing error in the file cannot pass
        // as a setting left at its default.
        file.write(R"({"listen_prot": 9000})");
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, GatewayConfig::load(path.toStdString()));
        GatewayConfig typo;
        // A bad value is treated differently from a bad name: set() accepts the text, and the
        // exception comes when integer() tries to read it as a number.
        typo.set("workers", "many");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, typo.integer("workers"));
    }

    void helpNamesEverySetting() {
        QProcess help;
        help.start(PELKO_GATEWAY_BINARY, {"--help"});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // The list comes from GatewayConfig itself, so a newly added key is checked here without a
        // change to this test. Both the key's own name and its environment name must appear in the
        // help text.
        for (const ConfigKey& key : GatewayConfig::keys()) {
            QVERIFY2(text.contains(key.name), key.name);
            QVERIFY(text.contains(QString::fromStdString(GatewayConfig::environmentName(key.name))));
        }
    }

    // The real program: starts with settings from the environment, logs one JSON
    // line per request without secrets, and stops cleanly on SIGTERM.
    // Files go out with sendfile, which raises SIGPIPE once the client has gone: the
    // program lives on and serves the next client.
    void clientsLeavingMidAnswerLeaveTheProgramServing() {
        if (GatewayFixture::databaseName() == "postgres")
            QSKIP("the program's own start is the same on both databases");
        QTemporaryDir dir;
        // The part after "objects/" in the data directory is also the part after "/media/" in the
        // request, so the file written here by hand is what the program serves.
        const QString image = "images/left/icon-0123456789abcdef.png";
        QVERIFY(QDir(dir.path()).mkpath("objects/images/left"));
        QFile file(dir.filePath("objects/" + image));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 32 MiB is far more than the socket buffers usually take, so the program is still sending
        // when the client goes away.
        file.write(QByteArray(32 << 20, 'p'));
        file.close();
        // Declared after the directory and so destroyed before it: when a check fails and the
        // function returns early, QProcess ends the program before its data directory is removed.
        QProcess gateway;
        const int port = startProgram(gateway, dir.path());
        QVERIFY(port > 0);
        for (int i = 0; i < 4; ++i) {
            // Lives for one round only. The wait gives the answer time to begin, and then the
            // connection goes out of scope with the body unread.
            RawConnection client(port);
            QVERIFY(client.send("GET /media/" + image.toStdString() + " HTTP/1.1\r\nHost: gateway\r\n\r\n"));
            QTest::qWait(100);
        }
        // qWait() runs the event loop, which QProcess needs to notice that its program has died. A
        // plain sleep could leave state() at Running after a crash.
        QTest::qWait(300);
        QCOMPARE(gateway.state(), QProcess::Running);
        httplib::Client client("127.0.0.1", port);
        const auto catalog = client.Get("/catalog");
        QVERIFY(catalog);
        QCOMPARE(catalog->status, 200);
        ::kill(pid_t(gateway.processId()), SIGTERM);
        QVERIFY(gateway.waitForFinished(30000));
    }

    void programServesLogsAndStops() {
        if (GatewayFixture::databaseName() == "postgres")
            QSKIP("the program's own start is the same on both databases");
        QTemporaryDir dir;
        QProcess gateway;
        const int port = startProgram(gateway, dir.path());
        QVERIFY(port > 0);
        httplib::Client client("127.0.0.1", port);
        const auto registered = client.Post(
            "/auth/register", R"({"username":"log_user","password":"very-secret-pw"})", "application/json");
        QCOMPARE(registered->status, 201);
        // The token is kept for two uses: it opens /account/me now, and its text is searched for
        // in the log at the end.
        const std::string token = Json::parse(registered->body)["access_token"];
        QCOMPARE(client.Get("/account/me", {{"Authorization", "Bearer " + token}})->status, 200);

        ::kill(pid_t(gateway.processId()), SIGTERM);
        QVERIFY(gateway.waitForFinished(30000));
        // A process killed by a signal it does not handle is reported as CrashExit, so NormalExit
        // with code 0 shows that SIGTERM led to an orderly stop.
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        // Read only after the program has ended, so the "stopped" event and the last request lines
        // are already in the file.
        const QString log = logOf(dir.path());
        const QString printed = QString::fromUtf8(gateway.readAllStandardOutput());
        QVERIFY(log.contains(R"("path":"/account/me","status":200)"));
        // The one-time administrator credential is in its file, never in the output.
        QFile credential(dir.filePath("admin-bootstrap-token"));
        QVERIFY(credential.open(QIODevice::ReadOnly));
        const QString bootstrapToken = QString::fromUtf8(credential.readAll().trimmed());
        QCOMPARE(bootstrapToken.size(), 64);
        QVERIFY(!log.contains(bootstrapToken) && !printed.contains(bootstrapToken));
        // The output does name the file that holds the credential, so an administrator can find
        // it, while its content stays out of both the log and standard output.
        QVERIFY(printed.contains(credential.fileName()));
        QVERIFY(log.contains(R"("event":"stopped")"));
        QVERIFY(!log.contains("very-secret-pw"));
        QVERIFY(!log.contains(QString::fromStdString(token)));
        // Each line is parsed by itself, so one stray plain-text message among the log lines fails
        // the test and is shown. The empty part after the last newline is skipped.
        for (const QString& line : log.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
    }

    void unsafeSettingsStopTheStart_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("local test service behind a proxy")
            << QStringList{"local_test_service=true", "trust_forwarded_for=true"}
            << "local_test_service cannot be combined with trust_forwarded_for";
        // 31 characters is one short of the required 32, which pins the limit exactly.
        QTest::newRow("short bootstrap credential")
            << QStringList{"admin_bootstrap_token=" + QString(31, 'k')}
            << "admin_bootstrap_token must have at least 32 characters";
    }

    void unsafeSettingsStopTheStart() {
        QFETCH(QStringList, settings);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Here the directory and port are passed with --set instead of through startProgram(),
        // because the program is expected to end, not to listen.
        QStringList arguments = {"--set", "data_dir=" + dir.path(), "--set", "listen_port=0"};
        for (const QString& setting : settings)
            arguments << "--set" << setting;
        QProcess gateway;
        gateway.start(PELKO_GATEWAY_BINARY, arguments);
        QVERIFY(gateway.waitForFinished(30000));
        QCOMPARE(gateway.exitCode(), 1);
        // Standard error was not redirected to a file in this test, so the reason can be read from
        // the process directly.
        QVERIFY(QString::fromUtf8(gateway.readAllStandardError()).contains(reason));
    }

    void stoppingLetsRequestsInFlightFinish() {
        GatewayFixture gateway;
        PackRecord pack;
        pack.id = "slow";
        pack.sourceId = "s";
        // A free preview lets the newly registered reader ask for a download address without first
        // buying the pack.
        pack.freePreview = true;
        CatalogRepository(gateway.db()).savePack(pack);
        QTemporaryDir dir;
        QFile big(dir.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(8 * 1024 * 1024, 'x'));
        big.close();
        gateway.services().objects->putFile("packs/slow/0-big.bin", big.fileName().toStdString());
        // The catalog entry must name the same object key and the same size, 8 * 1024 * 1024
        // bytes, as the file just stored.
        CatalogRepository(gateway.db())
            .setFiles("slow", {{0, "packs/slow/0-big.bin", "big.bin", 8 * 1024 * 1024}});
        const std::string token = gateway.registerUser("reader");
        const std::string url =
            gateway.post("/download-url", {{"pack_id", "slow"}, {"file_index", 0}}, token).json()["url"];

        // The flag is atomic because both threads use it while they run. The two plain variables
        // below are written by the reader alone and read here only after join().
        std::atomic<bool> started{false};
        std::size_t received = 0;
        int status = 0;
        std::thread reader([&] {
            httplib::Client client(gateway.baseUrl());
            // The client already knows the host, so only the part of the address from "/objects/"
            // on is passed as the path, query included.
            const auto result =
                client.Get(url.substr(url.find("/objects/")).c_str(), [&](const char*, std::size_t n) {
                    received += n;
                    started = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow reader
                    return true;
                });
            status = result ? result->status : -1;
        });
        // Waits for the first piece of the body, so that stop() is called in the middle of the
        // download and not before it.
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gateway.server().stop();
        reader.join();
        QCOMPARE(status, 200);
        // A status of 200 is not enough, since it is sent before the body. The byte count shows
        // that the rest of the file still arrived after the stop began.
        QCOMPARE(received, std::size_t(8 * 1024 * 1024));
        // New connections are no longer taken.
        QVERIFY(!httplib::Client(gateway.baseUrl()).Get("/catalog"));
    }

    // SIGTERM while 20 clients read the catalog, download slowly and sign in:
    // every answer begun is sent whole, new connections are refused at once,
    // and the program exits cleanly within its grace.
    void stoppingUnderLoadFinishesEveryAnswer() {
        if (GatewayFixture::databaseName() == "postgres")
            QSKIP("the program's own stop is the same on both databases");
        constexpr auto grace = 10s;
        QTemporaryDir dir;
        // The test signs the download address itself, so the program must be started with this
        // same key or it would not accept the signature.
        const std::string signingKey(64, 'k');
        const std::string objectKey = ObjectKeys::packFile("stop", ObjectKeys::newBatch(), 0, "big.7z");
        // Points at the "objects" directory inside the program's data directory, so a file put
        // here before the start is found by the program.
        LocalObjectStore store(dir.path().toStdString() + "/objects", signingKey);
        {
            // The inner block closes the file, and so flushes it, before putFile() reads it by its
            // path.
            QFile staged(dir.filePath("staged"));
            QVERIFY(staged.open(QIODevice::WriteOnly));
            staged.write(QByteArray(8 << 20, 'x'));
        }
        store.putFile(objectKey, dir.filePath("staged").toStdString());
        const std::string download = store.presign("GET", objectKey, 3600, "");

        QProcess gateway;
        const int port = startProgram(gateway, dir.path(),
                                      {"object_signing_key=" + QString::fromStdString(signingKey),
                                       "shutdown_grace_seconds=" + QString::number(grace.count())});
        QVERIFY(port > 0);
        // The account is registered once here, and the login clients then send the same text again
        // and again.
        const std::string credentials = R"({"username":"stopper","password":"secret-pass","device_id":"d"})";
        QCOMPARE(httplib::Client("127.0.0.1", port)
                     .Post("/auth/register", credentials, "application/json")
                     ->status,
                 201);

        std::mutex mutex;
        std::vector<Exchange> exchanges;
        std::atomic<bool> stopped{false};
        std::atomic<int> downloadsBegun{0};
        // Sends its kind of request again and again until one is turned away
        // before an answer begins (the gateway is gone) or the test ends.
        const auto client = [&](const std::string& what) {
            // Each client thread has its own connection object. httplib does not keep connections
            // alive by default, so every request connects anew and notices when the gateway has
            // stopped listening.
            httplib::Client http("127.0.0.1", port);
            http.set_read_timeout(30s);
            while (!stopped) {
                Exchange exchange;
                exchange.what = what;
                httplib::Request request;
                request.method = what == "login" ? "POST" : "GET";
                request.path = what == "login" ? "/auth/login" : what == "download" ? download : "/catalog";
                if (what == "login") {
                    request.body = credentials;
                    request.set_header("Content-Type", "application/json");
                    request.set_header("Content-Length", std::to_string(credentials.size()));
                }
                // Called once the status line and headers are in, before the body. From here on
                // the gateway owes the client a whole answer, whatever the status.
                request.response_handler = [&](const httplib::Response& response) {
                    exchange.begun = true;
                    exchange.status = response.status;
                    exchange.begunAt = Clock::now();
                    if (response.has_header("Content-Length"))
                        exchange.announced = std::stoull(response.get_header_value("Content-Length"));
                    if (what == "download") ++downloadsBegun;
                    return true;
                };
                request.content_receiver = [&](const char*, std::size_t size, std::uint64_t, std::uint64_t) {
                    exchange.received += size;
                    // A reader of about 2 MB/s: a download takes some seconds.
                    if (what == "download") std::this_thread::sleep_for(std::chrono::nanoseconds(500 * size));
                    return true;
                };
                // True only when httplib read the answer to its end without an error; a connection
                // lost in the middle gives false, even though begun is already set.
                exchange.finished = bool(http.send(request));
                exchange.endedAt = Clock::now();
                const bool turnedAway = !exchange.begun && !exchange.finished;
                {
                    // The list is shared by all client threads. The main thread reads it without
                    // the lock, but only after joining them.
                    std::lock_guard lock(mutex);
                    exchanges.push_back(exchange);
                }
                if (turnedAway) return;
                if (what == "catalog") std::this_thread::sleep_for(20ms);
            }
        };
        std::vector<std::thread> clients;
        for (const char* what : {"catalog", "download", "login"})
            for (int i = 0; i < (std::string(what) == "catalog" ? 8 : 6); ++i)
                clients.emplace_back(client, what);
        // Waits until six download answers have begun, so the signal finds slow transfers under
        // way.
        QTRY_VERIFY_WITH_TIMEOUT(downloadsBegun >= 6, 10000);

        const auto signalled = Clock::now();
        ::kill(pid_t(gateway.processId()), SIGTERM);
        // Stays empty if connections are still accepted when the grace is over. Otherwise it holds
        // the time from the signal to the first refused probe.
        std::optional<Clock::duration> refusedAfter;
        while (!refusedAfter && Clock::now() - signalled < grace) {
            try {
                // The constructor throws when it cannot connect, which is the sign looked for. A
                // probe that does connect is dropped after 20 ms and the next one is tried.
                RawConnection probe(port);
                std::this_thread::sleep_for(20ms);
            } catch (const std::runtime_error&) {
                refusedAfter = Clock::now() - signalled;
            }
        }
        // Waits 5 seconds beyond the grace, 15 in all, so that a late exit can still be measured
        // and reported with its time.
        const bool exited = gateway.waitForFinished(int(std::chrono::milliseconds(grace + 5s).count()));
        const auto exitedAfter = Clock::now() - signalled;
        stopped = true;
        for (std::thread& thread : clients)
            thread.join();

        QStringList cutShort;
        bool downloadStraddled = false;
        for (const Exchange& exchange : exchanges) {
            // A request turned away before its answer began is allowed during a stop and does not
            // count as cut short.
            if (!exchange.begun) continue;
            // Both signs are needed: the transfer must have ended without an error, and the bytes
            // received must equal the announced length when there was one. The time in the message
            // is negative for answers begun before the signal.
            if (!exchange.finished || (exchange.announced && exchange.received != *exchange.announced))
                cutShort << QString("%1 answered %2 at %3 ms: %4 of %5 bytes")
                                .arg(q(exchange.what))
                                .arg(exchange.status)
                                .arg((exchange.begunAt - signalled) / 1ms)
                                .arg(exchange.received)
                                .arg(exchange.announced ? QString::number(*exchange.announced) : "?");
            // At least one download must have begun before the signal and ended after it; without
            // that, the result would say nothing about answers in flight.
            downloadStraddled =
                downloadStraddled ||
                (exchange.what == "download" && exchange.begunAt < signalled && exchange.endedAt > signalled);
        }
        // The stop did come in the middle of a download.
        QVERIFY(downloadStraddled);
        const auto inMs = [](Clock::duration duration) { return QString("%1 ms").arg(duration / 1ms); };
        // Turns a varying time into fixed text for the comparison: 300 ms becomes "within 1 s",
        // while 2500 ms becomes "after 2500 ms".
        const QString refusal = !refusedAfter        ? "never"
                                : *refusedAfter < 1s ? "within 1 s"
                                                     : "after " + inMs(*refusedAfter);
        // A normal exit with code 0 inside the grace gives the expected text; a late or failing
        // one shows its code and time, and "none" means the program was still running after the
        // whole wait.
        const QString exit =
            !exited ? "none"
            : gateway.exitStatus() == QProcess::NormalExit && gateway.exitCode() == 0 && exitedAfter < grace
                ? "0 within the grace"
                : QString("%1 after %2").arg(gateway.exitCode()).arg(inMs(exitedAfter));
        // The three outcomes are compared as one sentence, so a failure shows them together
        // instead of stopping at the first.
        QCOMPARE(
            QString("answers cut short: %1; new connections refused: %2; exit: %3")
                .arg(cutShort.isEmpty() ? "none" : cutShort.join(", "), refusal, exit),
            QString(
                "answers cut short: none; new connections refused: within 1 s; exit: 0 within the grace"));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it; without that the program would not link.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
