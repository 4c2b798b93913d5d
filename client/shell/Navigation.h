#pragma once

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class Page;
class PelkoAppState;

// The pages of the shell; the value is the page index. Other values may be stored and
// show the home page.
enum class PageIndex : int {
    Home = 0,
    Explore = 1,
    Downloads = 2,
    Membership = 3,
    Account = 4,
    Help = 5,
    Admin = 6, // the administration console, only while it is enabled
    Downloaded = 7,
};

// The tabs of the administration console; the value is the tab number. Other values may
// be stored and show the resources.
enum class AdminTab : int {
    Resources = 0,
    Cards = 1,
    Users = 2,
    Operations = 3,
    CustomTexts = 4,
    MembershipPlans = 5,
};

// The group of the side navigation a destination is listed in.
enum class NavGroup { None, Downloads, Admin };

// A load the shell runs for a destination, each waited for in order.
using NavLoad = std::function<QCoro::Task<>(PelkoAppState&)>;

// One destination of the navigation: a page, or a tab of the console (on the console page).
struct NavRow {
    PageIndex page;
    std::optional<AdminTab> tab; // set for a console tab
    NavGroup group;
    QString textKey;    // the title, looked up through t(); empty for a fixed title
    QString fixedTitle; // a title administrators cannot override
    QString icon;
    Page* (*create)(PelkoAppState&); // builds the page, or the screen of the tab, once
    std::vector<NavLoad> whenChosen; // console tabs: started when the tab is chosen
    std::vector<NavLoad> eachTick;   // console tabs: repeated by each background tick on the tab
};

// Every destination, in the order of the side navigation. A new page or console tab is one
// row of this table (and one enumerator above). The table is defined by the window's
// composition (app/NavigationTable.cpp), which knows the pages and the area controllers.
const std::vector<NavRow>& navTable();

// The header row of a group in the side navigation, drawn before the group's first destination.
struct NavGroupHeader {
    NavGroup group;
    QString textKey;
    QString icon;
};
const NavGroupHeader& navGroupHeader(NavGroup group);

// The destinations of the bottom bar of the narrow layout, in order.
struct BottomDestination {
    PageIndex page;
    QString icon;
    QString label;
};
const std::vector<BottomDestination>& bottomDestinations();
// The destination highlighted on a page: the page's own, or the last one.
int bottomDestinationFor(PageIndex page);

// The page actually shown for a requested index: the console only while it is enabled,
// unknown indexes show the home page.
PageIndex pageTableEntry(PageIndex pageIndex, bool adminEnabled);
// The tab actually shown for a requested one: unknown tabs show the resources.
AdminTab adminTabEntry(AdminTab tab);
// The row of a console tab, or null.
const NavRow* navRowFor(AdminTab tab);

// Builds the page of a (table) index once; the shell keeps it. Defined beside navTable().
Page* createPage(PageIndex index, PelkoAppState& app);
// Builds the screen of a console tab (unknown tabs: the resources) once; the console page keeps
// it. Defined beside navTable().
Page* createAdminTabScreen(AdminTab tab, PelkoAppState& app);

Q_DECLARE_METATYPE(PageIndex)
Q_DECLARE_METATYPE(AdminTab)
