/*
 * Builds the fixed frame of the page once in the constructor and redraws its two variable parts,
 * the figures and the order cards, from ConsoleState in refresh(). The tick boxes and the
 * select-all button write order ids into the shared selectedOrders list, which the batch button
 * counts and the batch deletion sends. Confirming, reverting and deleting all end in
 * runOrderAction, which awaits the request, reloads the operations data and then reports. The two
 * deletions ask for confirmation before they start their request.
 */
#include "admin/ui/OperationsAdminPage.h"

#include "admin/AdminRows.h"
#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/FlowLayout.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/KeyedSection.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"
#include "shell/TickBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {
// Pairs of a field name in the dashboard JSON and the label of its tile, in display order.
// buildFigures() recognises the revenue field by its name, so renaming it here means changing that
// comparison too.
const char* const figureKeys[][2] = {
    {"users", "注册用户"},           {"published_packs", "已上架资源"}, {"downloads", "下载次数"},
    {"revenue_cents", "已支付收入"}, {"pending_orders", "待支付订单"},  {"open_tickets", "待处理工单"},
};

// An exact "paid" is the one status treated as settled; orderCard() offers manual confirmation for
// any other value.
bool isPaid(const Json& order) {
    return textOf(order, "status") == QStringLiteral("paid");
}
} // namespace

// Widgets whose text or visibility depends on the state are kept as members and finished in
// refresh(); the others never change after this.
OperationsAdminPage::OperationsAdminPage(PelkoAppState& app, ConsoleController& console)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()) {
    addPageHeading(column(), QStringLiteral("ADMIN / OPERATIONS"), QStringLiteral("运营看板"),
                   QStringLiteral("支付回调会自动确认并交付；手动确认仅用于支付异常时补单。"));

    auto* actions = new QWidget();
    auto* actionFlow = new FlowLayout(actions, 10, 10);
    QPushButton* refreshButton = iconButton(Icons::refresh, QStringLiteral("刷新数据"));
    QPushButton* exportButton = iconButton(Icons::download, QStringLiteral("导出卡密 CSV"));
    // Created without a caption because the text contains the number of selected orders, which
    // refresh() fills in.
    _batchDelete = coloredButton(Icons::sweep, QString(), AdminColors::batchDelete, 0xFFFFFFFF);
    for (QPushButton* button : {refreshButton, exportButton, _batchDelete})
        actionFlow->addWidget(button);
    connect(refreshButton, &QPushButton::clicked, this,
            [this] { launch(_console._loadOperations(), "operations load"); });
    connect(exportButton, &QPushButton::clicked, this,
            [this] { launch(_console._exportCards(), "code export"); });
    connect(_batchDelete, &QPushButton::clicked, this,
            [this] { launchFrom(_batchDelete, _deleteSelectedOrders(), "batch order deletion"); });
    // The container is made without a parent; adding it to the page's layout hands it over to the
    // page.
    column()->addWidget(actions);

    _figures = new KeyedSection();
    column()->addWidget(_figures);

    auto* ordersHeading = new QWidget();
    auto* headingRow = new QHBoxLayout(ordersHeading);
    headingRow->setContentsMargins(0, 8, 0, 0);
    auto* headingLabel = new QLabel(QStringLiteral("订单管理"), ordersHeading);
    headingLabel->setFont(Theme::font(19, 900));
    headingRow->addWidget(headingLabel);
    // Takes up the free width, so the select-all button sits at the right end of the heading.
    headingRow->addStretch();
    _selectAll = iconButton(Icons::selectAll, QStringLiteral("全选"), "flat");
    headingRow->addWidget(_selectAll);
    connect(_selectAll, &QPushButton::clicked, this, [this] { _selectAllOrders(); });
    column()->addWidget(ordersHeading);

    _orders = new KeyedSection();
    column()->addWidget(_orders);
}

