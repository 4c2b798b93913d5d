/*
 * Answers lookups over the navigation tables and turns requested pages and tabs into ones that can
 * be shown. Stored values may be out of range, so each lookup has a fallback instead of failing.
 * Rows come from navTable(); the group headers and the bottom bar are small tables built here at
 * first use.
 */
#include "shell/Navigation.h"

#include "shell/Icons.h"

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
    // Pages without an entry of their own, such as Account, give index 3, the last of four.
    return int(destinations.size()) - 1;
}

PageIndex pageTableEntry(PageIndex pageIndex, bool adminEnabled) {
    // The console is decided by the flag alone, before the table is searched.
    if (pageIndex == PageIndex::Admin) return adminEnabled ? PageIndex::Admin : PageIndex::Home;
    for (const NavRow& row : navTable())
        if (row.page == pageIndex) return pageIndex;
    return PageIndex::Home;
}

const NavRow* navRowFor(AdminTab tab) {
    // A row without a tab holds an empty optional, which equals no tab, so page rows are passed
    // over.
    for (const NavRow& row : navTable())
        if (row.tab == tab) return &row;
    return nullptr;
}

AdminTab adminTabEntry(AdminTab tab) {
    return navRowFor(tab) ? tab : AdminTab::Resources;
}
