/*
 * Runs two client applications and one bare Store against a single gateway process, with Qt Test
 * calling the private slots in the order they are declared. Setup starts the gateway, keeps its
 * one-time credential and writes a configuration for each of the two machines; teardown drops the
 * clients before the gateway. The flows hand state on through fields: the membership bought in the
 * first flow permits the download in the second, and the pack uploaded there is the one redeemed
 * in the third. The last flow stops the gateway and searches its output for values gathered on the
 * way, so a new flow that needs the gateway has to stand before it.
 */
#include "AsyncTest.h"
#include "GatewayProcess.h"
#include "SevenZipArchives.h"
#include "TempPlatform.h"
#include "WindowDriver.h"
#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/ConsoleState.h"
#include "admin/ui/OperationsAdminPage.h"
#include "admin/ui/PackEditorDialog.h"
#include "core/Async.h"
#include "core/Store.h"
#include "helpdesk/ui/HelpPage.h"
#include "helpdesk/ui/TicketRow.h"
#include "shell/BuildingBlocks.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"

#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

// The client's Store and pages against the real gateway binary over loopback, as one
// store's story: the administrator sets up and runs the store, members buy, download,
// redeem and ask for help. The flows run in order and build on each other.
class StoreFlowsTest : public QObject {
    Q_OBJECT

    const QString adminName = QStringLiteral("pelko_admin");
    // The passwords are also search terms in the last flow, so they must be distinctive: a common
    // word could turn up in a log line by chance and fail that search.
    const QString adminPassword = QStringLiteral("admin-pass-Vq83");
    const QString memberName = QStringLiteral("e2e_member");
    const QString memberPassword = QStringLiteral("member-pass-K2x9");
    const QString secondName = QStringLiteral("e2e_second");
    const QString secondPassword = QStringLiteral("second-pass-J7w4");
    const QString archivePassword = QStringLiteral("archive-pass-Rz51");

    // Declared before the clients, so that it is destroyed after them even when members are torn
    // down in their default reverse order.
    std::unique_ptr<GatewayProcess> gateway;
    // Kept in memory because the file it comes from is gone after the first administrator sign-in,
    // while the last flow still has to search for the value.
    QString bootstrapCredential;
    // The operator's machine: the configuration at the fixed path, with the console enabled.
    std::shared_ptr<TempPlatform> adminPlatform;
    std::unique_ptr<PelkoAppState> adminApp;
    // The members' machine: cloud mode with real downloads beside the executable.
    std::shared_ptr<TempPlatform> memberPlatform;
    std::unique_ptr<PelkoAppState> memberApp;
    // A second account without a window. It runs on the members' platform object, so it reads the
    // same configuration as the member's application.
    std::unique_ptr<Store> secondMember;

    // Shared between the flows.
    QString uploadedPackId;
    // Taken from a signed object address in the second flow and searched for in the gateway's
    // output by the last one, which refuses to run while it is empty.
    QString objectSignature;

    // Both accessors dereference without a check, so they are valid only between a completed
    // initTestCase() and cleanupTestCase().
    Store& admin() const { return *adminApp->store; }
    Store& member() const { return *memberApp->store; }

    static QStringList snacks(const PelkoAppState& app) { return app.messengerKey->history(); }
    // Looks through the history and not just at the current message, so a text left there by an
    // earlier step satisfies the wait at once. qWaitFor keeps the event loop turning, which lets
    // the client's work go on, and gives false after 20 seconds.
    static bool waitForSnack(const PelkoAppState& app, const QString& text) {
        return QTest::qWaitFor([&] { return snacks(app).contains(text); }, 20000);
    }
    // Returns a copy, so the result stays usable when a later catalog load changes the store's
    // list.
    static std::optional<Pack> packWithId(const Store& store, const QString& id) {
        for (const Pack& pack : store.packs) {
            if (pack.id == id) return pack;
        }
        return std::nullopt;
    }
    static Json rowWithId(const QList<Json>& rows, const QString& id) {
        for (const Json& row : rows) {
            const Json& value = row.value("id", Json());
            // The identifier may be a JSON string or a number. A number 42 is dumped as the text
            // 42 and compares equal, while dumping a string would add quotation marks and never
            // match.
            if ((value.is_string() ? QString::fromStdString(value.get<std::string>())
                                   : QString::fromStdString(value.dump())) == id)
                return row;
        }
        // A null value stands for "no such row"; callers test it with is_null().
        return Json();
    }

