/*
 * Exercises the application shell: page selection, layout by width, texts and prices, dialogs,
 * message bar, start-up loading and fonts. Cases that need real geometry or mouse input show a
 * whole PelkoApp and reach its state through app.state(); others build a PelkoAppState alone or
 * call a static function. Work that finishes later, such as resizes, dialog answers and gateway
 * loads, is waited for by running the event loop. Network cases point the client configuration at
 * a local TestPeer.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "WindowDriver.h"
#include "core/GatewayRequest.h"
#include "core/Store.h"
#include "pages/PackCard.h"
#include "shell/BottomNavBar.h"
#include "shell/Navigation.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoApp.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QPushButton>
#include <QTest>

// The class holds no members: whatever window, state or peer a case needs is a local of that case
// and ends with it.
class ShellTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void pageTable_data() {
        QTest::addColumn<PageIndex>("index");
        QTest::addColumn<bool>("adminEnabled");
        QTest::addColumn<PageIndex>("shown");
        QTest::newRow("home") << PageIndex::Home << false << PageIndex::Home;
        QTest::newRow("downloaded") << PageIndex::Downloaded << false << PageIndex::Downloaded;
        // The console page falls back to Home unless it is enabled, and indexes outside the table
        // do the same whatever the flag says.
        QTest::newRow("console hidden") << PageIndex::Admin << false << PageIndex::Home;
        QTest::newRow("console enabled") << PageIndex::Admin << true << PageIndex::Admin;
        QTest::newRow("unknown") << PageIndex(8) << true << PageIndex::Home;
        QTest::newRow("negative") << PageIndex(-1) << false << PageIndex::Home;
    }

    void pageTable() {
        QFETCH(PageIndex, index);
        QFETCH(bool, adminEnabled);
        QFETCH(PageIndex, shown);
        QCOMPARE(pageTableEntry(index, adminEnabled), shown);
    }

    void layoutFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<PageIndex>("pageIndex");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<int>("highlighted");
        // The limit belongs to the narrow side: 850 still shows the bottom bar, 851 does not.
        QTest::newRow("exactly 850 is narrow") << 850 << PageIndex::Explore << true << 1;
        QTest::newRow("851 is wide") << 851 << PageIndex::Explore << false << 1;
        // Highlights count from 0. Downloaded and Help light the same fourth place as Membership,
        // which is index 3.
        QTest::newRow("downloaded highlights the fourth") << 600 << PageIndex::Downloaded << true << 3;
        QTest::newRow("help highlights the fourth") << 600 << PageIndex::Help << true << 3;
        QTest::newRow("membership is the fourth") << 600 << PageIndex::Membership << true << 3;
    }

    void layoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(PageIndex, pageIndex);
        QFETCH(bool, narrow);
        QFETCH(int, highlighted);
        PelkoApp app(std::make_shared<TempPlatform>());
        app.show();
        // The limit applies to the state widget, which may be smaller than the window, so the
        // difference is added. If the window were 20 pixels wider, it would be sized to 870 to
        // give the state 850.
        app.resize(width + (app.width() - app.state().width()), 700);
        QTRY_COMPARE(app.state().width(), width);
        app.state().pageIndex = pageIndex;
        // The page index was set directly on the field, so the layout has to be rebuilt by hand
        // before it is inspected.
        app.state().build();
        QCOMPARE(app.state().narrowLayout(), narrow);
        QCOMPARE(app.state().bottomBar()->isVisible(), narrow);
        if (narrow) QCOMPARE(app.state().bottomBar()->highlighted(), highlighted);
    }

    void bottomBarDestinationsNavigate() {
        PelkoApp app(std::make_shared<TempPlatform>());
        app.show();
        app.resize(600, 700);
        app.state().build();
        BottomNavBar* bar = app.state().bottomBar();
        // Seven eighths of the width is the middle of the last of four equal places: on a bar 600
        // wide, x is 525, between 450 and 600.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 7 / 8, bar->height() / 2));
        QCOMPARE(app.state().pageIndex, PageIndex::Membership);
    }

    void textsPreferOverridesThenDefaultsThenTheKey() {
        PelkoAppState state(std::make_shared<TempPlatform>());
        QCOMPARE(state.t("nav.home"), QStringLiteral("首页"));
        QCOMPARE(state.t("no.such.key"), QStringLiteral("no.such.key"));
        // An override set after the first lookup takes effect at once, so the text must be looked
        // up anew on each call.
        state.store->customTexts.insert("nav.home", "主页");
        QCOMPARE(state.t("nav.home"), QStringLiteral("主页"));
    }

    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("whole") << 49.0 << "49";
        // Whole amounts are shown without decimals, others with exactly two, so 39.9 gains a
        // trailing zero.
        QTest::newRow("one decimal") << 39.9 << "39.90";
        QTest::newRow("half") << 0.5 << "0.50";
        QTest::newRow("cents") << 19.99 << "19.99";
        QTest::newRow("large") << 1288.0 << "1288";
    }

    void money() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(PelkoAppState::_money(amount), text);
    }

    // A header has three forms: text without a callback gives a disabled button, text with a
    // callback gives a working one, and a bare title gives none. The caller owns the returned
    // widget, here through unique_ptr.
    void headerWithoutActionDrawsADisabledButton() {
        PelkoAppState state(std::make_shared<TempPlatform>());
        std::unique_ptr<QWidget> hint(state._header("来源平台", QStringLiteral("3 个已上线")));
        auto* button = hint->findChild<QPushButton*>("headerAction");
        QVERIFY(button && !button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("3 个已上线"));

        int pressed = 0;
        std::unique_ptr<QWidget> action(
            state._header("正在精选", QStringLiteral("查看全部"), [&] { ++pressed; }));
        // Calling click on a disabled button does nothing, so the count of 1 also proves that the
        // button is enabled.
        action->findChild<QPushButton*>("headerAction")->click();
        QCOMPARE(pressed, 1);

        std::unique_ptr<QWidget> plain(state._header("订单"));
        QVERIFY(!plain->findChild<QPushButton*>("headerAction"));
    }

    void confirmAnswersOnlyTheConfirmButtonWithTrue_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("确认") << "确认" << true;
        QTest::newRow("取消") << "取消" << false;
        QTest::newRow("outside") << "outside" << false;
    }

    void confirmAnswersOnlyTheConfirmButtonWithTrue() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        PelkoApp app(std::make_shared<TempPlatform>());
        app.show();
        // The optional keeps "not answered yet" apart from an answer of false.
        std::optional<bool> result;
        // The coroutine goes on using these captured references after it suspends, so the lambda
        // is a named local that stays alive until the answer has arrived.
        auto ask = [&]() -> QCoro::Task<> {
            result = co_await app.state()._confirm("删除订单", "确定删除？");
        };
        // The call runs up to the point where it waits for the user. The dialog is looked up right
        // after it, so it must already exist by then.
        ask();
        const WindowDriver driver(&app.state());
        OverlayDialog* dialog = driver.dialog("confirmDialog");
        QVERIFY(dialog);
        if (how == "outside")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            driver.click(how, dialog);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, answer);
    }

    void localModeRefreshesSendNoRequest() {
        TestPeer peer;
        auto platform = std::make_shared<TempPlatform>();
        // The peer's real address is configured although the mode is local, so a stray request
        // would be recorded rather than lost.
        platform->writeFile("app/data/client_config.json",
                            QByteArray(R"({"api_mode":"local","admin_enabled":true,"gateway_url":")") +
                                peer.baseUrl().toUtf8() + "\"}");
        PelkoAppState state(platform);
        // Both session fields are set so that account refreshes are not skipped merely because
        // nobody is signed in.
        state.store->username = QStringLiteral("13800000000");
        state.store->accessToken = QStringLiteral("token");
        await(state._initialLoad());
        await(state._silentRefresh());
        await(state._backgroundTick());
        QVERIFY(peer.requests().isEmpty());
        // The catalog is filled without the gateway, and admin_enabled in the configuration does
        // not switch the console on in local mode.
        QCOMPARE(state.store->packs.size(), 4);
        QVERIFY(!state.store->adminEnabled);
    }

    // Given the catalog asked for at start, the window is built with the gateway's packs, so
    // its first frame shows them rather than the demonstration catalog.
    void windowOpensWithTheCatalogAskedForAtStart() {
        TestPeer peer;
        peer.on("GET", "/catalog", 200,
                "{\"packs\":[{\"id\":\"w1\",\"source\":\"nova\"},{\"id\":\"w2\",\"source\":\"nova\"}]}");
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json",
                            "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        std::unique_ptr<CatalogPrefetch> startCatalog = CatalogPrefetch::start(*platform);
        // In before the window is built, however slow the machine.
        QVERIFY(startCatalog->waitFor(std::chrono::seconds(10)));
        // The window takes ownership of the prefetch, whose answer is already there to build the
        // first cards from.
        PelkoApp app(platform, nullptr, std::move(startCatalog));
        auto shownPacks = [&] {
            QStringList ids;
            for (const QWidget* widget : app.findChildren<QWidget*>()) {
                const auto* card = dynamic_cast<const PackCard*>(widget);
                // isHidden reflects the card's own state and works before the window is shown;
                // isVisible would be false for every card until then.
                if (card && !card->isHidden()) ids << card->view().pack.id;
            }
            ids.sort();
            return ids;
        };
        QCOMPARE(shownPacks(), (QStringList{"w1", "w2"}));
        // One request in total: the window uses the prefetched answer instead of asking for the
        // catalog again.
        QCOMPARE(peer.requestsTo("/catalog").size(), 1);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(shownPacks(), (QStringList{"w1", "w2"}));
        // The loads the window started end before it goes: an answer arriving later would
        // resume its work in a store already gone. A catalog is still loading while it is read.
        QVERIFY(QTest::qWaitFor(
            [&] { return gatewayRequestsInFlight() == 0 && !app.state().store->catalogLoading; }, 10000));
    }

    // Messages that arrive while one is on screen wait their turn: each is seen for its
    // 4 seconds, in the order they came, and none hides another.
    void snackBarsFollowOneAnother() {
        PelkoAppState state(std::make_shared<TempPlatform>());
        state.resize(1000, 700);
        state.show();
        struct Seen {
            QString text;
            qint64 from;
            qint64 to;
        };
        QList<Seen> seen;
        QElapsedTimer clock;
        clock.start();
        // Notes what is on screen now; true once all three were seen and the bar is empty.
        const auto look = [&] {
            // A hidden bar counts as empty text, so whatever it last displayed is not mistaken for
            // a message on screen.
            const QString now = state.messengerKey->isVisible() ? state.messengerKey->text() : QString();
            // Repeated sightings of the same text stretch one entry, so from and to mark the first
            // and last poll that saw it.
            if (!seen.isEmpty() && seen.last().text == now)
                seen.last().to = clock.elapsed();
            else if (!now.isEmpty())
                seen.append({now, clock.elapsed(), clock.elapsed()});
            return seen.size() == 3 && now.isEmpty();
        };
        state.showSnackBar(QStringLiteral("卡密已导出到桌面：/tmp/codes.csv"));
        // The predicate always returns false, so this runs the event loop for the full 500 ms
        // while look samples the bar. The first message is then on screen when the next two arrive
        // together.
        QVERIFY(!QTest::qWaitFor(
            [&] {
                look();
                return false;
            },
            500));
        state.showSnackBar(QStringLiteral("读取卡密状态失败：HttpException: 卡密服务返回 HTTP 500：down"));
        state.showSnackBar(
            QStringLiteral("读取商品固定卡密失败：HttpException: 卡密服务返回 HTTP 500：down"));
        // Three messages of 4 seconds take about 12, so 20 seconds leaves room for a slow machine.
        QVERIFY(QTest::qWaitFor(look, 20000));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].text, QStringLiteral("卡密已导出到桌面：/tmp/codes.csv"));
        QCOMPARE(seen[1].text,
                 QStringLiteral("读取卡密状态失败：HttpException: 卡密服务返回 HTTP 500：down"));
        QCOMPARE(seen[2].text,
                 QStringLiteral("读取商品固定卡密失败：HttpException: 卡密服务返回 HTTP 500：down"));
        // Each one its 4 seconds; the watch polls, and a busy machine may see a message late,
        // so a second is allowed (a message replaced at once would have lasted ~0 s).
        for (const Seen& message : seen)
            QVERIFY2(message.to - message.from >= SnackBar::displayMs - 1000, qPrintable(message.text));
    }

    void notificationsAfterDisposeAreIgnored() {
        // Held by a plain pointer because dispose and destruction are separate steps here: the
        // object must still exist while a late notification is delivered.
        auto* state = new PelkoAppState(std::make_shared<TempPlatform>());
        state->initState();
        QVERIFY(state->backgroundTimer->isActive());
        state->dispose();
        QVERIFY(!state->backgroundTimer->isActive());
        state->store->notifyListeners();
        // Lets anything the notification may have queued run before the state is deleted.
        QCoreApplication::processEvents();
        delete state;
    }

    // Fonts name the weight of the face that draws them, so that weights sharing a face share
    // its loaded sizes; the face drawn must stay the one the weight asked for would get.
    void fontsNameTheWeightOfTheFaceThatDrawsThem() {
        // The theme is applied first because the application font serves as the base for the
        // wanted face below.
        Theme::apply(*qApp);
        // Steps of 50 also cover the weights between the usual hundreds, where the font matcher
        // has to pick a neighbouring face.
        for (int weight = 100; weight <= 900; weight += 50) {
            QFont asked = QApplication::font();
            asked.setPixelSize(14);
            asked.setWeight(static_cast<QFont::Weight>(weight));
            // QFontInfo describes the face actually matched, not the one requested, which makes
            // the two fonts comparable even when their weights differ.
            const QFontInfo drawn(Theme::font(14, weight));
            const QFontInfo wanted(asked);
            QCOMPARE(drawn.family(), wanted.family());
            // The family alone would not tell a regular face from a bold one, so the style name is
            // compared too.
            QCOMPARE(drawn.styleName(), wanted.styleName());
        }
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
