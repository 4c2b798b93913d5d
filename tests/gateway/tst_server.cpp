// The service as a whole: settings, the command line, logs and shutdown.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "storage/CatalogRepository.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>

class TestServer : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    void settingsComeFromFileThenEnvironment() {
        QTemporaryDir dir;
        const QString path = dir.filePath("gateway.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"listen_port": 9000, "workers": "4", "trust_forwarded_for": true})");
        file.close();
        qputenv("PELKO_GATEWAY_WORKERS", "6");
        const GatewayConfig config = GatewayConfig::load(path.toStdString());
        qunsetenv("PELKO_GATEWAY_WORKERS");
        QCOMPARE(config.integer("listen_port"), std::int64_t(9000));
        QCOMPARE(config.integer("workers"), std::int64_t(6));
        QVERIFY(config.flag("trust_forwarded_for"));
        QCOMPARE(q(config.text("listen_host")), QString("127.0.0.1"));
        QCOMPARE(q(GatewayConfig().databaseUrl()), QString("sqlite:pelko-data/gateway.db"));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"listen_prot": 9000})");
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, GatewayConfig::load(path.toStdString()));
        GatewayConfig typo;
        typo.set("workers", "many");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, typo.integer("workers"));
    }

    void helpNamesEverySetting() {
        QProcess help;
        help.start(PELKO_GATEWAY_BINARY, {"--help"});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const ConfigKey& key : GatewayConfig::keys()) {
            QVERIFY2(text.contains(key.name), key.name);
            QVERIFY(text.contains(QString::fromStdString(GatewayConfig::environmentName(key.name))));
        }
    }

    // The real program: starts with settings from the environment, logs one JSON
    // line per request without secrets, and stops cleanly on SIGTERM.
    void programServesLogsAndStops() {
        if (GatewayFixture::databaseName() == "postgres")
            QSKIP("the program's own start is the same on both databases");
        QTemporaryDir dir;
        QProcess gateway;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PELKO_GATEWAY_DATA_DIR", dir.path());
        environment.insert("PELKO_GATEWAY_LISTEN_PORT", "0");
        gateway.setProcessEnvironment(environment);
        gateway.start(PELKO_GATEWAY_BINARY, {});
        QString log;
        int port = 0;
        for (int i = 0; i < 300 && port == 0; ++i) {
            gateway.waitForReadyRead(100);
            log += QString::fromUtf8(gateway.readAllStandardError());
            const auto match = QRegularExpression(R"("event":"listening".*"port":(\d+))").match(log);
            if (match.hasMatch()) port = match.captured(1).toInt();
        }
        QVERIFY(port > 0);
        httplib::Client client("127.0.0.1", port);
        const auto registered = client.Post(
            "/auth/register", R"({"username":"log_user","password":"very-secret-pw"})", "application/json");
        QCOMPARE(registered->status, 201);
        const std::string token = Json::parse(registered->body)["access_token"];
        QCOMPARE(client.Get("/account/me", {{"Authorization", "Bearer " + token}})->status, 200);

        ::kill(pid_t(gateway.processId()), SIGTERM);
        QVERIFY(gateway.waitForFinished(30000));
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        log += QString::fromUtf8(gateway.readAllStandardError());
        const QString printed = QString::fromUtf8(gateway.readAllStandardOutput());
        QVERIFY(log.contains(R"("path":"/account/me","status":200)"));
        // The one-time administrator credential is in its file, never in the output.
        QFile credential(dir.filePath("admin-bootstrap-token"));
        QVERIFY(credential.open(QIODevice::ReadOnly));
        const QString bootstrapToken = QString::fromUtf8(credential.readAll().trimmed());
        QCOMPARE(bootstrapToken.size(), 64);
        QVERIFY(!log.contains(bootstrapToken) && !printed.contains(bootstrapToken));
        QVERIFY(printed.contains(credential.fileName()));
        QVERIFY(log.contains(R"("event":"stopped")"));
        QVERIFY(!log.contains("very-secret-pw"));
        QVERIFY(!log.contains(QString::fromStdString(token)));
        for (const QString& line : log.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
    }

    void unsafeSettingsStopTheStart_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("local test service behind a proxy")
            << QStringList{"local_test_service=true", "trust_forwarded_for=true"}
            << "local_test_service cannot be combined with trust_forwarded_for";
        QTest::newRow("short bootstrap credential")
            << QStringList{"admin_bootstrap_token=" + QString(31, 'k')}
            << "admin_bootstrap_token must have at least 32 characters";
    }

    void unsafeSettingsStopTheStart() {
        QFETCH(QStringList, settings);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QStringList arguments = {"--set", "data_dir=" + dir.path(), "--set", "listen_port=0"};
        for (const QString& setting : settings)
            arguments << "--set" << setting;
        QProcess gateway;
        gateway.start(PELKO_GATEWAY_BINARY, arguments);
        QVERIFY(gateway.waitForFinished(30000));
        QCOMPARE(gateway.exitCode(), 1);
        QVERIFY(QString::fromUtf8(gateway.readAllStandardError()).contains(reason));
    }

    void stoppingLetsRequestsInFlightFinish() {
        GatewayFixture gateway;
        PackRecord pack;
        pack.id = "slow";
        pack.sourceId = "s";
        pack.freePreview = true;
        CatalogRepository(gateway.db()).savePack(pack);
        QTemporaryDir dir;
        QFile big(dir.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(8 * 1024 * 1024, 'x'));
        big.close();
        gateway.services().objects->putFile("packs/slow/0-big.bin", big.fileName().toStdString());
        CatalogRepository(gateway.db())
            .setFiles("slow", {{0, "packs/slow/0-big.bin", "big.bin", 8 * 1024 * 1024}});
        const std::string token = gateway.registerUser("reader");
        const std::string url =
            gateway.post("/download-url", {{"pack_id", "slow"}, {"file_index", 0}}, token).json()["url"];

        std::atomic<bool> started{false};
        std::size_t received = 0;
        int status = 0;
        std::thread reader([&] {
            httplib::Client client(gateway.baseUrl());
            const auto result =
                client.Get(url.substr(url.find("/objects/")).c_str(), [&](const char*, std::size_t n) {
                    received += n;
                    started = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow reader
                    return true;
                });
            status = result ? result->status : -1;
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gateway.server().stop();
        reader.join();
        QCOMPARE(status, 200);
        QCOMPARE(received, std::size_t(8 * 1024 * 1024));
        // New connections are no longer taken.
        QVERIFY(!httplib::Client(gateway.baseUrl()).Get("/catalog"));
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