    // The administrator signs in; the first flow has already made the account.
    void requireAdministrator() {
        // Reuses the session of an earlier flow when there is one. The last argument is false
        // because the bootstrap sign-in of the first flow can't be repeated with a spent
        // credential.
        if (!admin().adminToken) await(admin().adminLogin(adminName, adminPassword, false));
    }

  private Q_SLOTS:
    void initTestCase() {
        // A skip or a failure in initTestCase() keeps Qt Test from running the flows at all, so
        // none of them has to check for a database itself.
        if (!GatewayProcess::databaseAvailable())
            QSKIP("PELKO_TEST_POSTGRES_URL is not set; scripts/test starts a PostgreSQL server");
        gateway = std::make_unique<GatewayProcess>();
        // start() reports by text: an empty string means the gateway is up, anything else becomes
        // the failure message.
        const QString failure = gateway->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // At first start the gateway leaves its one-time credential in the data folder.
        QFile credentialFile(gateway->dataDir() + QStringLiteral("/admin-bootstrap-token"));
        QVERIFY2(credentialFile.open(QIODevice::ReadOnly), "no bootstrap credential file");
        // Trimmed so that a line end in the file becomes part of neither the configuration value
        // nor the later search term.
        bootstrapCredential = QString::fromUtf8(credentialFile.readAll()).trimmed();
        QVERIFY(!bootstrapCredential.isEmpty());

        const std::string gatewayUrl = gateway->baseUrl().toStdString();
        adminPlatform = std::make_shared<TempPlatform>();
        adminPlatform->writeJson(
            QStringLiteral("Wendmoor/data/client_config.json"),
            {{"api_mode", "cloud"}, {"gateway_url", gatewayUrl}, {"admin_enabled", true}});
        adminPlatform->writeJson(QStringLiteral("Wendmoor/data/admin_config.json"),
                                 {{"admin_token", bootstrapCredential.toStdString()}});
        // Built once both files are written, so the configuration is in place whenever the
        // application reads it. initState() is not called here, which is why the first flow loads
        // the administrator's catalog explicitly.
        adminApp = std::make_unique<PelkoAppState>(adminPlatform);
        adminApp->resize(1280, 900);

        memberPlatform = std::make_shared<TempPlatform>();
        // The members' address ends in /api while the administrator's is the bare base address, so
        // the run exercises both forms against the same gateway.
        memberPlatform->writeJson(QStringLiteral("app/data/client_config.json"),
                                  {{"api_mode", "cloud"},
                                   {"gateway_url", gatewayUrl + "/api"},
                                   {"enabled", true},
                                   {"archive_password", archivePassword.toStdString()}});
        memberApp = std::make_unique<PelkoAppState>(memberPlatform);
        memberApp->resize(1280, 900);
        // The member's client starts as the program does: initial load, history, update check, timer.
        memberApp->initState();
        // Gives the initial load time to begin. Without the pause catalogLoading could still be
        // false because nothing has started, and the wait below would pass at once.
        QTest::qWait(500);
        QVERIFY(QTest::qWaitFor([&] { return !member().catalogLoading; }, 10000));
        secondMember = std::make_unique<Store>(memberPlatform);
    }

    // Qt Test calls this after a skipped or failed setup too, when some of the pointers are still
    // empty; reset() on an empty pointer does nothing.
    void cleanupTestCase() {
        QTest::qWait(300); // answers still on their way arrive while the shells exist
        secondMember.reset();
        memberApp.reset();
        adminApp.reset();
        gateway.reset();
    }

