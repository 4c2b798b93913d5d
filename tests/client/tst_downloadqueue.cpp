/*
 * Drives the real app object through its download queue and its two download pages. A new
 * PelkoAppState is built on a temporary platform with scripted pickers for each test, which then
 * goes to the store directly or through the downloads area's _download. Results are read from the
 * store's jobs, the snack bar history, widgets found by object name, and files on disk. Cloud
 * tests write the client config and script a local peer before the download starts; without that
 * config the demonstration download runs on a timer. Timers, redraws and network replies need a
 * running event loop, so the tests wait on conditions instead of checking at once.
 */
#include "AsyncTest.h"
#include "ObjectPeer.h"
#include "SevenZipArchives.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "WindowDriver.h"
#include "app/AppAreas.h"
#include "core/Store.h"
#include "downloads/ui/DownloadedPage.h"
#include "downloads/ui/DownloadsPage.h"
#include "downloads/ui/JobCard.h"
#include "platform/ui/Pickers.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Answers the folder picker straight away, so no dialog holds up a test, and keeps each requested
// title, so a test can prove that the picker was opened or that it was not.
class ScriptedPickers : public Pickers {
  public:
    // Without a value, as it starts out, this acts as a cancelled picker.
    std::optional<QString> folder;
    QStringList titles;
    QCoro::Task<std::optional<QString>> pickFolder(QWidget*, QString title) override {
        titles << title;
        co_return folder;
    }
};

// Counts the frames the shell draws: each is scheduled as one queued call to the shell.
class FrameCounter : public QObject {
  public:
    int count = 0;
    // Returning false lets the event go on to the shell, so counting does not change what is
    // drawn. Other queued calls to the shell are counted too, which makes the count an upper bound
    // on the frames.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

// The queue page while a cloud download of one file runs against storage that misbehaves
// as told; the gateway names the file and its size.
struct CloudDownload {
    TestPeer gateway;
    ObjectPeer storage;

    // Must be built before the download starts, since the config it writes is what points the
    // store at this gateway. It must also outlive the download, because both peers are closed with
    // it.
    CloudDownload(TempPlatform& platform, const QByteArray& body) : storage(body, "\"v1\"") {
        platform.writeFile("app/data/client_config.json",
                           QString(R"({"enabled":true,"gateway_url":"%1"})").arg(gateway.baseUrl()).toUtf8());
        // The short retry wait keeps the resume test quick. The stall limit is far longer than the
        // 5 seconds a test waits for its card, so a stalled transfer is ended by the cancel button
        // and not by the limit.
        platform.writeFile("app/data/client_settings.json",
                           R"({"transferRetryWaitMs": 10, "transferStallSeconds": 30})");
        // Each arg() fills the lowest numbered placeholder left, so the storage address must come
        // first and the size second.
        gateway.on("POST", "/cos/download-url", 200,
                   QString(R"({"url":"%1","file_name":"pack.bin","bytes":%2})")
                       .arg(storage.url())
                       .arg(body.size())
                       .toUtf8());
    }
};

} // namespace

