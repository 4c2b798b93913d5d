/*
 * Holds the built-in wording of the overridable texts and looks it up by key. The table is a list
 * of pairs rather than a hash, because its order is also the order shown to administrators. It is
 * built at the first call and then shared, so the returned reference stays valid while the program
 * runs.
 */
#include "shell/DefaultTexts.h"

const QList<QPair<QString, QString>>& defaultTexts() {
    static const QList<QPair<QString, QString>> table = {
        {"nav.home", "首页"},
        {"nav.explore", "资源探索"},
        {"nav.membership", "钻石会员"},
        {"nav.account", "我的账户"},
        {"nav.help", "自助帮助"},
        {"nav.downloads", "下载队列"},
        {"nav.downloaded", "已下载资源"},
        {"nav.admin", "管理后台"},
        {"admin.resources", "资源管理"},
        {"admin.cards", "发卡与卡密管理"},
        {"admin.users", "用户管理"},
        {"admin.operations", "运营看板"},
        {"admin.texts", "自定义文案"},
        {"home.explore_button", "探索资源"},
        {"explore.title", "资源探索"},
        {"download.title", "下载队列"},
        {"download.description", "每次下载使用短时令牌；完成后会保存本地下载记录。"},
        {"downloaded.title", "已下载资源"},
        {"downloaded.description", "显示已完成下载的资源；删除会同时移除分卷缓存与已解压文件。"},
        {"account.title", "我的账户"},
        {"account.entitlements", "订单与权益"},
        {"account.empty_title", "还没有订单"},
        {"account.empty_description", "购买资源、兑换商品卡密或开通会员后会在此显示。"},
        {"membership.title", "钻石会员"},
        {"membership.description", "一次开通，全站资源免费下载。资源持续更新时，你的会员权益也会持续生效。"},
        {"help.title", "自助帮助"},
        {"help.ticket_title", "提交工单"},
        {"help.ticket_description", "提交后管理员会在后台处理；可附上一张截图，方便快速定位问题。"},
        {"payment.title", "微信扫码支付"},
        {"payment.description", "付款成功后会自动发放权益；无需手动确认。"},
        {"redeem.description", "通过闲鱼下单获得商品卡密的用户，填入卡密即可获得下载权限。"},
    };
    return table;
}

// Scans from the top, so with a repeated key the first entry would win.
QString defaultTextFor(const QString& key) {
    for (const auto& [k, text] : defaultTexts()) {
        if (k == key) return text;
    }
    // An unknown key comes back as it is, which leaves something visible on screen.
    return key;
}
