/*
 * Checks the home and explore pages, the pack cards and their grid, the side navigation and the
 * top bar by changing state and reading back what the widgets show. Each test and each data row
 * starts with a fresh platform and application, so changes do not leak between them. Tests write
 * straight into the store or the application's fields, call draw() or show() to bring the widgets
 * up to date, then click, type and compare. Several tests reuse widget pointers after later draws,
 * so they also rely on build() keeping those objects alive. A few cases build a PackGrid or
 * PackCard on its own, fed from the same store.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "WindowDriver.h"
#include "app/AppAreas.h"
#include "core/Store.h"
#include "pages/ExplorePage.h"
#include "pages/HomePage.h"
#include "pages/PackCard.h"
#include "pages/PackGrid.h"
#include "shell/BuildingBlocks.h"
#include "shell/PelkoAppState.h"
#include "shell/SideNav.h"
#include "shell/SideNavEntry.h"
#include "shell/SnackBar.h"
#include "shell/Spinner.h"
#include "shell/Theme.h"
#include "shell/TopBar.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The browsing screens as the user meets them: a real shell, off screen, in local mode.
class BrowsingTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TempPlatform> platform;
    // Built on the platform above, which the test holds as well: tests can add a configuration
    // file, read openedUrls, or start a second application on the same platform once the first is
    // gone.
    std::unique_ptr<PelkoAppState> app;

    // Reaches into the current application, so a reference taken here must not outlive an
    // app.reset(). Calling it afresh each time also works after a test has replaced the
    // application.
    Store& store() { return *app->store; }

    // Rebuilds the shell by hand, because the tests assign store and application fields directly
    // instead of going through an operation that would announce the change. Processing events
    // afterwards lets posted layout work run before visibility or geometry is read.
    void draw() {
        app->build();
        QCoreApplication::processEvents();
    }

    // Goes to a page by setting the index and drawing, then checks the class of the page the shell
    // really shows. A mismatch ends the whole run through qFatal, because the callers use the
    // returned pointer without a null check.
    template <typename PageType> PageType* show(PageIndex index) {
        app->pageIndex = index;
        draw();
        auto* page = dynamic_cast<PageType*>(app->_page());
        if (!page) qFatal("page %d is not of the expected class", int(index));
        return page;
    }

    // Keeps the order of the packs, so comparing the result checks the order as well as the
    // selection.
    static QStringList ids(const QList<Pack>& packs) {
        QStringList result;
        for (const Pack& p : packs)
            result << p.id;
        return result;
    }

    static QStringList ids(const QList<PackCard*>& cards) {
        QStringList result;
        for (const PackCard* card : cards)
            result << card->view().pack.id;
        return result;
    }

    // Ends the run when the pack has no card. qFatal does not return, which is why no return
    // statement follows it.
    PackCard* cardOf(PackGrid* grid, const QString& packId) {
        for (PackCard* card : grid->cards()) {
            if (card->view().pack.id == packId) return card;
        }
        qFatal("no card for %s", qPrintable(packId));
    }

    // Returns the first entry with this text. The download group and its first child carry the
    // same text at positions 3 and 4, so this lookup finds the group and tests that mean it take
    // it by position instead.
    SideNavEntry* navEntry(const QString& text) {
        for (SideNavEntry* entry : app->sideNav()->entries()) {
            if (entry->text() == text) return entry;
        }
        qFatal("no side navigation entry %s", qPrintable(text));
    }

  private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // Qt Test runs this before each test function and again for each data row. The window is shown
    // at 1280 wide before initState(), so the first build already happens in a visible, wide
    // shell.
    void init() {
        platform = std::make_shared<TempPlatform>();
        app = std::make_unique<PelkoAppState>(platform);
        app->resize(1280, 820);
        app->show();
        app->initState();
        QCoreApplication::processEvents();
    }

    // The application goes first while the platform is still held; the platform itself is replaced
    // by the next init().
    void cleanup() { app.reset(); }

    // The expected lists are in store order. The last row shows that filter and query must both
    // match: the text is looked for only among the packs of the chosen source, so a game found
    // elsewhere gives an empty list.
    void exploreFilterAndSearch_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything") << "all"
                                    << "" << QStringList{"nova-01", "orbit-02", "lumen-03", "lumen-04"};
        QTest::newRow("one source") << "lumen"
                                    << "" << QStringList{"lumen-03", "lumen-04"};
        QTest::newRow("source name in mixed case") << "all"
                                                   << "LuMeN wOrKs" << QStringList{"lumen-03", "lumen-04"};
        QTest::newRow("title") << "all"
                               << "ui 与" << QStringList{"orbit-02"};
        QTest::newRow("game within another source") << "nova"
                                                    << "雾港" << QStringList{};
    }

    void exploreFilterAndSearch() {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The selection is a static function of store, filter and query, so this test needs no
        // page and no draw.
        QCOMPARE(ids(ExplorePage::shownPacks(store(), filter, query)), expected);
    }

    // Withdraws two of the four packs and checks each way to reach them: the search, the featured
    // grid on the home page and the count on the explore page. Of the four, nova-01 and lumen-03
    // remain, hence the count of 2.
    void unpublishedPacksAreNeverShown() {
        store().packs[1].published = false; // orbit-02
        store().packs[3].published = false; // lumen-04
        QCOMPARE(ids(ExplorePage::shownPacks(store(), "all", "星海")), QStringList{});
        QCOMPARE(ids(ExplorePage::shownPacks(store(), "all", "lumen")), QStringList{"lumen-03"});
        auto* home = show<HomePage>(PageIndex::Home);
        QCOMPARE(ids(home->featuredGrid()->cards()), (QStringList{"nova-01", "lumen-03"}));
        auto* explore = show<ExplorePage>(PageIndex::Explore);
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("2 个可下载资源包"));
    }

    void exploreSaysSoWhenNothingMatches() {
        app->searchQuery = QStringLiteral("没有这样的资源");
        auto* explore = show<ExplorePage>(PageIndex::Explore);
        // The frame is found by its object name and kept across the second draw, so renaming it or
        // recreating the page on each build would break this test.
        auto* nothing = explore->findChild<QFrame*>(QStringLiteral("empty"));
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("0 个可下载资源包"));
        QVERIFY(nothing->isVisible());
        app->searchQuery = QStringLiteral("lumen");
        draw();
        QVERIFY(!nothing->isVisible());
    }

    void chipsFilterTheExplorePage() {
        auto* explore = show<ExplorePage>(PageIndex::Explore);
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("4 个可下载资源包"));
        const auto chips = explore->chips();
        // One chip for all sources plus one for each of the three sources, in store order, which
        // puts the lumen source at index 3.
        QCOMPARE(chips.size(), 4);
        QCOMPARE(chips[0]->text(), QStringLiteral("全部来源"));
        QVERIFY(chips[0]->isChecked());
        QCOMPARE(chips[3]->text(), QStringLiteral("Lumen Works"));
        for (int i = 0; i < 2; ++i) { // choosing the chosen chip keeps it chosen
            QTest::mouseClick(chips[3], Qt::LeftButton);
            draw();
            QCOMPARE(app->sourceFilter, QStringLiteral("lumen"));
            QVERIFY(chips[3]->isChecked() && !chips[0]->isChecked());
        }
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("2 个可下载资源包"));
        QCOMPARE(ids(explore->grid()->cards()), (QStringList{"lumen-03", "lumen-04"}));
    }

    // The widths sit on both sides of each limit: 600 is the last width with one column and 601
    // the first with two, 980 the last with two and 981 the first with three.
    void gridColumnsFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("600") << 600 << 1;
        QTest::newRow("601") << 601 << 2;
        QTest::newRow("980") << 980 << 2;
        QTest::newRow("981") << 981 << 3;
    }

    void gridColumnsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        PackGrid grid(store(), app->areas().purchases, app->areas().downloads);
        grid.setPacks(store().packs);
        grid.show();
        // The height comes from the grid's own answer for this width, as a parent layout would
        // give it, so all rows have room.
        grid.resize(width, grid.heightForWidth(width));
        QCOMPARE(grid.columns(), columns);
        const auto cards = grid.cards();
        QCOMPARE(cards[columns - 1]->y(), cards[0]->y()); // the last card of the first row
        // With 3 columns, cards[2] ends the first row and cards[3] must start the second. The
        // store has four packs, so four columns would leave no cards[4] to look at; the condition
        // guards that index.
        if (columns < 4) QVERIFY(cards[columns]->y() > cards[0]->y());
    }

    // A catalog load may remove a source while a long grid is still being filled slice by slice:
    // the cards still to come belong to the old list and must draw, not abort the program.
    void catalogLoadWhileALongGridFillsDoesNotAbort() {
        TestPeer peer;
        peer.on("GET", "/catalog", 200, R"({"packs":[{"id":"n1","source":"nova","source_name":"Nova"}]})");
        // The application already exists when this file is written, so the test depends on the
        // load reading the configuration at the time it is called.
        platform->writeFile("app/data/client_config.json",
                            "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        store().sources = {Source{"gone", "将被移除的平台"}};
        store().packs.clear();
        // Enough packs, g0 to g2999, that the grid cannot fill itself within setPacks() and must
        // go on from the event loop.
        for (int i = 0; i < 3000; ++i)
            store().packs << Pack{QStringLiteral("g%1").arg(i), "gone", "游戏", "资源包"};
        PackGrid grid(store(), app->areas().purchases, app->areas().downloads);
        grid.resize(1000, 600);
        grid.show();
        grid.setPacks(store().packs);
        // If the grid were already complete here, the catalog change below could not fall into the
        // middle of the filling and the test would prove nothing.
        QVERIFY(!grid.complete());

        await(store().loadCloudCatalog());
        QCOMPARE(store().sources.size(), 1); // "gone" left the store while the grid still holds its packs
        // await() runs the event loop, so the grid may have advanced meanwhile. This makes sure
        // that cards are still to be made after their source has gone.
        QVERIFY(!grid.complete());
        // A minute: the sanitizer build fills the grid several times slower.
        QVERIFY(QTest::qWaitFor([&] { return grid.complete(); }, 60000));
        QCOMPARE(grid.cards().size(), 3000);
    }

    // The user column names one of three states set up by the test: "out" is signed out, "owner"
    // is signed in and owns orbit-02, "member" is signed in with a running membership. A member
    // gets the download button even for a pack that is priced for others, and the member tag goes
    // away.
    void cardLabelsAndButtons_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("packId");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<bool>("tag");
        QTest::addColumn<QStringList>("buttons");
        // For the download button the expected text is its tooltip; for the other two it is the
        // text on the button itself.
        const QStringList download = {"下载资源"};
        const QStringList getIt = {"卡密兑换", "购买"};
        QTest::newRow("signed out, priced") << "out"
                                            << "nova-01"
                                            << "¥39" << false << true << getIt;
        QTest::newRow("signed out, free preview") << "out"
                                                  << "lumen-03"
                                                  << "免费预览" << true << true << download;
        QTest::newRow("owner") << "owner"
                               << "orbit-02"
                               << "已获下载权限" << true << true << download;
        QTest::newRow("owner, another pack") << "owner"
                                             << "lumen-04"
                                             << "¥49" << false << true << getIt;
        QTest::newRow("member, not included") << "member"
                                              << "lumen-04"
                                              << "钻石会员免费下载" << true << false << download;
        QTest::newRow("member, free preview") << "member"
                                              << "lumen-03"
                                              << "钻石会员免费下载" << true << false << download;
        // A whole price is shown without decimals, as 39 gives "¥39", while 19.9 is filled up to
        // two places and gives "¥19.90".
        QTest::newRow("cents") << "out"
                               << "cheap"
                               << "¥19.90" << false << true << getIt;
    }

    void cardLabelsAndButtons() {
        QFETCH(QString, user);
        QFETCH(QString, packId);
        QFETCH(QString, price);
        QFETCH(bool, accent);
        QFETCH(bool, tag);
        QFETCH(QStringList, buttons);
        // A copy of the first pack, so it has a known source and the usual fields; only id and
        // price differ. It must be in the store before the explore page is drawn, or it would have
        // no card.
        Pack cheap = store().packs[0];
        cheap.id = QStringLiteral("cheap");
        cheap.price = 19.9;
        store().packs << cheap;
        // Name and token are set together, as for a signed-in user. The rows for "owner" and
        // "member" build on this and add their own field below.
        if (user != "out") {
            store().username = QStringLiteral("ann");
            store().accessToken = QStringLiteral("tok");
        }
        if (user == "owner") store().owned = {"orbit-02"};
        if (user == "member") store().memberUntil = QDateTime::currentDateTime().addDays(30);

        PackCard* card = cardOf(show<ExplorePage>(PageIndex::Explore)->grid(), packId);
        QCOMPARE(card->priceText(), price);
        QCOMPARE(card->priceInAccent(), accent);
        QCOMPARE(card->showsMemberTag(), tag);
        QStringList shown;
        for (const PackCard::Button& b : card->buttons())
            shown << (b.action == PackCard::Action::Download ? b.tooltip : b.text);
        QCOMPARE(shown, buttons);
    }

    // The buttons are rectangles inside the card and not widgets of their own, so each click goes
    // to the card at the centre of a button's rectangle. The list is compared without running the
    // event loop, which requires the actions to run during the click.
    void cardButtonsRunTheirActions() {
        QStringList calls;
        PackCard::Actions actions{[&](const Pack& p) { calls << "download " + p.id; },
                                  [&] { calls << "redeem"; },
                                  [&](const Pack& p) { calls << "purchase " + p.id; }};
        PackCard priced({store().packs[0], store().source("nova"), false, false}, actions);
        PackCard free({store().packs[2], store().source("lumen"), true, false}, actions);
        for (PackCard* card : {&priced, &free}) {
            // The card gets a size and is shown before buttons() is read, so the rectangles belong
            // to the geometry that receives the clicks.
            card->resize(360, PackCard::cellHeight);
            card->show();
            for (const PackCard::Button& b : card->buttons())
                QTest::mouseClick(card, Qt::LeftButton, {}, b.rect.center());
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 30)); // the icon is no button
        }
        // The exact list also shows that the clicks on the icons added nothing. Redeeming carries
        // no pack id, unlike purchase and download.
        QCOMPARE(calls, (QStringList{"redeem", "purchase nova-01", "download lumen-03"}));
    }

    void sideNavigationEntries() {
        draw();
        QStringList texts;
        QList<bool> visible;
        for (SideNavEntry* entry : app->sideNav()->entries()) {
            texts << entry->text();
            visible << entry->isVisible();
        }
        QCOMPARE(texts.mid(0, 8), (QStringList{"首页", "资源探索", "钻石会员", "下载队列", "下载队列",
                                               "已下载资源", "我的账户", "自助帮助"}));
        // Fifteen entries exist from the start and are only shown or hidden. Positions 4 and 5
        // belong to the closed download group; the last seven are the administration entries,
        // hidden until adminEnabled is set.
        QCOMPARE(visible, (QList<bool>{true, true, true, true, false, false, true, true, false, false, false,
                                       false, false, false, false}));
        QCOMPARE(app->sideNav()->buildLabel(), QStringLiteral("PUBLIC BUILD · 0.10.3"));
        QVERIFY(navEntry("首页")->isSelected());

        QTest::mouseClick(navEntry("钻石会员"), Qt::LeftButton);
        QCOMPARE(app->pageIndex, PageIndex::Membership);

        // A custom text replaces the label under its key, so from the next draw on the entry is
        // found by the new words only.
        store().customTexts.insert("nav.help", "帮助中心");
        store().adminEnabled = true;
        draw();
        QVERIFY(navEntry("帮助中心")->isVisible());
        QCOMPARE(app->sideNav()->buildLabel(), QStringLiteral("ADMIN BUILD · 0.10.3"));
        SideNavEntry* adminGroup = navEntry("管理后台");
        QVERIFY(adminGroup->isVisible() && !navEntry("用户管理")->isVisible()); // page 3: closed at first
        // Opening a group takes effect within the click: the children are checked without another
        // draw.
        QTest::mouseClick(adminGroup, Qt::LeftButton);
        QVERIFY(navEntry("用户管理")->isVisible() && navEntry("钻石会员规格")->isVisible());
        QTest::mouseClick(navEntry("用户管理"), Qt::LeftButton);
        QCOMPARE(app->pageIndex, PageIndex::Admin);
        QCOMPARE(app->adminTab, AdminTab::Users);
        // The click has already changed page and tab; the selection marks are read only after the
        // shell has been built again for them.
        draw();
        QVERIFY(navEntry("用户管理")->isSelected() && adminGroup->iconActive());
        QVERIFY(!navEntry("钻石会员")->isSelected());
    }

    void downloadGroupOpensAtFirstOnItsPages() {
        // The first application is destroyed before the second is made. Assigning directly would
        // construct the new one while the old still lives, with both on the same platform.
        app.reset();
        app = std::make_unique<PelkoAppState>(platform);
        app->resize(1280, 820);
        // Must be set before initState(), because the group decides at its first build whether to
        // start open.
        app->pageIndex = PageIndex::Downloaded;
        app->show();
        app->initState();
        QVERIFY(navEntry("已下载资源")->isVisible() && navEntry("已下载资源")->isSelected());
        SideNavEntry* group = app->sideNav()->entries()[3];
        QVERIFY(group->iconActive());
        QTest::mouseClick(group, Qt::LeftButton);
        // The group can be closed by hand even while one of its pages is the current one.
        QVERIFY(!navEntry("已下载资源")->isVisible());
    }

    void searchFieldSwitchesToExplore() {
        QLineEdit* field = app->topBar()->searchField();
        // A single key is enough to change the page. The remaining letters go to the same field
        // afterwards, so the field has to survive the switch and keep its text.
        QTest::keyClicks(field, "l");
        QCOMPARE(app->pageIndex, PageIndex::Explore);
        QCOMPARE(app->searchQuery, QStringLiteral("l"));
        QTest::keyClicks(field, "umen");
        draw();
        auto* explore = dynamic_cast<ExplorePage*>(app->_page());
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("2 个可下载资源包"));

        app->pageIndex = PageIndex::Home;
        draw();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(app->searchQuery, QString());
        // Gives a postponed page change the chance to happen before the check: emptying the field
        // must leave the user on the home page.
        QCoreApplication::processEvents();
        QCOMPARE(app->pageIndex, PageIndex::Home);
        // Return leads to the explore page even with an empty query, where all four packs are then
        // counted.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(app->pageIndex, PageIndex::Explore);
        draw();
        QCOMPARE(explore->countLabel()->text(), QStringLiteral("4 个可下载资源包"));
    }

    void topBarFollowsTheStore() {
        TopBar* bar = app->topBar();
        // Equal to the client's own version, so there is nothing to announce and the update button
        // stays hidden.
        store().latestVersion = QStringLiteral("0.10.3");
        draw();
        QVERIFY(bar->updateButton()->isHidden());
        QVERIFY(bar->publishButton()->isHidden());
        // There is no badge at all without a membership, so the pointer is null; the check further
        // down tests the pointer before using it.
        QVERIFY(!bar->memberBadge());
        QCOMPARE(bar->accountButton()->text(), QStringLiteral("登录 / 注册"));
        QVERIFY(bar->refreshButton()->isEnabled() && bar->refreshSpinner()->isHidden());

        store().latestVersion = QStringLiteral("0.11.0");
        store().adminToken = QStringLiteral("adm");
        // A running catalog load locks the refresh button and shows the spinner in the same draw.
        store().catalogLoading = true;
        store().username = QStringLiteral("ann");
        store().accessToken = QStringLiteral("tok");
        store().memberUntil = QDateTime::currentDateTime().addDays(3);
        draw();
        QCOMPARE(bar->updateButton()->text(), QStringLiteral("发现 v0.11.0"));
        QVERIFY(bar->updateButton()->isVisible() && bar->publishButton()->isVisible());
        QVERIFY(!bar->refreshButton()->isEnabled() && bar->refreshSpinner()->isVisible());
        QCOMPARE(bar->accountButton()->text(), QStringLiteral("ann"));
        QVERIFY(!bar->accountButton()->isEnabled());
        QVERIFY(bar->memberBadge() && bar->memberBadge()->isVisible());
    }

    // Wherever the side navigation shows, every button of the top bar keeps its words; only
    // a long account name gives way, to an ellipsis. Everything fits inside the bar.
    void topBarKeepsItsWordsOnWideWindows_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("everything"); // member, update, administrator and a long name
        // At each of these widths the shell must not be in its narrow layout; 851 is the tightest
        // case, where the side navigation takes its share and the bar has the least room.
        for (int width : {851, 860, 1000, 1130, 1280}) {
            QTest::addRow("%d, signed out", width) << width << false;
            QTest::addRow("%d, everything shown", width) << width << true;
        }
    }

    void topBarKeepsItsWordsOnWideWindows() {
        QFETCH(int, windowWidth);
        QFETCH(bool, everything);
        const QString longName = QStringLiteral("a_rather_long_account_name_32ch");
        store().latestVersion = QStringLiteral("0.11.0");
        if (everything) {
            store().adminToken = QStringLiteral("adm");
            store().username = longName;
            store().accessToken = QStringLiteral("tok");
            store().memberUntil = QDateTime::currentDateTime().addDays(3);
        }
        app->resize(windowWidth, 820);
        draw();
        TopBar* bar = app->topBar();
        // The resize reaches the layout through the event loop, so this is polled. The bar must be
        // narrower than the window, which shows that the side navigation really stands beside it.
        QTRY_VERIFY(!app->narrowLayout() && bar->width() < windowWidth);
        QVERIFY(!bar->compact());
        // A shortened text keeps its beginning and ends with an ellipsis.
        const auto keepsItsWords = [](const QString& shown, const QString& whole, const QString& least) {
            // Example for the update button: "发现 v0…" passes, since without the ellipsis it is a
            // beginning of the whole text and still starts with "发现"; "发…" fails because the least
            // part is cut.
            return shown == whole || (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)) &&
                                      shown.chopped(1).startsWith(least));
        };
        QVERIFY2(keepsItsWords(bar->updateButton()->text(), QStringLiteral("发现 v0.11.0"),
                               QStringLiteral("发现")),
                 qPrintable(bar->updateButton()->text()));
        QCOMPARE(bar->refreshButton()->text(), QStringLiteral("刷新目录"));
        if (everything) {
            QCOMPARE(bar->publishButton()->text(), QStringLiteral("发布更新"));
            const QString shown = bar->accountButton()->text();
            // More than three characters including the ellipsis, so at least three of the name
            // stay readable.
            QVERIFY2(shown == longName || (shown.endsWith(QChar(0x2026)) &&
                                           longName.startsWith(shown.chopped(1)) && shown.size() > 3),
                     qPrintable(shown));
        } else {
            QCOMPARE(bar->accountButton()->text(), QStringLiteral("登录 / 注册"));
        }
        QCoreApplication::processEvents();
        // Nothing is squeezed below what its text needs (which would cut it off).
        for (QWidget* item : bar->findChildren<QWidget*>()) {
            // Limits the check to buttons and the badge; the search field may shrink.
            // memberBadge() can be null, which simply matches no child.
            const bool rowItem = qobject_cast<QPushButton*>(item) || item == bar->memberBadge();
            if (rowItem && item->isVisible())
                QVERIFY2(item->width() >= item->sizeHint().width(),
                         qPrintable(QStringLiteral("%1 is %2 wide, needs %3")
                                        .arg(item->objectName())
                                        .arg(item->width())
                                        .arg(item->sizeHint().width())));
        }
        // right() is left plus width minus 1, so a button ending flush in a bar 1000 wide has
        // right 999 and passes. The left edge must lie beyond the search field, so the two do not
        // overlap.
        const QRect account = bar->accountButton()->geometry();
        QVERIFY2(account.right() < bar->width() && account.left() > bar->searchField()->geometry().right(),
                 qPrintable(QStringLiteral("account button at %1..%2 in a bar %3 wide")
                                .arg(account.left())
                                .arg(account.right())
                                .arg(bar->width())));
        if (!qEnvironmentVariableIsEmpty("PELKO_PNG_DIR") && everything) {
            WindowDriver(app.get()).screenshot(QStringLiteral("topbar-%1").arg(windowWidth), bar);
        }
    }

    // A narrow window without room for the words shows the buttons' icons, the words as tooltips.
    void topBarShowsIconsOnlyWhenNarrowWindowsLackRoom() {
        store().latestVersion = QStringLiteral("0.11.0");
        app->resize(420, 820);
        draw();
        TopBar* bar = app->topBar();
        QTRY_VERIFY(bar->compact());
        QVERIFY(bar->refreshButton()->text().isEmpty());
        QCOMPARE(bar->refreshButton()->toolTip(), QStringLiteral("刷新目录"));
        app->resize(1280, 820);
        draw();
        // The words have to return once there is room again, also after the icons were in use.
        QTRY_COMPARE(bar->refreshButton()->text(), QStringLiteral("刷新目录"));
    }

    // "absent" leaves the optional address unset and "empty" sets it to an empty text; both must
    // open nothing. Of the other rows only the http and https schemes may reach the platform.
    void updateButtonOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("releaseUrl"); // "-" for absent
        QTest::addColumn<bool>("opened");
        QTest::newRow("absent") << "-" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("https") << "https://dl.example/0.11" << true;
        QTest::newRow("http") << "http://dl.example/0.11" << true;
        QTest::newRow("a program") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
    }

    void updateButtonOpensOnlyWebAddresses() {
        QFETCH(QString, releaseUrl);
        QFETCH(bool, opened);
        // Newer than the client, so the update button is there to be clicked in each row.
        store().latestVersion = QStringLiteral("1.0.0");
        if (releaseUrl != "-") store().releaseUrl = releaseUrl;
        draw();
        QTest::mouseClick(app->topBar()->updateButton(), Qt::LeftButton);
        QCOMPARE(platform->openedUrls.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(platform->openedUrls[0].toString(), releaseUrl);
        else
            QCOMPARE(app->messengerKey->history().value(0), QStringLiteral("管理员尚未填写新版本下载链接。"));
    }

    void refreshInLocalModeConfirms() {
        await(app->topBar()->_refreshCatalog());
        QCOMPARE(app->messengerKey->history(), QStringList{"已刷新资源目录与账户权益。"});
    }

    // Renders the browsing screens for a person to look at, when PELKO_PNG_DIR names a folder.
    void renderPngs() {
        if (qEnvironmentVariableIsEmpty("PELKO_PNG_DIR"))
            QSKIP("set PELKO_PNG_DIR to render the browsing screens");
        const WindowDriver driver(app.get());
        // Draws before each picture, so the code below can set fields and save at once.
        auto save = [&](const QString& name) {
            draw();
            driver.screenshot(name);
        };
        store().adminEnabled = true;
        save("home-wide");
        app->sourceFilter = QStringLiteral("lumen");
        show<ExplorePage>(PageIndex::Explore);
        save("explore-source-lumen");
        // The source filter has to be lifted again, or the search picture would show only matches
        // within that one source.
        app->sourceFilter = QStringLiteral("all");
        QInputMethodEvent typed; // how Chinese input reaches the field
        typed.setCommitString(QStringLiteral("星海"));
        QCoreApplication::sendEvent(app->topBar()->searchField(), &typed);
        save("explore-search");
        app->pageIndex = PageIndex::Downloaded;
        QTest::mouseClick(navEntry("管理后台"), Qt::LeftButton);
        // Position 3 is the download group. The application started on the home page with this
        // group closed, so the click opens it for the picture.
        QTest::mouseClick(app->sideNav()->entries()[3], Qt::LeftButton);
        store().latestVersion = QStringLiteral("0.11.0");
        store().adminToken = QStringLiteral("adm");
        store().catalogLoading = true;
        store().memberUntil = QDateTime::currentDateTime().addDays(3);
        save("sidenav-groups-open-topbar-full");
        // Without this the later pictures would still show the refresh button locked by a load.
        store().catalogLoading = false;
        app->resize(800, 900);
        app->pageIndex = PageIndex::Explore;
        save("explore-narrow");
        app->pageIndex = PageIndex::Home;
        save("home-narrow");
    }
};

// QTEST_MAIN supplies main() with an application object. The class is declared in a source file,
// so its generated moc code has to be included after it.
QTEST_MAIN(BrowsingTest)
#include "tst_browsing.moc"
