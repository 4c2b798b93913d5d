/*
 * Decides which page an index stands for and builds it. An index goes through pageTableEntry
 * first, and its result is what createPage expects; the numbers in both functions must stay in
 * step.
 */
#include "shell/PageTable.h"

#include "admin/ui/AdminPage.h"
#include "downloads/ui/DownloadedPage.h"
#include "downloads/ui/DownloadsPage.h"
#include "pages/ExplorePage.h"
#include "pages/HomePage.h"
#include "pages/AccountPage.h"
#include "pages/MembershipPage.h"
#include "helpdesk/ui/HelpPage.h"
#include "shell/Page.h"

#include <QString>

int pageTableEntry(int pageIndex, bool adminEnabled)
{
    // With the console disabled, 6 becomes 0. Out of range values such as -1 or 8 do too.
    if (pageIndex == 6)
        return adminEnabled ? 6 : 0;
    return pageIndex >= 0 && pageIndex <= 7 ? pageIndex : 0;
}

Page* createPage(int index, PelkoAppState& app)
{
    switch (index) {
    case 1:
        return new ExplorePage(app);
    case 2:
        return new DownloadsPage(app);
    case 3:
        return new MembershipPage(app);
    case 4:
        return new AccountPage(app);
    case 5:
        return new HelpPage(app);
    case 6:
        return new AdminPage(app);
    case 7:
        return new DownloadedPage(app);
    // Index 0 has no case of its own and lands here.
    default:
        return new HomePage(app);
    }
}
