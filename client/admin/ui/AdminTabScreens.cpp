/*
 * Maps the number of an administration tab to a newly allocated page. A number outside 1 to 5,
 * such as 0 or 9, gives the resources page, so the result is never null. Two calls with the same
 * number give two separate pages.
 */
#include "admin/ui/AdminTabScreens.h"

#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/CardAdminPage.h"
#include "admin/ui/CustomTextsAdminPage.h"
#include "admin/ui/MembershipPlansAdminPage.h"
#include "admin/ui/OperationsAdminPage.h"
#include "admin/ui/UserAdminPage.h"

#include "shell/Page.h"

#include <QString>

Page* createAdminTabScreen(int tab, PelkoAppState& app)
{
    switch (tab) {
    case 1:
        return new CardAdminPage(app);
    case 2:
        return new UserAdminPage(app);
    case 3:
        return new OperationsAdminPage(app);
    case 4:
        return new CustomTextsAdminPage(app);
    case 5:
        return new MembershipPlansAdminPage(app);
    default:
        return new AdminResourcesPage(app);
    }
}
