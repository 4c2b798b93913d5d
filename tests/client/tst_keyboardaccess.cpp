/*
 * Sends synthetic key events to the client's widgets and reads their accessibility tree, to prove
 * that each tested part can be used without a mouse. Small tests put one widget into a bare host
 * window, while the larger ones build a ScreenStates, whose app window, store and driver they act
 * on and query. A slot ending in _data fills a table, and the slot of the same name then runs once
 * per row. The theme is applied once before the first test, so widgets are built with it in place.
 * Keys go to whatever holds the focus, so the outcome of one key decides where the next one lands.
 */
#include "ScreenStates.h"
#include "core/ClientSettings.h"
#include "pages/PackCard.h"
#include "shell/BottomNavBar.h"
#include "shell/OverlayDialog.h"
#include "shell/SideNav.h"
#include "shell/SideNavEntry.h"
#include "shell/SnackBar.h"
#include "shell/Switch.h"
#include "shell/Theme.h"
#include "shell/TickBox.h"
#include "shell/WindowFit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// What in a window Tab reaches without a name or a role for assistive tools, one line each.
void namelessFocusables(QAccessibleInterface* node, QStringList& faults) {
    // An invisible node ends the walk for its whole subtree, so controls on hidden pages are not
    // reported.
    if (!node || !node->isValid() || node->state().invisible) return;
    QWidget* widget =
        node->object() && node->object()->isWidgetType() ? static_cast<QWidget*>(node->object()) : nullptr;
    // Widgets are judged by their focus policy: StrongFocus contains the TabFocus bit and counts,
    // ClickFocus lacks it and does not. A node with no widget behind it has only its accessible
    // state to go by, and is reported as "painted".
    const bool tabbable =
        widget ? widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) : node->state().focusable;
    if (tabbable) {
        const QString name = node->text(QAccessible::Name).trimmed();
        const QAccessible::Role role = node->role();
        // Client is the role QAccessibleWidget takes by default, so it marks a widget for which
        // nobody chose a role. One such flaw is enough, even when the name is there.
        if (name.isEmpty() || role == QAccessible::NoRole || role == QAccessible::Client) {
            faults << QStringLiteral("%1 \"%2\" role %3 text \"%4\"")
                          .arg(widget ? QString::fromLatin1(widget->metaObject()->className()) : "painted",
                               widget ? widget->objectName() : QString())
                          .arg(int(role))
                          .arg(node->text(QAccessible::Description));
        }
    }
    // Children are visited even when the node itself was faulty or cannot take the focus, because
    // plain containers hold most controls.
    for (int i = 0; i < node->childCount(); ++i)
        namelessFocusables(node->child(i), faults);
}

// Writes down the card's callbacks as text, in the order they arrive. The lambdas keep a pointer
// to this object, so it must stay where it is and outlive the card that holds them.
struct CardCalls {
    QStringList calls;
    // The callbacks are filled in by position: download, redeem, purchase. The order here must
    // follow the fields of PackCard::Actions. Redeem is handed no pack, so its entry carries no
    // id.
    PackCard::Actions actions() {
        return {[this](const Pack& p) { calls << "download " + p.id; }, [this] { calls << "redeem"; },
                [this](const Pack& p) { calls << "purchase " + p.id; }};
    }
};

// A card between two fields, as on a page: Tab comes into it from the first.
struct CardBetweenFields {
    // Must stay the first member: the two fields below are created with it as parent while the
    // members are being initialised. Being a value, it also deletes the fields and the card when
    // the fixture ends.
    QWidget host;
    QLineEdit* before = new QLineEdit(&host);
    PackCard* card;
    QLineEdit* after = new QLineEdit(&host);

    // Without permission the card offers redeem (0) and purchase (1); with it, a single download
    // button (0). The fixture ends with the focus in the first field, so one Tab enters the card.
    CardBetweenFields(bool permitted, CardCalls& calls) {
        Pack pack;
        pack.id = QStringLiteral("nova-01");
        pack.game = QStringLiteral("零点回声");
        pack.title = QStringLiteral("完整资源档案");
        pack.size = QStringLiteral("1.8 GB");
        pack.price = 39;
        card = new PackCard({pack, {}, permitted, false}, calls.actions(), &host);
        // The card is created last, in the constructor body, so by default Tab would go before,
        // after, card. These two calls put the card in the middle.
        QWidget::setTabOrder(before, card);
        QWidget::setTabOrder(card, after);
        before->setGeometry(0, 0, 360, 30);
        card->setGeometry(0, 40, 360, PackCard::cellHeight);
        after->setGeometry(0, 400, 360, 30);
        host.resize(360, 440);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        before->setFocus();
    }
};

