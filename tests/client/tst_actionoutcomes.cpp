#include "AccountGateway.h"
#include "AsyncTest.h"
#include "WindowDriver.h"
#include "app/AppAreas.h"
#include "core/Async.h"
#include "core/Store.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"

#include <httplib.h>

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

// What the user learns when an action completed but what follows it failed, when answers
// arrive after their session ended, and when a button is pressed twice.
class ActionOutcomesTest : public QObject, CloudStoreFixture {
    Q_OBJECT

  public:
    ActionOutcomesTest() : CloudStoreFixture(QStringLiteral("tok-a")) {}

  private:
    // A reload that reaches the gateway but cannot be read.
    static constexpr const char* unreadable = "<html>502 Bad Gateway</html>";

    std::unique_ptr<PelkoAppState> shownApp() {
        auto app = std::make_unique<PelkoAppState>(platform);
        app->resize(1280, 820);
        app->show();
        app->store->username = QStringLiteral("qiro_user");
        app->store->accessToken = QStringLiteral("tok-a");
        return app;
    }

    // Every text the snack bar shows from now until it is empty, in order.
    static QStringList snacksSeenUntilQuiet(const WindowDriver& driver) {
        QStringList seen;
        // A snack bar that never goes shows in what was seen; the callers compare that.
        (void)QTest::qWaitFor(
            [&] {
                const QString now = driver.snackOnScreen();
                if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now)) seen << now;
                return !seen.isEmpty() && now.isEmpty();
            },
            20000);
        return seen;
    }

  private Q_SLOTS:
    void init() { resetStore(); }

    // The action stands and is reported as done; the reload's failure comes separately.
    void aCompletedActionIsNeverReportedAsFailed() {
        struct Case {
            const char* name;
            std::function<void(TestPeer&)> script;
            std::function<QString(Store&)> act; // answers what the action itself reported
            QString done;
            QString followUpPrefix;
        };
        const QList<Case> cases = {
            {"order whose history reload fails",
             [](TestPeer& p) {
                 p.on("POST", "/orders/create", 201, R"({"id": "o-1", "amount_cents": 1990})");
                 p.on("GET", "/account/history", 200, unreadable);
             },
             [](Store& s) {
                 const Json order = await(s.createOrder("membership", std::nullopt, QStringLiteral("month")));
                 return QString::fromStdString(order.at("id").get<std::string>());
             },
             QStringLiteral("o-1"), QStringLiteral("账户记录刷新失败：")},
            {"redemption whose history reload fails",
             [](TestPeer& p) {
                 p.on("POST", "/cards/redeem", 200, R"({"kind": "pack", "pack_id": "nova-01"})");
                 p.on("GET", "/account/history", 200, unreadable);
             },
             [](Store& s) { return await(s.redeem("QP-1")); }, QStringLiteral("永久资源包已加入账户。"),
             QStringLiteral("账户记录刷新失败：")},
            {"ticket whose list refresh fails",
             [](TestPeer& p) {
                 p.on("POST", "/tickets", 201, R"({"ticket_id": "T-7"})");
                 p.on("GET", "/tickets/mine", 200, unreadable);
             },
             [](Store& s) { return await(s.submitTicketRemote("题目", "描述", std::nullopt)); },
             QStringLiteral("T-7"), QStringLiteral("工单列表刷新失败：")},
            {"sign-in whose ticket load fails",
             [](TestPeer& p) {
                 p.on("POST", "/auth/login", 200, R"({"access_token": "tok-b"})");
                 p.on("GET", "/tickets/mine", 200, unreadable);
             },
             [](Store& s) {
                 await(s.login("qiro_user", "secret-1", false));
                 return s.signedIn() ? QStringLiteral("signed in") : QStringLiteral("signed out");
             },
             QStringLiteral("signed in"), QStringLiteral("工单列表刷新失败：")},
        };
        for (const Case& c : cases) {
            resetStore();
            signIn();
            c.script(peer);
            QSignalSpy followUps(store.get(), &Store::followUpFailed);
            QCOMPARE(c.act(*store), c.done);
            QVERIFY2(!followUps.isEmpty() || followUps.wait(2000), c.name);
            QCOMPARE(followUps.size(), 1);
            const QString message = followUps[0][0].toString();
            QVERIFY2(message.startsWith(c.followUpPrefix) && message.size() > c.followUpPrefix.size(),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, message)));
        }
    }

    // A completed download whose history file cannot be written: the files are there and the
    // library lists them; only the record for the next start is missing, and the user is told.
    void aDownloadWhoseHistoryCannotBeWrittenStillCompletes() {
        signIn();
        platform->writeFile("app/data/client_config.json",
                            QStringLiteral(R"({"api_mode": "cloud", "gateway_url": "%1", "enabled": true})")
                                .arg(peer.baseUrl())
                                .toUtf8());
        peer.on("POST", "/download-url", 200,
                QStringLiteral(R"({"url": "%1/storage/0", "file_name": "readme.txt", "file_count": 1})")
                    .arg(peer.baseUrl())
                    .toUtf8());
        peer.on("GET", "/storage/0", TestPeer::Reply{200, "hello", "application/octet-stream"});
        // A folder where the history file belongs: it cannot be replaced.
        QVERIFY(QDir().mkpath(store->_downloadHistoryFile()));
        const QString target = platform->root() + "/chosen";
        Pack pack;
        pack.id = "p-1";
        pack.game = "游戏";
        pack.title = "资源";
        pack.freePreview = true;
        QSignalSpy followUps(store.get(), &Store::followUpFailed);
        const DownloadOutcome outcome = await(store->download(pack, target));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Finished);
        QCOMPARE(outcome.message, QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        QVERIFY(QFile::exists(target + "/readme.txt"));
        QCOMPARE(store->downloaded.size(), 1);
        QVERIFY(store->jobs.first()->done);
        QTRY_VERIFY(!followUps.isEmpty());
        QVERIFY(followUps[0][0].toString().startsWith(QStringLiteral("下载记录保存失败：")));
    }

    // What the person sees: the payment dialog for the order that exists, then the failed reload.
    void theCheckoutShowsTheOrderAndThenTheFailedReload() {
        peer.on("POST", "/orders/create", 201,
                R"({"id": "o-9", "amount_cents": 4900, "payment": {"qrcode": "pay:\/\/o-9"}})");
        peer.on("GET", "/account/history", 200, unreadable);
        auto app = shownApp();
        WindowDriver driver(app.get());
        Pack pack;
        pack.id = "lumen-04";
        pack.game = "雾港日记";
        pack.title = "原声与设定集";
        pack.price = 49;
        launch(app->areas().purchases._purchase(pack), "purchase");
        QVERIFY(driver.waitFor([&] { return driver.button(QStringLiteral("微信支付")); }));
        driver.click(QStringLiteral("微信支付"));
        QVERIFY(driver.waitForText(QStringLiteral("订单 o-9 · ¥49.00")));
        const QStringList seen = snacksSeenUntilQuiet(driver);
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].startsWith(QStringLiteral("账户记录刷新失败：")), qPrintable(seen.join(" | ")));
        QCOMPARE(peer.requestsTo("/orders/create").size(), 1);
    }

    // The help page: the ticket's number, then the list that could not be refreshed; the form is emptied.
    void aFiledTicketIsConfirmedBeforeTheFailedRefresh() {
        peer.on("POST", "/tickets", 201, R"({"ticket_id": "T-42"})");
        auto app = shownApp();
        WindowDriver driver(app.get());
        app->_navigateTo(PageIndex::Help);
        QVERIFY(driver.waitFor([&] { return driver.find<QLineEdit>("subjectField"); }));
        QTest::qWait(300); // the page's own ticket load is answered first
        peer.on("GET", "/tickets/mine", 200, unreadable);
        driver.type(driver.find<QLineEdit>("subjectField"), QStringLiteral("无法解压"));
        driver.find<QPlainTextEdit>("detailField")->setPlainText(QStringLiteral("提示密码错误"));
        driver.click(QStringLiteral("提交工单"));
        const QStringList seen = snacksSeenUntilQuiet(driver);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0], QStringLiteral("工单已提交，编号：T-42"));
        QVERIFY2(seen[1].startsWith(QStringLiteral("工单列表刷新失败：")), qPrintable(seen[1]));
        QVERIFY(driver.find<QLineEdit>("subjectField")->text().isEmpty());
    }

    // Answers of a session that ended meanwhile (signed out, or another account signed in)
    // do not bring back its rights, history or tickets.
    void answersOfAnEndedSessionAreDropped_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("otherAccount");
        for (const char* path : {"/account/me", "/account/history", "/tickets/mine"}) {
            QTest::addRow("%s after sign-out", path) << QString(path) << false;
            QTest::addRow("%s after another sign-in", path) << QString(path) << true;
        }
    }

    void answersOfAnEndedSessionAreDropped() {
        QFETCH(QString, path);
        QFETCH(bool, otherAccount);
        signIn();
        // The first account's answers are slow and rich; the second's are quick and empty.
        const QByteArray oldAnswer = R"({"member_until": "2099-01-01T00:00:00Z", "owned": ["nova-01"],)"
                                     R"("items": [{"id": 1, "type": "order", "title": "旧账户订单"}],)"
                                     R"("tickets": [{"ticket_id": "OLD"}]})";
        peer.handle("GET", path, [oldAnswer](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("Authorization") == "Bearer tok-a") {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                response.set_content(oldAnswer.toStdString(), "application/json");
            } else {
                response.set_content(R"({"owned": [], "items": [], "tickets": []})", "application/json");
            }
        });
        peer.on("POST", "/auth/login", 200, R"({"access_token": "tok-b"})");
        bool finished = false;
        auto slowLoad = [&]() -> QCoro::Task<> {
            if (path == "/account/me")
                co_await store->refreshAccount();
            else if (path == "/account/history")
                co_await store->loadAccountHistory();
            else
                co_await store->loadTickets();
            finished = true;
        };
        launch(slowLoad(), "slow load");
        QTest::qWait(150); // the request is on its way
        store->logout();
        if (otherAccount) await(store->login("second_user", "secret-2", false));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QVERIFY(!store->memberUntil);
        QVERIFY(store->owned.isEmpty());
        QVERIFY(store->accountHistory.isEmpty());
        QVERIFY(store->myTickets.isEmpty());
        QCOMPARE(store->signedIn(), otherAccount);
    }

    // A redemption answered after sign-out grants nothing to whoever is signed in now.
    void aRedemptionAnsweredAfterSignOutGrantsNothing() {
        signIn();
        peer.on("POST", "/cards/redeem",
                TestPeer::Reply{200, R"({"kind": "membership", "member_until": "2099-01-01T00:00:00Z"})",
                                "application/json", 500});
        bool finished = false;
        QString answer;
        auto redeeming = [&]() -> QCoro::Task<> {
            answer = co_await store->redeem("QP-LATE");
            finished = true;
        };
        launch(redeeming(), "late redemption");
        QTest::qWait(150);
        store->logout();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QVERIFY(!store->memberUntil);
        QVERIFY(store->entitlementLog.isEmpty());
        QCOMPARE(answer, QStringLiteral("兑换码已用于退出前登录的账户。"));
    }

    // Presses that arrive while the action is under way send nothing more.
    void oneActionPerPress_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("order") << "/orders/create";
        QTest::newRow("redemption") << "/cards/redeem";
    }

    void oneActionPerPress() {
        QFETCH(QString, path);
        peer.on("POST", "/orders/create",
                TestPeer::Reply{201, R"({"id": "o-2", "amount_cents": 100})", "application/json", 700});
        peer.on("POST", "/cards/redeem",
                TestPeer::Reply{200, R"({"kind": "pack", "pack_id": "nova-01"})", "application/json", 700});
        auto app = shownApp();
        WindowDriver driver(app.get());
        QAbstractButton* submit = nullptr;
        if (path == "/orders/create") {
            Pack pack;
            pack.id = "nova-01";
            pack.price = 39;
            launch(app->areas().purchases._purchase(pack), "purchase");
            QVERIFY(driver.waitFor([&] { return submit = driver.button(QStringLiteral("微信支付")); }));
        } else {
            launch(app->areas().purchases._redeem(), "redemption");
            QVERIFY(driver.waitFor([&] { return submit = driver.button(QStringLiteral("立即兑换")); }));
            driver.type(driver.find<QLineEdit>("redeemCode"), QStringLiteral("QP-TWICE"));
        }
        driver.click(submit);
        QVERIFY(!submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton); // the second press finds the button disabled
        if (auto* code = driver.find<QLineEdit>("redeemCode"))
            QTest::keyClick(code, Qt::Key_Return); // and Enter in the code field does nothing either
        QTest::qWait(1200);
        QCOMPARE(peer.requestsTo(path).size(), 1);
        // The action ends (with its reload) before the next case replaces the store.
        if (path == "/orders/create")
            QVERIFY(driver.waitFor(
                [&] { return !driver.visibleTexts().filter(QStringLiteral("订单 o-2")).isEmpty(); }));
        else
            QVERIFY(driver.waitForSnack(QStringLiteral("永久资源包已加入账户。")));
    }
};

QTEST_MAIN(ActionOutcomesTest)
#include "tst_actionoutcomes.moc"
