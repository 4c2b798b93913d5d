/*
 * Lists the registered accounts and carries out the administrator's actions on them. The user list
 * lives in the shared console state: refresh draws it, and the rows' buttons start coroutines that
 * call the Store. After a successful change each of these reloads the users through the console
 * controller, so the page does not edit the list itself. Pack grants and deletions go through a
 * dialog first, whereas a membership grant or revocation is sent at once. A page may be destroyed
 * while a request is under way, so the coroutines check a guarded pointer before touching members
 * again.
 */
#include "admin/ui/UserAdminPage.h"

#include "admin/AdminRows.h"
#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/KeyedSection.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace {
// A plan lasting 30 days reads "授予 name · 30 天"; a permanent one shows "永久", and its duration_days
// is not looked at.
QString planMenuEntry(const Json& plan) {
    const QString duration = isTrueOrOne(plan, "permanent")
                                 ? QStringLiteral("永久")
                                 : textOf(plan, "duration_days") + QStringLiteral(" 天");
    return QStringLiteral("授予 ") + textOf(plan, "name") + QStringLiteral(" · ") + duration;
}

} // namespace

UserAdminPage::UserAdminPage(PelkoAppState& app, ConsoleController& console)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()) {
    addPageHeading(
        column(), QStringLiteral("ADMIN / USER MANAGEMENT"), QStringLiteral("用户管理"),
        QStringLiteral("可直接发放商品、按现有会员规格授予会员或注销账户；用户刷新权益后自动生效。"));
    column()->addWidget(_app._header(QStringLiteral("已注册用户"), QStringLiteral("刷新用户"),
                                     [this] { launch(_console._loadAdminUsers(), "user load"); }));
    // Starts the same load as the refresh button in the heading; refresh hides it once the users
    // have been loaded.
    _loadButton = iconButton(Icons::people, QStringLiteral("加载已注册用户"), "flat");
    connect(_loadButton, &QPushButton::clicked, this,
            [this] { launch(_console._loadAdminUsers(), "user load"); });
    column()->addWidget(_loadButton, 0, Qt::AlignLeft);
    _rows = new KeyedSection();
    column()->addWidget(_rows);
}

// Draws from the console state alone and starts no load. The key covers everything the rows are
// drawn from: the loaded flag and the full JSON of each user, so a change in any field gives a
// different key.
void UserAdminPage::refresh() {
    _loadButton->setVisible(!_consoleState.adminUsersLoaded);
    // The prefix tells an empty loaded list ("loaded\n") from one that has not been loaded (an
    // empty key).
    QByteArray key = _consoleState.adminUsersLoaded ? "loaded\n" : "";
    for (const Json& user : std::as_const(_consoleState.adminUsers))
        key += QByteArray::fromStdString(user.dump()) + '\n';
    _rows->draw(key, [this](QVBoxLayout* into) {
        if (!_consoleState.adminUsersLoaded) return;
        for (const Json& user : std::as_const(_consoleState.adminUsers))
            into->addWidget(userRow(user));
    });
}

// The button handlers capture the user name by value, because the record belongs to the console
// state's list, which a later load may replace while the row still exists. A missing pack count
// shows as 0 and a missing membership end as "未开通".
QWidget* UserAdminPage::userRow(const Json& user) {
    const QString username = textOf(user, "username");
    const QString packCount = jsonTextOrAbsent(user, "pack_count").value_or(QStringLiteral("0"));
    const QString memberUntil = jsonTextOrAbsent(user, "member_until").value_or(QStringLiteral("未开通"));
    auto* row =
        new AdminRow(Icons::person, Theme::accent, username,
                     QStringLiteral("已购 ") + packCount + QStringLiteral(" 个 · 会员至 ") + memberUntil);

    QPushButton* grantPack = iconButton(Icons::gift, QStringLiteral("发放商品"));
    connect(grantPack, &QPushButton::clicked, this,
            [this, username] { launch(_grantUserPackDialog(username), "pack grant"); });
    row->addControl(grantPack);

    QPushButton* grantMembership = iconButton(Icons::diamond, QStringLiteral("授予会员"));
    // The menu is a child of its button and goes with the row. It stays empty until a press fills
    // it.
    auto* menu = new QMenu(grantMembership);
    menu->setObjectName(QStringLiteral("membershipMenu"));
    // popup(), not a button menu: that one runs a nested event loop.
    connect(grantMembership, &QPushButton::clicked, this,
            [this, grantMembership, menu, username] { openMembershipMenu(grantMembership, menu, username); });
    row->addControl(grantMembership);

    QPushButton* revoke =
        coloredButton(Icons::removeModerator, QStringLiteral("撤销会员"),
                      Theme::color(AdminColors::warning, 0.16).rgba(), AdminColors::warning);
    // No confirmation is asked here, unlike for deletion: the press sends the revocation directly.
    connect(revoke, &QPushButton::clicked, this, [this, username, revoke] {
        launchFrom(revoke, _revokeUserMembership(username), "membership revocation");
    });
    row->addControl(revoke);

    QPushButton* remove =
        coloredButton(Icons::personRemove, QStringLiteral("注销"), AdminColors::dangerFill, 0xFFFFFFFF);
    connect(remove, &QPushButton::clicked, this,
            [this, username, remove] { launchFrom(remove, _deleteUser(username), "user deletion"); });
    row->addControl(remove);
    return row;
}

