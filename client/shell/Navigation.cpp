#include "shell/Navigation.h"

#include "admin/ui/AdminPage.h"
#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/CardAdminPage.h"
#include "admin/ui/CustomTextsAdminPage.h"
#include "admin/ui/MembershipPlansAdminPage.h"
#include "admin/ui/OperationsAdminPage.h"
#include "admin/ui/UserAdminPage.h"
#include "downloads/ui/DownloadedPage.h"
#include "downloads/ui/DownloadsPage.h"
#include "helpdesk/ui/HelpPage.h"
#include "pages/AccountPage.h"
#include "pages/ExplorePage.h"
#include "pages/HomePage.h"
#include "pages/MembershipPage.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"

namespace {

template <typename Screen> Page* build(PelkoAppState& app) {
    return new Screen(app);
}

} // namespace

const std::vector<NavRow>& navTable() {
    using P = PelkoAppState;
    using G = NavGroup;
    // Choosing a page always starts the silent refresh (_navigateTo); choosing a console tab
    // starts its own loads instead, and the background tick repeats those of the shown tab.
    // clang-format off
    static const std::vector<NavRow> table = {
        // page, tab, group, title key, fixed title, icon, screen, loads when chosen, loads each tick
        {PageIndex::Home, {}, G::None, "nav.home", {}, Icons::grid, &build<HomePage>, {}, {}},
        {PageIndex::Explore, {}, G::None, "nav.explore", {}, Icons::compass, &build<ExplorePage>, {}, {}},
        {PageIndex::Membership, {}, G::None, "nav.membership", {}, Icons::diamond, &build<MembershipPage>,
         {}, {}},
        {PageIndex::Downloads, {}, G::Downloads, "nav.downloads", {}, Icons::list, &build<DownloadsPage>,
         {}, {}},
        {PageIndex::Downloaded, {}, G::Downloads, "nav.downloaded", {}, Icons::folder, &build<DownloadedPage>,
         {}, {}},
        {PageIndex::Account, {}, G::None, "nav.account", {}, Icons::accountCircle, &build<AccountPage>,
         {}, {}},
        {PageIndex::Help, {}, G::None, "nav.help", {}, Icons::supportAgent, &build<HelpPage>, {}, {}},
        {PageIndex::Admin, AdminTab::Resources, G::Admin, "admin.resources", {}, Icons::inventory,
         &build<AdminResourcesPage>,
         {},
         {&P::_loadAdminTickets}},
        {PageIndex::Admin, AdminTab::Cards, G::Admin, "admin.cards", {}, Icons::key,
         &build<CardAdminPage>,
         {&P::_loadAdminCards, &P::_loadFixedCards},
         {&P::_loadAdminCards, &P::_loadFixedCards}},
        {PageIndex::Admin, AdminTab::Users, G::Admin, "admin.users", {}, Icons::people,
         &build<UserAdminPage>,
         {&P::_loadAdminUsers},
         {&P::_loadAdminUsers}},
        {PageIndex::Admin, AdminTab::Operations, G::Admin, "admin.operations", {}, Icons::statistics,
         &build<OperationsAdminPage>,
         {&P::_loadOperations},
         {&P::_loadOperations}},
        {PageIndex::Admin, AdminTab::CustomTexts, G::Admin, "admin.texts", {}, Icons::edit,
         &build<CustomTextsAdminPage>,
         {&P::_loadCustomTextsAdmin},
         {}},
        {PageIndex::Admin, AdminTab::MembershipPlans, G::Admin, {}, QStringLiteral("钻石会员规格"),
         Icons::diamond,
         &build<MembershipPlansAdminPage>,
         {&P::_loadAdminMembershipPlans},
         {}},
    };
    // clang-format on
    return table;
}

const NavGroupHeader& navGroupHeader(NavGroup group) {
    static const NavGroupHeader headers[] = {
        {NavGroup::None, {}, {}},
        {NavGroup::Downloads, "nav.downloads", Icons::downloading},
        {NavGroup::Admin, "nav.admin", Icons::adminPanel},
    };
    for (const NavGroupHeader& header : headers)
        if (header.group == group) return header;
    return headers[0];
}

const std::vector<BottomDestination>& bottomDestinations() {
    static const std::vector<BottomDestination> destinations = {
        {PageIndex::Home, Icons::grid, QStringLiteral("首页")},
        {PageIndex::Explore, Icons::compass, QStringLiteral("探索")},
        {PageIndex::Downloads, Icons::download, QStringLiteral("下载")},
        {PageIndex::Membership, Icons::person, QStringLiteral("我的")},
    };
    return destinations;
}

int bottomDestinationFor(PageIndex page) {
    const std::vector<BottomDestination>& destinations = bottomDestinations();
    for (int i = 0; i < int(destinations.size()); ++i)
        if (destinations[i].page == page) return i;
    return int(destinations.size()) - 1;
}

PageIndex pageTableEntry(PageIndex pageIndex, bool adminEnabled) {
    if (pageIndex == PageIndex::Admin) return adminEnabled ? PageIndex::Admin : PageIndex::Home;
    for (const NavRow& row : navTable())
        if (row.page == pageIndex) return pageIndex;
    return PageIndex::Home;
}

const NavRow* navRowFor(AdminTab tab) {
    for (const NavRow& row : navTable())
        if (row.tab == tab) return &row;
    return nullptr;
}

AdminTab adminTabEntry(AdminTab tab) {
    return navRowFor(tab) ? tab : AdminTab::Resources;
}

Page* createPage(PageIndex index, PelkoAppState& app) {
    // The console page holds the sign-in form and the screens of the console tabs.
    if (index == PageIndex::Admin) return new AdminPage(app);
    for (const NavRow& row : navTable())
        if (row.page == index && !row.tab) return row.create(app);
    return new HomePage(app);
}

Page* createAdminTabScreen(AdminTab tab, PelkoAppState& app) {
    return navRowFor(adminTabEntry(tab))->create(app);
}
