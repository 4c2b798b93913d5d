/*
 * Checks the administrator's sign-in at two levels. The first tests call Store::adminLogin on a
 * temporary platform: configuration files are written, the Store is built, the peer's answer is
 * registered, and then the request and the kept token are inspected. The later ones drive the real
 * console widgets through AdminConsoleFixture, typing into the form, submitting it and reading the
 * message shown. Both levels share one peer, whose requests are cleared before each run.
 */
#include "AdminConsoleFixture.h"
#include "admin/ui/AdminLoginPage.h"
#include "admin/ui/AdminPage.h"
#include "admin/ui/AdminResourcesPage.h"
#include "app/AppAreas.h"
#include "shell/Theme.h"

#include <QPushButton>

// The administrator's sign-in and bootstrap, and the console that shows the form or a tab.
class AdminSessionTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // Built on each call because the gateway address comes from the running peer.
    QByteArray cloudConfig() const {
        return "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}";
    }

    // A signed-out console with its form already on screen, for tests that type and submit. The
    // page belongs to the fixture's widgets, so it is only borrowed here and must not be used
    // after the fixture is gone.
    struct Console {
        AdminConsoleFixture fixture;
        AdminLoginPage* page = nullptr;
        explicit Console(TestPeer& peer) : fixture(peer) {
            // The token has to go before build(), because with a token the console shows a tab and
            // there would be no form to find.
            fixture.store().adminToken.reset();
            fixture.app->build();
            page = fixture.find<AdminLoginPage>("adminLoginPage");
        }
        // Fields are found by their accessible name, which must equal the caption exactly, so
        // changing a caption on the page means changing it here too.
        QLineEdit* field(const QString& caption) const {
            for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
                if (edit->accessibleName() == caption) return edit;
            }
            return nullptr;
        }
        // Overwrites all three fields. Leaving out the confirmation empties that field, which
        // plain sign-in accepts and account creation refuses.
        void type(const QString& account, const QString& password, const QString& confirmation = {}) const {
            field("管理员账号（3–32 位英文、数字或下划线）")->setText(account);
            field("管理员密码（至少 8 位）")->setText(password);
            field("确认管理员密码")->setText(confirmation);
        }
        // Waits for the whole submission, so the message and the requests can be read on the next
        // line. It calls the page's handler and does not click the button.
        void submit() const { await(page->_submit()); }
    };

  private Q_SLOTS:
    void init() { peer.clearRequests(); }

    void signInSendsTheTypedPairAndKeepsTheSession() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json", cloudConfig());
        Store store(platform);
        int notified = 0;
        store.addListener([&] { ++notified; });
        peer.on("POST", "/admin/login", 200, "{\"access_token\":\"s-1\",\"expires_in\":3600}");
        // The spaces around and inside the password are part of it and must reach the gateway
        // unchanged.
        await(store.adminLogin("root", "  pass word  ", false));
        QCOMPARE(store.adminToken, std::optional<QString>("s-1"));
        // One sign-in tells the listeners exactly once.
        QCOMPARE(notified, 1);
        const auto sent = peer.requestsTo("/admin/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].body, QByteArray("{\"username\":\"root\",\"password\":\"  pass word  \"}"));
        QCOMPARE(sent[0].header("content-type"), QStringLiteral("application/json; charset=utf-8"));
        // Plain sign-in sends neither the setup credential nor a bearer token, as no session
        // exists yet.
        QVERIFY(sent[0].header("x-qiro-admin-token").isEmpty());
        QVERIFY(sent[0].header("authorization").isEmpty());
    }

    void bootstrapTakesTheCredentialFromTheFirstObjectFile() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json", cloudConfig());
        // This file is valid JSON but an array, so the search passes over it and goes on to the
        // next location.
        platform->writeFile("app/data/admin_config.json", "[\"not\", \"an\", \"object\"]");
        // The credential is a number here and must arrive in the header as the text 20240501.
        platform->writeFile("Wendmoor/data/admin_config.json", "{\"admin_token\":20240501}");
        Store store(platform);
        // Status 201 counts as success, just like 200.
        peer.on("POST", "/admin/bootstrap", 201, "{\"access_token\":\"s-2\"}");
        await(store.adminLogin("root", "12345678", true));
        const auto sent = peer.requestsTo("/admin/bootstrap");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("x-qiro-admin-token"), QStringLiteral("20240501"));
        QCOMPARE(store.adminToken, std::optional<QString>("s-2"));
    }

    void refusedSignIns_data() {
        QTest::addColumn<QByteArray>("clientConfig");
        QTest::addColumn<QByteArray>("adminConfig");
        QTest::addColumn<bool>("bootstrap");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        // Tells where the refusal happens: 0 means before anything is sent, 1 means after the
        // gateway has answered.
        QTest::addColumn<int>("requests");
        // Only a marker. The test replaces it with the real cloud configuration, while an empty
        // value means that the file is not written at all.
        const QByteArray cloud = "CLOUD";
        const QByteArray token = "{\"admin_token\":\"t\"}";
        QTest::newRow("no configuration") << QByteArray() << token << false << 200 << QByteArray()
                                          << "Bad state: 管理员登录仅在云端模式可用。" << 0;
        // A gateway address is not enough: with the mode set to local the sign-in is refused, even
        // though the setup credential is present.
        QTest::newRow("local mode") << QByteArray(
                                           "{\"api_mode\":\"local\",\"gateway_url\":\"http://127.0.0.1:9\"}")
                                    << token << true << 200 << QByteArray()
                                    << "Bad state: 管理员登录仅在云端模式可用。" << 0;
        QTest::newRow("no credential file") << cloud << QByteArray() << true << 200 << QByteArray()
                                            << "Bad state: 管理员初始化凭证缺失。" << 0;
        // A credential that is null or empty is reported in the same way as a missing file, and no
        // request goes out.
        QTest::newRow("credential null") << cloud << QByteArray("{\"admin_token\":null}") << true << 200
                                         << QByteArray() << "Bad state: 管理员初始化凭证缺失。" << 0;
        QTest::newRow("credential empty") << cloud << QByteArray("{\"admin_token\":\"\"}") << true << 200
                                          << QByteArray() << "Bad state: 管理员初始化凭证缺失。" << 0;
        QTest::newRow("rejected") << cloud << token << false << 401 << QByteArray("账号或密码错误")
                                  << "HttpException: 管理员登录返回 HTTP 401：账号或密码错误" << 1;
        // A 200 answer without a session is still a failure. A null token here and an absent one
        // in the next row give the same message.
        QTest::newRow("null session")
            << cloud << token << false << 200 << QByteArray("{\"access_token\":null}")
            << "Bad state: 管理员服务未返回会话。" << 1;
        QTest::newRow("missing session") << cloud << token << true << 200 << QByteArray("{\"ok\":true}")
                                         << "Bad state: 管理员服务未返回会话。" << 1;
    }

    void refusedSignIns() {
        QFETCH(QByteArray, clientConfig);
        QFETCH(QByteArray, adminConfig);
        QFETCH(bool, bootstrap);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        auto platform = std::make_shared<TempPlatform>();
        if (!clientConfig.isEmpty())
            platform->writeFile("app/data/client_config.json",
                                clientConfig == "CLOUD" ? cloudConfig() : clientConfig);
        if (!adminConfig.isEmpty()) platform->writeFile("Wendmoor/data/admin_config.json", adminConfig);
        Store store(platform);
        // Both paths get the same answer, so the row's bootstrap flag alone decides which one is
        // used.
        peer.on("POST", "/admin/login", status, answer);
        peer.on("POST", "/admin/bootstrap", status, answer);
        QCOMPARE(failureText(store.adminLogin("root", "12345678", bootstrap)), expected);
        // A refused sign-in must leave no token behind, otherwise the console would show a tab.
        QVERIFY(!store.adminToken);
        QCOMPARE(peer.requests().size(), requests);
    }

    void consoleShowsTheFormUntilSignedInThenTheTab_data() {
        QTest::addColumn<AdminTab>("tab");
        QTest::newRow("tab 0") << AdminTab::Resources;
        // The cast values 7 and -1 must lead to the resources page, just as AdminTab::Resources
        // does.
        QTest::newRow("tab 7") << AdminTab(7);
        QTest::newRow("tab -1") << AdminTab(-1);
    }

    void consoleShowsTheFormUntilSignedInThenTheTab() {
        QFETCH(AdminTab, tab);
        AdminConsoleFixture console(peer);
        console.store().adminToken.reset();
        console.app->adminTab = tab;
        console.app->build();
        auto* admin = console.find<AdminPage>("adminPage");
        QVERIFY(admin);
        QCOMPARE(admin->_admin()->objectName(), QStringLiteral("adminLoginPage"));
        QVERIFY(console.find<AdminLoginPage>("adminLoginPage")->isVisible());
        console.store().adminToken = QStringLiteral("adm");
        // Setting the token does not replace the form in this test until build() runs again. The
        // admin pointer is used again afterwards, so the page itself has to survive the rebuild
        // and change only its content.
        console.app->build();
        QCOMPARE(admin->_admin()->objectName(), QStringLiteral("adminResources"));
        QVERIFY(console.find<AdminResourcesPage>("adminResources")->isVisible());
    }

    void formValidation_data() {
        QTest::addColumn<bool>("bootstrap");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        // Three spaces count as no account, since the account is trimmed before it is checked.
        QTest::newRow("blank account") << false << "   "
                                       << "12345678"
                                       << "";
        QTest::newRow("seven characters") << false << "root"
                                          << "1234567"
                                          << "";
        // The two passwords differ only in the case of the first letter, so the comparison has to
        // be case-sensitive.
        QTest::newRow("confirmation differs in case") << true << "root"
                                                      << "Password1"
                                                      << "password1";
        QTest::newRow("confirmation missing") << true << "root"
                                              << "Password1"
                                              << "";
    }

    void formValidation() {
        QFETCH(bool, bootstrap);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        Console console(peer);
        // The page opens in sign-in mode, and the confirmation is checked only after switching to
        // account creation.
        if (bootstrap) console.page->switchMode();
        console.type(account, password, confirmation);
        console.submit();
        QCOMPARE(console.fixture.lastSnack(),
                 QStringLiteral("请填写合规账号、至少 8 位密码，并确认两次密码一致。"));
        QVERIFY(peer.requests().isEmpty());
    }

    void formSignsInWithTheTrimmedAccountAndShowsTheTab() {
        Console console(peer);
        peer.on("POST", "/admin/login", 200, "{\"access_token\":\"s-9\"}");
        // The password is eight characters long only with its leading space. If it were trimmed
        // like the account, it would have seven and be refused.
        console.type("  root  ", " 8 chars");
        console.submit();
        QCOMPARE(console.fixture.lastSnack(), QStringLiteral("管理员登录成功。"));
        QCOMPARE(peer.requestsTo("/admin/login")[0].body,
                 QByteArray("{\"username\":\"root\",\"password\":\" 8 chars\"}"));
        AdminConsoleFixture::settle();
        QVERIFY(console.fixture.find<AdminResourcesPage>("adminResources")->isVisible());
    }

    void formFailuresKeepTheFormAndItsTexts() {
        Console console(peer);
        peer.on("POST", "/admin/login", 200, "{\"access_token\":null}");
        console.type("root", "12345678");
        console.submit();
        QCOMPARE(console.fixture.lastSnack(),
                 QStringLiteral("管理员登录失败：Bad state: 管理员服务未返回会话。"));
        AdminConsoleFixture::settle();
        QVERIFY(console.page->isVisible());

        console.page->switchMode(); // texts stay across the mode switch
        QCOMPARE(console.field("管理员账号（3–32 位英文、数字或下划线）")->text(), QStringLiteral("root"));
        // The account and password typed earlier are still in place, so the confirmation is all
        // that account creation still needs.
        console.field("确认管理员密码")->setText("12345678");
        console.submit();
        QCOMPARE(console.fixture.lastSnack(),
                 QStringLiteral("初始化失败：Bad state: 管理员初始化凭证缺失。"));

        // The credential file appears while the form is open, and the next submission finds it.
        // The credential is therefore looked up on each attempt and not remembered as missing.
        console.fixture.platform->writeFile("Wendmoor/data/admin_config.json", "{\"admin_token\":\"boot\"}");
        peer.on("POST", "/admin/bootstrap", 200, "{\"access_token\":\"s-3\"}");
        console.submit();
        QCOMPARE(console.fixture.lastSnack(), QStringLiteral("管理员账号已创建并登录。"));
    }

    void signInPagePictures() {
        Console console(peer);
        console.type("root", "12345678");
        AdminConsoleFixture::settle();
        // The first two characters of the button's text come before the label and are left out of
        // the comparison.
        QCOMPARE(console.page->findChild<QPushButton*>("adminLoginButton")->text().mid(2),
                 QStringLiteral("登录后台"));
        console.fixture.driver.screenshot("admin-sign-in");
        console.page->switchMode();
        QCOMPARE(console.page->findChild<QPushButton*>("adminLoginButton")->text().mid(2),
                 QStringLiteral("创建并登录"));
        QCOMPARE(console.page->findChild<QPushButton*>("modeSwitch")->text(),
                 QStringLiteral("返回管理员登录"));
        AdminConsoleFixture::settle();
        console.fixture.driver.screenshot("admin-bootstrap");
    }

    void paymentConsoleButtonFollowsTheSetting() {
        {
            // Without a settings file the button is disabled. The inner block ends this fixture
            // before the second one is created.
            AdminConsoleFixture console(peer);
            QVERIFY(!console.find<QPushButton>("paymentConsoleButton")->isEnabled());
        }
        AdminConsoleFixture console(peer);
        console.platform->writeFile("app/data/client_settings.json",
                                    "{\"paymentConsoleUrl\":\"https://pay.example.com/admin?a=1&b=2\"}");
        // The settings are written after the fixture was made, so a new page is created to pick
        // them up.
        auto page = std::make_unique<AdminResourcesPage>(*console.app, console.app->areas().console,
                                                         console.app->areas().ticketDesk);
        QVERIFY(page->findChild<QPushButton*>("paymentConsoleButton")->isEnabled());
        page->findChild<QPushButton*>("paymentConsoleButton")->click();
        // The address is opened once, through the platform, with both query parameters intact. The
        // temporary platform records it, which lets the test compare it.
        QCOMPARE(console.platform->openedUrls, QList<QUrl>({QUrl("https://pay.example.com/admin?a=1&b=2")}));
    }
};

// Replaces QTEST_MAIN so that the theme can be applied after the application object exists and
// before a test creates widgets. The result of qExec becomes the exit code, which is zero only
// when no test failed.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Theme::apply(application);
    AdminSessionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_adminsession.moc"