// Draws from the state already held and sends no request; loading is left to _loadOperations().
void OperationsAdminPage::refresh() {
    const QStringList& selected = _consoleState.selectedOrders;
    _batchDelete->setText(iconLabel(Icons::sweep, QStringLiteral("删除选中 %1 项").arg(selected.size())));
    // Hidden while nothing is ticked, so the button cannot start a deletion with an empty list.
    _batchDelete->setVisible(!selected.isEmpty());
    _selectAll->setVisible(!_consoleState.adminOrders.isEmpty());

    // The key has to cover everything buildFigures() reads. A JSON dump always has some text, so
    // the empty key stands for "not loaded yet" alone.
    const QByteArray figuresKey =
        _consoleState.dashboard ? QByteArray::fromStdString(_consoleState.dashboard->dump()) : QByteArray();
    _figures->draw(figuresKey, [this](QVBoxLayout* into) { buildFigures(into); });

    // One line per order followed by the selected ids, because the cards show both. With two
    // orders and one ticked, the key is two dumps and then one id. Leaving out the selection would
    // give the same key before and after a tick.
    QByteArray ordersKey;
    for (const Json& order : std::as_const(_consoleState.adminOrders))
        ordersKey += QByteArray::fromStdString(order.dump()) + '\n';
    ordersKey += selected.join(QLatin1Char('\n')).toUtf8();
    _orders->draw(ordersKey, [this](QVBoxLayout* into) { buildOrders(into); });
}

void OperationsAdminPage::buildFigures(QVBoxLayout* into) {
    // The early return also guards the code below, which dereferences the optional without
    // checking again.
    if (!_consoleState.dashboard) {
        auto* hint = new QLabel(QStringLiteral("点击刷新数据加载运营统计。"));
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
        into->addWidget(hint);
        return;
    }
    auto* tiles = new QWidget();
    auto* flow = new FlowLayout(tiles, 12, 12);
    for (const auto& [key, label] : figureKeys) {
        // Wrapped in a QByteArray to compare the text; comparing two plain char pointers would
        // compare addresses.
        const bool revenue = QByteArray(key) == "revenue_cents";
        const QString value = revenue ? QStringLiteral("¥") + twoDecimalYuan(*_consoleState.dashboard, key)
                                      : textOf(*_consoleState.dashboard, key);
        flow->addWidget(_app._metric(value, QString::fromUtf8(label)));
    }
    into->addWidget(tiles);
}

void OperationsAdminPage::buildOrders(QVBoxLayout* into) {
    if (_consoleState.adminOrders.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("暂无订单。"));
        none->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
        into->addWidget(none);
        return;
    }
    for (const Json& order : std::as_const(_consoleState.adminOrders))
        into->addWidget(orderCard(order));
}

// Builds one card from the order as it is now. The paid flag picks the subtitle, the button and
// its action together, so they agree until the card is built again.
QWidget* OperationsAdminPage::orderCard(const Json& order) {
    const QString id = textOf(order, "id");
    const bool paid = isPaid(order);
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("orderCard"));
    // Limited by object name because QLabel derives from QFrame: a plain QFrame rule would also
    // give the labels inside the card this background and radius.
    card->setStyleSheet(QStringLiteral("QFrame#orderCard { background: %1; border-radius: 18px; }")
                            .arg(Theme::css(Theme::surface)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 14, 10);
    row->setSpacing(12);

    auto* tick = new TickBox(card);
    tick->setAccessibleName(QStringLiteral("选择订单 ") + id);
    // Set before toggled is connected, so restoring a tick while drawing neither edits the
    // selection nor calls setState().
    tick->setChecked(_consoleState.selectedOrders.contains(id));
    // Removes the id before adding it, so an id is in the list at most once. _selectAllOrders()
    // depends on that when it compares counts.
    connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
        _consoleState.selectedOrders.removeAll(id);
        if (on) _consoleState.selectedOrders.append(id);
        _app.setState();
    });
    row->addWidget(tick);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* title = new QLabel(id + QStringLiteral(" · ") + textOf(order, "username"), card);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setFont(Theme::font(15, 700));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitle = new QLabel(textOf(order, "kind") + QStringLiteral(" · ¥") +
                                    twoDecimalYuan(order, "amount_cents") + QStringLiteral(" · ") +
                                    (paid ? QStringLiteral("已支付") : QStringLiteral("待手动确认")),
                                card);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    subtitle->setFont(Theme::font(12));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    QPushButton* settle = paid ? iconButton(Icons::undo, QStringLiteral("撤回确认"))
                               : iconButton(Icons::verified, QStringLiteral("手动确认交付"));
    // Captures copies of the id and the flag, since the order reference belongs to a list that a
    // reload may replace while the card is still on screen.
    connect(settle, &QPushButton::clicked, this, [this, id, paid, settle] {
        launchFrom(settle, paid ? _revertOrder(id) : _fulfillOrder(id), "order action");
    });
    row->addWidget(settle);
    QPushButton* remove = deleteButton(QStringLiteral("删除订单"));
    connect(remove, &QPushButton::clicked, this,
            [this, id, remove] { launchFrom(remove, _deleteOrder(id), "order deletion"); });
    row->addWidget(remove);
    return card;
}

