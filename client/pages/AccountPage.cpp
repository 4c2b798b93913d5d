/*
 * Builds the account page once and afterwards only updates it. The constructor and accountCard()
 * create the widgets and keep pointers to the labels whose text varies; refresh() fills these from
 * the Store and ends in rebuildHistory(), which replaces the history block when its content
 * differs. A history row's button launches the coroutine _deleteAccountHistory(), which asks,
 * calls the Store and reports the outcome without touching the widgets itself. The label pointers
 * have no value until construction has set them, so refresh() must not run earlier.
 */
#include "pages/AccountPage.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "pages/AccountHistoryRow.h"
#include "pages/PurchaseController.h"
#include "pages/ShieldBadge.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QPointer>
#include <QPushButton>

namespace {
constexpr int cardRowHeight = 74; // the height of a figure tile; every item is centred on it

// Holds an item of the account card's wrapping row, centred on the row's height.
QWidget* centredOnRow(QWidget* item, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setFixedHeight(cardRowHeight);
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(item, 0, Qt::AlignVCenter | Qt::AlignLeft);
    return slot;
}

QLabel* metricValueOf(QWidget* metric) {
    return metric->findChild<QLabel*>(QStringLiteral("metricValue"));
}

// The text form of a row field as the gateway expects it back ("null" when absent).
QString rowFieldText(const Json& row, const char* key) {
    // A missing key is replaced by a null Json, so it gives the same text as a field that is
    // explicitly null.
    auto it = row.find(key);
    return jsonText(it != row.end() ? *it : Json());
}
} // namespace

AccountPage::AccountPage(PelkoAppState& app, PurchaseController& purchases)
    : ScrollingPage(app), _purchases(purchases) {
    setObjectName(QStringLiteral("accountPage"));
    auto* heading = new QVBoxLayout();
    heading->setSpacing(6);
    heading->addWidget(new Label(QStringLiteral("ACCOUNT / ENTITLEMENTS")));
    _title = new QLabel();
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setFont(Theme::font(30, 900));
    heading->addWidget(_title);
    column()->addLayout(heading);

    column()->addWidget(accountCard());

    // Created with an empty title, because refresh() writes the text from _app.t(); the title
    // label is looked up and kept for that.
    QWidget* entitlements = _app._header(QString());
    _entitlementsTitle = entitlements->findChild<QLabel*>(QStringLiteral("headerTitle"));
    column()->addWidget(entitlements);

    _history = new QVBoxLayout();
    _history->setSpacing(10);
    column()->addLayout(_history);

    column()->addWidget(_app._header(QStringLiteral("需要帮助？"), QStringLiteral("打开自助帮助"), [this] {
        _app.pageIndex = PageIndex::Help; // straight to the help page, without a refresh
        _app.setState();
    }));
}

QWidget* AccountPage::accountCard() {
    // The figures sit on the panel colour, so the card itself takes the hero gradient.
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("accountCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#accountCard { border: 1px solid %1; border-radius: 24px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:0.5 %3, stop:1 %4); }")
            .arg(Theme::css(Theme::accent, 0.33), Theme::css(Theme::heroStart), Theme::css(Theme::heroMiddle),
                 Theme::css(Theme::heroEnd)));
    auto* row = new FlowLayout(card, 18, 12);
    row->setContentsMargins(22, 18, 22, 18);

    row->addWidget(centredOnRow(new ShieldBadge(52), card));

    auto* identity = new QWidget();
    auto* identityColumn = new QVBoxLayout(identity);
    identityColumn->setContentsMargins(0, 0, 12, 0);
    identityColumn->setSpacing(4);
    _userName = new QLabel();
    _userName->setObjectName(QStringLiteral("accountUserName"));
    _userName->setFont(Theme::font(20, 800));
    _userLine = new QLabel();
    _userLine->setObjectName(QStringLiteral("accountUserLine"));
    _userLine->setFont(Theme::font(12));
    _userLine->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    identityColumn->addWidget(_userName);
    identityColumn->addWidget(_userLine);
    row->addWidget(centredOnRow(identity, card));

    QWidget* member = _app._metric(QString(), QStringLiteral("全站会员"));
    // The lookup has to come before setObjectName() renames the label further down: in the other
    // order the search by name would find nothing and refresh() would use a null pointer.
    _memberValue = metricValueOf(member);
    row->addWidget(centredOnRow(member, card));
    QWidget* ownedPacks = _app._metric(QString(), QStringLiteral("永久资源"));
    _ownedValue = metricValueOf(ownedPacks);
    _ownedValue->setObjectName(QStringLiteral("ownedValue"));
    row->addWidget(centredOnRow(ownedPacks, card));
    _memberValue->setObjectName(QStringLiteral("memberValue"));

    auto* redeem = new QPushButton(Icons::gift + QStringLiteral("  兑换商品卡密"));
    redeem->setObjectName(QStringLiteral("accountRedeem"));
    Theme::setVariant(redeem, "tonal");
    connect(redeem, &QPushButton::clicked, this,
            [this] { launch(_purchases._redeem(), "redemption dialog"); });
    row->addWidget(centredOnRow(redeem, card));

    auto* logout = new QPushButton(Icons::logout + QStringLiteral("  退出登录"));
    logout->setObjectName(QStringLiteral("accountLogout"));
    Theme::setVariant(logout, "outlined");
    connect(logout, &QPushButton::clicked, this, [this] {
        store().logout();
        _app.showSnackBar(QStringLiteral("已安全退出账户。"));
    });
    // refresh() shows and hides this whole slot, since hiding only the button would leave its
    // fixed-height holder in the row.
    _logoutSlot = centredOnRow(logout, card);
    row->addWidget(_logoutSlot);
    return card;
}

