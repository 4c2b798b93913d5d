#include "admin/ui/AdminTabScreens.h"

#include "admin/ui/AdminResourcesPage.h"
#include "shell/Page.h"

#include <QString>

Page* createAdminTabScreen(int tab, PelkoAppState& app)
{
    switch (tab) {
    case 1:
        return new PlaceholderPage(app, QStringLiteral("发卡与卡密管理"));
    case 2:
        return new PlaceholderPage(app, QStringLiteral("用户管理"));
    case 3:
        return new PlaceholderPage(app, QStringLiteral("运营看板"));
    case 4:
        return new PlaceholderPage(app, QStringLiteral("自定义文案"));
    case 5:
        return new PlaceholderPage(app, QStringLiteral("会员套餐"));
    default:
        return new AdminResourcesPage(app);
    }
}
