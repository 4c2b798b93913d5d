/*
 * Measures the geometry of the app's real screens to find layout mistakes that no functional test
 * would notice. The first test enters every listed state at several window sizes and lets
 * layoutFaults walk the visible widgets, collecting a text for each clipped, misplaced or
 * overlapping one; an empty list passes. Two further tests compare positions directly: page titles
 * with one another, and the gaps in the top bar with a fixed rule. Sizes are only final once
 * pending layout work is done, so the tests that depend on them settle the screen before
 * measuring. Most comparisons allow one pixel for rounding.
 */
#include "ScreenStates.h"
#include "shell/Page.h"
#include "shell/Theme.h"
#include "shell/TopBar.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Gives a fault message enough to find the widget by: class, object name and up to 30 characters
// of text. Widgets that are neither label nor button get empty quotes.
QString describe(const QWidget* widget) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    return QStringLiteral("%1#%2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(30));
}

// Where the widget can be seen: its rectangle cut by every ancestor's, in window coordinates.
QRect shownRect(const QWidget* widget, const QWidget* window) {
    // Each rectangle is moved into window coordinates before the cut. A label at y 700 inside a
    // viewport that ends at 600 comes out empty, which layoutFaults takes as scrolled out of view.
    QRect shown(widget->mapTo(window, QPoint()), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint()), up->size());
    return shown & window->rect();
}

// True only for the content widget itself, the direct child of a viewport, and not for what lies
// deeper inside it. Such a widget is meant to be larger than its parent, so it is exempt from the
// check against the parent's rectangle.
bool insideScrolledContent(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
           static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
}

// Widgets that let mouse events through are left out: they cannot take a click away from a control
// they lie over.
bool isInteractive(const QWidget* widget) {
    return (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
            qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget)) &&
           !widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// What reaches furthest past the scroll area's right edge, innermost first: the widget that
// makes the content too wide.
QString widestInside(QScrollArea* scroll) {
    // Right edges are measured in the content's own coordinates, so the result does not depend on
    // how far the area is scrolled.
    const int edge = scroll->viewport()->width();
    QString found;
    int depth = -1;
    for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(scroll) ||
            widget->mapTo(scroll->widget(), QPoint(widget->width(), 0)).x() <= edge + 1)
            continue;
        int d = 0;
        for (QWidget* up = widget; up != scroll->widget(); up = up->parentWidget())
            ++d;
        // The deepest widget wins, since its ancestors are often too wide only because of it.
        // Among equals the first found stays, and with nothing past the edge the result is an
        // empty string.
        if (d > depth) {
            depth = d;
            found = describe(widget) + QStringLiteral(" width %1 min %2")
                                           .arg(widget->width())
                                           .arg(widget->minimumSizeHint().width());
        }
    }
    return found;
}

// Clipped texts, widgets out of their parents or out of the window, overlapping controls.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    QList<QPair<QWidget*, QRect>> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow()) continue;
        // Inner parts of Qt's own composite widgets are theirs to place.
        if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) ||
            qobject_cast<QComboBox*>(widget->parentWidget()) ||
            qobject_cast<QLineEdit*>(widget->parentWidget()))
            continue;
        const QRect shown = shownRect(widget, window);
        if (shown.isEmpty()) continue; // scrolled away
        const QWidget* parent = widget->parentWidget();
        // Geometry is relative to the parent, so it can be held against the parent's rect
        // directly. A widget can fail here although its visible part looks fine, because the uncut
        // rectangle is tested.
        if (parent && !insideScrolledContent(widget) &&
            !parent->rect().adjusted(-1, -1, 1, 1).contains(widget->geometry()))
            faults << QStringLiteral("outside its parent: ") + describe(widget);
        // Only areas whose horizontal bar is switched off count, because elsewhere the user could
        // scroll to the part that sticks out.
        if (auto* scroll = qobject_cast<QScrollArea*>(widget);
            scroll && scroll->widget() && scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            scroll->widget()->width() > scroll->viewport()->width() + 1)
            faults << QStringLiteral("content wider than its scroll area: ") + widestInside(scroll);
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && !label->text().isEmpty() && label->pixmap().isNull()) {
            // A wrapping label runs out of height, a single-line one out of width. A wrapping
            // label 40 high that needs 60 at its present width is clipped, as 60 > 41. Its size
            // hint would be misleading, as that assumes another width.
            const bool clipped = label->wordWrap()
                                     ? label->heightForWidth(label->width()) > label->height() + 1
                                     : label->sizeHint().width() > label->width() + 1;
            if (clipped)
                faults << QStringLiteral("text clipped: %1 (%2x%3, needs %4x%5)")
                              .arg(describe(label))
                              .arg(label->width())
                              .arg(label->height())
                              .arg(label->sizeHint().width())
                              .arg(label->heightForWidth(label->width()));
        }
        if (auto* button = qobject_cast<QPushButton*>(widget);
            button && !button->text().isEmpty() && button->sizeHint().width() > button->width() + 1)
            faults << QStringLiteral("text clipped: ") + describe(button);
        if (isInteractive(widget)) {
            // A control is compared only with those collected before it and then joins them, so
            // each pair is tested once. A control nested in another is no overlap, and the
            // rectangles used are the visible ones, so parts scrolled away cannot collide.
            for (const auto& [other, otherShown] : std::as_const(controls)) {
                if (!other->isAncestorOf(widget) && !widget->isAncestorOf(other) &&
                    otherShown.intersects(shown))
                    faults << QStringLiteral("overlapping: ") + describe(widget) + " / " + describe(other);
            }
            controls.append({widget, shown});
        }
    }
    return faults;
}

} // namespace

class LayoutFitTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    void nothingClippedOffTheEdgeOrOverlapping_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QSize>("size");
        const QList<ScreenStates::State> states = ScreenStates::states();
        // 1,280 x 720 is a 1,920 x 1,080 screen at 150 %.
        for (const QSize size : {QSize(360, 820), QSize(850, 820), QSize(851, 820), QSize(1280, 820),
                                 QSize(2560, 820), QSize(1280, 720)}) {
            // Crosses every size with every state. The neighbouring widths 850 and 851 try a
            // layout that changes between them on both sides.
            for (int i = 0; i < states.size(); ++i)
                QTest::addRow("%s at %dx%d", states[i].name, size.width(), size.height()) << i << size;
        }
    }

    void nothingClippedOffTheEdgeOrOverlapping() {
        QFETCH(int, state);
        QFETCH(QSize, size);
        ScreenStates screen(size);
        ScreenStates::states()[state].enter(screen);
        ScreenStates::settle(120);
        // An open dialog's barrier covers the page: only the dialog can be seen and used.
        QWidget* shown = screen.app.get();
        // The list is fetched once from the app window, before shown is reassigned, so the loop
        // still covers all its dialogs. If several are visible, the last one in child order is
        // measured.
        for (OverlayDialog* dialog : shown->findChildren<OverlayDialog*>())
            if (dialog->isVisible()) shown = dialog;
        const QStringList faults = layoutFaults(shown);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every page's title: one size, at one height under its kicker line.
    void pageTitlesShareSizeAndPlace() {
        ScreenStates screen(QSize(1280, 820));
        screen.store().adminEnabled = true;
        QStringList places;
        for (const PageIndex page : {PageIndex::Explore, PageIndex::Downloads, PageIndex::Membership,
                                     PageIndex::Account, PageIndex::Help, PageIndex::Downloaded}) {
            screen.show(page);
            QLabel* title = nullptr;
            for (QLabel* label : screen.app->_page()->findChildren<QLabel*>()) {
                // The title is taken to be the topmost visible label of at least 26 pixels;
                // smaller text above it, such as the kicker, is passed over.
                if (label->isVisible() && QFontInfo(label->font()).pixelSize() >= 26 &&
                    (!title || label->mapTo(screen.app.get(), QPoint()).y() <
                                   title->mapTo(screen.app.get(), QPoint()).y()))
                    title = label;
            }
            QVERIFY2(title, qPrintable(QString::number(int(page))));
            // The vertical centre is recorded instead of the top, so labels of different heights
            // still agree when their text is centred on one line: top 100 with height 40 and top
            // 105 with height 30 both give 120.
            places << QStringLiteral("%1 px at %2")
                          .arg(QFontInfo(title->font()).pixelSize())
                          .arg(title->mapTo(screen.app.get(), QPoint()).y() + title->height() / 2);
        }
        // Each entry holds size and centre together, so comparing all of them with the first
        // checks both at once. A failure prints them in page order.
        QVERIFY2(places == QStringList(places.size(), places.first()),
                 qPrintable(places.join(QStringLiteral(", "))));
    }

    // The top bar's gaps: 10 after the search field, 6 after the update and publish buttons,
    // 4 after the refresh button, whichever buttons are shown and at every width.
    void topBarGapsFollowTheirRule_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("administrator");
        for (const int width : {360, 600, 850, 851, 1280}) {
            QTest::addRow("%d, refresh and account only", width) << width << false << false;
            QTest::addRow("%d, with the update", width) << width << true << false;
            QTest::addRow("%d, with update and publish", width) << width << true << true;
            QTest::addRow("%d, with publish alone", width) << width << false << true;
        }
    }

    void topBarGapsFollowTheirRule() {
        QFETCH(int, width);
        QFETCH(bool, update);
        QFETCH(bool, administrator);
        ScreenStates screen(QSize(width, 820));
        // Both values go into the store before the page is shown, so the bar is laid out with the
        // matching buttons.
        if (update) screen.store().latestVersion = QStringLiteral("9.0.0");
        if (administrator) screen.store().adminToken = QStringLiteral("adm");
        screen.show(PageIndex::Home);
        ScreenStates::settle(120);
        TopBar* bar = screen.app->topBar();
        QList<QWidget*> row{bar->searchField()};
        QList<int> expected;
        // Each button is paired with the gap that follows it. The account button's 0 is never
        // used, because no button comes after it.
        const QList<QPair<QWidget*, int>> buttons{{bar->updateButton(), 6},
                                                  {bar->publishButton(), 6},
                                                  {bar->refreshButton(), 4},
                                                  {bar->accountButton(), 0}};
        // A gap is only added once the next visible button is known, so a hidden button takes its
        // own gap with it. Refresh and account alone give 10, 4; with update and publish it is 10,
        // 6, 6, 4; with publish alone 10, 6, 4.
        int gapBefore = 10;
        for (const auto& [button, gapAfter] : buttons) {
            if (!button->isVisible()) continue;
            row << button;
            expected << gapBefore;
            gapBefore = gapAfter;
        }
        QList<int> gaps;
        // x() is relative to the parent, so these differences are real gaps only while the search
        // field and the buttons share one parent.
        for (int i = 1; i < row.size(); ++i)
            gaps << row[i]->x() - (row[i - 1]->x() + row[i - 1]->width());
        // A search field at its widest leaves the free width between itself and the buttons.
        if (bar->searchField()->width() == bar->searchField()->maximumWidth() && gaps.value(0) >= 10)
            gaps[0] = 10;
        QVERIFY2(gaps == expected, qPrintable(QStringLiteral("gaps %1 with a search field %2 wide")
                                                  .arg(QString::number(gaps.value(0)))
                                                  .arg(bar->searchField()->width())));
    }
};

QTEST_MAIN(LayoutFitTest)
#include "tst_layoutfit.moc"