// One menu serves every press on its row, so the entries of the previous opening are cleared
// first. Each entry keeps its plan's id by value and stays valid if the plan list changes while
// the menu is open.
void UserAdminPage::openMembershipMenu(QPushButton* anchor, QMenu* menu, const QString& username) {
    menu->clear();
    for (const Json& plan : std::as_const(store().membershipPlans)) {
        const QString planId = textOf(plan, "id");
        QAction* entry = menu->addAction(planMenuEntry(plan));
        connect(entry, &QAction::triggered, this, [this, username, planId] {
            launch(_grantUserMembership(username, planId), "membership grant");
        });
    }
    // The button's lower left corner in screen coordinates, so that the menu opens directly
    // beneath it.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Returns without opening anything when the store holds no packs, since there would be nothing to
// choose. Otherwise it waits until the dialog closes, while the confirm button starts grantPack
// separately.
QCoro::Task<> UserAdminPage::_grantUserPackDialog(QString username) {
    if (store().packs.isEmpty()) co_return;
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("grantPackDialog"));
    dialog->setTitle(QStringLiteral("直接发放商品权益"));
    dialog->addMessage(QStringLiteral("发放给 ") + username + QStringLiteral(" 的商品"));
    auto* packs = new QComboBox(dialog->panel());
    // The pack id travels as item data, so the confirm handler gets the id and not the displayed
    // text.
    for (const Pack& pack : std::as_const(store().packs))
        packs->addItem(pack.game + QStringLiteral(" · ") + pack.title, pack.id);
    dialog->content()->addWidget(packs);
    dialog->addCancelButton();
    QPushButton* confirm = dialog->addButton(QStringLiteral("确认发放"), "filled");
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog, packs, username] {
        launch(grantPack(dialog, username, packs->currentData().toString()), "pack grant");
    });
    co_await dialog->exec();
}

// The strings are taken by value because a coroutine outlives the call that started it; references
// could dangle after the first suspension. A failure leaves the dialog open with its selection.
QCoro::Task<> UserAdminPage::grantPack(QPointer<OverlayDialog> dialog, QString username, QString packId) {
    QPointer<UserAdminPage> self(this);
    try {
        co_await store().grantUserPack(username, packId);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("发放失败：") + textForm(e));
        co_return;
    }
    // Closed before the page is checked, so the dialog goes away even if the page no longer
    // exists.
    if (dialog) dialog->done(1);
    if (!self) co_return;
    _app.showSnackBar(QStringLiteral("已发放；用户刷新目录或重新登录后自动解锁。"));
    co_await _console._loadAdminUsers();
}

// Runs straight from a menu entry, with no dialog to close.
QCoro::Task<> UserAdminPage::_grantUserMembership(QString username, QString planId) {
    QPointer<UserAdminPage> self(this);
    try {
        co_await store().setUserMembership(username, planId);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("会员授权失败：") + textForm(e));
        co_return;
    }
    if (!self) co_return;
    // The name is looked up after the request, in the plan list as it is by then. If the plan has
    // gone or has no name, "钻石" stands in and the message ends in "钻石会员。".
    QString planName = QStringLiteral("钻石");
    for (const Json& plan : std::as_const(store().membershipPlans)) {
        if (textOf(plan, "id") == planId) {
            planName = jsonTextOrAbsent(plan, "name").value_or(planName);
            break;
        }
    }
    _app.showSnackBar(QStringLiteral("已为 ") + username + QStringLiteral(" 授予 ") + planName +
                      QStringLiteral("会员。"));
    co_await _console._loadAdminUsers();
}

QCoro::Task<> UserAdminPage::_revokeUserMembership(QString username) {
    QPointer<UserAdminPage> self(this);
    try {
        co_await store().revokeUserMembership(username);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("撤销会员失败：") + textForm(e));
        co_return;
    }
    if (!self) co_return;
    _app.showSnackBar(QStringLiteral("已撤销 ") + username + QStringLiteral(" 的钻石会员。"));
    co_await _console._loadAdminUsers();
}

// Only asks; the deletion itself is done by deleteUserConfirmed when the confirm button is
// pressed. Cancelling sends nothing.
QCoro::Task<> UserAdminPage::_deleteUser(QString username) {
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("deleteUserDialog"));
    dialog->setTitle(QStringLiteral("注销用户账户？"));
    dialog->addMessage(QStringLiteral("将永久删除 ") + username +
                       QStringLiteral(" 的登录会话和资源权益，无法恢复。"));
    dialog->addCancelButton();
    auto* confirm = coloredButton(QString(), QStringLiteral("确认注销"), AdminColors::dangerFill, 0xFFFFFFFF);
    confirm->setParent(dialog->panel());
    dialog->buttons()->addWidget(confirm);
    connect(confirm, &QPushButton::clicked, dialog,
            [this, dialog, username] { launch(deleteUserConfirmed(dialog, username), "user deletion"); });
    co_await dialog->exec();
}

// On success no message appears: the dialog closes and the reloaded list shows the result. On
// failure the dialog stays open, so the deletion can be tried again.
QCoro::Task<> UserAdminPage::deleteUserConfirmed(QPointer<OverlayDialog> dialog, QString username) {
    QPointer<UserAdminPage> self(this);
    try {
        co_await store().deleteUser(username);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("注销失败：") + textForm(e));
        co_return;
    }
    if (dialog) dialog->done(1);
    if (self) co_await _console._loadAdminUsers();
}
