/*
 * Plays one user's and one administrator's session against a running gateway, in slots that Qt
 * Test runs in declaration order. initTestCase() chains the parts: the relay listens first, the
 * gateway is told the relay's address, and the window gets the gateway's. State carries over
 * between steps: registering gives the account, redeeming gives the membership that both download
 * steps need, and the pack made in the editor is the one later withdrawn. A step acts through the
 * driver, waits for a message or widget, then checks the window, the store or the files on disk.
 */
#include "GatewayProcess.h"
#include "TcpRelay.h"
#include "TempPlatform.h"
#include "WindowDriver.h"
#include "core/Store.h"
#include "helpdesk/ui/FittedImage.h"
#include "pages/PackCard.h"
#include "shell/BuildingBlocks.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoApp.h"
#include "shell/PelkoAppState.h"
#include "shell/QtTranslations.h"
#include "shell/SnackBar.h"
#include "shell/Switch.h"
#include "shell/TopBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFloat16> // complete before QImage, which only declares it
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// A person's journey through the real program: the real window, its real dialogs and the
// real file pickers, clicked and typed into, against the real gateway filled with the
// demonstration store as scripts/run fills it. The steps run in order and build on each
// other; each one checks what the window shows.
class JourneyTest : public QObject {
    Q_OBJECT

    const QString userName = QStringLiteral("journey_user");
    const QString userPassword = QStringLiteral("journey-pass-8Qz");
    const QString adminName = QStringLiteral("journey_admin");
    const QString adminPassword = QStringLiteral("journey-admin-7Kp");
    const QString packTitle = QStringLiteral("旅程语音包");

    std::unique_ptr<GatewayProcess> gateway;
    // Between the window and the object storage: the gateway signs its addresses for it.
    TcpRelay storage;
    QStringList seedLines;
    std::shared_ptr<TempPlatform> platform;
    // The driver works on the window through a plain pointer, so it is declared after it and
    // destroyed before it.
    std::unique_ptr<PelkoApp> window;
    std::unique_ptr<WindowDriver> driver;

    // Valid only while a window is open, and tied to that window: after a restart the state has to
    // be fetched again.
    PelkoAppState& app() const { return window->state(); }
    Store& store() const { return *app().store; }

    // The code the seed printed after "<label>: ".
    QString seededCode(const QString& label) const {
        for (const QString& line : seedLines) {
            const QString trimmed = line.trimmed();
            // For the label "30 天会员" of 6 characters, the code starts at index 8, past the colon
            // and the space.
            if (trimmed.startsWith(label + QStringLiteral(": "))) return trimmed.mid(label.size() + 2);
        }
        return {};
    }

    OverlayDialog* dialog(const QString& name) const { return driver->find<OverlayDialog>(name); }

    void openWindow() {
        // Used for the first opening and for the restart; both windows get the same platform, so
        // the second one meets the files the first left behind.
        window = std::make_unique<PelkoApp>(platform);
        window->resize(1280, 820);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        driver = std::make_unique<WindowDriver>(window.get());
    }

    // The visible line fields below root, in the order a person tabs through them.
    QList<QLineEdit*> lineFields(QWidget* root) const {
        QList<QLineEdit*> shown;
        // Callers address the fields by index, so hidden ones, such as those of another form mode,
        // must not shift the count.
        for (QLineEdit* field : root->findChildren<QLineEdit*>())
            if (field->isVisible()) shown << field;
        return shown;
    }

