/*
 * Exercises the console's tabs for operations, users, membership plans, codes and custom texts,
 * and the dialog that publishes an update, against a scripted HTTP peer. Each test builds a
 * Console, which holds a signed-in application with one tab screen laid over it, scripts the
 * peer's replies, and then either presses buttons through WindowDriver or awaits the page's own
 * calls. Results are read from three places: the recorded requests, the snack bar history and the
 * labels on the page. The tests must call redraw() after a load before they read labels, and must
 * note the length of the message history before an action whose message they wait for.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "WindowDriver.h"
#include "admin/MembershipPlanForm.h"
#include "admin/ui/CardAdminPage.h"
#include "admin/ui/ConsoleState.h"
#include "admin/ui/CustomTextsAdminPage.h"
#include "admin/ui/MembershipPlansAdminPage.h"
#include "admin/ui/OperationsAdminPage.h"
#include "admin/ui/UserAdminPage.h"
#include "app/AppAreas.h"
#include "core/Async.h"
#include "core/Store.h"
#include "shell/DefaultTexts.h"
#include "shell/Navigation.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The console with one operations tab screen, signed in against the test peer.
struct Console {
    // The order of these members matters: app is built from platform and driver holds a pointer to
    // app. Members are built from top to bottom and destroyed the other way round, so the driver
    // goes before the window it points to.
    std::shared_ptr<TempPlatform> platform = std::make_shared<TempPlatform>();
    PelkoAppState app;
    Page* page;
    WindowDriver driver{&app, 5000};

    // cloud() runs inside the initialiser, so the configuration file is on disk before the
    // application is built. The token is set directly, without a sign-in request. The screen is
    // laid over the whole window and raised, so it covers whatever the application shows itself.
    Console(const TestPeer& peer, AdminTab tab) : app(cloud(platform, peer)) {
        app.store->adminToken = QStringLiteral("adm");
        app.resize(1100, 860);
        app.show();
        page = createAdminTabScreen(tab, app);
        page->setParent(&app);
        page->setGeometry(app.rect());
        page->show();
        page->raise();
        redraw();
    }

    // Hands the platform back so that writing the file fits into the constructor's initialiser
    // list. The file goes to app/data, which is enough for the console calls tested here, while
    // the catalog edits in tst_admincatalog.cpp refuse a configuration that lies only there.
    static std::shared_ptr<TempPlatform> cloud(std::shared_ptr<TempPlatform> platform, const TestPeer& peer) {
        platform->writeFile("app/data/client_config.json",
                            QByteArray(R"({"api_mode":"cloud","gateway_url":")") + peer.baseUrl().toUtf8() +
                                "\"}");
        return platform;
    }

    // The cast is unchecked: T has to be the screen class that belongs to the tab given to the
    // constructor.
    template <typename T> T& screen() const { return *static_cast<T*>(page); }

    // What the shell's coalesced redraw does for the console page once it shows this tab.
    void redraw() {
        // Pending events run first so that the refresh sees their effects, and once more
        // afterwards so that the changes made by the refresh have settled before a test reads the
        // widgets.
        QApplication::processEvents();
        page->refresh();
        QApplication::processEvents();
    }

    // The complete history since the application was built, including messages no longer on
    // screen. Tests use positions in it.
    QStringList messages() const { return app.messengerKey->history(); }

    // Waits for the next snack bar message and answers it.
    QString nextMessage(int before) {
        // The argument is the length of the history before the action. The entry at that position
        // is returned, not the newest one, so an action with two messages is checked with before
        // and before + 1. After ten seconds a placeholder is returned, which makes the caller's
        // comparison fail with a readable text instead of an index error.
        if (!QTest::qWaitFor([&] { return messages().size() > before; }, 10000))
            return QStringLiteral("<no message>");
        redraw();
        return messages().at(before);
    }

    // Leaves out labels that are hidden within the page, but keeps empty ones, so positions match
    // the visible rows. isVisibleTo asks about the page only and does not depend on the window
    // being exposed.
    QStringList labels(const char* name) const {
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>(QString::fromLatin1(name))) {
            if (label->isVisibleTo(page)) texts << label->text();
        }
        return texts;
    }

    // Null means that no visible label has exactly this text, which lets the result be used
    // directly as a condition.
    QLabel* labelWithText(const QString& text) const {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(page)) return label;
        }
        return nullptr;
    }
};

// Builds the orders reply. The position decides the contents: the first order is paid and the rest
// are pending, kinds alternate between membership and pack, and the amounts are 1990, 2990, 3990
// cents and so on. The ids are written without quotes, so "1" is sent as a number, while the
// console's selection and its requests use text.
QByteArray ordersJson(const QStringList& ids) {
    QByteArray body = R"({"orders":[)";
    for (int i = 0; i < ids.size(); ++i) {
        body += (i ? "," : "") +
                QStringLiteral(R"({"id":%1,"username":"user%1","kind":"%2","amount_cents":%3,"status":"%4"})")
                    .arg(ids[i], i % 2 ? "pack" : "membership", QString::number(1990 + i * 1000),
                         i == 0 ? "paid" : "pending")
                    .toUtf8();
    }
    return body + "]}";
}

// One distinct value for each figure, so a swapped pair on the page would be noticed. The revenue
// is in cents: 12345 is shown as ¥123.45.
const QByteArray dashboardJson =
    R"({"users":128,"published_packs":12,"downloads":3456,"revenue_cents":12345,"pending_orders":3,"open_tickets":2})";

} // namespace

// The one peer is shared by the tests. clearRequests() drops only what was recorded; a scripted
// reply stays in force until on() is called again for the same method and path. A reply set for
// one test can therefore still answer in a later one.
class AdminOperationPagesTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // _loadOperations asks for both addresses, so their replies are set as a pair.
    void serveOperations(const QStringList& ids) {
        peer.on("GET", "/admin/dashboard", 200, dashboardJson);
        peer.on("GET", "/admin/orders", 200, ordersJson(ids));
    }

  private Q_SLOTS:
    // Runs once, before the first test; the application object already exists because QTEST_MAIN
    // creates it.
    void initTestCase() { Theme::apply(*qApp); }
    // Also runs before each data row, so the rows of rowActionsReportAndReload start with an empty
    // record.
    void init() { peer.clearRequests(); }

    // --- Operations ------------------------------------------------------------------

    void operationsShowTheFiguresInOrder() {
        Console console(peer, AdminTab::Operations);
        // Before the first load there is a hint in place of the figures, and no button for
        // selecting orders.
        QVERIFY(console.labelWithText("点击刷新数据加载运营统计。"));
        QVERIFY(console.labels("metricValue").isEmpty());
        QVERIFY(!console.driver.button("全选"));

        serveOperations({"1", "2", "3"});
        await(console.app.areas().console._loadOperations());
        console.redraw();
        // Three orders give 19.90, 29.90 and 39.90, which shows that the amounts are converted
        // from cents and that the paid order reads differently from the pending ones.
        QCOMPARE(console.labels("metricValue"), QStringList({"128", "12", "3456", "¥123.45", "3", "2"}));
        QCOMPARE(console.labels("rowTitle"), QStringList({"1 · user1", "2 · user2", "3 · user3"}));
        QCOMPARE(console.labels("rowSubtitle"),
                 QStringList({"membership · ¥19.90 · 已支付", "pack · ¥29.90 · 待手动确认",
                              "membership · ¥39.90 · 待手动确认"}));
        QVERIFY(console.driver.button("撤回确认") && console.driver.button("手动确认交付") &&
                console.driver.button("全选"));
        console.driver.screenshot("operations");

        // A sparse reply must not break the page. Missing counts and a missing kind are shown as
        // null, missing amounts as ¥0.00, and an order without a status is treated as waiting for
        // confirmation.
        peer.on("GET", "/admin/dashboard", 200, R"({"users":1})");
        peer.on("GET", "/admin/orders", 200, R"({"orders":[{"id":"x"}]})");
        await(console.app.areas().console._loadOperations());
        console.redraw();
        QCOMPARE(console.labels("metricValue"), QStringList({"1", "null", "null", "¥0.00", "null", "null"}));
        QCOMPARE(console.labels("rowSubtitle"), QStringList({"null · ¥0.00 · 待手动确认"}));
    }

    // The two replies are taken over together or not at all. The dashboard request succeeds with
    // 999 users, but the orders request fails, so the 128 of the first load must remain, along
    // with the orders and the selection.
    void aFailedLoadKeepsTheWholeOldState() {
        Console console(peer, AdminTab::Operations);
        serveOperations({"1", "2"});
        await(console.app.areas().console._loadOperations());
        console.app.consoleState().selectedOrders = {"2"};
        peer.on("GET", "/admin/dashboard", 200, R"({"users":999})");
        peer.on("GET", "/admin/orders", 500, "坏了");
        await(console.app.areas().console._loadOperations());
        QCOMPARE(console.messages().last(),
                 QStringLiteral("读取运营数据失败：HttpException: 卡密服务返回 HTTP 500：坏了"));
        QCOMPARE(console.app.consoleState().dashboard->value("users", 0), 128);
        QCOMPARE(console.app.consoleState().adminOrders.size(), 2);
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"2"}));
    }

    // Follows the selection through single ticks, the button for everything, and a reload. The
    // selection is a list of ids in the console state, and the delete button exists only while
    // that list is not empty.
    void selectAllAndReloadsShapeTheSelection() {
        Console console(peer, AdminTab::Operations);
        serveOperations({"1", "2", "3"});
        await(console.app.areas().console._loadOperations());
        console.redraw();
        QVERIFY(!console.driver.button("删除选中 0 项"));

        console.page->findChildren<QCheckBox*>().at(1)->click();
        console.redraw();
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"2"}));
        QVERIFY(console.driver.button("删除选中 1 项"));
        // With only part of the orders ticked, the button selects the rest too, and the result is
        // in list order instead of starting with the earlier tick. Pressed again with everything
        // ticked, it clears the selection.
        console.driver.click("全选");
        console.redraw();
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"1", "2", "3"}));
        for (QCheckBox* tick : console.page->findChildren<QCheckBox*>())
            QVERIFY(tick->isChecked());
        console.driver.click("全选");
        console.redraw();
        QVERIFY(console.app.consoleState().selectedOrders.isEmpty());
        QVERIFY(!console.driver.button("删除选中 0 项"));

        // Ticking order is kept; a reload drops the ids it no longer lists.
        console.page->findChildren<QCheckBox*>().at(2)->click();
        // The tick boxes are looked up anew after each redraw instead of being held across it.
        console.redraw();
        console.page->findChildren<QCheckBox*>().at(0)->click();
        console.redraw();
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"3", "1"}));
        // The selection is 3, 1 and the new list holds only 1 and 2: id 3 disappears, 1 stays
        // ticked and 2 is not added.
        serveOperations({"1", "2"});
        await(console.app.areas().console._loadOperations());
        console.redraw();
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"1"}));
        QVERIFY(console.driver.button("删除选中 1 项"));
    }

    void batchDeletionAsksFirst() {
        Console console(peer, AdminTab::Operations);
        serveOperations({"1", "2", "3"});
        await(console.app.areas().console._loadOperations());
        // Deliberately not in list order, so the request body can show that the order of ticking
        // is what gets sent.
        console.app.consoleState().selectedOrders = {"3", "1"};
        console.redraw();
        peer.on("POST", "/admin/orders/delete-batch", 200, "{}");

        console.driver.click("删除选中 2 项");
        OverlayDialog* question = console.driver.waitForDialog("confirmDialog");
        QVERIFY(question);
        QStringList texts;
        for (QLabel* label : question->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains("批量删除订单"));
        QVERIFY(texts.contains("将删除选中的 2 笔订单，已支付收入也会自动重新计算。"));
        console.driver.screenshot("operations-batch-confirm");
        console.driver.click("取消", question);
        // Gives a request sent by mistake time to arrive; without the wait the check for none
        // would pass too early.
        QTest::qWait(100);
        QVERIFY(peer.requestsTo("/admin/orders/delete-batch").isEmpty());
        QCOMPARE(console.app.consoleState().selectedOrders, QStringList({"3", "1"}));

        peer.clearRequests();
        const int before = console.messages().size();
        console.driver.click("删除选中 2 项");
        console.driver.click("确认", console.driver.waitForDialog("confirmDialog"));
        // By the time this message appears the reload has been requested as well, which is why the
        // three request lines can be compared without another wait.
        QCOMPARE(console.nextMessage(before), QStringLiteral("选中订单已删除，统计已自动更新。"));
        // The ids go out as text even though the orders reply delivered them as numbers.
        QCOMPARE(peer.requestsTo("/admin/orders/delete-batch").at(0).body,
                 QByteArray(R"({"order_ids":["3","1"]})"));
        QCOMPARE(peer.requestLines(), QStringList({"POST /admin/orders/delete-batch", "GET /admin/dashboard",
                                                   "GET /admin/orders"}));
    }

    // The rows use the two orders made by ordersJson: confirming and deleting act on the pending
    // second one, revoking on the paid first one. Only deletion asks first.
    void rowActionsReportAndReload_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("failurePrefix");
        QTest::newRow("fulfil") << 1 << "手动确认交付" << false << "/admin/orders/fulfill"
                                << "订单已确认并自动发放权益。"
                                << "订单交付失败：";
        QTest::newRow("revert") << 0 << "撤回确认" << false << "/admin/orders/revert"
                                << "订单已撤回到待手动确认，收入统计已同步回退。"
                                << "撤回订单失败：";
        QTest::newRow("delete") << 1 << "删除订单" << true << "/admin/orders/delete"
                                << "订单已删除，统计已自动更新。"
                                << "删除订单失败：";
    }

    // Three passes over the same button: the action and the reload succeed, the action succeeds
    // but the reload fails, and the action itself is refused.
    void rowActionsReportAndReload() {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(bool, asks);
        QFETCH(QString, path);
        QFETCH(QString, success);
        QFETCH(QString, failurePrefix);
        Console console(peer, AdminTab::Operations);
        serveOperations({"1", "2"});
        await(console.app.areas().console._loadOperations());
        console.redraw();
        // Finds the card again on each call, since the page is redrawn in between. A button
        // matches if its text ends with the label or its tooltip equals it, which covers buttons
        // that have no caption.
        const auto press = [&] {
            QFrame* card = console.page->findChildren<QFrame*>("orderCard").at(row);
            QPushButton* action = nullptr;
            for (QPushButton* candidate : card->findChildren<QPushButton*>()) {
                if (candidate->text().endsWith(label) || candidate->toolTip() == label) action = candidate;
            }
            // Inside a lambda QVERIFY returns from the lambda only. The test function carries on,
            // so a missing button is also followed by a failed message check.
            QVERIFY(action);
            action->click();
            if (asks) {
                OverlayDialog* question = console.driver.waitForDialog("confirmDialog");
                QVERIFY(question);
                QVERIFY(question->findChildren<QLabel*>().last()->text() ==
                        "删除后该订单将不再出现在记录与收入统计中。");
                console.driver.click("确认", question);
            }
        };

        peer.clearRequests();
        peer.on("POST", path, 200, "{}");
        int before = console.messages().size();
        press();
        QCOMPARE(console.nextMessage(before), success);
        // The orders served are 1 and 2, so the id in the body is the row number plus one: row 0
        // sends "1" and row 1 sends "2".
        QCOMPARE(peer.requestsTo(path).at(0).body,
                 QStringLiteral(R"({"order_id":"%1"})").arg(row + 1).toUtf8());
        QCOMPARE(peer.requestLines(),
                 QStringList({"POST " + path, "GET /admin/dashboard", "GET /admin/orders"}));

        // A reload that fails reports itself; the action's own message still follows.
        peer.on("GET", "/admin/orders", 502, "网关维护");
        before = console.messages().size();
        press();
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("读取运营数据失败：HttpException: 卡密服务返回 HTTP 502：网关维护"));
        QCOMPARE(console.nextMessage(before + 1), success);

        // Restores the working load replies, so that the refusal scripted next is the only cause
        // of a message.
        serveOperations({"1", "2"});
        peer.clearRequests();
        peer.on("POST", path, 409, "状态已变化");
        before = console.messages().size();
        press();
        QCOMPARE(console.nextMessage(before),
                 failurePrefix + "HttpException: 卡密服务返回 HTTP 409：状态已变化");
        // A refused action must not start a reload. The short wait gives one time to show up
        // before the request list is compared.
        QTest::qWait(100);
        QCOMPARE(peer.requestLines(), QStringList({"POST " + path}));
    }

    void exportButtonWritesTheFileAfterBothLoads() {
        Console console(peer, AdminTab::Operations);
        // The export writes to the profile's desktop folder, which a temporary platform does not
        // have until it is made here.
        QVERIFY(QDir().mkpath(console.platform->root() + "/profile/Desktop"));
        peer.on("GET", "/admin/cards", 200, R"({"cards":[{"scope":"membership","status":"active"}]})");
        peer.on("GET", "/admin/fixed-cards", 200,
                R"({"cards":[{"pack_id":"nova-01","code":"QP-1","status":"active"}]})");
        int before = console.messages().size();
        console.driver.click("导出卡密 CSV");
        const QString path = console.platform->root() + "/profile/Desktop/QIRO-PELKO-卡密导出.csv";
        QCOMPARE(console.nextMessage(before), "卡密已导出到桌面：" + QDir::toNativeSeparators(path));
        // Both kinds of code are fetched afresh before the file is written, the membership codes
        // first.
        QCOMPARE(peer.requestLines(), QStringList({"GET /admin/cards", "GET /admin/fixed-cards"}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checks the file byte for byte: a UTF-8 byte order mark, a header line, then the fixed
        // codes ahead of the membership codes, and no line break at the end. The membership entry
        // has no code in the reply, so the file says that it cannot be recovered, and its resource
        // column stays empty.
        QCOMPARE(
            file.readAll(),
            QByteArray("\xEF\xBB\xBF") +
                QStringLiteral(
                    "类型,资源,卡密,状态\n商品固定卡密,nova-01,QP-1,active\n会员卡密,,旧卡密不可恢复,active")
                    .toUtf8());

        // The loads report their own failures; the export goes on with what it has.
        peer.on("GET", "/admin/cards", 500, "x");
        // Without the folder the file cannot be written, so one press produces two messages: first
        // the failed load, then the failed export. Only the start of the second is compared, as
        // the rest depends on the system.
        QVERIFY(QDir(console.platform->root() + "/profile/Desktop").removeRecursively());
        before = console.messages().size();
        console.driver.click("导出卡密 CSV");
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("读取卡密状态失败：HttpException: 卡密服务返回 HTTP 500：x"));
        QVERIFY(console.nextMessage(before + 1).startsWith("导出失败：FileSystemException: "));
    }

    // --- Users -----------------------------------------------------------------------

    void usersListAndGrantMemberships() {
        Console console(peer, AdminTab::Users);
        QVERIFY(console.driver.button("加载已注册用户"));
        peer.on(
            "GET", "/admin/users", 200,
            R"({"users":[{"username":"amy","pack_count":3,"member_until":"2030-01-01T00:00:00Z"},{"username":"bob"}]})");
        console.driver.click("加载已注册用户");
        // The click returns before the reply is in, so the loaded flag has to be polled.
        QTRY_VERIFY(console.app.consoleState().adminUsersLoaded);
        console.redraw();
        QVERIFY(!console.driver.button("加载已注册用户"));
        QCOMPARE(console.labels("rowTitle"), QStringList({"amy", "bob"}));
        // bob's entry holds nothing but a name: the missing pack count reads as 0 and the missing
        // date as not opened.
        QCOMPARE(console.labels("rowSubtitle"),
                 QStringList({"已购 3 个 · 会员至 2030-01-01T00:00:00Z", "已购 0 个 · 会员至 未开通"}));
        console.driver.screenshot("users");

        // Placed directly into the store instead of being loaded. The first plan has a numeric id
        // and a duration, the second a text id, no name and a permanent flag, so the menu has to
        // cope with both forms.
        console.app.store->membershipPlans = {Json::parse(R"({"id":5,"name":"月卡","duration_days":30})"),
                                              Json::parse(R"({"id":"9","permanent":1})")};
        console.driver.click("授予会员");
        QMenu* menu = console.page->findChildren<QMenu*>("membershipMenu").at(0);
        QTRY_VERIFY(menu->isVisible());
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text();
        QCOMPARE(entries, QStringList({"授予 月卡 · 30 天", "授予 null · 永久"}));
        // The menu is closed and its action is triggered directly, so no mouse handling in the
        // popup is involved.
        menu->hide();

        peer.on("POST", "/admin/users/member", 200, "{}");
        peer.clearRequests();
        int before = console.messages().size();
        menu->actions().at(0)->trigger();
        QCOMPARE(console.nextMessage(before), QStringLiteral("已为 amy 授予 月卡会员。"));
        // The plan's id is the number 5 in the store but goes out as the text "5".
        QCOMPARE(peer.requestsTo("/admin/users/member").at(0).body,
                 QByteArray(R"({"username":"amy","plan_id":"5"})"));
        // The user list is fetched again after the grant. That request may still be on its way
        // when the message is read, hence the polling.
        QTRY_COMPARE(peer.requestLines().size(), 2);
        QCOMPARE(peer.requestLines().last(), QStringLiteral("GET /admin/users"));

        // A plan without a name, or one that left the public list, reads 钻石.
        auto& users = console.screen<UserAdminPage>();
        for (const char* planId : {"9", "404"}) {
            before = console.messages().size();
            // Awaited, so the message is already in the history when the call returns and no
            // waiting for it is needed.
            await(users._grantUserMembership("bob", planId));
            QCOMPARE(console.messages().at(before), QStringLiteral("已为 bob 授予 钻石会员。"));
        }
        peer.on("POST", "/admin/users/member", 404, "规格不存在");
        before = console.messages().size();
        await(users._grantUserMembership("bob", "404"));
        QCOMPARE(console.messages().at(before),
                 QStringLiteral("会员授权失败：HttpException: 卡密服务返回 HTTP 404：规格不存在"));

        peer.on("POST", "/admin/users/member/revoke", 200, "{}");
        peer.clearRequests();
        before = console.messages().size();
        // Takes bob's row and its third button by position. A button added in front of it, or a
        // changed order, would make this press a different action.
        console.page->findChildren<QFrame*>("adminRow").at(1)->findChildren<QPushButton*>().at(2)->click();
        QCOMPARE(console.nextMessage(before), QStringLiteral("已撤销 bob 的钻石会员。"));
        QCOMPARE(peer.requestsTo("/admin/users/member/revoke").at(0).body,
                 QByteArray(R"({"username":"bob"})"));
        // Revoking a membership takes effect without a question, unlike deleting a user.
        QVERIFY(!console.driver.dialog("confirmDialog"));
        peer.on("POST", "/admin/users/member/revoke", 500, "失败");
        before = console.messages().size();
        await(users._revokeUserMembership("bob"));
        QCOMPARE(console.messages().at(before),
                 QStringLiteral("撤销会员失败：HttpException: 卡密服务返回 HTTP 500：失败"));
    }

    // On a narrow window the rows' buttons wrap under the texts; each row grows to hold them.
    void narrowUserRowsHoldTheirWrappedButtons() {
        Console console(peer, AdminTab::Users);
        peer.on("GET", "/admin/users", 200,
                R"({"users":[{"username":"amy","pack_count":3},{"username":"bob"},{"username":"cy"}]})");
        // The page got its size from the window when the console was built, so it has to be
        // resized along with the window to become narrow.
        console.app.resize(420, 860);
        console.page->setGeometry(console.app.rect());
        console.driver.click("加载已注册用户");
        QTRY_VERIFY(console.app.consoleState().adminUsersLoaded);
        console.redraw();
        QTest::qWait(100);
        const QList<QFrame*> rows = console.page->findChildren<QFrame*>("adminRow");
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i) {
            for (QPushButton* button : rows[i]->findChildren<QPushButton*>()) {
                // The button's corner is mapped into the row's coordinates, as the button may sit
                // inside nested containers and its own position would refer to those.
                const QRect inRow(button->mapTo(rows[i], QPoint()), button->size());
                QVERIFY2(rows[i]->rect().contains(inRow), qPrintable(button->text()));
            }
            // Each row has to start at or below the end of the one before it; a row that grew
            // without pushing the next one down would overlap it.
            if (i) QVERIFY(rows[i]->y() >= rows[i - 1]->y() + rows[i - 1]->height());
        }
    }

    // The list from the first load stays in place when the second one fails; the failure appears
    // only as a message.
    void aFailedLoadKeepsTheUsers() {
        Console console(peer, AdminTab::Users);
        peer.on("GET", "/admin/users", 200, R"({"users":[{"username":"amy"}]})");
        await(console.app.areas().console._loadAdminUsers());
        peer.on("GET", "/admin/users", 503, "忙");
        await(console.app.areas().console._loadAdminUsers());
        QCOMPARE(console.messages().last(),
                 QStringLiteral("读取用户失败：HttpException: 卡密服务返回 HTTP 503：忙"));
        QCOMPARE(console.app.consoleState().adminUsers.size(), 1);
    }

    void packGrantDialogSendsTheChosenPack() {
        Console console(peer, AdminTab::Users);
        auto& users = console.screen<UserAdminPage>();
        const QList<Pack> packs = console.app.store->packs;
        // With no packs to choose from, the call returns without a dialog or a message. Awaiting
        // it relies on this, because an opened dialog would keep it pending.
        console.app.store->packs.clear();
        await(users._grantUserPackDialog("amy"));
        QVERIFY(!console.driver.dialog("grantPackDialog"));
        QVERIFY(console.messages().isEmpty());
        console.app.store->packs = packs;

        launch(users._grantUserPackDialog("amy"), "test");
        OverlayDialog* dialog = console.driver.waitForDialog("grantPackDialog");
        QVERIFY(dialog);
        auto* choice = dialog->findChild<QComboBox*>();
        // The entries stand in the same order as the store's packs, so an index in the box is an
        // index into packs. The choice of index 2 further down depends on that.
        QCOMPARE(choice->count(), packs.size());
        QCOMPARE(choice->itemText(0), packs[0].game + " · " + packs[0].title);
        console.driver.screenshot("users-grant-pack");

        peer.on("POST", "/admin/users/grant-pack", 403, "无权限");
        int before = console.messages().size();
        console.driver.click("确认发放", dialog);
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("发放失败：HttpException: 卡密服务返回 HTTP 403：无权限"));
        // The refusal leaves the dialog open, and the second attempt below uses the same dialog
        // object and the same box.
        QVERIFY(console.driver.dialog("grantPackDialog"));
        QCOMPARE(peer.requestsTo("/admin/users/grant-pack").at(0).body,
                 QStringLiteral(R"({"username":"amy","pack_id":"%1"})").arg(packs[0].id).toUtf8());

        peer.on("POST", "/admin/users/grant-pack", 200, "{}");
        peer.on("GET", "/admin/users", 200, R"({"users":[]})");
        peer.clearRequests();
        // Picks a pack other than the preselected first one, so the body shows that the current
        // choice is sent and not a default.
        choice->setCurrentIndex(2);
        before = console.messages().size();
        console.driver.click("确认发放", dialog);
        QCOMPARE(console.nextMessage(before), QStringLiteral("已发放；用户刷新目录或重新登录后自动解锁。"));
        QVERIFY(!console.driver.dialog("grantPackDialog"));
        QCOMPARE(peer.requestsTo("/admin/users/grant-pack").at(0).body,
                 QStringLiteral(R"({"username":"amy","pack_id":"%1"})").arg(packs[2].id).toUtf8());
        QTRY_COMPARE(peer.requestLines().last(), QStringLiteral("GET /admin/users"));
    }

    // Deletes a user in two attempts: the first is refused and must leave the dialog open, the
    // second closes it and reloads the list.
    void deletionDialogStaysOpenOnFailure() {
        Console console(peer, AdminTab::Users);
        launch(console.screen<UserAdminPage>()._deleteUser("amy"), "test");
        OverlayDialog* dialog = console.driver.waitForDialog("deleteUserDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChildren<QLabel*>().last()->text(),
                 QStringLiteral("将永久删除 amy 的登录会话和资源权益，无法恢复。"));
        peer.on("POST", "/admin/users/delete", 500, "外键约束");
        int before = console.messages().size();
        console.driver.click("确认注销", dialog);
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("注销失败：HttpException: 卡密服务返回 HTTP 500：外键约束"));
        QVERIFY(console.driver.dialog("deleteUserDialog"));

        peer.on("POST", "/admin/users/delete", 200, "{}");
        peer.on("GET", "/admin/users", 200, R"({"users":[]})");
        peer.clearRequests();
        before = console.messages().size();
        console.driver.click("确认注销", dialog);
        // Success brings no message to wait for, so the test polls for the pair of requests
        // instead.
        QTRY_COMPARE(peer.requestLines(), QStringList({"POST /admin/users/delete", "GET /admin/users"}));
        QVERIFY(!console.driver.dialog("deleteUserDialog"));
        QTest::qWait(100);
        // The count was taken after the first refusal, so an equal count means that the successful
        // deletion added no message.
        QCOMPARE(console.messages().size(), before);
    }

    // --- Membership plans ------------------------------------------------------------

    void plansListWithTheirStates() {
        Console console(peer, AdminTab::MembershipPlans);
        // Takes in every label on the page, whatever its object name or visibility, because the
        // hints for an empty page are searched by text alone.
        const auto texts = [&] {
            QStringList all;
            for (QLabel* label : console.page->findChildren<QLabel*>())
                all << label->text();
            return all;
        };
        // A list not read yet and a list that is empty are different states with different hints.
        QVERIFY(texts().contains("尚未读取会员规格"));
        peer.on("GET", "/admin/membership/plans", 200, R"({"plans":[]})");
        await(console.app.areas().console._loadAdminMembershipPlans());
        console.redraw();
        QVERIFY(texts().contains("暂无会员规格"));

        // The published flag occurs as 1, as false and as 0, and both of the latter mean taken
        // down. Prices follow the short form: 3900 cents become ¥39, 29990 become ¥299.90 and a
        // missing price becomes ¥0.
        peer.on(
            "GET", "/admin/membership/plans", 200,
            R"({"plans":[{"id":"1","name":"月卡","duration_days":30,"price_cents":3900,"description":"三十天","published":1},
                             {"id":"2","name":"永久卡","permanent":1,"price_cents":29990,"published":false},
                             {"id":"3","name":"季卡","duration_days":90,"description":"旧款","published":0}]})");
        await(console.app.areas().console._loadAdminMembershipPlans());
        console.redraw();
        QCOMPARE(console.labels("rowTitle"),
                 QStringList({"月卡 · 30 天 · ¥39", "永久卡 · 永久有效 · ¥299.90", "季卡 · 90 天 · ¥0"}));
        // The note about being taken down is added after the description with a separator, which
        // is why the plan without a description keeps the separator at the start.
        QCOMPARE(console.labels("rowSubtitle"), QStringList({"三十天", " · 已下架", "旧款 · 已下架"}));
        console.driver.screenshot("plans");

        peer.on("GET", "/admin/membership/plans", 500, "坏了");
        await(console.app.areas().console._loadAdminMembershipPlans());
        QCOMPARE(console.messages().last(),
                 QStringLiteral("读取会员规格失败：HttpException: 卡密服务返回 HTTP 500：坏了"));
        // The failed load leaves the three plans of the previous one in place.
        QCOMPARE(console.app.consoleState().adminPlans.size(), 3);
    }

    // Checks the editor's starting values without opening it: from a full plan, from one with
    // hardly any fields, and for a new plan.
    void editorStartsFromThePlan() {
        const auto start = [](const char* plan) { return membershipPlanStartValues(Json::parse(plan)); };
        const MembershipPlanInputs edited = start(
            R"({"id":"1","name":"月卡","permanent":true,"duration_days":31,"price_cents":3990,"description":"d","published":0})");
        QCOMPARE(edited.name, QStringLiteral("月卡"));
        QVERIFY(edited.permanent && !edited.published);
        // The duration is kept although the plan is permanent; the two fields are read
        // independently of each other.
        QCOMPARE(edited.days, QStringLiteral("31"));
        QCOMPARE(edited.price, QStringLiteral("39.90"));
        QCOMPARE(edited.description, QStringLiteral("d"));
        // Missing fields fall back one by one. The duration becomes 30, and a plan without a
        // published flag counts as unpublished, whereas a new plan, below, starts as published
        // with an empty price.
        const MembershipPlanInputs bare = start(R"({"price_cents":3900})");
        QCOMPARE(bare.days, QStringLiteral("30"));
        QCOMPARE(bare.price, QStringLiteral("39"));
        QVERIFY(!bare.permanent && !bare.published && bare.name.isEmpty());
        const MembershipPlanInputs fresh = membershipPlanStartValues(std::nullopt);
        QVERIFY(fresh.published && fresh.price.isEmpty() && fresh.days == "30");
    }

    // Creates a plan in two attempts. The refused one leaves the editor open with its contents,
    // which the second one then changes and saves.
    void editorSavesAndReloads() {
        Console console(peer, AdminTab::MembershipPlans);
        peer.on(
            "GET", "/admin/membership/plans", 200,
            R"({"plans":[{"id":"a","sort_order":10},{"id":"b","sort_order":20},{"id":"c","sort_order":30}]})");
        await(console.app.areas().console._loadAdminMembershipPlans());
        console.redraw();

        console.driver.click("新增会员规格");
        OverlayDialog* editor = console.driver.waitForDialog("membershipPlanEditor");
        QVERIFY(editor);
        auto* days = editor->findChild<QLineEdit*>("planDays");
        days->setText("45");
        // Making the plan permanent hides the field for the days but keeps the 45 in it, so
        // switching back later brings the number back.
        editor->findChild<Switch*>("planPermanent")->click();
        QVERIFY(!days->isVisibleTo(editor));
        QCOMPARE(days->text(), QStringLiteral("45"));
        editor->findChild<QLineEdit*>("planPrice")->setText("39.9");
        console.driver.screenshot("plans-editor");

        peer.on("POST", "/admin/membership/plan/save", 422, "名称不能为空");
        int before = console.messages().size();
        console.driver.click("保存规格", editor);
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("保存会员规格失败：HttpException: 卡密服务返回 HTTP 422：名称不能为空"));
        QVERIFY(console.driver.dialog("membershipPlanEditor"));
        // An empty id stands for a new plan. The hidden 45 is sent as 0 because the plan is
        // permanent, the price text 39.9 becomes 3990 cents, and the sort order is 40 after
        // existing plans at 10, 20 and 30. The empty name is sent too: here it is the gateway that
        // refuses it.
        QCOMPARE(
            peer.requestsTo("/admin/membership/plan/save").at(0).body,
            QByteArray(
                R"({"id":"","name":"","permanent":true,"duration_days":0,"price_cents":3990,"description":"","published":true,"sort_order":40})"));

        peer.on("POST", "/admin/membership/plan/save", 200, "{}");
        peer.clearRequests();
        editor->findChild<Switch*>("planPermanent")->click();
        QVERIFY(days->isVisibleTo(editor));
        console.driver.click("保存规格", editor);
        // After a save both lists are fetched again, the administrator's first and then the public
        // one.
        QTRY_COMPARE(peer.requestLines(),
                     QStringList({"POST /admin/membership/plan/save", "GET /admin/membership/plans",
                                  "GET /membership/plans"}));
        QCOMPARE(
            peer.requestsTo("/admin/membership/plan/save").at(0).body,
            QByteArray(
                R"({"id":"","name":"","permanent":false,"duration_days":45,"price_cents":3990,"description":"","published":true,"sort_order":40})"));
        QVERIFY(!console.driver.dialog("membershipPlanEditor"));
        QTest::qWait(100);
        QCOMPARE(console.messages().size(), before + 1); // the refusal alone: a saved plan is not announced
    }

    void planDeletionAsksFirst() {
        Console console(peer, AdminTab::MembershipPlans);
        peer.on("GET", "/admin/membership/plans", 200, R"({"plans":[{"id":5,"name":"年卡"}]})");
        await(console.app.areas().console._loadAdminMembershipPlans());
        console.redraw();
        peer.clearRequests();
        // Taken by position as the last button of the row; the tooltip is compared before the
        // click so that a changed layout is noticed before something else is pressed.
        QPushButton* remove =
            console.page->findChildren<QFrame*>("adminRow").at(0)->findChildren<QPushButton*>().last();
        QCOMPARE(remove->toolTip(), QStringLiteral("删除会员规格"));
        remove->click();
        OverlayDialog* question = console.driver.waitForDialog("confirmDialog");
        QVERIFY(question);
        QCOMPARE(question->findChildren<QLabel*>().last()->text(),
                 QStringLiteral("删除后公开端将不再显示“年卡”。有待支付订单的规格不能删除。"));
        // Cancelling must send nothing. No reload follows either, so the same button can be
        // pressed again below.
        console.driver.click("取消", question);
        QTest::qWait(100);
        QVERIFY(peer.requests().isEmpty());

        peer.on("POST", "/admin/membership/plan/delete", 409, "有待支付订单");
        int before = console.messages().size();
        remove->click();
        console.driver.click("确认", console.driver.waitForDialog("confirmDialog"));
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("删除会员规格失败：HttpException: 卡密服务返回 HTTP 409：有待支付订单"));
        // The numeric id 5 from the reply is sent as text, as with the other plan requests.
        QCOMPARE(peer.requestsTo("/admin/membership/plan/delete").at(0).body, QByteArray(R"({"id":"5"})"));
        // Only the deletion itself was requested: after a refusal the list is not read again.
        QCOMPARE(peer.requestLines().size(), 1);
    }

    // --- Codes -----------------------------------------------------------------------

    void packLinesShowTheirFixedCodes() {
        Console console(peer, AdminTab::Cards);
        const QList<Pack> packs = console.app.store->packs;
        QStringList unloaded;
        for (int i = 0; i < packs.size(); ++i)
            unloaded << "尚未在商品编辑中生成固定卡密";
        // Before the fixed codes are loaded, each pack still has its line, with a note that no
        // code was generated.
        QCOMPARE(console.labels("rowSubtitle"), unloaded);

        // Three codes for two packs: the first pack has a revoked one followed by an active one,
        // the second pack has one with a count but no list of redemptions, and the other packs
        // have none.
        peer.on("GET", "/admin/fixed-cards", 200,
                QString::fromUtf8(R"({"cards":[
            {"id":"c-old","pack_id":"%1","code":"QP-OLD","status":"revoked","redemption_count":2,
             "redemptions":[{"id":"r1","username":"amy","redeemed_at":"2025-03-01 10:00"},{"id":"r2","username":"bob","redeemed_at":"2025-03-02 11:00"}]},
            {"id":"c-new","pack_id":"%1","code":"QP-NEW","status":"active","redemption_count":0},
            {"id":"c-2","pack_id":"%2","code":"QP-TWO","status":"active","redemption_count":5}]})")
                    .arg(packs[0].id, packs[1].id)
                    .toUtf8());
        await(console.app.areas().console._loadFixedCards());
        console.redraw();
        auto& cards = console.screen<CardAdminPage>();
        // When a pack has several codes, the first one in the reply is taken, even though here it
        // is revoked and a later one is active.
        QCOMPARE(cards._fixedCardFor(packs[0].id)->value("id", ""), std::string("c-old"));
        QVERIFY(!cards._fixedCardFor("missing"));
        const QStringList subtitles = console.labels("rowSubtitle");
        // The number comes from redemption_count and not from the length of the list: the second
        // pack shows 5 without a single listed redemption.
        QCOMPARE(subtitles.mid(0, 3),
                 QStringList({"固定卡密已生成 · 已兑换 2 次", "固定卡密已生成 · 已兑换 5 次",
                              "尚未在商品编辑中生成固定卡密"}));
        // The redemption lines follow after the pack lines, so skipping one entry per pack leaves
        // them. Only the entries listed with the first pack's code appear.
        QCOMPARE(subtitles.mid(packs.size()),
                 QStringList({"兑换记录：2025-03-01 10:00", "兑换记录：2025-03-02 11:00"}));
        QCOMPARE(console.labels("rowTitle").mid(packs.size()), QStringList({"QP-OLD · amy", "QP-OLD · bob"}));
        // The revoked code is still shown, but offers no second revocation.
        QList<QFrame*> tiles = console.page->findChildren<QFrame*>("adminRow");
        // Describes each button by its tooltip, or by its text when it has none, so both kinds can
        // be searched in one list.
        const auto tooltips = [](QWidget* tile) {
            QStringList list;
            for (QPushButton* button : tile->findChildren<QPushButton*>())
                list << (button->toolTip().isEmpty() ? button->text() : button->toolTip());
            return list;
        };
        // The three tiles stand for the three cases: a revoked code leaves one button, the one
        // that shows the code; an active one also offers revocation; a pack without a code has no
        // buttons.
        QCOMPARE(tooltips(tiles[0]).size(), 1);
        QVERIFY(tooltips(tiles[1]).contains("作废固定卡密"));
        QVERIFY(tooltips(tiles[2]).isEmpty());
        console.driver.screenshot("codes");

        tiles[0]->findChildren<QPushButton*>().at(0)->click();
        OverlayDialog* shown = console.driver.waitForDialog("codeDialog");
        QVERIFY(shown);
        QCOMPARE(shown->findChild<QLabel*>("codeText")->text(), QStringLiteral("QP-OLD"));
        console.driver.screenshot("codes-show-code");
        console.driver.click("关闭", shown);
        QTRY_VERIFY(!console.driver.dialog("codeDialog"));
    }

    // On success both actions stay silent and read the codes again; on failure they report and do
    // not reload.
    void revocationAndRedemptionDeletionReload() {
        Console console(peer, AdminTab::Cards);
        auto& cards = console.screen<CardAdminPage>();
        peer.on("GET", "/admin/fixed-cards", 200, R"({"cards":[]})");
        peer.on("POST", "/admin/fixed-cards/revoke", 200, "{}");
        peer.on("POST", "/admin/fixed-cards/redemptions/delete", 200, "{}");
        await(cards._revokeFixedCard(Json::parse(R"({"id":"c1"})")));
        await(cards._deleteFixedRedemption("r7"));
        QCOMPARE(peer.requestLines(),
                 QStringList({"POST /admin/fixed-cards/revoke", "GET /admin/fixed-cards",
                              "POST /admin/fixed-cards/redemptions/delete", "GET /admin/fixed-cards"}));
        QCOMPARE(peer.requests().at(0).body, QByteArray(R"({"card_id":"c1"})"));
        QCOMPARE(peer.requests().at(2).body, QByteArray(R"({"redemption_id":"r7"})"));
        QVERIFY(console.messages().isEmpty());

        peer.clearRequests();
        peer.on("POST", "/admin/fixed-cards/revoke", 404, "不存在");
        peer.on("POST", "/admin/fixed-cards/redemptions/delete", 404, "不存在");
        await(cards._revokeFixedCard(Json::parse(R"({"id":"c1"})")));
        await(cards._deleteFixedRedemption("r7"));
        // The id is a number, and here it is not converted: the call fails with its own message
        // before anything is sent. That is why three messages stand against only two requests.
        await(cards._revokeFixedCard(Json::parse(R"({"id":3})")));
        QCOMPARE(console.messages(),
                 QStringList({"作废失败：HttpException: 卡密服务返回 HTTP 404：不存在",
                              "删除兑换记录失败：HttpException: 卡密服务返回 HTTP 404：不存在",
                              "作废失败：FormatException: 固定卡密的 id 不是文本。"}));
        QCOMPARE(peer.requestLines(), QStringList({"POST /admin/fixed-cards/revoke",
                                                   "POST /admin/fixed-cards/redemptions/delete"}));

        peer.on("GET", "/admin/fixed-cards", 500, "x");
        // Puts one code into the state directly, so that the failing load has something it could
        // wrongly discard.
        console.app.consoleState().fixedCards = {Json::parse(R"({"pack_id":"p"})")};
        await(console.app.areas().console._loadFixedCards());
        QCOMPARE(console.messages().last(),
                 QStringLiteral("读取商品固定卡密失败：HttpException: 卡密服务返回 HTTP 500：x"));
        QCOMPARE(console.app.consoleState().fixedCards.size(), 1);
    }

    // --- Custom texts ----------------------------------------------------------------

    void savingIsOnlyPossibleAfterALoad() {
        // The save button stays disabled until a load has succeeded. A failed load changes nothing
        // about that and creates no text fields, so there would be nothing to collect for a save.
        Console console(peer, AdminTab::CustomTexts);
        QVERIFY(!console.driver.button("保存并同步")->isEnabled());
        peer.on("GET", "/admin/content/texts", 500, "坏了");
        await(console.app.areas().console._loadCustomTextsAdmin());
        console.redraw();
        QCOMPARE(console.messages().last(),
                 QStringLiteral("读取自定义文案失败：HttpException: 卡密服务返回 HTTP 500：坏了"));
        QVERIFY(!console.driver.button("保存并同步")->isEnabled());
        QVERIFY(console.app.consoleState().textControllers.isEmpty());
        console.driver.screenshot("texts-unloaded");
    }

    // Loads one changed text and saves without typing anything. The request must hold the full set
    // of keys: the gateway's value where it gave one, and the default elsewhere.
    void savingAtOnceSendsEveryDefault() {
        Console console(peer, AdminTab::CustomTexts);
        peer.on("GET", "/admin/content/texts", 200, R"({"texts":{"nav.home":"主页","unknown.key":"x"}})");
        await(console.app.areas().console._loadCustomTextsAdmin());
        console.redraw();
        QVERIFY(console.driver.button("保存并同步")->isEnabled());
        // As many fields as there are defaults: the key unknown to the program gets no field, and
        // it is missing from the saved set as well.
        QCOMPARE(console.app.consoleState().textControllers.size(), defaultTexts().size());
        QCOMPARE(console.app.consoleState().textControllers.value("nav.home")->toPlainText(),
                 QStringLiteral("主页"));
        QVERIFY(console.app.consoleState().textControllers.value("nav.home")->isVisibleTo(console.page));
        console.driver.screenshot("texts");

        peer.on("POST", "/admin/content/texts", 200, "{}");
        const int before = console.messages().size();
        console.driver.click("保存并同步");
        QCOMPARE(console.nextMessage(before), QStringLiteral("文案已保存，双端将在下一次自动刷新时同步。"));
        // Builds the expected body from the same defaults, with the loaded text in place of the
        // one for nav.home.
        Json expected = Json::object();
        for (const auto& [key, text] : defaultTexts())
            expected[key.toStdString()] = key == "nav.home" ? std::string("主页") : text.toStdString();
        QCOMPARE(peer.requestsTo("/admin/content/texts").last().body,
                 QByteArray::fromStdString(Json{{"texts", expected}}.dump()));
        // Fixes the number of keys. The comparison above follows defaultTexts() by itself, so only
        // this line notices when an entry is added or lost, and it has to be changed along with
        // such an entry.
        QCOMPARE(expected.size(), size_t(31));
    }

    void fieldsAreTrimmedAndKeptAcrossLoads() {
        Console console(peer, AdminTab::CustomTexts);
        peer.on("GET", "/admin/content/texts", 200, R"({})");
        await(console.app.areas().console._loadCustomTextsAdmin());
        console.redraw();
        // A QPointer becomes null when its widget is destroyed. The comparison after the second
        // load therefore shows that the same field survived, not merely that a new one has the old
        // address.
        QPointer<QPlainTextEdit> home = console.app.consoleState().textControllers.value("nav.home");
        // A text of blanks and line breaks is trimmed to nothing and, like the emptied nav.help,
        // is sent as an empty text instead of being left out or replaced by the default.
        home->setPlainText(" \n  \n");
        console.app.consoleState().textControllers.value("nav.help")->setPlainText("");
        console.app.consoleState().textControllers.value("nav.admin")->setPlainText("  后台 \n");
        peer.on("POST", "/admin/content/texts", 200, "{}");
        await(console.screen<CustomTextsAdminPage>()._saveCustomTextsAdmin());
        const Json sent =
            Json::parse(peer.requestsTo("/admin/content/texts").last().body.toStdString())["texts"];
        QCOMPARE(QString::fromStdString(sent["nav.home"].get<std::string>()), QString());
        QCOMPARE(QString::fromStdString(sent["nav.help"].get<std::string>()), QString());
        QCOMPARE(QString::fromStdString(sent["nav.admin"].get<std::string>()), QStringLiteral("后台"));

        // The next load writes into the same controllers.
        await(console.app.areas().console._loadCustomTextsAdmin());
        console.redraw();
        QVERIFY(console.app.consoleState().textControllers.value("nav.home") == home);
        // The reply holds no texts, so the load puts the default back into the field that was
        // blanked above.
        QCOMPARE(home->toPlainText(), QStringLiteral("首页"));

        peer.on("POST", "/admin/content/texts", 403, "拒绝");
        await(console.screen<CustomTextsAdminPage>()._saveCustomTextsAdmin());
        QCOMPARE(console.messages().last(),
                 QStringLiteral("保存自定义文案失败：HttpException: 卡密服务返回 HTTP 403：拒绝"));
    }

    // The limit of 600 characters applies to typing only, not to texts that are loaded.
    void typingStopsAtTheLimit() {
        Console console(peer, AdminTab::CustomTexts);
        peer.on("GET", "/admin/content/texts", 200, R"({})");
        await(console.app.areas().console._loadCustomTextsAdmin());
        console.redraw();
        QPlainTextEdit* field = console.app.consoleState().textControllers.value("nav.home");
        field->setFocus();
        // Selecting the present text first makes the typed characters replace it, so the count
        // starts from zero.
        field->selectAll();
        QTest::keyClicks(field, QString(598, QLatin1Char('a')));
        // 598 characters are in the field and four more are typed: b and c fill it to 600, d and e
        // are dropped.
        QTest::keyClicks(field, "bcde");
        QCOMPARE(field->toPlainText(), QString(598, QLatin1Char('a')) + "bc");
        QLabel* counter = field->parentWidget()->findChild<QLabel*>("counter");
        QCOMPARE(counter->text(), QStringLiteral("600/600"));
        // A longer text from the gateway stays whole: it is not cut behind the administrator's back.
        const QString longText(700, QLatin1Char('x'));
        peer.on("GET", "/admin/content/texts", 200,
                QByteArray::fromStdString(Json{{"texts", {{"nav.home", longText.toStdString()}}}}.dump()));
        await(console.app.areas().console._loadCustomTextsAdmin());
        // The pointer from before the load can still be used, because loads write into the
        // existing fields. The counter is allowed to read more than its limit, here 700/600.
        QCOMPARE(field->toPlainText(), longText);
        QCOMPARE(counter->text(), QStringLiteral("700/600"));
    }

    // --- Update publishing -----------------------------------------------------------

    void publishingSendsTheTrimmedFields() {
        // Publishes twice: once with the fields as the dialog offers them, which closes it, and
        // once with padded input that the gateway refuses, which leaves it open.
        Console console(peer, AdminTab::Resources);
        peer.on("POST", "/admin/update", 200, "{}");
        launch(console.app.areas().console._publishUpdateDialog(), "test");
        OverlayDialog* dialog = console.driver.waitForDialog("publishUpdateDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->panel()->width(), 420);
        QCOMPARE(dialog->findChild<QLineEdit*>("updateVersion")->text(), QStringLiteral("0.10.0"));
        console.driver.screenshot("publish-update");
        int before = console.messages().size();
        console.driver.click("发布", dialog);
        QCOMPARE(console.nextMessage(before), QStringLiteral("更新提示已发布。"));
        QVERIFY(!console.driver.dialog("publishUpdateDialog"));
        // The address and the notes are optional: left empty, they are sent as empty texts and not
        // left out.
        QCOMPARE(peer.requestsTo("/admin/update").last().body,
                 QByteArray(R"({"version":"0.10.0","release_url":"","notes":""})"));

        launch(console.app.areas().console._publishUpdateDialog(), "test");
        dialog = console.driver.waitForDialog("publishUpdateDialog");
        // Each field gets a different kind of padding: a blank and a tab, blanks, and line breaks
        // around the notes. The line break inside the notes must survive the trimming.
        dialog->findChild<QLineEdit*>("updateVersion")->setText(" 0.11.0\t");
        dialog->findChild<QLineEdit*>("updateReleaseUrl")->setText("  https://example.com/d ");
        dialog->findChild<QPlainTextEdit*>("updateNotes")->setPlainText("\n 修复若干问题\n第二行 \n\n");
        peer.on("POST", "/admin/update", 400, "版本号格式不正确");
        before = console.messages().size();
        console.driver.click("发布", dialog);
        QCOMPARE(console.nextMessage(before),
                 QStringLiteral("发布失败：HttpException: 卡密服务返回 HTTP 400：版本号格式不正确"));
        QVERIFY(console.driver.dialog("publishUpdateDialog"));
        // In this raw literal the backslash and the n are two characters, which is how a line
        // break is written inside a JSON text.
        const QByteArray trimmed =
            R"({"version":"0.11.0","release_url":"https://example.com/d","notes":"修复若干问题\n第二行"})";
        QCOMPARE(peer.requestsTo("/admin/update").last().body, trimmed);
        // Only the values sent are trimmed; the field keeps what was typed.
        QCOMPARE(dialog->findChild<QLineEdit*>("updateVersion")->text(), QStringLiteral(" 0.11.0\t"));
    }

    // The reply is delayed by 300 ms, so the second click falls into the time when the first
    // request is still unanswered. The button does not block it: there are two requests and two
    // messages, and the second completion has to cope with a dialog that the first one already
    // closed.
    void twoQuickPublishesEachReport() {
        Console console(peer, AdminTab::Resources);
        TestPeer::Reply slow;
        slow.body = "{}";
        slow.delayMs = 300;
        peer.on("POST", "/admin/update", slow);
        launch(console.app.areas().console._publishUpdateDialog(), "test");
        OverlayDialog* dialog = console.driver.waitForDialog("publishUpdateDialog");
        QAbstractButton* publish = console.driver.button("发布", dialog);
        publish->click();
        publish->click();
        QTRY_COMPARE(console.messages(), QStringList({"更新提示已发布。", "更新提示已发布。"}));
        QCOMPARE(peer.requestsTo("/admin/update").size(), 2);
        QVERIFY(!console.driver.dialog("publishUpdateDialog"));
    }

    // The platform has no configuration file at all and the token is set, so the refusals come
    // from the mode and not from a missing sign-in. The loads are awaited one after another, which
    // fixes the order of the messages, and each one adds its own prefix to the same reason.
    void localModeRefusesEveryPage() {
        PelkoAppState app(std::make_shared<TempPlatform>());
        app.store->adminToken = QStringLiteral("adm");
        await(app.areas().console._loadOperations());
        await(app.areas().console._loadAdminUsers());
        await(app.areas().console._loadAdminMembershipPlans());
        await(app.areas().console._loadAdminCards());
        await(app.areas().console._loadCustomTextsAdmin());
        const QString refusal = QStringLiteral("Bad state: 卡密管理仅在云端模式可用。");
        QCOMPARE(app.messengerKey->history(),
                 QStringList({"读取运营数据失败：" + refusal, "读取用户失败：" + refusal,
                              "读取会员规格失败：" + refusal, "读取卡密状态失败：" + refusal,
                              "读取自定义文案失败：" + refusal}));
        QVERIFY(peer.requests().isEmpty());
    }
};

// Supplies main() and the application object; the theme follows in initTestCase. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(AdminOperationPagesTest)
#include "tst_adminoperationpages.moc"
