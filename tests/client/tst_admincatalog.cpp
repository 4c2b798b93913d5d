/*
 * Runs catalog edits through a real Store and the AdminResourcesPage against TestPeer, a scripted
 * HTTP gateway, and compares the bytes sent, the messages shown and what the store holds
 * afterwards. Some tests call Store directly; the others press the page's controls inside an
 * AdminConsoleFixture and wait for a snack bar message or for a dialog to close. The peer is
 * shared by the whole test object, so requests are cleared before each test and each test scripts
 * the replies it checks. Calls that open a dialog are started with launch(), because they stay
 * pending until the dialog is answered; the others can be awaited.
 */
#include "AdminConsoleFixture.h"
#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/ConsoleState.h"
#include "core/Failures.h"
#include "shell/OverlayDialog.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

// Sources and packs edited on the local catalog and sent to the gateway, and the resources
// screen that drives those edits.
class AdminCatalogTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // Gathers the text of the labels with this object name, in the order findChildren yields them.
    // Empty labels are skipped and hidden ones are not, so an index into the result counts only
    // labels that hold text.
    static QStringList texts(QWidget* root, const QString& name) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>(name)) {
            if (!label->text().isEmpty()) out << label->text();
        }
        return out;
    }

    // The chips come back in widget order, and the page test relies on that order matching the
    // order of the store's sources.
    static QStringList chipLabels(QWidget* root) {
        QStringList out;
        for (QPushButton* chip : root->findChildren<QPushButton*>("sourceChipLabel"))
            out << chip->text();
        return out;
    }

    // Compares the complete text, not a part of it, and does not ask whether the label is visible.
    static bool showsText(QWidget* root, const QString& text) {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->text() == text) return true;
        }
        return false;
    }

    // Rows are told apart by their accessible name, "packRow-" plus the pack id. The result is
    // null when no row matches, and callers chain findChild onto it, so the id must belong to a
    // pack that the page currently lists.
    static QFrame* packRow(QWidget* page, const QString& id) {
        for (QFrame* row : page->findChildren<QFrame*>()) {
            if (row->accessibleName() == "packRow-" + id) return row;
        }
        return nullptr;
    }

    // Keeps the list order, so comparing the result checks the position of the packs as well as
    // which ones are left.
    static QStringList packIds(const Store& store) {
        QStringList ids;
        for (const Pack& p : store.packs)
            ids << p.id;
        return ids;
    }

  private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, which lets the tests
    // use index 0 and exact request counts.
    void init() { peer.clearRequests(); }

    // Sends the same product twice, first with a whole price and an icon, then with a fractional
    // price, unpublished and without an icon. The body is compared as raw bytes because parsing it
    // would hide both the key order and the difference between 29 and 29.0.
    void productRecordKeepsItsKeyOrderAndDecimalPrice() {
        AdminConsoleFixture console(peer);
        Store& store = console.store();
        peer.on("POST", "/admin/pack", 200, "");
        // A copy: the changes below do not reach the store's own list, so the values that arrive
        // at the peer must come from the argument.
        Pack pack = store.packs[1]; // 29 yuan
        pack.iconUrl = QStringLiteral("https://img.example/i.png");
        await(store._syncCloudPack(pack));
        pack.price = 9.9;
        pack.published = false;
        // A cleared optional is still written, as null; the key is not left out of the record.
        pack.iconUrl.reset();
        await(store._syncCloudPack(pack));
        const auto sent = peer.requestsTo("/admin/pack");
        QCOMPARE(sent.size(), 2);
        const QString name = store.source(pack.source).name;
        // The price of 29 has to appear as 29.0, and cover_url is present although it is null. The
        // arg() overload with several strings fills the places in a single pass, so a percent sign
        // inside a title would not be taken for another place.
        QCOMPARE(QString::fromUtf8(sent[0].body),
                 QStringLiteral("{\"id\":\"%1\",\"source\":\"%2\",\"game\":\"%3\",\"title\":\"%4\",\"source_"
                                "name\":\"%5\",\"size\":\"%6\","
                                "\"price\":29.0,\"member_included\":%7,\"published\":true,"
                                "\"icon_url\":\"https://img.example/i.png\",\"cover_url\":null}")
                     .arg(pack.id, pack.source, pack.game, pack.title, name, pack.size,
                          QString::fromLatin1(pack.memberIncluded ? "true" : "false")));
        QVERIFY(sent[1].body.contains("\"price\":9.9,"));
        QVERIFY(sent[1].body.contains("\"published\":false,\"icon_url\":null,"));
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer adm"));
    }

    // The configuration is a complete cloud one with a reachable peer, so the absent administrator
    // token is the only thing that holds the request back. _adminCloudPost reports a Bad state in
    // the same situation; the product sync just ends without sending.
    void productSyncWithoutAnAdministratorStaysLocal() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("Wendmoor/data/client_config.json",
                            "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        Store store(platform);
        await(store._syncCloudPack(store.packs[0]));
        QVERIFY(peer.requests().isEmpty());
    }

    // Both rows use the same file and mode and differ only in the sign-in, so each expected text
    // can be traced to the token.
    void catalogPostFailures_data() {
        QTest::addColumn<QString>("configPath");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected");
        const QString fixed = "Wendmoor/data/client_config.json";
        QTest::newRow("no administrator")
            << fixed << QByteArray("cloud") << false << "Bad state: 请先登录管理员账号后修改云端目录。";
        // The message carries the HTTP status and the reply body, so the gateway's own explanation
        // reaches the administrator.
        QTest::newRow("rejected") << fixed << QByteArray("cloud") << true
                                  << "HttpException: 云端目录同步返回 HTTP 409：平台 已存在";
    }

    void catalogPostFailures() {
        QFETCH(QString, configPath);
        QFETCH(QByteArray, mode);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile(configPath, "{\"api_mode\":\"" + mode + "\",\"gateway_url\":\"" +
                                            peer.baseUrl().toUtf8() + "\"}");
        Store store(platform);
        if (signedIn) store.adminToken = QStringLiteral("adm");
        // The 409 is scripted for both rows. The row without a token must still produce its own
        // text, which means the refusal comes before the gateway's answer can matter.
        peer.on("POST", "/admin/source", 409, "平台 已存在");
        QCOMPARE(failureText(store._adminCloudPost("/admin/source", Json{{"id", "s1"}, {"name", "A"}})),
                 expected);
    }

    // A signed-in administrator whose edit cannot reach the gateway learns so from every kind
    // of catalog edit, the product record included; nothing is sent.
    void signedInEditsThatCannotBeSentFail_data() {
        QTest::addColumn<QString>("configPath");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("expected");
        // The token is set here, yet the text is the one for a missing sign-in: a configuration
        // under app/data does not count for catalog edits, only the one under Wendmoor/data does.
        QTest::newRow("only beside the executable") << "app/data/client_config.json" << QByteArray("cloud")
                                                    << "Bad state: 请先登录管理员账号后修改云端目录。";
        // Here the file lies where catalog edits look for it, but its mode is local, which leads
        // to a different refusal.
        QTest::newRow("local mode") << "Wendmoor/data/client_config.json" << QByteArray("local")
                                    << "Bad state: 管理员云端授权未配置。";
    }

    void signedInEditsThatCannotBeSentFail() {
        QFETCH(QString, configPath);
        QFETCH(QByteArray, mode);
        QFETCH(QString, expected);
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile(configPath, "{\"api_mode\":\"" + mode + "\",\"gateway_url\":\"" +
                                            peer.baseUrl().toUtf8() + "\"}");
        Store store(platform);
        store.adminToken = QStringLiteral("adm");
        QCOMPARE(failureText(store._adminCloudPost("/admin/source", Json{{"id", "s1"}, {"name", "A"}})),
                 expected);
        // With a token the product sync fails as loudly as the general post. It stays silent only
        // when nobody is signed in, as productSyncWithoutAnAdministratorStaysLocal shows.
        QCOMPARE(failureText(store._syncCloudPack(store.packs[0])), expected);
        QVERIFY(peer.requests().isEmpty());
    }

    // Walks through six edits on a store without a configuration: add, rename and delete a source,
    // switch a pack's publishing, add and delete a pack. Each must call the listeners exactly
    // once, which gives the count of 6 at the end.
    void localEditsKeepTheCatalogConsistent() {
        Store store(std::make_shared<TempPlatform>());
        int notified = 0;
        store.addListener([&] { ++notified; });
        const Source added = store.addSource("新平台");
        QVERIFY(QRegularExpression("^s\\d{13}$").match(added.id).hasMatch());
        QCOMPARE(added.color, 0xFF63A8FFu);
        QCOMPARE(store.sources.last().name, QStringLiteral("新平台"));
        // The copy in added still holds the old name, so the result is read back from the store by
        // id.
        store.renameSource(added, "改名");
        QCOMPARE(store.source(added.id).name, QStringLiteral("改名"));
        store.deleteSource(store.source("lumen")); // an element of the list being edited
        // Deleting the source takes its packs along: those of lumen are gone and the order of the
        // remaining two is unchanged.
        QCOMPARE(packIds(store), QStringList({"nova-01", "orbit-02"}));
        QCOMPARE(store.switchPublish(store.packs[0])->published, false);
        QCOMPARE(store.packs[0].published, false);
        // The copy of nova-01 becomes p1 and goes to the front, giving p1, nova-01, orbit-02.
        // Index 1 is then nova-01, and deleting it leaves p1 and orbit-02. Appending instead would
        // have left nova-01 and p1.
        Pack fresh = store.packs[0];
        fresh.id = "p1";
        store.addPack(fresh);
        store.deletePack(store.packs[1]);
        QCOMPARE(packIds(store), QStringList({"p1", "orbit-02"}));
        QCOMPARE(notified, 6);
    }

    // Covers a reply with a usable card, which ends in a dialog, and one whose card is a bare
    // string, which must end in a message.
    void fixedProductCodeIsAskedForThroughTheAdministratorCall() {
        AdminConsoleFixture console(peer);
        peer.on("POST", "/admin/fixed-cards/generate", 200,
                "{\"card\":{\"code\":\"QP-FIX-1\",\"pack_id\":\"nova-01\"}}");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        // Started without waiting, because the call goes on for as long as its dialog is open.
        launch(page->_ensureFixedCard(console.store().packs[0]), "test");
        QVERIFY(console.driver.waitFor([&] { return console.driver.dialog("fixedCardDialog") != nullptr; }));
        QCOMPARE(peer.requestsTo("/admin/fixed-cards/generate")[0].body,
                 QByteArray("{\"pack_id\":\"nova-01\"}"));
        const QString shown =
            console.driver.dialog("fixedCardDialog")->findChild<QLabel*>("fixedCardText")->text();
        const Pack& pack = console.store().packs[0];
        QCOMPARE(shown, pack.game + " · " + pack.title +
                            "\n\nQP-FIX-1\n\n此卡密可供多个账户兑换，但每个账户只能兑换一次。");
        console.driver.dialog("fixedCardDialog")->done(0);

        // The card is text where an object is expected. No dialog opens in this case, so the call
        // can be awaited and its message read straight afterwards.
        peer.on("POST", "/admin/fixed-cards/generate", 200, "{\"card\":\"QP\"}");
        await(page->_ensureFixedCard(console.store().packs[0]));
        QCOMPARE(console.lastSnack(),
                 QStringLiteral("生成商品固定卡密失败：Bad state: 卡密服务未返回商品卡密。"));
    }

    void pageShowsFiguresSourcesPacksAndPrices() {
        AdminConsoleFixture console(peer);
        Store& store = console.store();
        store.addSource("空平台");
        // 9.9 and the untouched 29 cover both price forms: a fractional price is shown with two
        // decimals as ¥9.90, a whole one without decimals as ¥29.
        store.packs[0].price = 9.9;
        store.packs[3].published = false;
        store.entitlementLog << "a"
                             << "b";
        // Price, flag and log entries were written directly into the store's fields, so the page
        // needs time to redraw before it is read. With four packs, one of them switched off, and
        // two log entries, the figures read 4, 3 and 2.
        AdminConsoleFixture::settle();
        auto* page = console.find<AdminResourcesPage>("adminResources");
        // The open tickets are the desk's: not known before it has loaded them.
        QCOMPARE(texts(page, "metricValue"), QStringList({"4", "3", "2", "—"}));
        // A new source is listed last and gets a chip even though it has no products.
        QCOMPARE(chipLabels(page).last(), QStringLiteral("空平台 · 0 个商品"));
        QCOMPARE(chipLabels(page).first(), store.sources[0].name + " · 1 个商品");
        const QStringList subtitles = texts(page, "rowSubtitle");
        QCOMPARE(subtitles[0], store.source(store.packs[0].source).name + " · 单包 ¥9.90 · 会员可免费下载");
        QCOMPARE(subtitles[1], store.source(store.packs[1].source).name + " · 单包 ¥29 · 会员可免费下载");
        QVERIFY(showsText(page, "点击“刷新工单”加载用户工单。"));

        // This flag alone turns the hint to press refresh into the statement that there are no
        // tickets. It is written directly, hence the explicit setState() afterwards.
        console.app->consoleState().adminTicketsLoaded = true;
        console.app->setState();
        AdminConsoleFixture::settle();
        QVERIFY(showsText(page, "暂无用户工单。"));

        // One ticket has a numeric id and no phone, the other a text id and a phone, so both id
        // types and the fallback for an unknown user are shown. Their states differ too, which
        // decides the count and the button texts below.
        console.app->consoleState().adminTickets = {
            Json::parse(
                "{\"id\":17,\"subject\":\"解压失败\",\"detail\":\"第二卷损坏\",\"state\":\"待处理\"}"),
            Json::parse("{\"id\":\"T-2\",\"subject\":\"无法登录\",\"phone\":\"13800000000\",\"detail\":"
                        "\"验证码\",\"state\":\"已处理\"}")};
        store.localTickets << Ticket{} << Ticket{}; // local tickets are not the desk's
        console.app->setState();
        AdminConsoleFixture::settle();
        // Two tickets are loaded but only the one still to be handled counts as open.
        QCOMPARE(texts(page, "metricValue").last(), QStringLiteral("1"));
        // Pack rows and ticket rows share their object names and the packs come first, so skipping
        // as many entries as there are packs leaves the tickets.
        QCOMPARE(texts(page, "rowTitle").mid(store.packs.size()),
                 QStringList({"解压失败 · 未知用户", "无法登录 · 13800000000"}));
        QCOMPARE(texts(page, "rowSubtitle").mid(store.packs.size()),
                 QStringList({"17 · 第二卷损坏", "T-2 · 验证码"}));
        QStringList buttons;
        // The first two characters of each button text are left out of the comparison.
        for (QPushButton* open : page->findChildren<QPushButton*>("openTicket"))
            buttons << open->text().mid(2);
        QCOMPARE(buttons, QStringList({"处理并回复", "查看回复"}));
        console.app->resize(1280, 1500);
        AdminConsoleFixture::settle();
        console.driver.screenshot("admin-resources");
    }

    // The switch changes the store first and talks to the gateway afterwards, so a failed sync has
    // to undo the change. The test runs the failing path and then the successful one on the same
    // pack.
    void publishSwitchRestoresTheStateWhenTheSyncFails() {
        AdminConsoleFixture console(peer);
        peer.on("POST", "/admin/pack", 500, "数据库不可用");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        const QString id = console.store().packs[0].id;
        packRow(page, id)->findChild<Switch*>("publishSwitch")->click();
        // Read straight after the click, with no wait in between, so the reply cannot have been
        // handled yet.
        QCOMPARE(console.store().packs[0].published, false); // at once
        QVERIFY(console.driver.waitFor([&] { return !console.snacks().isEmpty(); }));
        QCOMPARE(
            console.lastSnack(),
            QStringLiteral(
                "上架状态同步失败，已恢复原状态：HttpException: 云端商品同步返回 HTTP 500：数据库不可用"));
        QCOMPARE(console.store().packs[0].published, true);
        // The request carried the new state, although the store has gone back to the old one by
        // now.
        QVERIFY(peer.requestsTo("/admin/pack")[0].body.contains("\"published\":false"));

        peer.on("POST", "/admin/pack", 200, "");
        // Lets the page redraw with the restored state; the row is then looked up again instead of
        // being kept from before.
        AdminConsoleFixture::settle();
        packRow(page, id)->findChild<Switch*>("publishSwitch")->click();
        QVERIFY(console.driver.waitFor([&] { return console.snacks().size() == 2; }));
        QCOMPARE(console.lastSnack(), QStringLiteral("资源已下架，公开端刷新目录后将移除。"));
        QCOMPARE(console.store().packs[0].published, false);
    }

    // The set-up the README once described: the configuration beside the executable only. The
    // switch must not claim a change that the gateway never received.
    void publishSwitchSaysSoWhenTheChangeCannotBeSent() {
        AdminConsoleFixture console(peer, /*cloudConfig=*/false);
        // The address is that of the running peer, so the refusal comes from where the file lies
        // and not from an unreachable gateway.
        console.platform->writeFile("app/data/client_config.json",
                                    "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + peer.baseUrl().toUtf8() +
                                        "\"}");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        packRow(page, console.store().packs[0].id)->findChild<Switch*>("publishSwitch")->click();
        QVERIFY(console.driver.waitFor([&] { return !console.snacks().isEmpty(); }));
        QCOMPARE(
            console.lastSnack(),
            QStringLiteral("上架状态同步失败，已恢复原状态：Bad state: 请先登录管理员账号后修改云端目录。"));
        QCOMPARE(console.store().packs[0].published, true);
        QVERIFY(peer.requests().isEmpty());
    }

    // The source is added locally before it is synced and must be taken out again on failure. The
    // dialog stays open with the text exactly as typed, spaces included, so that the administrator
    // can try again.
    void newSourceIsRemovedAgainWhenItsSyncFails() {
        AdminConsoleFixture console(peer, false); // no fixed configuration: the sync must fail
        auto* page = console.find<AdminResourcesPage>("adminResources");
        const int before = console.store().sources.size();
        launch(page->_newSource(), "test");
        OverlayDialog* dialog = console.driver.dialog("sourceDialog");
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("sourceName")->setText("  星河  ");
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QVERIFY(console.driver.waitFor([&] { return !console.snacks().isEmpty(); }));
        QCOMPARE(console.lastSnack(),
                 QStringLiteral("平台同步失败：Bad state: 请先登录管理员账号后修改云端目录。"));
        QCOMPARE(console.store().sources.size(), before);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit*>("sourceName")->text(), QStringLiteral("  星河  "));
        // The dialog is still open after the failure; closing it lets the launched call finish
        // before the console is destroyed.
        dialog->done(0);
    }

    // The successful counterpart: the name is trimmed both in the store and in the request, and
    // the dialog closes by itself once the gateway has accepted.
    void newSourceIsSentAndTheDialogCloses() {
        AdminConsoleFixture console(peer);
        peer.on("POST", "/admin/source", 200, "");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        launch(page->_newSource(), "test");
        OverlayDialog* dialog = console.driver.dialog("sourceDialog");
        dialog->findChild<QLineEdit*>("sourceName")->setText(" 星河 ");
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QVERIFY(console.driver.waitFor([&] { return !console.driver.dialog("sourceDialog"); }));
        const Source& added = console.store().sources.last();
        QCOMPARE(added.name, QStringLiteral("星河"));
        QCOMPARE(peer.requestsTo("/admin/source")[0].body,
                 QByteArray::fromStdString(Json{{"id", added.id.toStdString()}, {"name", "星河"}}.dump()));
        AdminConsoleFixture::settle();
        QVERIFY(chipLabels(page).contains("星河 · 0 个商品"));
    }

    void renamedSourceGetsItsOldNameBackWhenTheSyncFails() {
        AdminConsoleFixture console(peer);
        peer.on("POST", "/admin/source", 502, "bad gateway");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        // A copy, so the old name is still at hand for the comparison after the store has been
        // edited.
        const Source source = console.store().sources[0];
        launch(page->_editSource(source), "test");
        OverlayDialog* dialog = console.driver.dialog("sourceDialog");
        QCOMPARE(dialog->findChild<QLineEdit*>("sourceName")->text(), source.name);
        dialog->findChild<QLineEdit*>("sourceName")->setText("新名字");
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QVERIFY(console.driver.waitFor([&] { return !console.snacks().isEmpty(); }));
        QCOMPARE(console.lastSnack(),
                 QStringLiteral("平台名称同步失败：HttpException: 云端目录同步返回 HTTP 502：bad gateway"));
        // The store shows the old name again while the recorded request holds the new one, so the
        // rename was really tried and then undone.
        QCOMPARE(console.store().sources[0].name, source.name);
        QVERIFY(peer.requestsTo("/admin/source")[0].body.contains("新名字"));
        dialog->done(0);
    }

    // Unlike adding, renaming and publishing, a deletion waits for the gateway. The reply takes
    // 600 ms and the store is looked at after about 300 ms, when the four packs must still be
    // there; once the dialog closes, the two packs of lumen are gone.
    void deletedSourceLeavesOnlyAfterTheGatewayAccepts() {
        AdminConsoleFixture console(peer);
        TestPeer::Reply slow;
        slow.body = "{}";
        slow.delayMs = 600;
        peer.on("POST", "/admin/source/delete", slow);
        auto* page = console.find<AdminResourcesPage>("adminResources");
        launch(page->_confirmDeleteSource(console.store().source("lumen")), "test");
        OverlayDialog* dialog = console.driver.dialog("deletionDialog");
        QVERIFY(showsText(dialog,
                          "删除“Lumen Works”会同时从公开目录移除其下 2 个商品。云端原始文件不会自动删除。"));
        dialog->findChild<QPushButton*>("confirmButton")->click();
        AdminConsoleFixture::settle(300);
        QCOMPARE(packIds(console.store()).size(), 4); // still waiting for the gateway
        QVERIFY(console.driver.waitFor([&] { return !console.driver.dialog("deletionDialog"); }));
        QCOMPARE(packIds(console.store()), QStringList({"nova-01", "orbit-02"}));
        QCOMPARE(peer.requestsTo("/admin/source/delete")[0].body, QByteArray("{\"id\":\"lumen\"}"));
    }

    void deletionsThatFailChangeNothing() {
        AdminConsoleFixture console(peer);
        // Rewritten after the console was built. The local mode refusal expected below therefore
        // depends on the file being read again when the deletion is sent.
        console.platform->writeFile("Wendmoor/data/client_config.json",
                                    "{\"api_mode\":\"local\",\"gateway_url\":\"http://127.0.0.1:9\"}");
        auto* page = console.find<AdminResourcesPage>("adminResources");
        launch(page->_confirmDeletePack(console.store().packs[0]), "test");
        OverlayDialog* dialog = console.driver.dialog("deletionDialog");
        dialog->findChild<QPushButton*>("confirmButton")->click();
        QVERIFY(console.driver.waitFor([&] { return !console.snacks().isEmpty(); }));
        QCOMPARE(console.lastSnack(), QStringLiteral("删除同步失败：Bad state: 管理员云端授权未配置。"));
        QCOMPARE(console.store().packs.size(), 4);
        // As with the other source edits, a failure leaves the dialog open for another attempt,
        // and nothing was removed that would have to be restored.
        QVERIFY(dialog->isVisible());
        dialog->done(0);
    }
};

// Written out instead of using QTEST_MAIN, so that the theme is applied before the test object
// exists. qExec returns the number of failed tests, which makes the exit code zero only when
// everything passed.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Theme::apply(application);
    AdminCatalogTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_admincatalog.moc"