// Decides by count, not by comparing ids. With three orders and two ticked, 2 differs from 3, so
// all three get selected; pressing again finds 3 equal to 3 and clears the list.
void OperationsAdminPage::_selectAllOrders() {
    QStringList& selected = _consoleState.selectedOrders;
    if (selected.size() == _consoleState.adminOrders.size()) {
        selected.clear();
    } else {
        // Emptied first so that ids already ticked are not added twice; the result follows the
        // order of the list.
        selected.clear();
        for (const Json& order : std::as_const(_consoleState.adminOrders))
            selected.append(textOf(order, "id"));
    }
    _app.setState();
}

// The strings are taken by value because they must live in the coroutine frame across the waits;
// references to the callers' temporaries could dangle.
QCoro::Task<> OperationsAdminPage::runOrderAction(QCoro::Task<> request, QString successMessage,
                                                  QString failurePrefix) {
    // The page can be destroyed during a wait. The pointer then turns null, and it is checked
    // after each wait before a member is touched.
    QPointer<OperationsAdminPage> self(this);
    try {
        // A failure carried by the task is rethrown here, inside the try, and skips the reload and
        // the success message.
        co_await std::move(request);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(failurePrefix + textForm(e));
        co_return;
    }
    if (!self) co_return;
    // The reload reports its own failure; the action itself succeeded either way.
    co_await _console._loadOperations();
    // Told after the reload, so the message appears once the reload has ended.
    if (self) _app.showSnackBar(successMessage);
}

QCoro::Task<> OperationsAdminPage::_fulfillOrder(QString orderId) {
    co_await runOrderAction(store().fulfillOrder(orderId), QStringLiteral("订单已确认并自动发放权益。"),
                            QStringLiteral("订单交付失败："));
}

QCoro::Task<> OperationsAdminPage::_revertOrder(QString orderId) {
    co_await runOrderAction(store().revertOrder(orderId),
                            QStringLiteral("订单已撤回到待手动确认，收入统计已同步回退。"),
                            QStringLiteral("撤回订单失败："));
}

QCoro::Task<> OperationsAdminPage::_deleteOrder(QString orderId) {
    QPointer<OperationsAdminPage> self(this);
    const bool confirmed = co_await _app._confirm(
        QStringLiteral("删除订单"), QStringLiteral("删除后该订单将不再出现在记录与收入统计中。"));
    // Covers both a declined question and a page that went away while the question was open.
    if (!confirmed || !self) co_return;
    co_await runOrderAction(store().deleteOrder(orderId), QStringLiteral("订单已删除，统计已自动更新。"),
                            QStringLiteral("删除订单失败："));
}

QCoro::Task<> OperationsAdminPage::_deleteSelectedOrders() {
    QPointer<OperationsAdminPage> self(this);
    // The number is the count at the time of asking. If three are selected and a reload drops one
    // before the answer, the question says 3 and two ids are sent.
    const bool confirmed = co_await _app._confirm(
        QStringLiteral("批量删除订单"), QStringLiteral("将删除选中的 %1 笔订单，已支付收入也会自动重新计算。")
                                            .arg(_consoleState.selectedOrders.size()));
    if (!confirmed || !self) co_return;
    // The selection as it stands once confirmed: a reload during the question drops orders that are gone.
    const QStringList ids = _consoleState.selectedOrders;
    co_await runOrderAction(store().deleteOrders(ids), QStringLiteral("选中订单已删除，统计已自动更新。"),
                            QStringLiteral("批量删除失败："));
}