    // The console's row of the pack with this title, once the resources page lists it.
    QWidget* packRow(const QString& title) const {
        // The separator is part of the match: for the title B, "A · B" fits and "A · AB" does not.
        for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("rowTitle")))
            if (label->isVisible() && label->text().endsWith(QStringLiteral(" · ") + title))
                return label->parentWidget();
        return nullptr;
    }
    Switch* publishSwitch(const QString& title) const {
        // The switch need not sit in the label's own parent: the loop climbs to the nearest
        // ancestor that contains one. It answers null while the pack is not listed, which lets
        // waitFor() poll it.
        QWidget* row = packRow(title);
        while (row && !row->findChild<Switch*>(QStringLiteral("publishSwitch")))
            row = row->parentWidget();
        return row ? row->findChild<Switch*>(QStringLiteral("publishSwitch")) : nullptr;
    }
    std::optional<Pack> storePack(const QString& title) const {
        // Answers a copy, so a pack fetched earlier does not show a later change; ask again after
        // each action.
        for (const Pack& pack : store().packs)
            if (pack.title == title) return pack;
        return std::nullopt;
    }

    void signInToTheConsole(bool firstTime) {
        driver->navigate(QStringLiteral("资源管理"));
        QVERIFY(driver->waitFor([&] { return driver->find<QWidget>(QStringLiteral("adminLoginPage")); }));
        QWidget* page = driver->find<QWidget>(QStringLiteral("adminLoginPage"));
        if (firstTime) {
            driver->click(QStringLiteral("首次使用？初始化管理员"));
            QVERIFY(driver->waitForText(QStringLiteral("初始化管理员账号")));
        }
        // Read after the switch to the first-time form, which shows a third field for repeating
        // the password. The count check keeps the indexes below from running past the list.
        const QList<QLineEdit*> fields = lineFields(page);
        QCOMPARE(fields.size(), firstTime ? 3 : 2);
        driver->type(fields[0], adminName);
        driver->type(fields[1], adminPassword);
        if (firstTime) driver->type(fields[2], adminPassword);
        driver->click(firstTime ? QStringLiteral("创建并登录") : QStringLiteral("登录后台"));
        QVERIFY(driver->waitForSnack(firstTime ? QStringLiteral("管理员账号已创建并登录。")
                                               : QStringLiteral("管理员登录成功。")));
        QVERIFY(driver->waitFor([&] { return driver->find<QWidget>(QStringLiteral("adminResources")); }));
    }

  private Q_SLOTS:
    void initTestCase() {
        // Skipping here skips every step, not just this one.
        if (!GatewayProcess::databaseAvailable()) QSKIP("PELKO_TEST_POSTGRES_URL is not set");
        // Qt's own dialogs are widgets the driver can find and type into; a native picker would be
        // out of its reach.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        installQtTranslations(*qApp);

        // Set before seedDemo(), because the gateway's environment is copied from this process on
        // its first preparation and then kept.
        qputenv("PELKO_GATEWAY_PUBLIC_URL",
                QStringLiteral("http://127.0.0.1:%1").arg(storage.port()).toUtf8());
        gateway = std::make_unique<GatewayProcess>();
        seedLines = gateway->seedDemo();
        QVERIFY2(!seedLines.isEmpty(), gateway->standardError().constData());
        const QString failure = gateway->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Known only now: the gateway logs its port once it listens, while the relay had its own
        // from construction.
        storage.setTarget(quint16(QUrl(gateway->baseUrl()).port()));

        // The set-up scripts/run makes: cloud mode with real downloads, beside the executable.
        platform = std::make_shared<TempPlatform>();
        // The window talks to the gateway directly. Only the storage addresses lead through the
        // relay, so an armed break hits a download and not an ordinary request.
        const QByteArray configuration =
            QStringLiteral(
                R"({"api_mode": "cloud", "gateway_url": "%1", "enabled": true, "admin_enabled": true})")
                .arg(gateway->baseUrl())
                .toUtf8();
        platform->writeFile(QStringLiteral("app/data/client_config.json"), configuration);
        platform->writeFile(QStringLiteral("Wendmoor/data/client_config.json"), configuration);
        QFile credential(gateway->dataDir() + QStringLiteral("/admin-bootstrap-token"));
        QVERIFY2(credential.open(QIODevice::ReadOnly), "no bootstrap credential file");
        // Trimmed, since a line break inside a JSON string would make the file invalid.
        platform->writeFile(QStringLiteral("app/data/admin_config.json"), QByteArray(R"({"admin_token": ")") +
                                                                              credential.readAll().trimmed() +
                                                                              QByteArray(R"("})"));
        openWindow();
        // The demonstration catalog arrives from the gateway.
        QVERIFY(driver->waitFor([&] { return driver->card(QStringLiteral("orbit-02")) != nullptr; }));
    }

    void cleanupTestCase() {
        // The window closes while the gateway still answers; resetting the gateway last stops the
        // child and drops its PostgreSQL database, if any.
        driver.reset();
        window.reset();
        gateway.reset();
    }

    void registers() {
        QCOMPARE(app().topBar()->accountButton()->text(), QStringLiteral("登录 / 注册"));
        driver->click(app().topBar()->accountButton());
        QVERIFY(driver->waitFor([&] { return dialog(QStringLiteral("signInDialog")); }));
        QVERIFY(driver->waitForText(QStringLiteral("登录 QIRO PELKO")));
        driver->click(QStringLiteral("注册账号"));
        QVERIFY(driver->waitForText(QStringLiteral("注册账号 QIRO PELKO")));
        // The two spaces in front must be stripped on the way: the account button is later
        // compared with the bare name.
        driver->type(driver->find<QLineEdit>(QStringLiteral("signInName")), QStringLiteral("  ") + userName);
        driver->type(driver->find<QLineEdit>(QStringLiteral("signInPassword")), userPassword);
        driver->type(driver->find<QLineEdit>(QStringLiteral("signInConfirmation")), userPassword);
        driver->click(QStringLiteral("注册并登录"));
        QVERIFY(driver->waitForSnack(QStringLiteral("账号创建成功，已自动登录。")));
        QVERIFY(!dialog(QStringLiteral("signInDialog")));
        QCOMPARE(app().topBar()->accountButton()->text(), userName);
        QVERIFY(!app().topBar()->accountButton()->isEnabled());
        // Not a member yet: the pack offers the redemption and the purchase, no download.
        const PackCard* card = driver->card(QStringLiteral("orbit-02"));
        QCOMPARE(card->buttons().size(), 2);
    }

    void redeemsTheDemoMembershipCode() {
        // The card offers downloads to members, so the download steps depend on this code; when it
        // is missing the seed's whole output is shown.
        const QString code = seededCode(QStringLiteral("30 天会员"));
        QVERIFY2(!code.isEmpty(), qPrintable(seedLines.join('\n')));
        driver->clickCardButton(driver->card(QStringLiteral("orbit-02")), int(PackCard::Action::Redeem));
        QVERIFY(driver->waitFor([&] { return dialog(QStringLiteral("redeemDialog")); }));
        QVERIFY(driver->waitForText(QStringLiteral("商品卡密兑换")));
        driver->type(driver->find<QLineEdit>(QStringLiteral("redeemCode")), code);
        driver->click(QStringLiteral("立即兑换"));
        QVERIFY(driver->waitForSnack(QStringLiteral("全站会员已开通。")));
        QVERIFY(!dialog(QStringLiteral("redeemDialog")));
        // The badge shows the membership and the card turns into a download.
        QVERIFY(driver->waitFor(
            [&] { return app().topBar()->memberBadge() && app().topBar()->memberBadge()->isVisible(); }));
        // The card is looked up afresh on each try, so a card rebuilt in the meantime is not read
        // through an old pointer.
        QVERIFY(driver->waitFor([&] {
            const PackCard* card = driver->card(QStringLiteral("orbit-02"));
            return card && card->buttons().size() == 1 &&
                   card->buttons()[0].action == PackCard::Action::Download;
        }));
    }

    void downloadsAPackIntoAChosenFolder() {
        const QString chosen = platform->root() + QStringLiteral("/我的资源");
        QVERIFY(QDir().mkpath(chosen));
        driver->clickCardButton(driver->card(QStringLiteral("orbit-02")), int(PackCard::Action::Download));
        QFileDialog* picker = driver->waitForPicker();
        QVERIFY2(picker, "the folder picker did not open");
        QCOMPARE(picker->windowTitle(), QStringLiteral("选择资源保存位置（取消则保存到桌面默认目录）"));
        driver->choose(picker, chosen);
        QVERIFY(driver->waitForSnack(QStringLiteral("《星海航线》已加入下载队列。")));

        driver->navigate(QStringLiteral("下载队列"));
        QVERIFY(driver->waitForText(QStringLiteral("星海航线 · UI 与交互动效包")));
        QVERIFY(driver->find<QWidget>(QStringLiteral("jobCard")));
        // Messages and labels show the path with the platform's separators, while the file checks
        // below keep the forward slashes Qt accepts everywhere.
        const QString folder =
            QDir::toNativeSeparators(chosen + QStringLiteral("/星海航线-UI 与交互动效包-orbit-02"));
        QVERIFY(driver->waitForSnack(QStringLiteral("下载完成并已自动解压到桌面：") + folder));
        QVERIFY(driver->waitFor([&] {
            auto* status = driver->find<QLabel>(QStringLiteral("jobStatus"));
            return status && status->text().endsWith(QStringLiteral(" · 已保存"));
        }));

        driver->navigate(QStringLiteral("已下载资源"));
        QVERIFY(driver->waitFor([&] { return driver->find<QWidget>(QStringLiteral("downloadedRow")); }));
        QWidget* row = driver->find<QWidget>(QStringLiteral("downloadedRow"));
        QVERIFY(driver->visibleTexts(row).contains(QStringLiteral("星海航线 · UI 与交互动效包")));
        QCOMPARE(driver->find<QLabel>(QStringLiteral("exportPath"), row)->text(), folder);
        // The archive's files, extracted from its encrypted volumes.
        QFile readme(chosen + QStringLiteral("/星海航线-UI 与交互动效包-orbit-02/说明.txt"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(readme.readAll()).startsWith(QStringLiteral("星海航线 · UI 与交互动效包")));
        QCOMPARE(QFileInfo(chosen + QStringLiteral("/星海航线-UI 与交互动效包-orbit-02/assets/textures.bin"))
                     .size(),
                 5 * 512 * 1024);
    }

    // The network between the window and the storage cuts a download in the middle: the job
    // resumes by itself and fetches only the rest. Another one stalls and is cancelled from its
    // card: it leaves the queue, and its part stays for the next time.
    void resumesACutDownloadAndCancelsAStalledOne() {
        const QString chosen = platform->root() + QStringLiteral("/断点续传");
        QVERIFY(QDir().mkpath(chosen));
        // Returns to the start page each time, because the previous download may have left another
        // page in front and only a visible card can be clicked.
        const auto downloadInto = [&](const QString& packId) {
            driver->navigate(QStringLiteral("首页"));
            QVERIFY(
                driver->waitFor([&] { return driver->card(packId) && driver->card(packId)->isVisible(); }));
            driver->clickCardButton(driver->card(packId), int(PackCard::Action::Download));
            QFileDialog* picker = driver->waitForPicker();
            QVERIFY2(picker, "the folder picker did not open");
            driver->choose(picker, chosen);
        };

        // The relay counts over its whole life, including the earlier download, so only the
        // difference is of use.
        const qint64 before = storage.bytesBack();
        // Armed before the click: the break goes to the next connection the relay accepts.
        storage.breakNext(TcpRelay::Break::Cut, 600 * 1024);
        downloadInto(QStringLiteral("nova-01"));
        QVERIFY(driver->waitForSnack(QStringLiteral("《零点回声》已加入下载队列。")));
        const QString folder =
            QDir::toNativeSeparators(chosen + QStringLiteral("/零点回声-完整资源档案-nova-01"));
        QVERIFY(driver->waitForSnack(QStringLiteral("下载完成并已自动解压到桌面：") + folder));
        QCOMPARE(
            QFileInfo(chosen + QStringLiteral("/零点回声-完整资源档案-nova-01/assets/textures.bin")).size(),
            5 * 512 * 1024);
        // The volumes hold 2.5 MiB of noise: fetched whole once more, the cut volume's 600 KiB
        // would come on top.
        const qint64 noise = 5 * 512 * 1024;
        const qint64 carried = storage.bytesBack() - before;
        // The bounds are 2621440 and 2686976 bytes. Response headers and archive data besides the
        // noise fit into the 64 KiB margin, while 614400 bytes fetched twice would give at least
        // 3235840.
        QVERIFY2(carried > noise && carried < noise + 64 * 1024, qPrintable(QString::number(carried)));

        storage.breakNext(TcpRelay::Break::Stall, 300 * 1024);
        downloadInto(QStringLiteral("lumen-03"));
        driver->navigate(QStringLiteral("下载队列"));
        const QString part = chosen + QStringLiteral("/.qiro_cache/lumen-03/lumen-03.7z.001.downloading");
        // carried covers the first download, so this waits for 200 KiB of the second, short of the
        // 300 KiB where the relay stalls it.
        QVERIFY(driver->waitFor([&] { return storage.bytesBack() - before >= carried + 200 * 1024; }));
        QVERIFY(driver->waitFor([&] { return driver->find<QAbstractButton>(QStringLiteral("cancelJob")); }));
        const auto cards = [&] { return window->findChildren<QWidget*>(QStringLiteral("jobCard")).size(); };
        // Counted before the click and compared by difference, because cards of finished jobs may
        // still be on the page.
        const qsizetype cardsBefore = cards();
        driver->click(driver->find<QAbstractButton>(QStringLiteral("cancelJob")));
        QVERIFY(
            driver->waitForSnack(QStringLiteral("已取消下载《雾港日记》；已下载的部分会在再次下载时继续。")));
        QVERIFY(driver->waitFor([&] { return cards() == cardsBefore - 1; }));
        QVERIFY(QFileInfo(part).size() > 200 * 1024);
        // The relay's 300 KiB include the response headers, so the file on disk stays below that.
        QVERIFY(QFileInfo(part).size() < 300 * 1024);
    }

    void filesATicketWithAScreenshot() {
        QImage shot(320, 200, QImage::Format_RGB32);
        shot.fill(QColor(0x77F7E6));
        const QString shotPath = platform->root() + QStringLiteral("/截图.png");
        QVERIFY(shot.save(shotPath));

        driver->navigate(QStringLiteral("自助帮助"));
        QVERIFY(driver->waitFor([&] { return driver->find<QLineEdit>(QStringLiteral("subjectField")); }));
        driver->type(driver->find<QLineEdit>(QStringLiteral("subjectField")),
                     QStringLiteral("解压后缺少文件"));
        driver->type(driver->find<QPlainTextEdit>(QStringLiteral("detailField")),
                     QStringLiteral("星海航线的资源包解压后少了一个文件夹。"));
        driver->click(QStringLiteral("上传问题截图"));
        QFileDialog* picker = driver->waitForPicker();
        QVERIFY2(picker, "the image picker did not open");
        driver->choose(picker, shotPath);
        QVERIFY(driver->waitFor([&] { return driver->button(QStringLiteral("已选择图片")); }));
        driver->click(QStringLiteral("提交工单"));
        // The ticket number is not known beforehand, so only the start of the message is compared.
        QVERIFY(driver->waitFor(
            [&] { return driver->snackOnScreen().startsWith(QStringLiteral("工单已提交，编号：")); }));
        // The form is empty again and the ticket is listed.
        QVERIFY(driver->find<QLineEdit>(QStringLiteral("subjectField"))->text().isEmpty());
        QVERIFY(driver->button(QStringLiteral("上传问题截图")));
        QVERIFY(driver->waitForText(QStringLiteral("解压后缺少文件")));

        // Its conversation shows the screenshot the gateway stored.
        auto* subject = driver->find<QLabel>(QStringLiteral("ticketSubject"));
        // The click goes to the row that holds the label; the point is relative to that row.
        QTest::mouseClick(subject->parentWidget(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(driver->waitFor([&] { return dialog(QStringLiteral("ticketConversation")); }));
        // Searched by type alone, within the dialog, so that a picture elsewhere in the window
        // does not count.
        auto* picture = driver->find<FittedImage>(QString(), dialog(QStringLiteral("ticketConversation")));
        QVERIFY(picture);
        driver->click(QStringLiteral("关闭"), dialog(QStringLiteral("ticketConversation")));
        QVERIFY(driver->waitFor([&] { return !dialog(QStringLiteral("ticketConversation")); }));
    }

    // The administrator makes the first account, then a pack whose two volumes are chosen
    // in the real picker and sent to the gateway's object store.
    void createsAPackThroughTheEditor() {
        signInToTheConsole(true);
        const QString folder = platform->root() + QStringLiteral("/上架文件");
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : {QStringLiteral("voice.7z.001"), QStringLiteral("voice.7z.002")}) {
            QFile volume(folder + QLatin1Char('/') + name);
            QVERIFY(volume.open(QIODevice::WriteOnly));
            // Each volume is 307200 bytes of its own last digit, '1' or '2': two distinct files,
            // not a real archive. The file closes at the end of the pass, so the picker meets
            // complete files.
            volume.write(QByteArray(300 * 1024, name.back().toLatin1()));
        }

        driver->click(QStringLiteral("新建资源包"));
        QVERIFY(driver->waitFor([&] { return dialog(QStringLiteral("packEditor")); }));
        OverlayDialog* editor = dialog(QStringLiteral("packEditor"));
        const QList<QLineEdit*> fields = lineFields(editor);
        QVERIFY(fields.size() >= 4); // game, title, size, price
        driver->type(fields[0], QStringLiteral("旅程测试"));
        driver->type(fields[1], packTitle);
        driver->type(fields[3], QStringLiteral("12.50"));
        driver->click(QStringLiteral("选择并直传资源文件"), editor);
        QFileDialog* picker = driver->waitForPicker();
        QVERIFY2(picker, "the file picker did not open");
        picker->setDirectory(folder);
        // Several names in quotes is how QFileDialog takes a multiple selection; they are resolved
        // against the folder set above.
        driver->choose(picker, QStringLiteral("\"voice.7z.001\" \"voice.7z.002\""));
        // Each chosen volume gets its download name field, named after the file.
        QVERIFY(driver->waitForText(QStringLiteral("voice.7z.001"), editor));
        QVERIFY(driver->waitForText(QStringLiteral("voice.7z.002"), editor));
        driver->click(QStringLiteral("创建并上架"), editor);
        QVERIFY2(driver->waitForSnack(QStringLiteral("已安全直传 COS：2 个文件。")),
                 qPrintable(app().messengerKey->history().join(QStringLiteral(" | "))));
        QVERIFY(!dialog(QStringLiteral("packEditor")));
        QVERIFY(driver->waitFor([&] { return packRow(packTitle); }));
        // The window's store must agree with the row on screen. Presence is tested first, since an
        // empty optional holds no pack to read.
        QVERIFY(storePack(packTitle) && storePack(packTitle)->published);
    }

    // Withdrawn, the pack stays in the console across a restart and is published again, both
    // from the keyboard: the switch takes the focus and answers Space and Enter.
    void withdrawsThePackAndPublishesItAgainAfterARestart() {
        Switch* published = publishSwitch(packTitle);
        QVERIFY(published && published->isChecked());
        // A widget has the keyboard focus only in the active window, so hasFocus() below would
        // fail without this.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        published->setFocus(Qt::TabFocusReason);
        QVERIFY(published->hasFocus());
        QTest::keyClick(published, Qt::Key_Space);
        QVERIFY(driver->waitForSnack(QStringLiteral("资源已下架，公开端刷新目录后将移除。")));
        QVERIFY(!storePack(packTitle)->published);

        // The old window is destroyed completely before the new one opens, as in a real restart,
        // and the driver goes before the window it points to.
        driver.reset();
        window.reset();
        openWindow();
        // The new window asks for the sign-in again, but the account exists by now, so the
        // two-field form is used.
        signInToTheConsole(false);
        // Looked up again, since the earlier switch died with the first window.
        QVERIFY(driver->waitFor([&] { return publishSwitch(packTitle); }));
        QVERIFY(!publishSwitch(packTitle)->isChecked());
        publishSwitch(packTitle)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(publishSwitch(packTitle), Qt::Key_Return);
        QVERIFY(driver->waitForSnack(QStringLiteral("资源已上架，公开端刷新目录后可见。")));
        QVERIFY(storePack(packTitle)->published);
    }
};

// Builds the QApplication before the test object, so the relay, a member, can already listen. The
// moc include is needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(JourneyTest)
#include "tst_journey.moc"