// The queue, its checks and the demonstration download; the two download pages.
class DownloadQueueTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TempPlatform> platform;
    // The app holds this same object, so a folder set in the middle of a test is what the next
    // picker call returns.
    std::shared_ptr<ScriptedPickers> pickers;
    std::unique_ptr<PelkoAppState> app;
    WindowDriver driver{nullptr};
    // Taken from the app by init() and renewed with it; it belongs to the app of the current test.
    Store* store = nullptr;

    // The id must be in the store's list, as the search result is dereferenced without a check.
    // The result is a copy: a test can change its fields and leave the store's own pack as it was.
    Pack pack(const QString& id) const {
        return *std::find_if(store->packs.cbegin(), store->packs.cend(),
                             [&](const Pack& p) { return p.id == id; });
    }

    // Fills in the session by hand, with no request and no notification to listeners. With member
    // false, memberUntil is left as it is, which gives a signed-in user without a membership.
    void signIn(bool member = true) {
        store->username = "lin";
        store->accessToken = "tok-user";
        if (member) store->memberUntil = QDateTime::currentDateTime().addDays(30);
    }

    QStringList snacks() const { return app->messengerKey->history(); }

    // Puts a job at the front of the queue, where real downloads go too, but starts no transfer:
    // it counts as running until a test sets done. Listeners are not told, so a test that looks at
    // the page has to call notifyListeners() itself. Two jobs for one pack get the same token.
    std::shared_ptr<Job> runningJob(const QString& id) {
        auto job = std::make_shared<Job>(Job{pack(id), "DL-" + id + "-test"});
        store->jobs.prepend(job);
        return job;
    }

    // Gives null both when nothing matches and when several widgets do, so a non-null result also
    // proves that the widget is unique.
    template <typename T> T* only(const QString& name) const {
        const auto found = app->findChildren<T*>(name);
        return found.size() == 1 ? found[0] : nullptr;
    }

    // The window has to be shown, because a child widget reports isVisible() only when its
    // ancestors are visible as well.
    void showQueue() {
        app->resize(1280, 820);
        app->show();
        app->_navigateTo(PageIndex::Downloads);
        signIn();
    }

  private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // QtTest runs this before each test function and again for each data row, so jobs, session and
    // snack bar history do not carry over.
    void init() {
        platform = std::make_shared<TempPlatform>();
        pickers = std::make_shared<ScriptedPickers>();
        app = std::make_unique<PelkoAppState>(platform, pickers);
        driver = WindowDriver(app.get());
        app->initState();
        store = app->store;
    }

    // Only the app is destroyed here. The platform and pickers stay until the next init() replaces
    // them, so they are still there while the app shuts down.
    void cleanup() { app.reset(); }

    // Each row fails its own check and also the ones after it, so the answer shows which check
    // comes first. The "unpublished" row, for example, has no membership and two running jobs as
    // well, yet the answer is about the pack being withdrawn.
    void storeRefusesInTheOrderOfItsChecks_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("published");
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("running");
        QTest::addColumn<QString>("answer");
        QTest::newRow("not signed in") << false << false << false << 2 << "请先登录后下载。";
        QTest::newRow("unpublished") << true << false << false << 2 << "资源已下架。";
        QTest::newRow("not entitled") << true << true << false << 2 << "尚未获得此资源的下载权益。";
        QTest::newRow("two running") << true << true << true << 2 << "同时最多下载 2 个资源。";
    }

    void storeRefusesInTheOrderOfItsChecks() {
        QFETCH(bool, signedIn);
        QFETCH(bool, published);
        QFETCH(bool, member);
        QFETCH(int, running);
        QFETCH(QString, answer);
        if (signedIn) signIn(member);
        // The running jobs are for a different pack, so the last row meets the limit of two and
        // not a clash over the same pack.
        for (int i = 0; i < running; ++i)
            runningJob("lumen-03");
        // Only the copy is changed, so the store has to judge the pack it is handed and not its
        // own entry with that id.
        Pack target = pack("nova-01");
        target.published = published;
        const DownloadOutcome outcome = await(store->download(target, std::nullopt));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Refused);
        QCOMPARE(outcome.message, answer);
        QCOMPARE(store->jobs.size(), running);
    }

    // One notification comes from joining the queue and one from each of eight ticks, nine in all.
    // Progress grows by an eighth per tick and is rounded for display: 1/8 is 12.5 and shows as
    // 13%, 3/8 is 37.5 and shows as 38%. The eighth tick shows the saved text in place of 100%.
    void demonstrationDownloadTicksToSavedAndWritesItsFile() {
        signIn();
        int notifications = 0;
        store->addListener([&] { ++notifications; });
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // A folder is passed on purpose: the demonstration writes to the export root regardless,
        // and the end of the test checks that this folder was never created.
        const DownloadOutcome outcome =
            await(store->download(pack("nova-01"), QString(platform->root() + "/ignored")));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Queued);
        QCOMPARE(outcome.message, QStringLiteral("已签发短时下载令牌并加入下载队列。"));
        QCOMPARE(store->jobs.size(), 1);
        const std::shared_ptr<Job> job = store->jobs[0];
        // The token ends in the time of its creation, in milliseconds written in base 36. Decoded,
        // it must lie between a clock reading taken before the call and one taken after it.
        const auto token = QRegularExpression("^DL-nova-01-([0-9a-z]+)$").match(job->token);
        QVERIFY2(token.hasMatch(), qPrintable(job->token));
        bool ok = false;
        const qint64 millis = token.captured(1).toLongLong(&ok, 36);
        QVERIFY(ok && millis >= before && millis <= QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(notifications, 1);

        QStringList shown;
        for (int tick = 1; tick <= 8; ++tick) {
            // Joining the queue was notification 1, so tick 1 is awaited as 2. Testing for
            // equality means the status line is read between this tick and the next.
            QVERIFY(QTest::qWaitFor([&] { return notifications == tick + 1; }, 2000));
            // Section 1 is what follows the first separator, which drops the token and keeps the
            // percentage or the saved text.
            shown << JobCard::statusLine(*job).section(" · ", 1);
        }
        QCOMPARE(shown, QStringList({"13%", "25%", "38%", "50%", "63%", "75%", "88%", "已保存"}));
        QVERIFY(job->done);
        QCOMPARE(job->progress, 1.0);
        QTest::qWait(800);
        QCOMPARE(notifications, 9); // the timer stopped with the eighth tick

        QFile file(store->_exportRoot() + "/nova-01.txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 "本地测试资源下载完成\n零点回声 · 完整资源档案\nToken: " + job->token);
        QVERIFY(!QFileInfo::exists(platform->root() + "/ignored"));
        QVERIFY(store->downloaded.isEmpty());
    }

    // The text for the limit is longer here than the one the store gives, which shows that the
    // action does its own check before the store is asked.
    void actionChecksBeforeThePickerOpens_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("message");
        QTest::newRow("not signed in") << false << false << "请先登录后下载。";
        QTest::newRow("not entitled") << true << false << "尚未获得此资源的下载权益。";
        QTest::newRow("two running") << true << true << "同时最多下载 2 个资源，请稍后再试。";
    }

    void actionChecksBeforeThePickerOpens() {
        QFETCH(bool, signedIn);
        QFETCH(bool, member);
        QFETCH(QString, message);
        if (signedIn) signIn(member);
        runningJob("lumen-03");
        runningJob("lumen-03");
        await(app->areas().downloads._download(pack("nova-01")));
        QCOMPARE(snacks(), QStringList({message}));
        QVERIFY(pickers->titles.isEmpty());
        QCOMPARE(store->jobs.size(), 2);
    }

    // The second nova-01 is tried while just one job runs, so it is turned down as a duplicate and
    // not by the limit. lumen-03 then meets two running jobs and is turned down by the limit.
    void thirdDownloadIsAcceptedOnceOneFinishes() {
        signIn();
        await(app->areas().downloads._download(pack("nova-01")));
        await(app->areas().downloads._download(pack("nova-01"))); // the same pack: in the queue already
        await(app->areas().downloads._download(pack("orbit-02")));
        await(app->areas().downloads._download(pack("lumen-03")));
        QCOMPARE(store->jobs.size(), 2);
        QCOMPARE(snacks(),
                 QStringList({"《零点回声》已加入下载队列。", "《零点回声》已在下载队列中。",
                              "《星海航线》已加入下载队列。", "同时最多下载 2 个资源，请稍后再试。"}));
        // Two equal titles: the picker opened for the two accepted downloads and stayed shut for
        // the two that were turned down.
        QCOMPARE(pickers->titles, QStringList(2, "选择资源保存位置（取消则保存到桌面默认目录）"));

        // New jobs go to the front, so index 1 is nova-01, the older of the two. Once it is done,
        // one place is free even though the finished job stays in the list.
        QVERIFY(QTest::qWaitFor([&] { return store->jobs[1]->done; }, 5000));
        await(app->areas().downloads._download(pack("lumen-03")));
        QCOMPARE(store->jobs.size(), 3);
        QCOMPARE(store->jobs[0]->pack.id, QStringLiteral("lumen-03"));
        // A finished job no longer holds its pack back.
        QVERIFY(QTest::qWaitFor([&] { return store->jobs[0]->done && store->jobs[1]->done; }, 5000));
        await(app->areas().downloads._download(pack("nova-01")));
        QCOMPARE(snacks().last(), QStringLiteral("《零点回声》已加入下载队列。"));
        QCOMPARE(store->jobs.size(), 4);
    }

    // The card's cancel button: named for screen readers, reachable by keyboard; the job leaves
    // the queue and its download writes nothing.
    void aJobIsCancelledFromItsCard() {
        app->resize(1280, 820);
        app->show();
        app->_navigateTo(PageIndex::Downloads);
        signIn();
        await(app->areas().downloads._download(pack("nova-01")));
        // The card appears only after the page has been redrawn, so the button is awaited and then
        // looked up again for use.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QToolButton* button = only<QToolButton>("cancelJob");
                return button && button->isVisible();
            },
            2000));
        QToolButton* cancel = only<QToolButton>("cancelJob");
        QCOMPARE(cancel->accessibleName(), QStringLiteral("取消下载"));
        QCOMPARE(cancel->focusPolicy(), Qt::StrongFocus);
        QVERIFY(cancel->isEnabled());
        cancel->setFocus();
        // Space presses a focused Qt button, so this goes through the keyboard path and not
        // through click().
        QTest::keyClick(cancel, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return store->jobs.isEmpty(); }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return app->findChildren<QLabel*>("jobStatus").isEmpty(); }, 2000));
        QTest::qWait(3000); // longer than the demonstration download takes
        QVERIFY(!QFile::exists(store->_exportRoot() + "/nova-01.txt"));
    }

    // The action does not look at published itself. It announces the queueing first and the store
    // refuses afterwards, hence two messages in this order and no job left behind.
    void unpublishedPackIsQueuedInWordsThenRefused() {
        signIn();
        Pack withdrawn = pack("nova-01");
        withdrawn.published = false;
        await(app->areas().downloads._download(withdrawn));
        QCOMPARE(snacks(), QStringList({"《零点回声》已加入下载队列。", "资源已下架。"}));
        QVERIFY(store->jobs.isEmpty());
    }

    void pickedOrDefaultFolderReceivesTheCloudDownload_data() {
        QTest::addColumn<bool>("picked");
        QTest::newRow("picker cancelled") << false;
        QTest::newRow("folder picked") << true;
    }

    // For a cloud download _download returns after the transfer has ended, so the file is checked
    // without waiting. In the demonstration it returns once the job is queued.
    void pickedOrDefaultFolderReceivesTheCloudDownload() {
        QFETCH(bool, picked);
        TestPeer peer;
        platform->writeFile("app/data/client_config.json",
                            QString(R"({"enabled":true,"gateway_url":"%1"})").arg(peer.baseUrl()).toUtf8());
        peer.on("POST", "/cos/download-url", 200,
                QString(R"({"url":"%1/f","file_name":"pack.bin"})").arg(peer.baseUrl()).toUtf8());
        peer.on("GET", "/f", 200, "content");
        signIn();
        // The folder does not exist yet and has a space in its name; the download has to create
        // it.
        const QString chosen = platform->root() + "/my packs";
        if (picked) pickers->folder = chosen;
        await(app->areas().downloads._download(pack("nova-01")));
        const QString folder = picked ? chosen : store->_exportRoot();
        QVERIFY(QFile::exists(folder + "/pack.bin"));
        QCOMPARE(snacks(),
                 QStringList({"《零点回声》已加入下载队列。", "腾讯云 COS 下载完成：共 1 个文件。"}));
    }

    // A cut in the middle is resumed by the job itself: only the rest crosses the network.
    void aCutDownloadResumesByItself() {
        const QByteArray body = SevenZipArchives::noise(2 * 1024 * 1024, 12);
        CloudDownload cloud(*platform, body);
        // The first reply breaks off after 700 * 1024 = 716800 bytes, so the second request must
        // ask for the range starting at 716800.
        cloud.storage.plan({{.cutAfter = 700 * 1024, .reset = true}});
        showQueue();
        await(app->areas().downloads._download(pack("nova-01")));
        QCOMPARE(snacks().last(), QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        QCOMPARE(SevenZipArchives::readFile(store->_exportRoot() + "/pack.bin"), body);
        // 716800 bytes from the first reply and 1380352 from the second make the 2097152 of the
        // body, so no byte was sent twice.
        QCOMPARE(cloud.storage.bodyBytesSent(), body.size());
        QCOMPARE(cloud.storage.seen.size(), 2);
        QCOMPARE(cloud.storage.seen[1].range, QByteArray("bytes=716800-"));
        QCOMPARE(app->findChildren<QLabel*>("jobStatus").size(), 1);
    }

    // Cancelled from its card, the job leaves the queue; its part stays for the next download.
    void aCancelledCloudJobLeavesItsPart() {
        const QByteArray body = SevenZipArchives::noise(2 * 1024 * 1024, 13);
        CloudDownload cloud(*platform, body);
        cloud.storage.plan({{.cutAfter = 300 * 1024, .stall = true}});
        showQueue();
        // The task is kept and not awaited here: the transfer stalls, so awaiting it would leave
        // no chance to press the button. It is awaited after the click, when the cancelled job
        // lets it finish.
        QCoro::Task<> pressed = app->areas().downloads._download(pack("nova-01"));
        // Waiting for the request as well as the button makes sure the transfer has reached the
        // storage before it is cancelled.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QToolButton* button = only<QToolButton>("cancelJob");
                return button && button->isVisible() && cloud.storage.seen.size() == 1;
            },
            5000));
        QTest::mouseClick(only<QToolButton>("cancelJob"), Qt::LeftButton);
        await(std::move(pressed));
        QVERIFY(store->jobs.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return app->findChildren<QLabel*>("jobStatus").isEmpty(); }, 2000));
        QCOMPARE(snacks().last(), QStringLiteral("已取消下载《零点回声》；已下载的部分会在再次下载时继续。"));
        // Data is collected under the name with ".downloading" added. The plain name must not
        // exist, as it would pass for a complete file.
        QCOMPARE(SevenZipArchives::readFile(store->_exportRoot() + "/pack.bin.downloading"),
                 body.left(300 * 1024));
        QVERIFY(!QFile::exists(store->_exportRoot() + "/pack.bin"));
    }

    void queuePageUpdatesItsCardsInPlace() {
        app->resize(1280, 820);
        app->show();
        app->_navigateTo(PageIndex::Downloads);
        QTest::qWait(50);
        QVERIFY(app->findChildren<QLabel*>("jobStatus").isEmpty());
        driver.screenshot("queue-empty");

        signIn();
        auto finished = runningJob("lumen-03");
        finished->progress = 1.0;
        finished->done = true;
        auto running = runningJob("orbit-02");
        running->progress = 0.375;
        auto fresh = runningJob("nova-01");
        // The jobs were changed by hand, which tells nobody; this call is what makes the page
        // update, and the wait after it lets the redraw run.
        store->notifyListeners();
        QTest::qWait(50);

        QCOMPARE(app->findChildren<QLabel*>("jobStatus").size(), 3);
        // Finds a card by the token at the start of its text and gives null if there is none. This
        // works because the three jobs are for different packs and so have different tokens.
        auto statusOf = [&](const std::shared_ptr<Job>& job) {
            for (QLabel* label : app->findChildren<QLabel*>("jobStatus"))
                if (label->text().startsWith(job->token + " · ")) return label;
            return static_cast<QLabel*>(nullptr);
        };
        QCOMPARE(statusOf(finished)->text(), finished->token + " · 已保存");
        QCOMPARE(statusOf(running)->text(), running->token + " · 38%");
        QCOMPARE(statusOf(fresh)->text(), fresh->token + " · 0%");
        // Newest first on screen.
        QVERIFY(statusOf(fresh)->mapTo(app.get(), QPoint()).y() <
                statusOf(finished)->mapTo(app.get(), QPoint()).y());
        driver.screenshot("queue-jobs");

        QLabel* before = statusOf(running);
        running->progress = 0.5;
        store->notifyListeners();
        QTest::qWait(50);
        QCOMPARE(statusOf(running), before); // same widget, new text
        QCOMPARE(before->text(), running->token + " · 50%");
    }

    // A transfer notifies after every chunk it receives. The queue's card follows each one;
    // the shell draws its frame only when the job joins the queue and when it ends.
    void transferProgressMovesTheCardWithoutRedrawingTheShell() {
        TestPeer peer;
        platform->writeFile("app/data/client_config.json",
                            QString(R"({"enabled":true,"gateway_url":"%1"})").arg(peer.baseUrl()).toUtf8());
        peer.on("POST", "/cos/download-url", 200,
                QString(R"({"url":"%1/f","file_name":"pack.bin"})").arg(peer.baseUrl()).toUtf8());
        const QByteArray body(64 * 1024, 'p');
        peer.on("GET", "/f", TestPeer::Reply{200, body, "application/octet-stream", 0, -1, 4096, 30});
        signIn();
        app->resize(1280, 820);
        app->show();
        app->_navigateTo(PageIndex::Downloads);
        QTest::qWait(50);

        // Installed after the page has settled, so the frames of the first display are not
        // counted.
        FrameCounter frames;
        app->installEventFilter(&frames);
        QStringList shown; // each state of the card's status line, in order
        QTimer watch;
        // Samples the label every 5 ms and records a state only when it differs from the last one.
        // Moments without exactly one card, such as before the job joins, are skipped.
        connect(&watch, &QTimer::timeout, this, [&] {
            const QList<QLabel*> status = app->findChildren<QLabel*>("jobStatus");
            if (status.size() != 1) return;
            const QString state = status[0]->text().section(" · ", 1);
            if (shown.isEmpty() || shown.last() != state) shown << state;
        });
        watch.start(5);
        // Calls the store and not the page's action, which keeps the picker and the snack bar
        // messages out of the frame count.
        const DownloadOutcome outcome = await(store->download(pack("nova-01"), platform->root() + "/chosen"));
        QTest::qWait(50);
        watch.stop();
        app->removeEventFilter(&frames);

        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Finished);
        QCOMPARE(SevenZipArchives::readFile(platform->root() + "/chosen/pack.bin"), body);
        QVERIFY2(shown.size() >= 5 && shown.last() == "已保存", qPrintable(shown.join(' ')));
        // The last state is the saved text and is left out; the others lose their percent sign, so
        // "38%" becomes 38. The check above guarantees at least four numbers here.
        QList<int> percents;
        for (const QString& state : shown.mid(0, shown.size() - 1))
            percents << state.chopped(1).toInt();
        QVERIFY2(std::is_sorted(percents.begin(), percents.end()) && percents.last() > percents.first(),
                 qPrintable(shown.join(' ')));
        // One frame for joining the queue and one for the end. A higher count would mean that
        // progress is redrawing the shell.
        QVERIFY2(frames.count <= 2, qPrintable(QString::number(frames.count)));
    }

    void downloadedPageOpensAndDeletesAfterConfirmation() {
        app->resize(1280, 820);
        app->show();
        app->_navigateTo(PageIndex::Downloaded);
        QTest::qWait(50);
        driver.screenshot("downloaded-empty");

        const QString desk = store->_exportRoot();
        QDir().mkpath(desk + "/零点回声-完整资源档案-nova-01");
        QDir().mkpath(desk + "/.qiro_cache/nova-01");
        QDir().mkpath(desk + "/shared");
        // The first entry has a folder of its own and a separate cache folder; the second gives
        // one shared folder for both paths and names its file.
        store->downloaded = {
            {pack("nova-01"), desk + "/零点回声-完整资源档案-nova-01", desk + "/.qiro_cache/nova-01"},
            {pack("orbit-02"), desk + "/shared", desk + "/shared", {"orbit-02-0.bin"}},
        };
        store->notifyListeners();
        QTest::qWait(50);
        QCOMPARE(app->findChildren<QLabel*>("exportPath").size(), 2);
        // Remembered so that the end of the test can tell whether the remaining row kept its
        // widget or got a new one.
        QLabel* sharedRowPath = nullptr;
        for (QLabel* label : app->findChildren<QLabel*>("exportPath"))
            if (label->text().endsWith("/shared")) sharedRowPath = label;
        driver.screenshot("downloaded-items");

        app->findChildren<QPushButton*>("openButton")[0]->click();
        QCOMPARE(platform->openedFolders.size(), 1);

        // The delete buttons share one object name, so the right one is found through the path
        // label under the same parent.
        QPushButton* deleteButton = nullptr;
        for (QPushButton* button : app->findChildren<QPushButton*>("deleteButton"))
            if (button->parentWidget()->findChild<QLabel*>("exportPath")->text().endsWith("nova-01"))
                deleteButton = button;
        QVERIFY(deleteButton);
        // This only opens the dialog; nothing is deleted until its confirm button is clicked.
        deleteButton->click();
        QTest::qWait(50);
        auto* dialog = only<OverlayDialog>("confirmDeleteDownload");
        QVERIFY(dialog);
        bool messageFound = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            messageFound |=
                label->text() == "将删除已解压资源及下载缓存：\n" + desk + "/零点回声-完整资源档案-nova-01";
        QVERIFY(messageFound);
        driver.screenshot("downloaded-confirm");

        dialog->findChild<QPushButton*>("confirmDeleteButton")->click();
        QVERIFY(QTest::qWaitFor([&] { return store->downloaded.size() == 1; }, 5000));
        // The dialog closes once the history file is written, on a thread of its own.
        QTRY_VERIFY(app->findChildren<OverlayDialog*>().isEmpty()); // closed and gone
        // Both the unpacked folder and the cache of the deleted entry must be gone, as the dialog
        // announced.
        QVERIFY(!QFileInfo::exists(desk + "/零点回声-完整资源档案-nova-01"));
        QVERIFY(!QFileInfo::exists(desk + "/.qiro_cache/nova-01"));
        QCOMPARE(app->findChildren<QLabel*>("exportPath"),
                 QList<QLabel*>({sharedRowPath})); // kept, not rebuilt
        QVERIFY(snacks().isEmpty());
    }
};

QTEST_MAIN(DownloadQueueTest)
#include "tst_downloadqueue.moc"