    // Register, browse, buy a plan; the administrator bootstraps, signs in and confirms the
    // order by hand; the member's next refresh shows the membership.
    void aPlanBoughtAndConfirmedByHandMakesAMember() {
        await(admin().loadCloudCatalog());
        QVERIFY2(admin().adminEnabled, "admin_enabled of the configuration shows the console");
        // The last argument selects the bootstrap sign-in, which uses the credential from
        // admin_config.json to make the account. The file check that follows shows that the
        // credential is spent by it.
        await(admin().adminLogin(adminName, adminPassword, true));
        QVERIFY(admin().adminToken);
        QVERIFY2(!QFile::exists(gateway->dataDir() + QStringLiteral("/admin-bootstrap-token")),
                 "the used credential leaves the data folder");

        // The store's offer: a source, one pack and a monthly plan.
        const Source source = admin().addSource(QStringLiteral("星港"));
        // Sends the gateway the same identifier that the local source received. The pack refers to
        // its source by that identifier, and the member's client later finds the source's name
        // through it.
        await(admin()._adminCloudPost(QStringLiteral("/admin/source"),
                                      {{"id", source.id.toStdString()}, {"name", "星港"}}));
        Pack pack;
        pack.id = QStringLiteral("harbor-ost");
        pack.source = source.id;
        pack.game = QStringLiteral("雾港日记");
        pack.title = QStringLiteral("原声与设定集");
        pack.size = QStringLiteral("1.8 GB");
        // A pack's price is in whole currency units, so 19.9 means 19.90, while the plan below
        // counts in cents and 3900 means 39.00.
        pack.price = 19.9;
        // Lets a membership cover the pack. The last check of this flow depends on it, since the
        // member never buys the pack itself.
        pack.memberIncluded = true;
        pack.published = true;
        admin().addPack(pack);
        await(admin()._syncCloudPack(pack));
        // The identifier is left empty for a new plan; the flow learns the real one from the plan
        // list that the member loads.
        await(admin().saveMembershipPlan({{"id", ""},
                                          {"name", "月卡"},
                                          {"permanent", false},
                                          {"duration_days", 30},
                                          {"price_cents", 3900},
                                          {"description", "全站资源 30 天免费下载"},
                                          {"published", true},
                                          {"sort_order", 1}}));

        // The account does not exist yet, and true as the last argument makes this sign-in
        // register it.
        await(member().login(memberName, memberPassword, true));
        QVERIFY(member().signedIn());
        QCOMPARE(*member().username, memberName);
        QVERIFY(!member().memberActive());

        await(member().loadCloudCatalog());
        const std::optional<Pack> browsed = packWithId(member(), pack.id);
        QVERIFY2(browsed, "the published pack is in the member's catalog");
        QCOMPARE(browsed->game, pack.game);
        QCOMPARE(browsed->price, 19.9);
        QCOMPARE(member().source(browsed->source).name, QStringLiteral("星港"));
        QVERIFY(!member().permitted(*browsed));

        await(member().loadMembershipPlans());
        // With exactly one plan in the list, first() is certain to be the plan saved above.
        QCOMPARE(member().membershipPlans.size(), 1);
        const Json plan = member().membershipPlans.first();
        const QString planId = QString::fromStdString(plan.at("id").get<std::string>());
        const Json order = await(member().createOrder(QStringLiteral("membership"), std::nullopt, planId));
        QCOMPARE(order.value("status", ""), std::string("pending"));
        // The client sent only the plan's identifier, so the amount shows that the order took its
        // price from the saved plan.
        QCOMPARE(order.value("amount_cents", 0), 3900);
        // Turned into text in the same way as in rowWithId(), so that the lookups below compare
        // like with like.
        const QString orderId = QString::fromStdString(
            order.at("id").is_string() ? order.at("id").get<std::string>() : order.at("id").dump());

        // A pending order grants nothing.
        await(member().refreshAccount());
        QVERIFY(!member().memberActive());

        adminApp->show();
        adminApp->_openAdminTab(AdminTab::Operations);
        adminApp->build();
        // The orders arrive asynchronously after the page is opened. A filled list only shows that
        // some order came, so the next line looks for this one.
        QVERIFY(QTest::qWaitFor([&] { return !adminApp->consoleState().adminOrders.isEmpty(); }, 10000));
        QVERIFY(!rowWithId(adminApp->consoleState().adminOrders, orderId).is_null());
        // The page has no meta-object: findChild<OperationsAdminPage*> would answer any widget.
        OperationsAdminPage* operations = nullptr;
        for (QWidget* widget : adminApp->findChildren<QWidget*>())
            if (!operations) operations = dynamic_cast<OperationsAdminPage*>(widget);
        QVERIFY(operations);
        // Goes through the page's own handler and not the store, so that the message and the
        // reloaded order list are tested as well.
        await(operations->_fulfillOrder(orderId));
        QVERIFY(waitForSnack(*adminApp, QStringLiteral("订单已确认并自动发放权益。")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return rowWithId(adminApp->consoleState().adminOrders, orderId).value("status", "") == "paid";
            },
            10000));

