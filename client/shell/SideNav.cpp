/*
 * Turns the navigation table into a fixed set of row widgets, which refresh() then shows, hides,
 * names and highlights without rebuilding them. The constructor sets no row texts and no build
 * label, so refresh() has to run before the menu is first seen, and again whenever the page, the
 * admin tab, the language or adminEnabled changes. Pressing a group header goes through toggle(),
 * which refreshes by itself. Pressing a destination just calls the app state, and the highlight
 * moves with the next refresh().
 */
#include "shell/SideNav.h"

#include "core/ClientVersion.h"
#include "core/Store.h"
#include "shell/Logo.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

SideNav::SideNav(PelkoAppState& app, QWidget* parent) : QFrame(parent), _app(app) {
    using Kind = SideNavEntry::Kind;
    // The navigation table in its order; each group's header comes before its first destination.
    NavGroup previous = NavGroup::None;
    for (const NavRow& row : navTable()) {
        // A header is added wherever the group changes, so the rows of one group must be adjacent
        // in the table: Downloads, None, Downloads would give two Downloads headers.
        if (row.group != NavGroup::None && row.group != previous)
            _rows.append({Kind::Group, row.group, nullptr});
        previous = row.group;
        // The row keeps the address of the table's entry, so the table has to outlive this menu
        // and stay where it is.
        _rows.append({row.group == NavGroup::None ? Kind::Plain : Kind::InGroup, row.group, &row});
    }

    setObjectName(QStringLiteral("sideNav"));
    setFixedWidth(220);
    setStyleSheet(
        QStringLiteral("QFrame#sideNav { background: %1; border: 1px solid %2; border-radius: 24px; }")
            .arg(Theme::css(Theme::sideNav), Theme::css(0xFFFFFFFF, 0.12)));
    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the frame's one-pixel border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(18, 22, 18, 18);
    brandRow->setSpacing(10);
    brandRow->addWidget(new Logo(brand));
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    auto* name = new QLabel(QStringLiteral("QIRO PELKO"), brand);
    name->setFont(Theme::font(15, 900, 1.3));
    auto* line = new QLabel(QStringLiteral("RESOURCE LAUNCHER"), brand);
    line->setFont(Theme::font(8, 400, 1.0));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    names->addWidget(name);
    names->addWidget(line);
    brandRow->addLayout(names, 1);
    column->addWidget(brand);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sideNavList"));
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the entries
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#sideNavList, QScrollArea#sideNavList > QWidget > QWidget "
                       "{ background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(10, 0, 10, 8);
    entries->setSpacing(2);
    entries->setAlignment(Qt::AlignTop);
    // Taken by reference because the loop stores each new widget in its row. The lambdas copy the
    // group, tab or page and hold no reference to the row itself.
    for (Row& row : _rows) {
        std::function<void()> onChosen;
        QString icon;
        if (!row.destination) {
            onChosen = [this, group = row.group] { toggle(group); };
            icon = navGroupHeader(row.group).icon;
        } else {
            // A destination with a tab opens that tab, since its page alone would not say which
            // tab is meant.
            if (row.destination->tab)
                onChosen = [this, tab = *row.destination->tab] { _app._openAdminTab(tab); };
            else
                onChosen = [this, page = row.destination->page] { _app._navigateTo(page); };
            icon = row.destination->icon;
        }
        row.entry = new SideNavEntry(row.kind, icon, std::move(onChosen), list);
        entries->addWidget(row.entry);
    }
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    // The scroll bar, when both groups are open, takes its width from the right margin rather
    // than from the entries' text.
    connect(
        scroll->verticalScrollBar(), &QScrollBar::rangeChanged, entries, [entries, scroll](int min, int max) {
            // A range with max above min means there is something to scroll. A bar 8 pixels wide
            // leaves a right margin of 10 - 8 = 2, so the entries keep their width; a bar wider
            // than 10 leaves 0.
            const int right = max > min ? qMax(0, 10 - scroll->verticalScrollBar()->sizeHint().width()) : 10;
            entries->setContentsMargins(10, 0, right, 8);
        });

    _buildLabel = new QLabel(this);
    _buildLabel->setObjectName(QStringLiteral("buildLabel"));
    _buildLabel->setFont(Theme::font(10, 600, 1.0));
    _buildLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent; padding: 18px;")
                                   .arg(Theme::css(0xFFFFFFFF, 0.38)));
    column->addWidget(_buildLabel);
}

QList<SideNavEntry*> SideNav::entries() const {
    QList<SideNavEntry*> result;
    for (const Row& row : _rows)
        result << row.entry;
    return result;
}

QString SideNav::buildLabel() const {
    return _buildLabel->text();
}

bool SideNav::groupOpen(NavGroup group) const {
    // Any group other than Downloads reads the administration flag. A flag not decided yet counts
    // as closed.
    const std::optional<bool>& open = group == NavGroup::Downloads ? _downloadsOpen : _adminOpen;
    return open.value_or(false);
}

// Compares pages and ignores tabs, so any tab of a page counts for the group. Header rows have no
// destination and are skipped.
bool SideNav::groupShown(NavGroup group) const {
    for (const Row& row : _rows)
        if (row.group == group && row.destination && row.destination->page == _app.pageIndex) return true;
    return false;
}

void SideNav::toggle(NavGroup group) {
    std::optional<bool>& open = group == NavGroup::Downloads ? _downloadsOpen : _adminOpen;
    // An undecided flag counts as closed, so the first press opens the group. From here on the
    // flag holds a value, and refresh() no longer decides it.
    open = !open.value_or(false);
    refresh();
}

void SideNav::refresh() {
    const Store& store = *_app.store;
    // This asks whether the flag has a value, not whether it is true. The group starts open if the
    // page shown is one of its own; after that only toggle() changes it, so a group the user
    // closed stays closed when the page changes.
    if (!_downloadsOpen) _downloadsOpen = groupShown(NavGroup::Downloads);
    // The decision waits until administration is enabled, so it rests on the page shown at that
    // moment.
    if (store.adminEnabled && !_adminOpen) _adminOpen = groupShown(NavGroup::Admin);

    for (const Row& row : _rows) {
        const bool listed = row.group != NavGroup::Admin || store.adminEnabled;
        // Headers and plain entries depend on being listed alone; a destination inside a group
        // also needs its group open.
        const bool visible = listed && (row.kind != SideNavEntry::Kind::InGroup || groupOpen(row.group));
        row.entry->setVisible(visible);
        // Unlisted rows keep their old text and state, and catch up in the first refresh() after
        // administration is enabled.
        if (!listed) continue;
        if (!row.destination) {
            row.entry->setText(_app.t(navGroupHeader(row.group).textKey));
            row.entry->setOpen(groupOpen(row.group));
            row.entry->setIconActive(groupShown(row.group));
        } else {
            const NavRow& destination = *row.destination;
            row.entry->setText(destination.textKey.isEmpty() ? destination.fixedTitle
                                                             : _app.t(destination.textKey));
            // Entries that share a page are told apart by their tab: both must match. An entry
            // without a tab needs the page alone.
            row.entry->setSelected(_app.pageIndex == destination.page &&
                                   (!destination.tab || _app.adminTab == *destination.tab));
        }
    }
    _buildLabel->setText(
        (store.adminEnabled ? QStringLiteral("ADMIN BUILD · ") : QStringLiteral("PUBLIC BUILD · ")) +
        clientVersion);
}
