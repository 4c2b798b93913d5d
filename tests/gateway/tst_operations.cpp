// What an operator runs and watches: --version, the settings check at start,
// the administrator commands, /healthz, /readyz and /metrics, and the log level.
// The command line is the real program's.
#include "GatewayFixture.h"
#include "GatewayProgram.h"
#include "OwnPostgres.h"

#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "storage/Database.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Tests whose outcome does not depend on the database use this to run once, on SQLite, and skip on
// the other one.
bool onSqlite() {
    return GatewayFixture::databaseName() == "sqlite";
}

// The settings that put the program on the fixture's data and database.
QStringList onFixture(GatewayFixture& gateway) {
    // Both are needed: the database URL leads to the accounts, the data folder to files such as
    // the bootstrap credential.
    return {"--set", "data_dir=" + gateway.dataDir(), "--set",
            "database_url=" + q(gateway.services().config.databaseUrl())};
}

// Port 0 lets the system choose. The probe gives the port up on return, so that the program
// started next can listen on it.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The value of the one sample of the exposition with exactly this name and these labels.
std::optional<double> sample(const std::string& exposition, const std::string& series) {
    // The series is escaped because its braces, quotes and "+Inf" mean something in a pattern.
    // Anchored to a whole line and followed by a space, a name does not match a longer one that
    // begins the same way.
    const QRegularExpression line("^" + QRegularExpression::escape(q(series)) + " (\\S+)$",
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(q(exposition));
    // No value at all is kept apart from a value of 0, so a test expecting 0 fails when the series
    // is absent.
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

Answer metricsOf(GatewayFixture& gateway) {
    return gateway.get("/metrics");
}

// Returns the raw result, which is empty when no answer came. Callers test it before they read the
// status.
httplib::Result login(GatewayFixture& gateway, const std::string& username, const std::string& password) {
    httplib::Client client("127.0.0.1", gateway.server().port());
    const Json body = {{"username", username}, {"password", password}};
    return client.Post("/admin/login", body.dump(), "application/json");
}

} // namespace

// Checks the gateway from the operator's side in two ways. Command-line tests run the real program
// as a separate process and judge its exit code, output and files; the others start a fixture and
// read its probes and metrics over HTTP. The administrator test joins the two: commands run beside
// a live gateway on the same data, and HTTP requests show their effect.
class OperationsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    void versionIsTheProjectsVersion() {
        if (!onSqlite()) QSKIP("the command line is the same on both databases");
        const ProgramRun run = runGatewayProgram({"--version"});
        QCOMPARE(run.exitCode, 0);
        // The version macro is a string literal joined to its neighbours, so the whole output is
        // compared, final newline included.
        QCOMPARE(q(run.out), QString("pelko-gateway " PELKO_VERSION "\n"));
    }

    // Each bad value stops the program before it opens or creates anything, with
    // status 2 and the setting's name; "serve" is the ordinary start, the others
    // check-config with the value from --set, the environment or the settings file.
    void badSettingsAreRefusedAtStart_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("named");
        // Each setting is written "key=value". via says how it reaches the program, and named is
        // the setting that must appear in the error text.
        const auto row = [](const char* name, QStringList settings, const char* via, const char* named) {
            QTest::newRow(name) << settings << QString(via) << QString(named);
        };
        row("days with a unit", {"session_days=30d"}, "set", "session_days");
        row("days with a unit, serving", {"session_days=30d"}, "serve", "session_days");
        row("days from the environment", {"session_days=30d"}, "env", "session_days");
        row("days from the file", {"session_days=30d"}, "file", "session_days");
        row("no days", {"session_days=0"}, "set", "session_days");
        row("negative workers", {"workers=-1"}, "set", "workers");
        row("port past 65535", {"listen_port=70000"}, "set", "listen_port");
        row("body limit in exponent form", {"max_body_bytes=1e6"}, "set", "max_body_bytes");
        // Twenty nines are more than the largest unsigned 64-bit number,
        // 18,446,744,073,709,551,615.
        row("count past 64 bits", {"max_upload_bytes=99999999999999999999"}, "set", "max_upload_bytes");
        row("upload address shorter than a minute", {"upload_url_seconds=10"}, "set", "upload_url_seconds");
        // Seven days are 7 * 86,400 = 604,800 seconds, so this is the first value past the limit.
        row("object address past seven days", {"object_url_seconds=604801"}, "set", "object_url_seconds");
        row("flag as a word", {"trust_forwarded_for=yes"}, "set", "trust_forwarded_for");
        row("unknown object store", {"object_store=ftp"}, "set", "object_store");
        row("unknown log level", {"log_level=verbose"}, "serve", "log_level");
        row("host name to listen on", {"listen_host=localhost"}, "set", "listen_host");
        row("metrics address list", {"metrics_allow=10.0.0.1, not-an-address"}, "set", "metrics_allow");
        row("proxy address", {"trusted_proxies=300.1.1.1"}, "set", "trusted_proxies");
        row("public address scheme", {"public_url=ftp://store.example"}, "set", "public_url");
        row("database kind", {"database_url=mysql://db/store"}, "set", "database_url");
        // Here and in the next row the setting given is fine by itself. The error has to name the
        // one that is missing beside it, so that the operator knows what to add.
        row("s3 without its endpoint", {"object_store=s3"}, "set", "s3_endpoint");
        row("payment provider half set", {"epay_api_url=https://pay.example/"}, "set", "epay_merchant_id");
        row("misspelt setting", {"listen_prot=9000"}, "set", "listen_prot");
        row("misspelt setting in the file", {"listen_prot=9000"}, "file", "listen_prot");
    }

    void badSettingsAreRefusedAtStart() {
        if (!onSqlite()) QSKIP("the settings check opens no database");
        QFETCH(QStringList, settings);
        QFETCH(QString, via);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        // The folder does not exist yet, which is what lets the last check show that nothing was
        // made. A row's own settings follow these, so the port row sets listen_port twice, first 0
        // and then 70000.
        QStringList arguments = {"--set", "data_dir=" + dataDir, "--set", "listen_port=0"};
        // Without a command the program starts serving, which is what the "serve" rows want.
        if (via != "serve") arguments << "check-config";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Json file = Json::object();
        for (const QString& setting : settings) {
            // The key ends at the first "=" and the value is all that follows, so a value may hold
            // further "=" signs.
            const QString key = setting.section('=', 0, 0);
            const QString value = setting.section('=', 1);
            // "set" and "serve" both fall through to --set; they differ only in the command chosen
            // above.
            if (via == "env")
                environment.insert(q(GatewayConfig::environmentName(key.toStdString())), value);
            else if (via == "file")
                file[key.toStdString()] = value.toStdString();
            else
                arguments << "--set" << setting;
        }
        if (via == "file") {
            QFile settingsFile(dir.filePath("gateway.json"));
            QVERIFY(settingsFile.open(QIODevice::WriteOnly));
            settingsFile.write(QByteArray::fromStdString(file.dump()));
            // Closed before the program runs, so that it finds the complete file.
            settingsFile.close();
            arguments << "--config" << settingsFile.fileName();
        }
        const ProgramRun run = runGatewayProgram(arguments, {}, environment);
        // Status 2 alone could come from any usage error, so the setting's name is looked for as
        // well; the row's text is shown with the program's own message when it is missing.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(q(run.err).contains(named), run.err.c_str());
        QVERIFY2(!QFileInfo::exists(dataDir), "the refused program made its data folder");
    }

    // check-config reads and checks, and touches nothing; a misspelt variable is named.
    void checkConfigStartsNothing() {
        if (!onSqlite()) QSKIP("the settings check opens no database");
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // One misspelt variable and one correct one. The first must be reported and the second
        // not, so the warning is shown to pick out unknown names. Unlike a misspelt --set, which
        // ends with status 2, it leaves the exit code at 0.
        environment.insert("PELKO_GATEWAY_WORKRES", "4");
        environment.insert("PELKO_GATEWAY_SESSION_DAYS", "7");
        const ProgramRun run = runGatewayProgram(
            {"check-config", "--set", "data_dir=" + dataDir, "--set", "metrics_allow=10.0.0.7, ::1"}, {},
            environment);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(q(run.err).contains("PELKO_GATEWAY_WORKRES"), run.err.c_str());
        QVERIFY(!q(run.err).contains("PELKO_GATEWAY_SESSION_DAYS"));
        QVERIFY(!QFileInfo::exists(dataDir));
        // An argument that check-config does not know is a usage error, not something to pass
        // over.
        QCOMPARE(runGatewayProgram({"check-config", "surplus"}).exitCode, 2);
    }

    // Tasks on a store that has no administrator yet make no bootstrap credential:
    // that belongs to the server's start, whose log shows where it is.
    void tasksMakeNoBootstrapCredential() {
        if (!onSqlite()) QSKIP("the credential is made the same way on both databases");
        QTemporaryDir dir;
        // All three commands work on this one folder, so the checks at the end cover what any of
        // them left behind.
        const QStringList onData = {"--set", "data_dir=" + dir.path()};
        QCOMPARE(runGatewayProgram(QStringList{"admin", "list"} + onData).exitCode, 0);
        // An unknown plan is a task that failed, status 1; a count that is no number, as in the
        // next command, is a wrong command line, status 2.
        QCOMPARE(
            runGatewayProgram(QStringList{"--issue-membership-codes", "no-such-plan", "3"} + onData).exitCode,
            1);
        QCOMPARE(runGatewayProgram(QStringList{"--issue-membership-codes", "no-such-plan", "many"} + onData)
                     .exitCode,
                 2);
        QVERIFY(!QFileInfo::exists(dir.filePath("admin-bootstrap-token")));
        // Opened directly, once the programs have ended, to see that no credential was recorded in
        // the database either. The file alone would not show that.
        Database db("sqlite:" + dir.filePath("gateway.db").toStdString(), "operations-bootstrap-check");
        QCOMPARE(db.queryOne("SELECT COUNT(*) FROM admin_bootstrap")->integer(0), std::int64_t(0));
    }

    void adminCommandsThroughStandardInput() {
        // This gateway keeps running while the commands change its database from another process,
        // so the HTTP checks below also show that it notices without a restart.
        GatewayFixture gateway;
        const QStringList on = onFixture(gateway);
        // Puts the command first and the settings last. input becomes the program's standard
        // input, where the password is read from; left out, it is empty.
        const auto admin = [&](const QStringList& arguments, const std::string& input = {}) {
            return runGatewayProgram(QStringList{"admin"} + arguments + on, input);
        };
        const QString credentialFile = gateway.dataDir() + "/admin-bootstrap-token";
        // The credential must be there to begin with, or its absence after the first administrator
        // would prove nothing.
        QVERIFY(QFileInfo::exists(credentialFile));

        ProgramRun run = admin({"add", "ops_admin"}, "correct-horse-1\n");
        QVERIFY2(run.exitCode == 0, run.err.c_str());
        // The operator's administrator closes the bootstrap as the first one would.
        QVERIFY(!QFileInfo::exists(credentialFile));
        // The file is gone, and the HTTP way to a first administrator is closed with it.
        QCOMPARE(gateway.post("/admin/bootstrap", {{"username", "late"}, {"password", "late-pass-1"}}).status,
                 403);
        // The password was piped in with a newline and works here without it, so the line end is
        // not part of the password.
        auto signedIn = login(gateway, "ops_admin", "correct-horse-1");
        QVERIFY(signedIn);
        QCOMPARE(signedIn->status, 200);
        // Kept for later: the dashboard accepts this session now, which gives the 401 after the
        // password reset its meaning.
        const std::string session = Json::parse(signedIn->body)["access_token"].get<std::string>();
        QCOMPARE(gateway.get("/admin/dashboard", session).status, 200);

        // Refused: a taken name (in any case), a bad name, a short password, no password.
        QCOMPARE(admin({"add", "OPS_ADMIN"}, "another-pass-1\n").exitCode, 1);
        QCOMPARE(admin({"add", "x"}, "another-pass-1\n").exitCode, 1);
        // Five characters against a minimum of eight. The reason must reach the operator on
        // standard error, not just the exit code.
        run = admin({"add", "second_admin"}, "short\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(q(run.err).contains(QString::fromUtf8("管理员密码至少需要 8 位。")), run.err.c_str());
        QCOMPARE(admin({"add", "third_admin"}, "").exitCode, 1);

        run = admin({"list"});
        QCOMPARE(run.exitCode, 0);
        // Each administrator takes one line that starts with the name and a tab. A single line
        // also shows that none of the refused commands above left an account behind.
        QVERIFY(q(run.out).startsWith("ops_admin\t"));
        QCOMPARE(q(run.out).count('\n'), 1);

        // A new password: the old one and the sessions made with it stop working.
        run = admin({"reset-password", "ops_admin"}, "fresh-horse-2\r\n");
        QVERIFY2(run.exitCode == 0, run.err.c_str());
        // Old password, old session and new password are tried in turn, since a reset that changed
        // only the stored password would still leave the session open.
        signedIn = login(gateway, "ops_admin", "correct-horse-1");
        QVERIFY(signedIn);
        QCOMPARE(signedIn->status, 401);
        QCOMPARE(gateway.get("/admin/dashboard", session).status, 401);
        signedIn = login(gateway, "ops_admin", "fresh-horse-2");
        QVERIFY(signedIn);
        QCOMPARE(signedIn->status, 200);
        QCOMPARE(admin({"reset-password", "nobody_here"}, "fresh-horse-3\n").exitCode, 1);

        // No action, a missing name and an unknown action are wrong command lines, status 2, as
        // opposed to the refusals above, which end with 1.
        QCOMPARE(admin({}).exitCode, 2);
        QCOMPARE(admin({"add"}).exitCode, 2);
        QCOMPARE(admin({"remove", "ops_admin"}).exitCode, 2);
    }

    void probesAnswerWithoutAWorker() {
        if (!onSqlite()) QSKIP("readiness on PostgreSQL is checked with its server stopped below");
        GatewayFixture gateway;
        Answer answer = gateway.get("/healthz");
        QCOMPARE(answer.status, 200);
        QCOMPARE(q(answer.body), QString("ok"));
        answer = gateway.get("/readyz");
        QCOMPARE(answer.status, 200);

        // The object store gone: not ready, naming it; the process still serves.
        const QString objects = gateway.dataDir() + "/objects";
        // Renaming the folder makes the store vanish without losing its contents. After it is
        // moved back the same gateway has to report ready again, so a failed check must not stick.
        QVERIFY(QDir().rename(objects, objects + "-away"));
        answer = gateway.get("/readyz");
        QCOMPARE(answer.status, 503);
        QCOMPARE(q(answer.body), QString("not ready: object store"));
        QCOMPARE(gateway.get("/healthz").status, 200);
        QVERIFY(QDir().rename(objects + "-away", objects));
        QCOMPARE(gateway.get("/readyz").status, 200);
    }

    void readinessNamesAnUnreachableDatabase() {
        if (onSqlite()) QSKIP("an SQLite database cannot be out of reach");
        // A server of the test's own can be stopped without disturbing the database the other
        // tests use. Declared before the gateway, it outlives it.
        OwnPostgres server;
        GatewayFixture gateway({{"database_url", server.url()}});
        QCOMPARE(gateway.get("/readyz").status, 200);
        const std::string before = metricsOf(gateway).body;
        // A missing sample becomes -1 and is caught by the check below; without that, a counter
        // absent before could not be told from one at zero.
        const double errorsBefore = sample(before, "pelko_database_errors_total").value_or(-1);
        const double reconnectsBefore = sample(before, "pelko_database_reconnects_total").value_or(-1);
        QVERIFY(errorsBefore >= 0 && reconnectsBefore >= 0);

        server.down();
        const Answer down = gateway.get("/readyz");
        QCOMPARE(down.status, 503);
        QCOMPARE(q(down.body), QString("not ready: database"));
        QCOMPARE(gateway.get("/healthz").status, 200);
        server.up();
        // Waits up to 20 seconds, because the gateway may need a moment to get its connection back
        // once the server runs again.
        QVERIFY(QTest::qWaitFor([&] { return gateway.get("/readyz").status == 200; }, 20000));

        // Read only after the gateway is ready again, when the outage has been counted as an error
        // and the way back as a reconnect. A missing sample counts as 0 here and fails, since the
        // earlier values are at least 0.
        const std::string after = metricsOf(gateway).body;
        QVERIFY(sample(after, "pelko_database_errors_total").value_or(0) > errorsBefore);
        QVERIFY(sample(after, "pelko_database_reconnects_total").value_or(0) > reconnectsBefore);
    }

    void metricsCountRequestsByRoute() {
        if (!onSqlite()) QSKIP("the edge's counters do not depend on the database");
        GatewayFixture gateway;
        // Three requests to one route, then two to different unknown paths. The unknown ones must
        // end up in one common series, so that clients cannot add a series for each path they
        // invent.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(gateway.get("/catalog").status, 200);
        QCOMPARE(gateway.get("/no/such/path").status, 404);
        QCOMPARE(gateway.get("/no/other/path").status, 404);
        QCOMPARE(gateway.post("/auth/login", {{"username", "nobody"}, {"password", "wrong-pass-1"}}).status,
                 401);
        QCOMPARE(gateway.get("/healthz").status, 200);

        // An answer is counted once its last byte went to the socket, which its client may
        // read before the gateway's thread comes back to the connection: the counts settle.
        const std::string login =
            R"(pelko_http_requests_total{method="POST",route="/auth/login",status="401"})";
        Answer answer;
        const bool settled = QTest::qWaitFor(
            [&] {
                answer = metricsOf(gateway);
                // An absent sample does not equal 1, so this waits for the series to appear as
                // well. One request in flight is the metrics request itself; a higher number means
                // an earlier one is still being finished.
                return sample(answer.body, login) == 1 &&
                       sample(answer.body, "pelko_http_requests_in_flight") == 1;
            },
            5000);
        QVERIFY2(settled, answer.body.c_str());
        QCOMPARE(answer.status, 200);
        QVERIFY2(q(answer.contentType).startsWith("text/plain; version=0.0.4"), answer.contentType.c_str());
        const std::string& text = answer.body;
        // Compares against the text that settled, without fetching again. A failed check returns
        // only from this lambda, so the remaining series are still looked at and reported.
        const auto expect = [&](const std::string& series, double value) {
            QVERIFY2(sample(text, series) == value, (series + " in:\n" + text).c_str());
        };
        expect(R"(pelko_http_requests_total{method="GET",route="/catalog",status="200"})", 3);
        expect(R"(pelko_http_requests_total{method="",route="unmatched",status="404"})", 2);
        expect(login, 1);
        expect(R"(pelko_http_requests_total{method="GET",route="/healthz",status="200"})", 1);
        expect(R"(pelko_http_request_duration_seconds_count{method="GET",route="/catalog"})", 3);
        // Buckets are cumulative, so the one without an upper limit must hold as many requests as
        // the count above, here 3.
        expect(R"(pelko_http_request_duration_seconds_bucket{method="GET",route="/catalog",le="+Inf"})", 3);
        // The metrics' own request is in flight while they are made.
        expect("pelko_http_requests_in_flight", 1);
        // Idle gauges and unused counters have to be present with the value 0; a series that is
        // missing fails here.
        expect(R"(pelko_worker_queue_length{pool="short"})", 0);
        expect(R"(pelko_worker_queue_length{pool="transfer"})", 0);
        expect("pelko_password_hashes_running", 0);
        expect("pelko_password_hash_queue_length", 0);
        expect("pelko_password_hashes_refused_total", 0);
        // The raw string stops after the opening quote of the label value, the version macro
        // supplies the value, and a second raw string closes it.
        expect(R"(pelko_gateway_build_info{version=")" PELKO_VERSION R"("})", 1);
        // Just their presence is asked for, since this test does nothing that would settle their
        // values.
        QVERIFY(sample(text, "pelko_database_errors_total"));
        QVERIFY(sample(text, "pelko_database_reconnects_total"));
    }

    // Loopback reads the metrics; anyone else only when metrics_allow names it. Behind a
    // trusted proxy on this machine the client is the one it forwards for, not the proxy.
    void metricsOnlyForAllowedAddresses() {
        if (!onSqlite()) QSKIP("the address check does not depend on the database");
        const std::map<std::string, std::string> proxied = {{"trust_forwarded_for", "true"},
                                                            {"trusted_proxies", "127.0.0.1"}};
        GatewayFixture closed(proxied);
        QCOMPARE(closed.get("/metrics").status, 200);
        const Answer refused = closed.get("/metrics", {}, {{"X-Forwarded-For", "203.0.113.9"}});
        // Status and text are those of an unknown path, so the answer does not tell a stranger
        // that metrics exist here.
        QCOMPARE(refused.status, 404);
        QCOMPARE(q(refused.body), QString::fromUtf8(Refusals::notFound));

        std::map<std::string, std::string> allowing = proxied;
        // The allowed client stands second, after a comma and a space, so the list must be split
        // and trimmed for it to match.
        allowing["metrics_allow"] = "198.51.100.1, 203.0.113.9";
        GatewayFixture open(allowing);
        QCOMPARE(open.get("/metrics", {}, {{"X-Forwarded-For", "203.0.113.9"}}).status, 200);
        // A neighbouring address that is not on the list is still refused.
        QCOMPARE(open.get("/metrics", {}, {{"X-Forwarded-For", "203.0.113.10"}}).status, 404);

        // Straight from another address of this machine, when it has one.
        std::optional<QHostAddress> own;
        // Keeps the last IPv4 address found that is not loopback; which one it is does not matter.
        // With none the direct check is skipped and the test still passes on what came before.
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) own = address;
        if (!own) return qInfo("no address besides loopback: the direct check is left out");
        const std::string ownAddress = own->toString().toStdString();
        for (const bool listed : {false, true}) {
            // Listening on all interfaces makes the gateway reachable through that address, and
            // the peer it then sees is not loopback. No proxy is trusted here, so the connection's
            // own address decides. Each round needs a fresh gateway because the list is given at
            // start.
            std::map<std::string, std::string> direct = {{"listen_host", "0.0.0.0"}};
            if (listed) direct["metrics_allow"] = ownAddress;
            GatewayFixture gateway(direct);
            httplib::Client client(ownAddress, gateway.server().port());
            const auto answer = client.Get("/metrics");
            QVERIFY(answer);
            QCOMPARE(answer->status, listed ? 200 : 404);
        }
    }

    // One line per request at info; the probes only at debug; nothing of them at warn.
    void logLevelDecidesTheRequestLines_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("requests");
        QTest::addColumn<bool>("probes");
        QTest::newRow("warn") << "warn" << false << false;
        QTest::newRow("info") << "info" << true << false;
        QTest::newRow("debug") << "debug" << true << true;
    }

    void logLevelDecidesTheRequestLines() {
        if (!onSqlite()) QSKIP("logging does not depend on the database");
        QFETCH(QString, level);
        QFETCH(bool, requests);
        QFETCH(bool, probes);
        QTemporaryDir dir;
        // The program runs as a process of its own, so the port has to be known beforehand instead
        // of being asked for afterwards.
        const int port = freePort();
        QProcess program;
        // The log goes to a file, where it can be read in one piece after the exit and no pipe has
        // to be emptied meanwhile.
        program.setStandardErrorFile(dir.filePath("gateway.log"));
        program.start(PELKO_GATEWAY_BINARY,
                      {"--set", "data_dir=" + dir.path(), "--set", "listen_port=" + QString::number(port),
                       "--set", "log_level=" + level});
        QVERIFY(program.waitForStarted(10000));
        httplib::Client client("127.0.0.1", port);
        // Repeats until the program answers. These requests also produce the /healthz lines that
        // the debug row expects in the log.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto answer = client.Get("/healthz");
                return answer && answer->status == 200;
            },
            20000));
        // One request to each remaining probe and one to an ordinary route, so the log has
        // something to show or to leave out at each level.
        for (const char* path : {"/readyz", "/metrics", "/catalog"}) {
            const auto answer = client.Get(path);
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
        }
        // An orderly stop must end with status 0. The log is opened only after the exit, when
        // nothing more can be added to it.
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        QFile logFile(dir.filePath("gateway.log"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        // Compared with the expected flag instead of merely looked for, so a line too many fails
        // just like a missing one.
        QCOMPARE(log.contains(R"("path":"/catalog")"), requests);
        for (const char* probe : {"/healthz", "/readyz", "/metrics"})
            QCOMPARE(log.contains(QString(R"("path":"%1")").arg(probe)), probes);
        // At warn no entry of level info may appear, whatever it is about; at info and debug there
        // must be at least one.
        QCOMPARE(log.contains(R"("level":"info")"), level != "warn");
    }
};

QTEST_MAIN(OperationsTest)
#include "tst_operations.moc"
