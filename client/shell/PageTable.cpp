#include "shell/PageTable.h"

#include "helpdesk/ui/HelpPage.h"
#include "shell/Page.h"

#include <QString>

int pageTableEntry(int pageIndex, bool adminEnabled)
{
    if (pageIndex == 6)
        return adminEnabled ? 6 : 0;
    return pageIndex >= 0 && pageIndex <= 7 ? pageIndex : 0;
}

Page* createPage(int index, PelkoAppState& app)
{
    switch (index) {
    case 1:
        return new PlaceholderPage(app, QStringLiteral("资源探索"));
    case 2:
        return new PlaceholderPage(app, QStringLiteral("下载队列"));
    case 3:
        return new PlaceholderPage(app, QStringLiteral("钻石会员"));
    case 4:
        return new PlaceholderPage(app, QStringLiteral("我的账户"));
    case 5:
        return new HelpPage(app);
    case 6:
        return new PlaceholderPage(app, QStringLiteral("管理后台"));
    case 7:
        return new PlaceholderPage(app, QStringLiteral("已下载资源"));
    default:
        return new PlaceholderPage(app, QStringLiteral("首页"));
    }
}