// The target is only a fallback for when nothing has the focus. The focus widget is looked up
// again for each key, so after a Tab the next key goes to the newly focused widget.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, key, modifiers);
}

} // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // Each expected size is 1280 x 820 cut down, per axis, to the free area minus the window
    // frame. On the laptop row that gives 1280 - 16 = 1264 by 690 - 39 = 651.
    void firstWindowSizeFitsTheFreeArea_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large screen") << QSize(2560, 1400) << QSize(16, 39) << QSize(1280, 820);
        // The boundary case: 1296 - 16 = 1280 and 859 - 39 = 820, so one pixel less on either axis
        // would already shrink the window.
        QTest::newRow("exactly enough") << QSize(1296, 859) << QSize(16, 39) << QSize(1280, 820);
        QTest::newRow("150 % laptop above the taskbar")
            << QSize(1280, 690) << QSize(16, 39) << QSize(1264, 651);
        QTest::newRow("150 % without a frame") << QSize(1280, 720) << QSize(0, 0) << QSize(1280, 720);
        // The axes are limited separately: the width falls to 800, while the height stays at 820
        // although 1200 are free.
        QTest::newRow("small tablet, narrow") << QSize(800, 1200) << QSize(0, 0) << QSize(800, 820);
    }

    void firstWindowSizeFitsTheFreeArea() {
        QFETCH(QSize, available);
        QFETCH(QSize, frame);
        QFETCH(QSize, expected);
        QCOMPARE(firstWindowSize(available, frame), expected);
    }

    void dialogsStayInsideTheWindowAndScroll_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("roomy window, short dialog") << QSize(1280, 820) << 2 << false;
        QTest::newRow("phone-sized window, short dialog") << QSize(360, 640) << 2 << false;
        QTest::newRow("low window, tall dialog") << QSize(1280, 480) << 40 << true;
        QTest::newRow("narrow and low") << QSize(360, 420) << 40 << true;
    }

    void dialogsStayInsideTheWindowAndScroll() {
        QFETCH(QSize, window);
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QWidget host;
        host.resize(window);
        host.show();
        auto* dialog = new OverlayDialog(&host, 440);
        dialog->setTitle(QStringLiteral("标题"));
        for (int i = 0; i < lines; ++i)
            dialog->addMessage(QStringLiteral("第 %1 行说明文字，足够长以便在窄窗口中换行显示。").arg(i));
        dialog->addCancelButton();
        dialog->open();
        // Lets the pending layout and show events run, as the geometry read below is only final
        // after them.
        QCoreApplication::processEvents();
        auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
        QVERIFY(scroll);
        const QRect shown = scroll->geometry();
        QVERIFY2(QRect(QPoint(), window).contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                         .arg(shown.x())
                                                                         .arg(shown.y())
                                                                         .arg(shown.width())
                                                                         .arg(shown.height())));
        // The dialog asks for 440 but must leave 32 of the window's width free: a 360 wide window
        // allows 328, a 1280 wide one the full 440. The extra pixel allows for rounding.
        QVERIFY(dialog->panel()->width() <= qMin(440, window.width() - 32) + 1);
        // A scroll bar's maximum is above 0 exactly when the content is larger than the viewport,
        // so this tells whether scrolling is needed without looking at the bar itself. Sideways it
        // must be 0 in every row, meaning the messages wrap.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        dialog->done(0);
    }

    void dialogsAnswerEscapeEnterAndKeepTabInside() {
        QWidget host;
        host.resize(800, 600);
        auto* behind = new QPushButton(QStringLiteral("页面按钮"), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The page's button holds the focus first, so that the check after open() proves the
        // dialog took it away.
        behind->setFocus();

        auto* dialog = new OverlayDialog(&host);
        auto* field = new QLineEdit(dialog->panel());
        dialog->content()->addWidget(field);
        dialog->addCancelButton();
        QPushButton* confirm = dialog->addButton(QStringLiteral("确认"), "tonal");
        // -1 stands for "not finished yet", since both 0 (cancelled) and 1 (confirmed) are real
        // results.
        int result = -1;
        // Counted separately because a second click from the same Enter would still leave the
        // result at 1.
        int presses = 0;
        connect(confirm, &QPushButton::clicked, dialog, [dialog, &presses] {
            ++presses;
            dialog->done(1);
        });
        connect(dialog, &OverlayDialog::finished, this, [&result](int r) { result = r; });
        dialog->open();
        QCOMPARE(QApplication::focusWidget(), field); // typing can start at once
        QVERIFY(confirm->isDefault());
        // Even rounds press Tab twice, odd ones Shift+Tab and then Tab. Over seven rounds that is
        // eight steps forward net, more than the field and two buttons need to wrap around, so a
        // leak at either end would land on the page's button.
        for (int i = 0; i < 7; ++i) {
            press(dialog, i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            press(dialog, Qt::Key_Tab);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        // Return is pressed in the text field, not on the button, so the result of 1 has to come
        // through the default button.
        field->setFocus();
        press(field, Qt::Key_Return);
        QCOMPARE(result, 1);
        QCOMPARE(presses, 1); // one Enter, one press

        // Escape needs a dialog of its own, as the first one has already finished. The result goes
        // back to -1 so that the 0 expected below can only come from this dialog.
        auto* second = new OverlayDialog(&host);
        second->addCancelButton();
        second->addButton(QStringLiteral("确认"), "tonal");
        result = -1;
        connect(second, &OverlayDialog::finished, this, [&result](int r) { result = r; });
        second->open();
        press(second, Qt::Key_Escape);
        QCOMPARE(result, 0);
    }

    // Each row replays its keys from the field before the card, then states the callbacks expected
    // and the index of the focused button. Key_Return is the main key and Key_Enter the one on the
    // keypad; the rows use both.
    void cardButtonsWorkFromTheKeyboard_data() {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("focusedAfter"); // -1: the focus left the card
        QTest::newRow("Enter on the first: redeem")
            << false << QList<int>{Qt::Key_Tab, Qt::Key_Return} << QStringList{"redeem"} << 0;
        QTest::newRow("Tab then Space: purchase")
            << false << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << QStringList{"purchase nova-01"}
            << 1;
        QTest::newRow("past the last button, out of the card")
            << false << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab} << QStringList{} << -1;
        // Three Tabs go through both buttons to the field after the card. Shift+Tab must then come
        // back to button 1, not to button 0, so Return purchases.
        QTest::newRow("Shift+Tab from after lands on the last")
            << false << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return}
            << QStringList{"purchase nova-01"} << 1;
        // Tab lands on button 0, Right moves to 1 and Left back to 0, so Enter redeems.
        QTest::newRow("arrows between the buttons")
            << false << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Left, Qt::Key_Enter}
            << QStringList{"redeem"} << 0;
        QTest::newRow("download button")
            << true << QList<int>{Qt::Key_Tab, Qt::Key_Enter} << QStringList{"download nova-01"} << 0;
    }

    void cardButtonsWorkFromTheKeyboard() {
        QFETCH(bool, permitted);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, calls);
        QFETCH(int, focusedAfter);
        // Declared before the fixture so that it is destroyed after it: the card's callbacks point
        // into this object.
        CardCalls recorded;
        CardBetweenFields fixture(permitted, recorded);
        for (int key : keys)
            press(&fixture.host, Qt::Key(key));
        // Comparing the whole list also catches calls too many, such as a button that fires when
        // it merely gets the focus.
        QCOMPARE(recorded.calls, calls);
        QCOMPARE(fixture.card->focusedButton(), focusedAfter);
    }

    void cardButtonsAreNamedPressableChildren() {
        CardCalls recorded;
        CardBetweenFields fixture(false, recorded);
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(fixture.card);
        QVERIFY(card);
        QCOMPARE(card->childCount(), 2);
        QCOMPARE(card->child(0)->text(QAccessible::Name), QStringLiteral("卡密兑换"));
        QCOMPARE(card->child(1)->text(QAccessible::Name), QStringLiteral("购买"));
        QCOMPARE(card->child(1)->text(QAccessible::Description), QStringLiteral("零点回声 · 完整资源档案"));
        QCOMPARE(card->child(1)->role(), QAccessible::Button);
        // Index and child must agree both ways, and the pointers are compared directly, so the
        // card has to hand out the same interface object for the same button each time.
        QCOMPARE(card->indexOfChild(card->child(1)), 1);
        // rect() and childAt() both work in screen coordinates, so the centre of a button's own
        // rectangle must lead back to that button.
        QCOMPARE(card->childAt(card->child(1)->rect().center().x(), card->child(1)->rect().center().y()),
                 card->child(1));
        // The press an assistive tool sends must end in the same callback as a key press on the
        // button.
        card->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(recorded.calls, QStringList{"purchase nova-01"});

        // The download button has no text: its tooltip names it.
        fixture.card->setView({fixture.card->view().pack, {}, true, false});
        // The interface fetched before the view changed has to follow it: with permission, its two
        // children become one.
        QCOMPARE(card->childCount(), 1);
        QCOMPARE(card->child(0)->text(QAccessible::Name), QStringLiteral("下载资源"));
        press(&fixture.host, Qt::Key_Tab);
        QCOMPARE(card->focusChild(), card->child(0));
        QVERIFY(card->child(0)->state().focused);
    }

    void switchesAndTickBoxesTurnFromTheKeyboardWithAFocusRing() {
        // The casts give both elements one type, which a braced list in a range-for needs. The
        // toggles start without a parent; each is handed to the host of its own round, which
        // deletes it.
        for (QAbstractButton* toggle :
             {static_cast<QAbstractButton*>(new Switch()), static_cast<QAbstractButton*>(new TickBox())}) {
            QWidget host;
            toggle->setParent(&host);
            auto* other = new QLineEdit(&host);
            other->move(0, 40);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            other->setFocus();
            // Taken while the text field has the focus, as the reference for the picture below.
            // Nothing but the focus may change between the two, or the comparison would prove
            // nothing about the ring.
            const QImage unfocused = toggle->grab().toImage();
            // The toggle joined the host before the field did, so it comes first in the tab order
            // and Shift+Tab from the field reaches it.
            QTest::keyClick(other, Qt::Key_Backtab);
            QVERIFY(toggle->hasFocus());
            QVERIFY2(toggle->grab().toImage() != unfocused, "no focus ring drawn");
            QTest::keyClick(toggle, Qt::Key_Space);
            QVERIFY(toggle->isChecked());
            QTest::keyClick(toggle, Qt::Key_Return);
            // After Space both are checked. Return turns the switch off again but leaves the tick
            // box alone, so false is expected for a Switch and true for a TickBox.
            QCOMPARE(toggle->isChecked(), dynamic_cast<Switch*>(toggle) == nullptr);
        }
    }

    void sideNavigationAndBottomBarMoveWithArrows() {
        ScreenStates wide(QSize(1280, 820));
        QList<SideNavEntry*> entries = wide.app->sideNav()->entries();
        entries[0]->setFocus(Qt::TabFocusReason);
        // Down, Down, Up goes from entry 0 to 1, 2 and back to 1, so both directions are tried
        // with a single final check.
        QTest::keyClick(entries[0], Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), entries[1]);
        QTest::keyClick(entries[1], Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), entries[1]);
        QTest::keyClick(entries[1], Qt::Key_Return);
        QCOMPARE(wide.app->pageIndex, PageIndex::Explore);
        // Sent straight to the third entry, which need not have the focus for this. Space must
        // open a page just as Return did.
        QTest::keyClick(entries[2], Qt::Key_Space);
        QCOMPARE(wide.app->pageIndex, PageIndex::Membership);

        ScreenStates narrow(QSize(600, 820));
        narrow.show(PageIndex::Home);
        // The order of the children is taken as the order on screen; the check of the second one's
        // text guards the indices used below.
        const QList<QAbstractButton*> destinations =
            narrow.app->bottomBar()->findChildren<QAbstractButton*>();
        QCOMPARE(destinations.size(), 4);
        // Should an accessible name be set, the empty string makes this fail. The visible text
        // must therefore be what names the destination.
        QCOMPARE(destinations[1]->accessibleName().isEmpty() ? destinations[1]->text() : QString(),
                 QStringLiteral("探索"));
        destinations[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(destinations[0], Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), destinations[1]);
        QTest::keyClick(destinations[1], Qt::Key_Enter);
        QCOMPARE(narrow.app->pageIndex, PageIndex::Explore);
    }

    void everyFocusableElementHasANameAndARole_data() {
        QTest::addColumn<int>("state");
        // A row carries only an index, and the test calls states() again to look it up, so the
        // list must come out in the same order each time.
        const QList<ScreenStates::State> states = ScreenStates::states();
        for (int i = 0; i < states.size(); ++i)
            QTest::newRow(states[i].name) << i;
    }

    void everyFocusableElementHasANameAndARole() {
        QFETCH(int, state);
        // Each size gets a fresh screen, so the state is entered from scratch in the wide and in
        // the narrow layout.
        for (const QSize size : {QSize(1280, 820), QSize(360, 720)}) {
            ScreenStates screen(size);
            ScreenStates::states()[state].enter(screen);
            QStringList faults;
            namelessFocusables(QAccessible::queryAccessibleInterface(screen.app.get()), faults);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
    }

    // A user without a mouse: registers, redeems a code, downloads the pack it grants through
    // the card's button and the real folder picker, opens the downloaded page and files a ticket.
    void keyOnlyJourney() {
        ScreenStates screen(QSize(1280, 820));
        screen.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.app.get()));
        const auto focused = [] { return QApplication::focusWidget(); };
        // Events are processed after each key so that dialogs opened or focus moved by queued work
        // are in place before the next key asks who has the focus.
        const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(focused() ? focused() : screen.app.get(), pressed, modifiers);
            QCoreApplication::processEvents();
        };
        // The focus is tested before each Tab, so a widget that already has it costs no key. The
        // limit of 200 turns an unreachable widget into a failed check rather than an endless
        // loop.
        const auto tabTo = [&](const std::function<bool(QWidget*)>& wanted) {
            for (int i = 0; i < 200 && !(focused() && wanted(focused())); ++i)
                key(Qt::Key_Tab);
            return focused() && wanted(focused());
        };
        const auto named = [](const char* name) {
            return [name](QWidget* widget) { return widget->objectName() == QLatin1String(name); };
        };
        // One card is a single focus widget with several buttons inside, so an object name could
        // not tell them apart. Tab has to stop at the right pack and at the right button index.
        const auto cardButton = [](const QString& packId, int index) {
            return [packId, index](QWidget* widget) {
                auto* card = qobject_cast<PackCard*>(widget);
                return card && card->view().pack.id == packId && card->focusedButton() == index;
            };
        };

        // Register.
        QVERIFY(tabTo(named("accountButton")));
        key(Qt::Key_Return);
        QVERIFY(screen.driver.waitForDialog(QStringLiteral("signInDialog")));
        QVERIFY(tabTo(named("signInSwitch")));
        key(Qt::Key_Space); // to registration
        QVERIFY(tabTo(named("signInName")));
        QTest::keyClicks(focused(), QStringLiteral("reader01"));
        // Counts on the password and its repetition following the name directly in the tab order;
        // the same text goes into both.
        key(Qt::Key_Tab);
        QTest::keyClicks(focused(), QStringLiteral("secret1"));
        key(Qt::Key_Tab);
        QTest::keyClicks(focused(), QStringLiteral("secret1"));
        key(Qt::Key_Return);
        QTRY_COMPARE(screen.store().username.value_or(QString()), QStringLiteral("reader01"));
        // The dialog must be gone before the next search, because an open one keeps Tab inside
        // itself.
        QTRY_VERIFY(!screen.driver.dialog(QStringLiteral("signInDialog")));

        // Redeem the demonstration pack code from the card's "卡密兑换".
        screen.show(PageIndex::Explore);
        QVERIFY(tabTo(cardButton(QStringLiteral("lumen-04"), 0)));
        key(Qt::Key_Enter);
        QVERIFY(screen.driver.waitForDialog(QStringLiteral("redeemDialog")));
        // Typed without a Tab first, so the dialog has to open with the focus already in its code
        // field.
        QTest::keyClicks(focused(), screen.store().settings().localPackCode);
        key(Qt::Key_Return);
        QTRY_VERIFY(screen.store().owned.contains(QStringLiteral("lumen-04")));

        // Download it through the card's download button and the real folder picker.
        QTRY_VERIFY(!screen.driver.dialog(QStringLiteral("redeemDialog")));
        screen.show(PageIndex::Explore);
        // The same index as before now means another button: owning the pack replaced redeem and
        // purchase with download.
        QVERIFY(tabTo(cardButton(QStringLiteral("lumen-04"), 0)));
        key(Qt::Key_Space);
        QFileDialog* picker = screen.driver.waitForPicker();
        QVERIFY(picker);
        const QString folder = screen.platform->root() + QStringLiteral("/chosen");
        QDir().mkpath(folder);
        // The path is pasted into the picker's name field, as a person does with a whole path.
        QApplication::clipboard()->setText(folder);
        // The picker takes the focus some time after it appears. Keys sent earlier would still go
        // to the main window.
        QTRY_VERIFY(picker->isAncestorOf(focused()));
        // "fileNameEdit", like "buttonBox" below, is the object name Qt gives this part of its own
        // file dialog, so the steps depend on Qt's dialog being shown and not the system's.
        QVERIFY(tabTo(named("fileNameEdit")));
        // Selects whatever the field already holds, so that the paste replaces it instead of
        // adding to it.
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_V, Qt::ControlModifier);
        auto* accept = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->buttons().first();
        QTRY_VERIFY(accept->isEnabled());
        // The name field may have opened a list of suggestions, which would receive the Return
        // meant for the picker. Escape goes to that popup itself, and the check after it makes
        // sure that the picker stayed open.
        auto* name = static_cast<QLineEdit*>(focused());
        if (name->completer() && name->completer()->popup()->isVisible())
            QTest::keyClick(name->completer()->popup(), Qt::Key_Escape); // closes only the suggestions
        QVERIFY(picker->isVisible());
        key(Qt::Key_Return);
        // Local mode runs the demonstration download: a job that completes in a few ticks.
        QTRY_COMPARE(screen.store().jobs.size(), 1);
        QCOMPARE(screen.store().jobs.first()->pack.id, QStringLiteral("lumen-04"));
        // The default wait of QTRY_VERIFY is five seconds; the job advances in timed steps and
        // gets fifteen.
        QTRY_VERIFY_WITH_TIMEOUT(screen.store().jobs.first()->done, 15000);
        // The window system hands the activation back once the picker has closed.
        screen.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.app.get()));

        // Open the downloaded page from the side navigation: the download group, then its entry.
        QVERIFY(tabTo([](QWidget* w) { return dynamic_cast<SideNavEntry*>(w); }));
        QVERIFY(tabTo([](QWidget* w) {
            auto* entry = dynamic_cast<SideNavEntry*>(w);
            return entry && entry->kind() == SideNavEntry::Kind::Group;
        }));
        key(Qt::Key_Return); // opens the group
        // The first Down enters the opened group and the second reaches its second entry, whose
        // text is checked before it is opened.
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(static_cast<SideNavEntry*>(focused())->text(), QStringLiteral("已下载资源"));
        key(Qt::Key_Return);
        QCOMPARE(screen.app->pageIndex, PageIndex::Downloaded);

        // File a ticket from the help page.
        QVERIFY(tabTo([](QWidget* w) {
            auto* entry = dynamic_cast<SideNavEntry*>(w);
            return entry && entry->text() == QStringLiteral("自助帮助");
        }));
        key(Qt::Key_Space);
        QCOMPARE(screen.app->pageIndex, PageIndex::Help);
        QVERIFY(tabTo(named("subjectField")));
        QTest::keyClicks(focused(), QStringLiteral("Archive will not open"));
        key(Qt::Key_Tab);
        QVERIFY(qobject_cast<QPlainTextEdit*>(focused()));
        QTest::keyClicks(focused(), QStringLiteral("The second volume is missing."));
        QVERIFY(tabTo(named("submitTicket")));
        key(Qt::Key_Return);
        // The message is sought in the messenger's history, so it counts even if it is no longer
        // on screen. Only its beginning is matched, because the ticket number follows it.
        QTRY_VERIFY(
            screen.app->messengerKey->history().join('|').contains(QStringLiteral("工单已提交，编号：")));
    }

    void progressBarsExposeTheirValue() {
        ScreenStates screen(QSize(1280, 820));
        screen.signInWithRights();
        screen.show(PageIndex::Downloads);
        auto* bar = screen.app->findChild<QProgressBar*>();
        QVERIFY(bar && bar->isVisible());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(node->role(), QAccessible::ProgressBar);
        QVERIFY(!node->text(QAccessible::Name).isEmpty());
        QCOMPARE(node->text(QAccessible::Description), QStringLiteral("零点回声 · 完整资源档案"));
        QAccessibleValueInterface* value = node->valueInterface();
        QVERIFY(value);
        // The share is compared, not the raw value, so the bar's range does not matter: 42 of 100
        // and 420 of 1000 both pass. QCOMPARE allows a small rounding error for doubles.
        QCOMPARE(value->currentValue().toDouble() / value->maximumValue().toDouble(), 0.42);
    }
};

// Q_OBJECT is used in a class defined in this .cpp, so the generated moc code has to be included
// here, after the class.
QTEST_MAIN(KeyboardAccessTest)
#include "tst_keyboardaccess.moc"