        await(member().refreshAccount());
        QVERIFY(member().memberActive());
        // daysTo() counts the midnights in between, not periods of 24 hours. A plan confirmed on 1
        // May ends on 31 May, which gives 30; if midnight passes between confirmation and this
        // line, it gives 29.
        const qint64 days = QDateTime::currentDateTime().daysTo(*member().memberUntil);
        QVERIFY2(days >= 29 && days <= 30, qPrintable(QString::number(days)));
        // This is the same copy of the pack that was refused earlier, so only the membership can
        // have changed the answer.
        QVERIFY(member().permitted(*browsed));
    }

    // The administrator uploads a 3-volume encrypted archive through the pack editor; the
    // member downloads it, 7-Zip extracts it, the library records it, and deleting removes it.
    void anUploadedPackIsDownloadedExtractedAndDeleted() {
        QVERIFY2(member().memberActive(), "builds on the membership of the first flow");
        requireAdministrator();

        const QString contentDir = adminPlatform->root() + QStringLiteral("/content");
        // Noise hardly compresses, so the archive stays at a little over 300 KiB. Cut into volumes
        // of 120 KiB that makes 120, 120 and about 60, hence the three volumes expected below;
        // compressible content would shrink to fewer.
        const QByteArray noise = SevenZipArchives::noise(300 * 1024, 11);
        SevenZipArchives::writeFile(contentDir + QStringLiteral("/星港/voices.bin"), noise);
        SevenZipArchives::writeFile(contentDir + QStringLiteral("/星港/说明.txt"), "分卷测试\n");
        // The header switch encrypts the file names along with the contents. The password is the
        // one in the members' configuration, without which their client could not extract the
        // archive.
        const QStringList volumes = SevenZipArchives::make(
            adminPlatform->root() + QStringLiteral("/upload/starport.7z"), contentDir,
            {QStringLiteral("星港")},
            {QStringLiteral("-v120k"), QStringLiteral("-mhe=on"), QStringLiteral("-p") + archivePassword});
        QCOMPARE(volumes.size(), 3);

        adminApp->_openAdminTab(AdminTab::Resources);
        adminApp->build();
        auto* resources = adminApp->findChild<AdminResourcesPage*>(QStringLiteral("adminResources"));
        QVERIFY(resources);
        // Launched and not awaited: the test itself fills in the dialog further down, so awaiting
        // here would wait for input that can't come.
        launch(resources->_packEditor(), "pack editor");
        const WindowDriver adminWindow(adminApp.get(), 5000);
        OverlayDialog* editor = adminWindow.waitForDialog(QStringLiteral("packEditor"));
        QVERIFY(editor);
        // Maps field labels to the text to type. The price uses a decimal comma on purpose, and
        // the checks below expect it to be read as 12.5.
        const QMap<QString, QString> typed = {
            {QStringLiteral("游戏名称"), QStringLiteral("星港纪元")},
            {QStringLiteral("资源包名称"), QStringLiteral("角色语音包")},
            {QStringLiteral("资源体积"), QStringLiteral("350 KB")},
            {QStringLiteral("单包价格（支持 9.99）"), QStringLiteral("12,5")}};
        for (auto field = typed.begin(); field != typed.end(); ++field)
            adminWindow.type(adminWindow.field(field.key(), editor), field.value());
        // Hands over the volumes directly, so no file picker opens. The cast relies on the object
        // name packEditor belonging to a PackEditorDialog.
        static_cast<PackEditorDialog*>(editor)->setFiles(volumes);
        editor->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        QVERIFY2(waitForSnack(*adminApp, QStringLiteral("已安全直传 COS：3 个文件。")),
                 qPrintable(snacks(*adminApp).join('\n')));
        QVERIFY(!adminWindow.dialog(QStringLiteral("packEditor")));
        // A new pack is expected at the head of the list, before the one added in the first flow;
        // the check of the game name confirms that it is the right one.
        const Pack created = admin().packs.first();
        QCOMPARE(created.game, QStringLiteral("星港纪元"));
        QCOMPARE(created.price, 12.5);
        uploadedPackId = created.id;

        await(member().loadCloudCatalog());
        const std::optional<Pack> pack = packWithId(member(), uploadedPackId);
        QVERIFY2(pack, "the saved pack is published to the catalog");
        QCOMPARE(pack->title, QStringLiteral("角色语音包"));
        QCOMPARE(pack->price, 12.5);

        // The limit of 60 seconds has to cover the transfer of all three volumes and the
        // extraction.
        const DownloadOutcome outcome = await(member().download(*pack, std::nullopt), 60000);
        QVERIFY2(outcome.kind == DownloadOutcome::Kind::Finished &&
                     outcome.message.startsWith(QStringLiteral("下载完成并已自动解压到桌面：")),
                 qPrintable(outcome.message));
        QCOMPARE(member().jobs.size(), 1);
        QVERIFY(member().jobs.first()->done);
        QCOMPARE(member().downloaded.size(), 1);
        // A copy, because deleteDownloaded() empties the list while the paths are still needed to
        // check that the folders are gone.
        const DownloadedItem item = member().downloaded.first();
        QCOMPARE(outcome.message, QStringLiteral("下载完成并已自动解压到桌面：") + item.exportPath);
        QVERIFY(item.exportPath.startsWith(member()._exportRoot()));
        // The noise file is larger than two volumes together, so equal bytes show that all three
        // were fetched and joined in the right order.
        QCOMPARE(SevenZipArchives::readFile(item.exportPath + QStringLiteral("/星港/voices.bin")), noise);
        QCOMPARE(SevenZipArchives::readFile(item.exportPath + QStringLiteral("/星港/说明.txt")),
                 QByteArray("分卷测试\n"));
        // The downloaded volumes stay in the cache after extraction under their uploaded names.
        // Sorting by name makes the comparison independent of the directory's own order.
        QCOMPARE(QDir(item.cachePath).entryList(QDir::Files, QDir::Name),
                 QStringList({"starport.7z.001", "starport.7z.002", "starport.7z.003"}));

        // The library survives a restart of the client through the history file.
        Store restarted(memberPlatform);
        await(restarted.loadCloudCatalog());
        await(restarted.loadDownloadedItems());
        QCOMPARE(restarted.downloaded.size(), 1);
        QCOMPARE(restarted.downloaded.first().pack.id, uploadedPackId);
        QCOMPARE(restarted.downloaded.first().exportPath, item.exportPath);

        await(member().deleteDownloaded(item));
        QVERIFY(member().downloaded.isEmpty());
        QVERIFY(!QDir(item.exportPath).exists());
        QVERIFY(!QDir(item.cachePath).exists());
        // Deleting the last item leaves the history file in place with an empty JSON array; the
        // comparison is exact, so even a trailing line end would fail it.
        QCOMPARE(SevenZipArchives::readFile(member()._downloadHistoryFile()), QByteArray("[]"));

        // One signed object address of the member's own, so the log check can look for its signature.
        httplib::Client client("127.0.0.1", QUrl(gateway->baseUrl()).port());
        // The index counts from zero, so 1 asks for the second volume, which is compared with
        // volumes[1] below.
        const Json body = {{"pack_id", uploadedPackId.toStdString()}, {"file_index", 1}};
        // This call blocks the test's thread, which is harmless because the gateway answers from a
        // process of its own.
        const auto answer =
            client.Post("/download-url", {{"Authorization", "Bearer " + member().accessToken->toStdString()}},
                        body.dump(), "application/json");
        QVERIFY(answer && answer->status == 200);
        const QUrl address(QString::fromStdString(Json::parse(answer->body).at("url").get<std::string>()));
        objectSignature = QUrlQuery(address).queryItemValue(QStringLiteral("signature"));
        QVERIFY(!objectSignature.isEmpty());
        // The HTTP client already knows host and port and takes only path and query, such as
        // /a?signature=b. Full encoding keeps the percent escapes, so that the signed query
        // arrives as it was issued.
        const auto object = client.Get(
            address.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString());
        QVERIFY(object && object->status == 200);
        QCOMPARE(QByteArray::fromStdString(object->body), SevenZipArchives::readFile(volumes[1]));
    }

    // The pack's fixed code serves many accounts, each once.
    void aFixedCodeIsRedeemedOncePerAccount() {
        QVERIFY2(!uploadedPackId.isEmpty(), "builds on the pack of the second flow");
        requireAdministrator();
        const Json first = await(admin().ensureFixedProductCard(uploadedPackId));
        const std::string code = first.at("card").at("code").get<std::string>();
        QVERIFY(!code.empty());
        // Asking again must return the existing code and not make a new one, or codes already
        // handed out would no longer match the pack's.
        const Json again = await(admin().ensureFixedProductCard(uploadedPackId));
        QCOMPARE(again.at("card").at("code").get<std::string>(), code);

        await(secondMember->login(secondName, secondPassword, true));
        QVERIFY(!secondMember->owned.contains(uploadedPackId));
        // The spaces around the code imitate careless pasting; redeeming has to ignore them.
        const QString typed = QStringLiteral(" ") + QString::fromStdString(code) + QStringLiteral(" ");
        // The membership already permits the pack, yet redeeming still succeeds because it grants
        // lasting ownership, which is a separate entitlement.
        QCOMPARE(await(member().redeem(typed)), QStringLiteral("永久资源包已加入账户。"));
        QCOMPARE(await(secondMember->redeem(typed)), QStringLiteral("永久资源包已加入账户。"));
        QVERIFY(secondMember->owned.contains(uploadedPackId));
        QCOMPARE(secondMember->entitlementLog.first(), QStringLiteral("永久资源包 · 已激活"));
        // A refusal comes back as the returned text and not as an exception. The second account's
        // success just before shows that the limit is per account and not per code.
        QCOMPARE(await(member().redeem(typed)), QStringLiteral("云端激活失败：你已兑换过此卡密。"));

        // The grant is the gateway's, not only the client's.
        secondMember->owned.clear();
        await(secondMember->refreshAccount());
        QVERIFY(secondMember->owned.contains(uploadedPackId));
    }

    // A ticket with a screenshot, answered with an image, shows as answered on the help page.
    void aTicketWithAScreenshotIsAnsweredWithAnImage() {
        QVERIFY2(member().signedIn(), "builds on the member of the first flow");
        requireAdministrator();
        const QString screenshot =
            memberPlatform->writePng(QStringLiteral("profile/Pictures/error.png"), Qt::darkRed);
        const QString ticketId = await(member().submitTicketRemote(
            QStringLiteral("第二卷解压失败"), QStringLiteral("提示密码错误。"), screenshot));
        QVERIFY(!ticketId.isEmpty());

        const QList<Json> desk = await(admin().adminTickets());
        const Json filed = rowWithId(desk, ticketId);
        QVERIFY2(!filed.is_null(), qPrintable(ticketId));
        QCOMPARE(filed.value("phone", ""), memberName.toStdString());
        // The ticket must not be marked as answered yet, otherwise the wait for that state further
        // down would prove nothing about the reply.
        QVERIFY(filed.value("state", "") != "已处理");
        // Decoding the Base64 text has to give the file's exact bytes, so the picture travels
        // unchanged and is not encoded anew.
        QCOMPARE(QByteArray::fromBase64(
                     QByteArray::fromStdString(filed.at("messages").at(0).value("image_data", ""))),
                 SevenZipArchives::readFile(screenshot));

        const QString replyImage =
            adminPlatform->writePng(QStringLiteral("replies/fixed.png"), Qt::darkGreen);
        await(admin().replyAdminTicket(ticketId, QStringLiteral("分卷已重新上传，请删除缓存后重新下载。"),
                                       replyImage));

        memberApp->show();
        memberApp->_navigateTo(PageIndex::Help);
        memberApp->build();
        auto* help = dynamic_cast<HelpPage*>(memberApp->_page());
        QVERIFY(help);
        // Finds the row by its subject and gives an empty string while there is none. The rows are
        // looked up afresh on each call, so no pointer is kept across a rebuild of the page. The
        // frame named tag must be a Tag for the cast to hold.
        auto stateShown = [&]() -> QString {
            for (TicketRow* row : help->findChildren<TicketRow*>()) {
                if (row->findChild<QLabel*>(QStringLiteral("ticketSubject"))->text() ==
                    QStringLiteral("第二卷解压失败"))
                    return static_cast<Tag*>(row->findChild<QFrame*>(QStringLiteral("tag")))->text();
            }
            return {};
        };
        QVERIFY2(QTest::qWaitFor([&] { return stateShown() == QStringLiteral("已处理"); }, 10000),
                 qPrintable(stateShown()));

        const Json seen = rowWithId(member().myTickets, ticketId);
        const Json& messages = seen.at("messages");
        // The question is at index 0 and the administrator's answer at index 1.
        QCOMPARE(messages.size(), std::size_t(2));
        QCOMPARE(messages.at(1).value("author_type", ""), std::string("admin"));
        QCOMPARE(messages.at(1).value("body", ""), std::string("分卷已重新上传，请删除缓存后重新下载。"));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(messages.at(1).value("image_data", ""))),
                 SevenZipArchives::readFile(replyImage));
    }

    // Texts the administrator overrides and a published update notice reach the member.
    void customTextsAndAnUpdateNoticeReachTheClient() {
        requireAdministrator();
        await(admin().saveCustomTexts({{QStringLiteral("help.title"), QStringLiteral("帮助中心")},
                                       {QStringLiteral("membership.title"), QStringLiteral("星钻会员")}}));
        QCOMPARE(await(admin().adminCustomTexts()).value(QStringLiteral("help.title")),
                 QStringLiteral("帮助中心"));
        // The version must count as an update for the client under test, or the last check of this
        // flow fails; it has to move up when the client's own version reaches it.
        await(admin().publishUpdate(QStringLiteral("0.11.0"),
                                    QStringLiteral("https://downloads.example.com/pelko/0.11.0"),
                                    QStringLiteral("分卷下载更稳定。")));

        // The notice is already published, but the client's check at startup ran before that, so
        // it must not know of the update until checkForUpdate() asks again.
        QVERIFY(!member().updateAvailable());
        await(member().loadCustomTexts());
        await(member().checkForUpdate());
        QCOMPARE(member().customTexts.value(QStringLiteral("help.title")), QStringLiteral("帮助中心"));
        // Read through the application's text lookup and not the store's map, which shows that the
        // override replaces the text the pages display.
        QCOMPARE(memberApp->t(QStringLiteral("membership.title")), QStringLiteral("星钻会员"));
        QCOMPARE(member().latestVersion.value_or(QString()), QStringLiteral("0.11.0"));
        QCOMPARE(member().releaseUrl.value_or(QString()),
                 QStringLiteral("https://downloads.example.com/pelko/0.11.0"));
        QVERIFY(member().updateAvailable());
    }

    // After the whole run the gateway's output holds no secret. Standard error carries the
    // log lines; standard output only the notice naming the bootstrap credential's file.
    void theGatewayOutputHoldsNoSecret() {
        QVERIFY2(!objectSignature.isEmpty() && admin().adminToken && secondMember->accessToken,
                 "builds on the flows before");
        // Stopped before its output is read, so that the log is complete and nothing is written
        // after the search.
        gateway->stop();
        const QByteArray log = gateway->standardError();
        const QByteArray notices = gateway->standardOutput();
        // An empty log would hold no secret either and pass the search below. Finding two requests
        // known to have been made shows that there is a real log to search.
        QVERIFY2(log.contains("\"/download-url\"") && log.contains("\"/admin/upload-urls\""),
                 "the requests of the run are logged");

        // The key is a label for the failure message and the value is the text to search for, so a
        // failure names the kind of secret without printing it.
        const QMap<QString, QString> secrets = {
            {QStringLiteral("administrator password"), adminPassword},
            {QStringLiteral("member password"), memberPassword},
            {QStringLiteral("second member password"), secondPassword},
            {QStringLiteral("archive password"), archivePassword},
            {QStringLiteral("administrator session"), *admin().adminToken},
            {QStringLiteral("member session"), *member().accessToken},
            {QStringLiteral("second member session"), *secondMember->accessToken},
            {QStringLiteral("object signing key"),
             gateway->sharedSecret(QStringLiteral("object_signing_key"))},
            {QStringLiteral("object address signature"), objectSignature},
            {QStringLiteral("bootstrap credential"), bootstrapCredential},
        };
        for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
            const QByteArray text = secret.value().toUtf8();
            // Checked first because an empty text counts as contained in any other, which would be
            // reported as a find in the log.
            QVERIFY2(!text.isEmpty(), qPrintable(secret.key()));
            QVERIFY2(!log.contains(text), qPrintable(secret.key() + QStringLiteral(" in the log")));
            QVERIFY2(!notices.contains(text),
                     qPrintable(secret.key() + QStringLiteral(" on standard output")));
        }
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(StoreFlowsTest)
#include "tst_storeflows.moc"
