#include "admin/ui/AdminPage.h"
#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/CardAdminPage.h"
#include "admin/ui/CustomTextsAdminPage.h"
#include "admin/ui/MembershipPlansAdminPage.h"
#include "admin/ui/OperationsAdminPage.h"
#include "admin/ui/UserAdminPage.h"
#include "app/AppAreas.h"
#include "downloads/ui/DownloadedPage.h"
#include "downloads/ui/DownloadsPage.h"
#include "helpdesk/ui/HelpPage.h"
#include "pages/AccountPage.h"
#include "pages/ExplorePage.h"
#include "pages/HomePage.h"
#include "pages/MembershipPage.h"
#include "shell/Icons.h"
#include "shell/Navigation.h"
#include "shell/PelkoAppState.h"

// The navigation table of the window: what each page and console tab shows, and what
// choosing it and the background tick load. Pages get the controllers they act through.

namespace {

template <typename Screen> Page* build(PelkoAppState& app) {
    return new Screen(app);
}

template <typename Screen> Page* withPackActions(PelkoAppState& app) {
    return new Screen(app, app.areas().purchases, app.areas().downloads);
}

template <typename Screen> Page* withPurchases(PelkoAppState& app) {
    return new Screen(app, app.areas().purchases);
}

template <typename Screen> Page* consoleTab(PelkoAppState& app) {
    return new Screen(app, app.areas().console);
}

Page* resourcesTab(PelkoAppState& app) {
    return new AdminResourcesPage(app, app.areas().console, app.areas().ticketDesk);
}

template <QCoro::Task<> (ConsoleController::*load)()> QCoro::Task<> consoleLoad(PelkoAppState& app) {
    return (app.areas().console.*load)();
}

QCoro::Task<> ticketLoad(PelkoAppState& app) {
    return app.areas().ticketDesk._loadAdminTickets();
}

} // namespace

const std::vector<NavRow>& navTable() {
    using C = ConsoleController;
    using G = NavGroup;
    // Choosing a page always starts the silent refresh (_navigateTo); choosing a console tab
    // starts its own loads instead, and the background tick repeats those of the shown tab.
    // clang-format off
    static const std::vector<NavRow> table = {
        // page, tab, group, title key, fixed title, icon, screen, loads when chosen, loads each tick
        {PageIndex::Home, {}, G::None, "nav.home", {}, Icons::grid, &withPackActions<HomePage>, {}, {}},
        {PageIndex::Explore, {}, G::None, "nav.explore", {}, Icons::compass, &withPackActions<ExplorePage>,
         {}, {}},
        {PageIndex::Membership, {}, G::None, "nav.membership", {}, Icons::diamond,
         &withPurchases<MembershipPage>, {}, {}},
        {PageIndex::Downloads, {}, G::Downloads, "nav.downloads", {}, Icons::list, &build<DownloadsPage>,
         {}, {}},
        {PageIndex::Downloaded, {}, G::Downloads, "nav.downloaded", {}, Icons::folder, &build<DownloadedPage>,
         {}, {}},
        {PageIndex::Account, {}, G::None, "nav.account", {}, Icons::accountCircle, &withPurchases<AccountPage>,
         {}, {}},
        {PageIndex::Help, {}, G::None, "nav.help", {}, Icons::supportAgent, &build<HelpPage>, {}, {}},
        {PageIndex::Admin, AdminTab::Resources, G::Admin, "admin.resources", {}, Icons::inventory,
         &resourcesTab,
         {},
         {&ticketLoad}},
        {PageIndex::Admin, AdminTab::Cards, G::Admin, "admin.cards", {}, Icons::key,
         &consoleTab<CardAdminPage>,
         {&consoleLoad<&C::_loadAdminCards>, &consoleLoad<&C::_loadFixedCards>},
         {&consoleLoad<&C::_loadAdminCards>, &consoleLoad<&C::_loadFixedCards>}},
        {PageIndex::Admin, AdminTab::Users, G::Admin, "admin.users", {}, Icons::people,
         &consoleTab<UserAdminPage>,
         {&consoleLoad<&C::_loadAdminUsers>},
         {&consoleLoad<&C::_loadAdminUsers>}},
        {PageIndex::Admin, AdminTab::Operations, G::Admin, "admin.operations", {}, Icons::statistics,
         &consoleTab<OperationsAdminPage>,
         {&consoleLoad<&C::_loadOperations>},
         {&consoleLoad<&C::_loadOperations>}},
        {PageIndex::Admin, AdminTab::CustomTexts, G::Admin, "admin.texts", {}, Icons::edit,
         &consoleTab<CustomTextsAdminPage>,
         {&consoleLoad<&C::_loadCustomTextsAdmin>},
         {}},
        {PageIndex::Admin, AdminTab::MembershipPlans, G::Admin, {}, QStringLiteral("钻石会员规格"),
         Icons::diamond,
         &consoleTab<MembershipPlansAdminPage>,
         {&consoleLoad<&C::_loadAdminMembershipPlans>},
         {}},
    };
    // clang-format on
    return table;
}

Page* createPage(PageIndex index, PelkoAppState& app) {
    // The console page holds the sign-in form and the screens of the console tabs.
    if (index == PageIndex::Admin) return new AdminPage(app);
    for (const NavRow& row : navTable())
        if (row.page == index && !row.tab) return row.create(app);
    return withPackActions<HomePage>(app);
}

Page* createAdminTabScreen(AdminTab tab, PelkoAppState& app) {
    return navRowFor(adminTabEntry(tab))->create(app);
}