void AccountPage::refresh() {
    const Store& s = store();
    const bool signedIn = s.signedIn();
    _title->setText(_app.t(QStringLiteral("account.title")));
    // The user name is dereferenced only on the signed-in branch, which relies on signedIn() being
    // true only while a name is set.
    _userName->setText(signedIn ? *s.username : QStringLiteral("尚未登录"));
    _userLine->setText(signedIn ? QStringLiteral("单设备会话：") + s.deviceId
                                : QStringLiteral("登录后可恢复权益与下载记录"));
    _memberValue->setText(s.memberActive() ? s.memberExpiryText() : QStringLiteral("未开通"));
    _ownedValue->setText(QString::number(s.owned.size()));
    _logoutSlot->setVisible(signedIn);
    _entitlementsTitle->setText(_app.t(QStringLiteral("account.entitlements")));
    rebuildHistory();
}

void AccountPage::rebuildHistory() {
    const Store& s = store();
    const QString emptyTitle = _app.t(QStringLiteral("account.empty_title"));
    const QString emptyDescription = _app.t(QStringLiteral("account.empty_description"));
    // Rows are rebuilt only when what they show changed, not on every notification.
    QString shown = s.signedIn() ? QStringLiteral("in\n") : QStringLiteral("out\n");
    // The "in" or "out" mark in front is needed because a signed-out page and a signed-in one
    // without entries can agree in all that follows. With no rows, the two keys differ in their
    // first line alone, and that is enough to swap the sign-in hint for the empty notice.
    shown += emptyTitle + u'\n' + emptyDescription + u'\n';
    for (const Json& row : s.accountHistory)
        shown += QString::fromStdString(row.dump()) + u'\n';
    // _shownHistory starts empty while the key has at least its first line, so the first call
    // always builds the block.
    if (shown == _shownHistory) return;
    _shownHistory = shown;

    // takeAt() hands over the layout item, but the widget stays a child of the page, so both have
    // to be deleted or old rows would remain on screen.
    while (QLayoutItem* item = _history->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!s.signedIn()) {
        _history->addWidget(new Empty(Icons::login, QStringLiteral("登录后查看记录"),
                                      QStringLiteral("订单、商品兑换与会员权益会保存在云端账户中。")));
    } else if (s.accountHistory.isEmpty()) {
        _history->addWidget(new Empty(Icons::receipt, emptyTitle, emptyDescription));
    } else {
        // Each callback captures a copy of its row, so it does not depend on the Store's list
        // staying unchanged until the click.
        for (const Json& row : s.accountHistory)
            _history->addWidget(new AccountHistoryRow(
                row, [this, row] { launch(_deleteAccountHistory(row), "history deletion"); }));
    }
}

// Takes the row by value: the coroutine goes on after the click that launched it, and a rebuild of
// the history may meanwhile destroy the button's callback together with its copy.
QCoro::Task<> AccountPage::_deleteAccountHistory(Json row) {
    PelkoAppState& app = _app; // the shell outlives its pages
    // From this first suspension on, only locals and the row parameter are used, not members, so
    // the page may be gone when the answer arrives. Declining ends the coroutine without a
    // message.
    const bool confirmed = co_await app._confirm(
        QStringLiteral("删除这条记录？"),
        QStringLiteral("此操作只会从你的“订单与权益”列表隐藏记录，不会撤销已获得的下载权限或会员权益。"));
    if (!confirmed) co_return;
    // Stays empty on success, so the single message at the end covers both outcomes.
    std::optional<QString> failure;
    try {
        co_await app.store->deleteAccountHistory(rowFieldText(row, "type"), rowFieldText(row, "id"));
    } catch (const std::exception& e) {
        failure = QStringLiteral("删除记录失败：") + textForm(e);
    }
    app.showSnackBar(failure.value_or(QStringLiteral("记录已从当前账户历史中删除。")));
}
