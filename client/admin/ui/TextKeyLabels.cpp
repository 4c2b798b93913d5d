/*
 * Maps the keys of the custom texts to the Chinese labels that tell an administrator where each
 * text appears. The table is private to this unit and is reached through textKeyLabel.
 */
#include "admin/ui/TextKeyLabels.h"

#include <QMap>

namespace {
// Built on the first call and shared by later ones; returning a reference spares a copy of the map
// for each lookup.
const QMap<QString, QString>& textKeyLabels() {
    static const QMap<QString, QString> table = {
        {"nav.home", "侧边栏：首页"},
        {"nav.explore", "侧边栏：资源探索"},
        {"nav.membership", "侧边栏：钻石会员"},
        {"nav.account", "侧边栏：我的账户"},
        {"nav.help", "侧边栏：自助帮助"},
        {"nav.downloads", "侧边栏：下载队列"},
        {"nav.downloaded", "侧边栏：已下载资源"},
        {"nav.admin", "侧边栏：管理后台"},
        {"admin.resources", "后台菜单：资源管理"},
        {"admin.cards", "后台菜单：发卡与卡密管理"},
        {"admin.users", "后台菜单：用户管理"},
        {"admin.operations", "后台菜单：运营看板"},
        {"admin.texts", "后台菜单：自定义文案"},
        {"home.explore_button", "首页：探索按钮"},
        {"explore.title", "资源页标题"},
        {"download.title", "下载队列标题"},
        {"download.description", "下载队列说明"},
        {"downloaded.title", "已下载资源标题"},
        {"downloaded.description", "已下载资源说明"},
        {"account.title", "账户页标题"},
        {"account.entitlements", "订单与权益标题"},
        {"account.empty_title", "无记录标题"},
        {"account.empty_description", "无记录说明"},
        {"membership.title", "会员页标题"},
        {"membership.description", "会员页说明"},
        {"help.title", "帮助页标题"},
        {"help.ticket_title", "工单标题"},
        {"help.ticket_description", "工单说明"},
        {"payment.title", "付款二维码标题"},
        {"payment.description", "付款二维码说明"},
        {"redeem.description", "卡密兑换说明"},
    };
    return table;
}
} // namespace

// The key doubles as the default value: "nav.home" gives "侧边栏：首页", while a key without an entry
// comes back unchanged, so a new text still gets a readable heading before it is added to the
// table.
QString textKeyLabel(const QString& key) {
    return textKeyLabels().value(key, key);
}
