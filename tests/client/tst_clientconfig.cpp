/*
 * Checks how the client finds and reads its JSON configuration and settings, using files written
 * into a temporary platform and a Store built on that platform. A test writes candidate files,
 * asks the Store for the result and compares the gateway address, the cloud mode or single
 * settings. The order of candidates matters throughout: the data folder beside the executable
 * comes before the fixed Wendmoor folder, and an installation under /usr swaps the former for the
 * user's configuration folder. Several tests write files after the Store exists, so they also
 * require that it reads them anew.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "core/ClientSettings.h"
#include "core/ConfigFiles.h"
#include "core/Store.h"

#include <QScopeGuard>
#include <QTest>

using Files = QList<QPair<QString, QByteArray>>;

// moc cannot read raw strings holding "//", so the fixtures are built as JSON values.
static QByteArray json(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// Qt Test runs the private slots as tests in declaration order. A slot whose name ends in _data is
// not a test itself but fills the table for the slot it is named after, so the two names must be
// changed together.
class ClientConfigTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void lookup_data() {
        // Column names and types must match the QFETCH calls in lookup(), as a mismatch shows up
        // only at run time.
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("expected"); // the configuration's gateway_url, "-" for none
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("cloudTest");

        QTest::newRow("none anywhere") << Files{} << "-" << false << false;
        // Valid JSON that is not an object is passed over and the search goes on, unlike text that
        // cannot be parsed, which ends it.
        QTest::newRow("array beside the executable, object at the fixed path")
            << Files{{"app/data/client_config.json", "[1,2]"},
                     {"Wendmoor/data/client_config.json",
                      json({{"api_mode", "cloud"}, {"gateway_url", "http://fixed"}})}}
            << "http://fixed" << true << false;
        QTest::newRow("beside the executable wins")
            << Files{{"app/data/client_config.json",
                      json({{"api_mode", "cloud"}, {"gateway_url", "http://exe"}})},
                     {"Wendmoor/data/client_config.json",
                      json({{"api_mode", "cloud"}, {"gateway_url", "http://fixed"}})}}
            << "http://exe" << true << false;
        // The two flags are independent: api_mode "local" gives cloud false, while enabled true in
        // the same file gives cloudTest true.
        QTest::newRow("only the test configuration")
            << Files{{"Wendmoor/data/cloud_test.json",
                      json({{"api_mode", "local"}, {"gateway_url", "http://t"}, {"enabled", true}})}}
            << "http://t" << false << true;
        // The mode is compared case-sensitively, yet the file is still the chosen configuration,
        // so its gateway_url is returned.
        QTest::newRow("Cloud with a capital C is local")
            << Files{{"app/data/client_config.json",
                      json({{"api_mode", "Cloud"}, {"gateway_url", "http://c"}})}}
            << "http://c" << false << false;
        QTest::newRow("enabled as a text does not count")
            << Files{{"app/data/client_config.json",
                      json({{"api_mode", "cloud"}, {"gateway_url", "http://e"}, {"enabled", "true"}})}}
            << "http://e" << true << false;
        // With api_mode missing as well, the mode falls back to not cloud.
        QTest::newRow("enabled as the number 1 does not count")
            << Files{{"app/data/client_config.json", json({{"gateway_url", "http://n"}, {"enabled", 1}})}}
            << "http://n" << false << false;
    }

    void lookup() {
        QFETCH(Files, files);
        QFETCH(QString, expected);
        QFETCH(bool, cloud);
        QFETCH(bool, cloudTest);
        auto platform = std::make_shared<TempPlatform>();
        for (const auto& [path, content] : files)
            platform->writeFile(path, content);
        Store store(platform);
        const std::optional<Json> config = await(store._clientConfig());
        // The "-" keeps a missing configuration apart from one that was found without a
        // gateway_url, which would give an empty string.
        QCOMPARE(config ? QString::fromStdString(config->value("gateway_url", "")) : QStringLiteral("-"),
                 expected);
        QCOMPARE(isCloudMode(config), cloud);
        QCOMPARE(await(store._cloudTestEnabled()), cloudTest);
    }

    void unparsableFirstCandidateStopsTheLookup() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json", "{not json");
        platform->writeFile("Wendmoor/data/client_config.json", json({{"api_mode", "cloud"}}));
        Store store(platform);
        // A valid file waits at the fixed path, so this fails if a broken first candidate is ever
        // skipped in favour of the next one.
        QVERIFY(failureText(store._clientConfig()).startsWith("FormatException: "));
        QVERIFY(failureText(store._cloudTestEnabled()).startsWith("FormatException: "));
    }

    void editedFileTakesEffectWithoutRestart() {
        auto platform = std::make_shared<TempPlatform>();
        Store store(platform);
        // Asking before the file exists matters: a Store that remembered "no configuration" would
        // fail the second check.
        QVERIFY(!await(store._clientConfig()));
        platform->writeFile("app/data/client_config.json", json({{"api_mode", "cloud"}}));
        QVERIFY(isCloudMode(await(store._clientConfig())));
    }

    void adminEnabledCountsOnlyAsTheValueTrue_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("true") << QByteArray(json({{"admin_enabled", true}})) << true;
        QTest::newRow("text") << QByteArray(json({{"admin_enabled", "true"}})) << false;
        QTest::newRow("one") << QByteArray(json({{"admin_enabled", 1}})) << false;
        // The explicit QByteArray is needed because Qt Test stores a bare string literal as a
        // QString, which would not match the column type.
        QTest::newRow("absent") << QByteArray("{}") << false;
    }

    void adminEnabledCountsOnlyAsTheValueTrue() {
        QFETCH(QByteArray, config);
        QFETCH(bool, enabled);
        QCOMPARE(isJsonTrue(Json::parse(config.toStdString()), "admin_enabled"), enabled);
    }

    void settingsFileOverridesDefaults() {
        auto platform = std::make_shared<TempPlatform>();
        Store store(platform);
        QCOMPARE(store.settings().defaultArchivePassword, QStringLiteral("pirdu"));
        platform->writeFile(
            "app/data/client_settings.json",
            json({{"defaultArchivePassword", "secret"}, {"paymentConsoleUrl", "https://pay.example"}}));
        QCOMPARE(store.settings().defaultArchivePassword, QStringLiteral("secret"));
        QCOMPARE(store.settings().paymentConsoleUrl, QStringLiteral("https://pay.example"));
        // A key the file leaves out keeps its built-in default, so a partial settings file is
        // enough.
        QCOMPARE(store.settings().localPackCode, ClientSettings().localPackCode);
    }

    // Installed under /usr, the client reads what lay in data/ beside the executable from the
    // user's configuration folder; nothing is looked for in /usr/bin/data.
    void installedClientReadsItsUsersConfigurationFolder() {
        auto platform = std::make_shared<TempPlatform>();
        platform->executableFolder = QStringLiteral("/usr/bin");
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        // Set up before the variable is overwritten, since a failing QCOMPARE returns from the
        // test early and later tests share the same process environment.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", previous); });
        qputenv("XDG_CONFIG_HOME", (platform->root() + QStringLiteral("/config")).toUtf8());
        platform->writeFile("app/data/client_config.json", json({{"gateway_url", "http://unpacked"}}));
        platform->writeFile("Wendmoor/data/client_config.json", json({{"gateway_url", "http://fixed"}}));
        Store store(platform);
        // The file under app/data would win for an unpacked client; here it must be ignored,
        // leaving the fixed path as the only match.
        QCOMPARE(await(store._clientConfig())->value("gateway_url", ""), "http://fixed");

        platform->writeFile("config/qiro-pelko/client_config.json",
                            json({{"api_mode", "cloud"}, {"gateway_url", "http://installed"}}));
        platform->writeFile("config/qiro-pelko/client_settings.json",
                            json({{"defaultArchivePassword", "own"}}));
        // The same Store now prefers the user's file over the fixed one, which is still present.
        QCOMPARE(await(store._clientConfig())->value("gateway_url", ""), "http://installed");
        QCOMPARE(store.settings().defaultArchivePassword, QStringLiteral("own"));
        QCOMPARE(platform->dataDir(), platform->root() + QStringLiteral("/config/qiro-pelko"));
    }
};

// Supplies main(). The moc include after it is required because the Q_OBJECT class is defined in a
// source file rather than a header.
QTEST_MAIN(ClientConfigTest)
#include "tst_clientconfig.moc"
