#include "shell/SideNav.h"

#include "core/ClientVersion.h"
#include "core/Store.h"
#include "shell/Icons.h"
#include "shell/Logo.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int noPage = -1;
constexpr int adminPage = 6;
} // namespace


SideNav::SideNav(PelkoAppState& app, QWidget* parent)
    : QFrame(parent), _app(app)
{
    using Kind = SideNavEntry::Kind;
    _rows = {
        {Kind::Plain, Group::None, "nav.home", {}, Icons::grid, 0, noPage},
        {Kind::Plain, Group::None, "nav.explore", {}, Icons::compass, 1, noPage},
        {Kind::Plain, Group::None, "nav.membership", {}, Icons::diamond, 3, noPage},
        {Kind::Group, Group::Downloads, "nav.downloads", {}, Icons::downloading, noPage, noPage},
        {Kind::InGroup, Group::Downloads, "nav.downloads", {}, Icons::list, 2, noPage},
        {Kind::InGroup, Group::Downloads, "nav.downloaded", {}, Icons::folder, 7, noPage},
        {Kind::Plain, Group::None, "nav.account", {}, Icons::accountCircle, 4, noPage},
        {Kind::Plain, Group::None, "nav.help", {}, Icons::supportAgent, 5, noPage},
        {Kind::Group, Group::Admin, "nav.admin", {}, Icons::adminPanel, noPage, noPage},
        {Kind::InGroup, Group::Admin, "admin.resources", {}, Icons::inventory, adminPage, 0},
        {Kind::InGroup, Group::Admin, "admin.cards", {}, Icons::key, adminPage, 1},
        {Kind::InGroup, Group::Admin, "admin.users", {}, Icons::people, adminPage, 2},
        {Kind::InGroup, Group::Admin, "admin.operations", {}, Icons::statistics, adminPage, 3},
        {Kind::InGroup, Group::Admin, "admin.texts", {}, Icons::edit, adminPage, 4},
        {Kind::InGroup, Group::Admin, {}, QStringLiteral("钻石会员规格"), Icons::diamond, adminPage, 5},
    };

    setObjectName(QStringLiteral("sideNav"));
    setFixedWidth(220);
    setStyleSheet(QStringLiteral("QFrame#sideNav { background: %1; border: 1px solid %2; border-radius: 24px; }")
                      .arg(Theme::css(Theme::sideNav), Theme::css(0xFFFFFFFF, 0.12)));
    auto* column = new QVBoxLayout(this);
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
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#sideNavList, QScrollArea#sideNavList > QWidget > QWidget "
                                         "{ background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(10, 0, 10, 8);
    entries->setSpacing(2);
    entries->setAlignment(Qt::AlignTop);
    for (Row& row : _rows) {
        std::function<void()> onChosen;
        if (row.kind == Kind::Group)
            onChosen = [this, group = row.group] { toggle(group); };
        else if (row.tab != noPage)
            onChosen = [this, tab = row.tab] { _app._openAdminTab(tab); };
        else
            onChosen = [this, page = row.page] { _app._navigateTo(page); };
        row.entry = new SideNavEntry(row.kind, row.icon, std::move(onChosen), list);
        entries->addWidget(row.entry);
    }
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    _buildLabel = new QLabel(this);
    _buildLabel->setObjectName(QStringLiteral("buildLabel"));
    _buildLabel->setFont(Theme::font(10, 600, 1.0));
    _buildLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; padding: 18px;").arg(Theme::css(0xFFFFFFFF, 0.38)));
    column->addWidget(_buildLabel);
}

QList<SideNavEntry*> SideNav::entries() const
{
    QList<SideNavEntry*> result;
    for (const Row& row : _rows)
        result << row.entry;
    return result;
}

QString SideNav::buildLabel() const
{
    return _buildLabel->text();
}

bool SideNav::groupOpen(Group group) const
{
    const std::optional<bool>& open = group == Group::Downloads ? _downloadsOpen : _adminOpen;
    return open.value_or(false);
}

void SideNav::toggle(Group group)
{
    std::optional<bool>& open = group == Group::Downloads ? _downloadsOpen : _adminOpen;
    open = !open.value_or(false);
    refresh();
}

void SideNav::refresh()
{
    const Store& store = *_app.store;
    const int page = _app.pageIndex;
    if (!_downloadsOpen)
        _downloadsOpen = page == 2 || page == 7;
    if (store.adminEnabled && !_adminOpen)
        _adminOpen = page == adminPage;

    for (const Row& row : _rows) {
        const bool groupShown = row.group != Group::Admin || store.adminEnabled;
        const bool visible = groupShown && (row.kind != SideNavEntry::Kind::InGroup || groupOpen(row.group));
        row.entry->setVisible(visible);
        if (!groupShown)
            continue;
        row.entry->setText(row.textKey.isEmpty() ? row.fixedText : _app.t(row.textKey));
        if (row.kind == SideNavEntry::Kind::Group) {
            row.entry->setOpen(groupOpen(row.group));
            row.entry->setIconActive(row.group == Group::Downloads ? (page == 2 || page == 7) : page == adminPage);
        } else {
            row.entry->setSelected(page == row.page && (row.tab == noPage || _app.adminTab == row.tab));
        }
    }
    _buildLabel->setText((store.adminEnabled ? QStringLiteral("ADMIN BUILD · ") : QStringLiteral("PUBLIC BUILD · ")) +
                         clientVersion);
}
