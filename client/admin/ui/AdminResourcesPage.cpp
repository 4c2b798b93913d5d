/*
 * Builds the administrator's catalog page and runs the edits started from it. The constructor lays
 * out the fixed parts and four empty sections, which refresh() fills from the store and the
 * console state, giving each section a key made from the values it shows. Clicks start coroutines
 * that ask through a dialog where needed, change the local store and post to the gateway.
 * Creating, renaming and publishing change the store first and undo it when the post fails, while
 * deletions post first and touch the store after success. Tickets are loaded, answered and deleted
 * by the desk controller, and packs are edited by the pack editor.
 */
#include "admin/ui/AdminResourcesPage.h"

#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "helpdesk/ui/TicketDeskController.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/KeyedSection.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

// Callers may leave out the parent when they add the label to a layout straight away, since a
// layout installed on a widget takes over the parentage of what is added to it.
QLabel* dimText(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    return label;
}

// The icon is part of the button's text, put in front with one space, so a later setText() would
// have to supply it again.
QPushButton* textButton(const QString& icon, const QString& text, const char* variant,
                        QWidget* parent = nullptr) {
    auto* button = new QPushButton(icon + QLatin1Char(' ') + text, parent);
    Theme::setVariant(button, variant);
    return button;
}

// A field that yields no text becomes an empty string, so callers can join and compare without a
// check. A ticket without a state therefore compares unequal to 已处理 and counts as open.
QString ticketText(const Json& ticket, const char* key) {
    return jsonTextOrAbsent(ticket, key).value_or(QString());
}

} // namespace

// Runs once and draws no catalog data; the sections get their content in refresh(). The callback
// handed to _editor leads back to _ensureFixedCard, so the editor can show a pack's code through
// the same path as the button in the pack's row.
AdminResourcesPage::AdminResourcesPage(PelkoAppState& app, ConsoleController& console,
                                       TicketDeskController& desk)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()), _desk(desk),
      _editor(app, [this](Pack pack) { return _ensureFixedCard(std::move(pack)); }) {
    setObjectName(QStringLiteral("adminResources"));
    column()->addWidget(new Label(QStringLiteral("LOCAL ADMIN CONSOLE")));
    auto* title = new QLabel(QStringLiteral("管理后台"));
    title->setStyleSheet(
        QStringLiteral("font-size: 30px; font-weight: 900;")); // the application sheet outranks setFont
    column()->addWidget(title);
    column()->addWidget(dimText(QStringLiteral("本地开发管理员视图；正式上线须使用独立鉴权后台。")));

    _paymentConsole = textButton(Icons::open, QStringLiteral("打开易支付管理后台"), "filled");
    _paymentConsole->setObjectName(QStringLiteral("paymentConsoleButton"));
    // The setting is read here once for the button's state and tooltip, and refresh() does not
    // revisit it. _openEzpayAdmin reads the address afresh on each click.
    _paymentConsole->setEnabled(!store().settings().paymentConsoleUrl.isEmpty());
    if (!_paymentConsole->isEnabled())
        _paymentConsole->setToolTip(QStringLiteral("未配置易支付管理后台地址。"));
    connect(_paymentConsole, &QPushButton::clicked, this, [this] { _openEzpayAdmin(); });
    column()->addWidget(_paymentConsole, 0, Qt::AlignLeft);

    // Each section is added empty at this point to fix its place on the page; later drawing goes
    // into the section and leaves the surrounding column alone.
    _metrics = new KeyedSection();
    column()->addWidget(_metrics);
    column()->addWidget(_app._header(QStringLiteral("平台管理"), QStringLiteral("商品表单会列出以下平台")));
    _sources = new KeyedSection();
    column()->addWidget(_sources);

    auto* packHeaderRow = new QWidget();
    auto* packHeader = new QHBoxLayout(packHeaderRow);
    packHeader->setContentsMargins(0, 0, 0, 0);
    packHeader->setSpacing(10);
    // The stretch of 1 gives the spare width to the header, which pushes the two buttons to the
    // right edge.
    packHeader->addWidget(_app._header(QStringLiteral("资源上架与下架")), 1);
    auto* newSource = textButton(Icons::add, QStringLiteral("新增平台"), "outlined");
    newSource->setObjectName(QStringLiteral("newSourceButton"));
    auto* newPack = textButton(Icons::add, QStringLiteral("新建资源包"), "filled");
    newPack->setObjectName(QStringLiteral("newPackButton"));
    packHeader->addWidget(newSource, 0, Qt::AlignLeft);
    packHeader->addWidget(newPack, 0, Qt::AlignLeft);
    stackBelowWidth(packHeaderRow, packHeader); // the buttons under the title on narrow windows
    column()->addWidget(packHeaderRow);
    // A click handler is a plain function and cannot co_await, so the task is handed to launch()
    // together with a short name for the action.
    connect(newSource, &QPushButton::clicked, this, [this] { launch(_newSource(), "new source"); });
    connect(newPack, &QPushButton::clicked, this, [this] { launch(_newPack(), "new pack"); });
    _packs = new KeyedSection();
    column()->addWidget(_packs);

    column()->addWidget(_app._header(QStringLiteral("工单处理")));
    auto* ticketBarRow = new QWidget();
    auto* ticketBar = new QHBoxLayout(ticketBarRow);
    ticketBar->setContentsMargins(0, 0, 0, 0);
    ticketBar->addWidget(dimText(QStringLiteral("用户提交的工单会实时显示在这里。")), 1);
    auto* reload = textButton(Icons::refresh, QStringLiteral("刷新工单"), "tonal");
    reload->setObjectName(QStringLiteral("reloadTicketsButton"));
    // The loading belongs to the desk controller. This page reads the tickets from _consoleState
    // when showTickets() runs.
    connect(reload, &QPushButton::clicked, this,
            [this] { launch(_desk._loadAdminTickets(), "ticket reload"); });
    ticketBar->addWidget(reload, 0, Qt::AlignLeft);
    stackBelowWidth(ticketBarRow, ticketBar);
    column()->addWidget(ticketBarRow);
    _tickets = new KeyedSection();
    column()->addWidget(_tickets);
}

// The four parts share no intermediate result: each reads the store or the console state itself
// and makes its own key, so one can be called without the others.
void AdminResourcesPage::refresh() {
    showMetrics();
    showSources();
    showPacks();
    showTickets();
}

// The key is the four figures joined by a bar, for example 3|12|40|2 for 3 sources, 12 published
// packs, 40 log entries and 2 open tickets. The captions are constant and need no place in it.
void AdminResourcesPage::showMetrics() {
    const Store& s = store();
    // Unpublished packs are in the same list, so its size would overstate the figure.
    const auto published =
        std::count_if(s.packs.begin(), s.packs.end(), [](const Pack& p) { return p.published; });
    // Values and captions are paired by index further down, so both lists must keep the same order
    // and length.
    const QStringList values = {QString::number(s.sources.size()), QString::number(published),
                                QString::number(s.entitlementLog.size()), openTicketCount()};
    _metrics->draw(values.join(QLatin1Char('|')).toUtf8(), [this, values](QVBoxLayout* column) {
        auto* row = new QWidget();
        auto* flow = new FlowLayout(row);
        const QStringList labels = {QStringLiteral("来源平台"), QStringLiteral("已上架资源"),
                                    QStringLiteral("已激活订单"), QStringLiteral("待处理工单")};
        for (int i = 0; i < labels.size(); ++i)
            flow->addWidget(_app._metric(values[i], labels[i]));
        column->addWidget(row);
    });
}

// Everything except the state 已处理 counts as open, including an empty or unfamiliar one: states
// 已处理, 待处理 and an absent one give 2. The result is text rather than a number because the count can
// be unknown.
QString AdminResourcesPage::openTicketCount() const {
    const auto open = [](const QString& state) { return state != QStringLiteral("已处理"); };
    // An administrator signs in only in cloud mode, where the tickets are the desk's; until the
    // desk has loaded them their number is not known.
    if (store().adminToken) {
        if (!_consoleState.adminTicketsLoaded) return QStringLiteral("—");
        return QString::number(
            std::count_if(_consoleState.adminTickets.begin(), _consoleState.adminTickets.end(),
                          [&](const Json& ticket) { return open(ticketText(ticket, "state")); }));
    }
    // Without an administrator token the count comes from the tickets held in the local store,
    // under the same rule.
    const QList<Ticket>& local = store().localTickets;
    return QString::number(
        std::count_if(local.begin(), local.end(), [&](const Ticket& t) { return open(t.status); }));
}

// The key has one line per source with id, name and pack count, separated by tabs. The count
// belongs there because adding or removing a pack changes the chip's text while the source record
// itself stays the same.
void AdminResourcesPage::showSources() {
    QStringList key;
    for (const Source& source : store().sources)
        key << source.id + QLatin1Char('\t') + source.name + QLatin1Char('\t') +
                   QString::number(store().sourcePackCount(source));
    _sources->draw(key.join(QLatin1Char('\n')).toUtf8(), [this](QVBoxLayout* column) {
        auto* row = new QWidget();
        auto* flow = new FlowLayout(row, 8, 8);
        for (const Source& source : store().sources) {
            auto* chip = new QFrame(row);
            chip->setObjectName(QStringLiteral("sourceChip"));
            // The selector by object name keeps the background and the rounding on the chip's
            // frame. Bare properties would also reach the label and the bin button inside it.
            chip->setStyleSheet(QStringLiteral("QFrame#sourceChip { background: %1; border-radius: 16px; }")
                                    .arg(Theme::css(Theme::surface)));
            auto* layout = new QHBoxLayout(chip);
            layout->setContentsMargins(4, 2, 4, 2);
            layout->setSpacing(0);
            auto* label = new QPushButton(source.name + QStringLiteral(" · ") +
                                              QString::number(store().sourcePackCount(source)) +
                                              QStringLiteral(" 个商品"),
                                          chip);
            label->setObjectName(QStringLiteral("sourceChipLabel"));
            Theme::setVariant(label, "flat");
            label->setStyleSheet(QStringLiteral("color: white; padding: 6px 8px;"));
            auto* remove = glyphButton(Icons::bin, QStringLiteral("删除平台"), chip);
            remove->setObjectName(QStringLiteral("sourceChipDelete"));
            remove->setFont(Theme::font(14));
            layout->addWidget(label);
            layout->addWidget(remove);
            // The loop variable refers into the store's list, which may have changed by the time
            // of the click, so both handlers capture a copy of the source.
            connect(label, &QPushButton::clicked, this,
                    [this, source] { launch(_editSource(source), "edit source"); });
            connect(remove, &QToolButton::clicked, this,
                    [this, source] { launch(_confirmDeleteSource(source), "delete source"); });
            flow->addWidget(chip);
        }
        column->addWidget(row);
    });
}

// The key covers what packRow() displays: id, game, title, the source's name, price and published
// state. The name is looked up rather than the source id used, so renaming a platform changes the
// key of its packs too.
void AdminResourcesPage::showPacks() {
    QStringList key;
    for (const Pack& pack : store().packs) {
        // 17 significant digits tell any two different doubles apart. With the default of 6,
        // prices of 1234.567 and 1234.568 would both read 1234.57 and the change would not show in
        // the key.
        key << QStringList{pack.id,
                           pack.game,
                           pack.title,
                           store().source(pack.source).name,
                           QString::number(pack.price, 'g', 17),
                           pack.published ? QStringLiteral("1") : QStringLiteral("0")}
                   .join(QLatin1Char('\t'));
    }
    _packs->draw(key.join(QLatin1Char('\n')).toUtf8(), [this](QVBoxLayout* column) {
        for (const Pack& pack : store().packs)
            column->addWidget(packRow(pack));
    });
}

// Builds one row whose icon and colour follow the published state. The reference is used only
// while building; the click handlers hold their own copies of the pack, as the row can outlast the
// list entry.
QWidget* AdminResourcesPage::packRow(const Pack& pack) {
    // The controls wrap under the texts when the row is narrow, rather than run off its edge.
    auto* row = new AdminRow(pack.published ? Icons::globe : Icons::globeOff,
                             pack.published ? Theme::accent : 0x99FFFFFF,
                             pack.game + QStringLiteral(" · ") + pack.title,
                             store().source(pack.source).name + QStringLiteral(" · 单包 ¥") +
                                 PelkoAppState::_money(pack.price) + QStringLiteral(" · 会员可免费下载"));
    row->setAccessibleName(QStringLiteral("packRow-") + pack.id);
    auto* edit = glyphButton(Icons::edit, QStringLiteral("编辑资源包"), row);
    edit->setObjectName(QStringLiteral("editPack"));
    auto* fixedCard = textButton(Icons::eye, QStringLiteral("商品卡密"), "tonal", row);
    fixedCard->setObjectName(QStringLiteral("fixedCardButton"));
    auto* remove = glyphButton(Icons::bin, QStringLiteral("删除资源包"), row);
    remove->setObjectName(QStringLiteral("deletePack"));
    auto* published = new Switch(row);
    published->setObjectName(QStringLiteral("publishSwitch"));
    // The state is set before the click handler is connected below, so drawing a row cannot start
    // a publish change.
    published->setChecked(pack.published);
    published->setAccessibleName(QStringLiteral("上架"));
    // Which pack the row's controls act on, for assistive tools.
    for (QWidget* control : std::initializer_list<QWidget*>{edit, fixedCard, remove, published})
        control->setAccessibleDescription(pack.game + QStringLiteral(" · ") + pack.title);
    // The order of this list is the order in which the controls are added to the row.
    for (QWidget* control : std::initializer_list<QWidget*>{edit, fixedCard, remove, published})
        row->addControl(control);
    connect(edit, &QToolButton::clicked, this, [this, pack] { launch(_packEditor(pack), "edit pack"); });
    connect(fixedCard, &QPushButton::clicked, this,
            [this, pack] { launch(_ensureFixedCard(pack), "fixed card"); });
    connect(remove, &QToolButton::clicked, this,
            [this, pack] { launch(_confirmDeletePack(pack), "delete pack"); });
    connect(published, &Switch::clicked, this,
            [this, pack] { launch(_switchPublish(pack), "publish switch"); });
    return row;
}

// Tells three cases apart: not loaded yet, loaded but empty, and loaded with tickets. The first
// asks the administrator to press reload, and the second says there are none.
void AdminResourcesPage::showTickets() {
    const bool loaded = _consoleState.adminTicketsLoaded;
    // Starts as an explicit array because a default Json value is null and would not dump as an
    // empty list.
    Json rows = Json::array();
    for (const Json& ticket : std::as_const(_consoleState.adminTickets))
        rows.push_back(ticket);
    // The loaded flag leads the key because the list is empty both before loading and when there
    // are no tickets: the keys are then 0[] and 1[]. The full dump follows, so a change in any
    // ticket field changes the key.
    const QByteArray key = QByteArray::number(loaded) + QByteArray::fromStdString(rows.dump());
    _tickets->draw(key, [this, loaded](QVBoxLayout* column) {
        if (!loaded) {
            column->addWidget(dimText(QStringLiteral("点击“刷新工单”加载用户工单。")));
        } else if (_consoleState.adminTickets.isEmpty()) {
            column->addWidget(dimText(QStringLiteral("暂无用户工单。")));
        } else {
            for (const Json& ticket : std::as_const(_consoleState.adminTickets))
                column->addWidget(ticketRow(ticket));
        }
    });
}

// The state decides the icon, its colour and the caption of the open button. An answered ticket
// can still be opened, and the same dialog serves both cases.
QWidget* AdminResourcesPage::ticketRow(const Json& ticket) {
    const bool answered = ticketText(ticket, "state") == QStringLiteral("已处理");
    const QString phone = jsonTextOrAbsent(ticket, "phone").value_or(QStringLiteral("未知用户"));
    auto* row = new AdminRow(answered ? Icons::doubleCheck : Icons::ticket,
                             answered ? Theme::accent : Theme::membership,
                             ticketText(ticket, "subject") + QStringLiteral(" · ") + phone,
                             ticketText(ticket, "id") + QStringLiteral(" · ") + ticketText(ticket, "detail"));
    row->setAccessibleName(QStringLiteral("ticketRow"));
    auto* open =
        textButton(Icons::conversation, answered ? QStringLiteral("查看回复") : QStringLiteral("处理并回复"),
                   "tonal", row);
    open->setObjectName(QStringLiteral("openTicket"));
    auto* remove = glyphButton(Icons::bin, QStringLiteral("删除工单"), row);
    remove->setObjectName(QStringLiteral("deleteTicket"));
    remove->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 18px; }")
                              .arg(Theme::css(0xFF8D3041)));
    row->addControl(open);
    row->addControl(remove);
    // Deletion needs the id alone, while the dialog handler keeps a copy of the whole ticket.
    const QString id = ticketText(ticket, "id");
    connect(open, &QPushButton::clicked, this,
            [this, ticket] { launch(_desk._adminTicketDialog(ticket), "ticket dialog"); });
    connect(remove, &QToolButton::clicked, this,
            [this, id] { launch(_desk._deleteAdminTicket(id), "ticket deletion"); });
    return row;
}

// An address that strict parsing rejects, an empty one and a refused launch all end in the same
// message. The tests run left to right, so openUrl() is called only with a valid, non-empty
// address.
void AdminResourcesPage::_openEzpayAdmin() {
    const QUrl address(store().settings().paymentConsoleUrl, QUrl::StrictMode);
    if (!address.isValid() || address.isEmpty() || !store().platform().openUrl(address))
        _app.showSnackBar(QStringLiteral("无法启动默认浏览器。"));
}

// An empty result from the store means nothing was switched, so there is neither a post nor a
// message. The pack is taken by value because a coroutine keeps its parameters across suspension,
// and a reference could dangle by then.
QCoro::Task<> AdminResourcesPage::_switchPublish(Pack pack) {
    const std::optional<Pack> switched = store().switchPublish(pack);
    if (!switched) co_return;
    try {
        co_await store()._syncCloudPack(*switched);
    } catch (const std::exception& e) {
        // Undoes the change by switching the already switched record once more: a pack that went
        // from unpublished to published goes back to unpublished.
        store().switchPublish(*switched);
        _app.showSnackBar(QStringLiteral("上架状态同步失败，已恢复原状态：") + textForm(e));
        co_return;
    }
    _app.showSnackBar(switched->published ? QStringLiteral("资源已上架，公开端刷新目录后可见。")
                                          : QStringLiteral("资源已下架，公开端刷新目录后将移除。"));
}

// Creating and renaming a platform use this same post; the id tells the gateway which platform is
// meant. It catches nothing, so a failure reaches the caller, which undoes its local change.
QCoro::Task<> AdminResourcesPage::_syncCloudSource(Source source) {
    Json body = {{"id", source.id.toStdString()}, {"name", source.name.toStdString()}};
    co_await store()._adminCloudPost(QStringLiteral("/admin/source"), std::move(body));
}

QCoro::Task<> AdminResourcesPage::_deleteCloudSource(Source source) {
    Json body = {{"id", source.id.toStdString()}};
    co_await store()._adminCloudPost(QStringLiteral("/admin/source/delete"), std::move(body));
}

// The id travels as pack_id here, whereas the platform posts call theirs id.
QCoro::Task<> AdminResourcesPage::_deleteCloudPack(Pack pack) {
    Json body = {{"pack_id", pack.id.toStdString()}};
    co_await store()._adminCloudPost(QStringLiteral("/admin/pack/delete"), std::move(body));
}

// Builds the dialog without showing it. Both out pointers are written unconditionally and must not
// be null. The caller connects the confirm button and awaits exec().
OverlayDialog* AdminResourcesPage::sourceNameDialog(const QString& title, const QString& confirmLabel,
                                                    const QString& name, QLineEdit** field,
                                                    QPushButton** confirm) {
    auto* dialog = new OverlayDialog(_app.navigatorKey, 398);
    dialog->setObjectName(QStringLiteral("sourceDialog"));
    dialog->setTitle(title);
    auto* caption = dimText(QStringLiteral("平台名称"), dialog->panel());
    *field = new QLineEdit(name, dialog->panel());
    (*field)->setObjectName(QStringLiteral("sourceName"));
    (*field)->setFixedWidth(350);
    dialog->content()->addWidget(caption);
    dialog->content()->addWidget(*field);
    dialog->addCancelButton();
    *confirm = dialog->addButton(confirmLabel, "filled", QStringLiteral("confirmButton"));
    return dialog;
}

// Counterpart of sourceNameDialog for deletions: it too hands back an unconnected confirm button
// through a pointer that must not be null.
OverlayDialog* AdminResourcesPage::deletionDialog(const QString& title, const QString& message,
                                                  const QString& confirmLabel, QPushButton** confirm) {
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("deletionDialog"));
    dialog->setTitle(title);
    dialog->addMessage(message);
    dialog->addCancelButton();
    *confirm = dialog->addButton(confirmLabel, "tonal", QStringLiteral("confirmButton"));
    return dialog;
}

// Two tasks overlap here: this one waits in exec() while the confirm click launches createSource,
// which closes the dialog itself once the post has succeeded. The typed text is copied at the
// click, so createSource does not touch the field.
QCoro::Task<> AdminResourcesPage::_newSource() {
    QLineEdit* field = nullptr;
    QPushButton* confirm = nullptr;
    OverlayDialog* dialog =
        sourceNameDialog(QStringLiteral("新增来源平台"), QStringLiteral("创建"), QString(), &field, &confirm);
    const QPointer<OverlayDialog> guard(dialog);
    connect(confirm, &QPushButton::clicked, dialog,
            [this, guard, field] { launch(createSource(guard, field->text()), "new source"); });
    co_await dialog->exec();
}

// The platform is added locally first because addSource() makes the record that the post sends. If
// the post fails, that record is removed again and the dialog stays open with the typed name.
QCoro::Task<> AdminResourcesPage::createSource(QPointer<OverlayDialog> dialog, QString typed) {
    const QString name = typed.trimmed();
    // Blank input ends without a message and leaves the dialog as it is.
    if (name.isEmpty()) co_return;
    const Source source = store().addSource(name);
    try {
        co_await _syncCloudSource(source);
    } catch (const std::exception& e) {
        store().deleteSource(source);
        _app.showSnackBar(QStringLiteral("平台同步失败：") + textForm(e));
        co_return;
    }
    // The dialog may have gone while the post was under way. The guard is then null, and the new
    // platform stays all the same.
    if (dialog) dialog->done(1);
}

// Works like _newSource, with the field filled with the name the source had when its chip was
// drawn.
QCoro::Task<> AdminResourcesPage::_editSource(Source source) {
    QLineEdit* field = nullptr;
    QPushButton* confirm = nullptr;
    OverlayDialog* dialog = sourceNameDialog(QStringLiteral("编辑来源平台"), QStringLiteral("保存"),
                                             source.name, &field, &confirm);
    const QPointer<OverlayDialog> guard(dialog);
    connect(confirm, &QPushButton::clicked, dialog, [this, guard, field, source] {
        launch(saveSourceName(guard, source, field->text()), "rename source");
    });
    co_await dialog->exec();
}

QCoro::Task<> AdminResourcesPage::saveSourceName(QPointer<OverlayDialog> dialog, Source source,
                                                 QString typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) co_return;
    // The captured source may be older than the store's entry, so the name to restore is looked up
    // by id before the rename. If the chip was drawn with A, the store now holds B and the user
    // types C, a failed post brings back B. Without a matching entry the captured name is used.
    QString oldName = source.name;
    for (const Source& current : store().sources) {
        if (current.id == source.id) oldName = current.name;
    }
    store().renameSource(source, name);
    // The post takes the name from this record, so it must carry the new name before
    // _syncCloudSource runs.
    source.name = name;
    try {
        co_await _syncCloudSource(source);
    } catch (const std::exception& e) {
        store().renameSource(source, oldName);
        _app.showSnackBar(QStringLiteral("平台名称同步失败：") + textForm(e));
        co_return;
    }
    if (dialog) dialog->done(1);
    // Stands outside the try block, so a failed reload does not undo a rename that the gateway has
    // accepted.
    co_await store().loadCloudCatalog();
}

QCoro::Task<> AdminResourcesPage::_confirmDeleteSource(Source source) {
    // Counted when the dialog opens and used for the message alone; the deletion itself does not
    // depend on it.
    const int count = store().sourcePackCount(source);
    QPushButton* confirm = nullptr;
    OverlayDialog* dialog =
        deletionDialog(QStringLiteral("删除平台？"),
                       QStringLiteral("删除“") + source.name + QStringLiteral("”会同时从公开目录移除其下 ") +
                           QString::number(count) + QStringLiteral(" 个商品。云端原始文件不会自动删除。"),
                       QStringLiteral("删除平台和商品"), &confirm);
    const QPointer<OverlayDialog> guard(dialog);
    connect(confirm, &QPushButton::clicked, dialog,
            [this, guard, source] { launch(deleteSourceConfirmed(guard, source), "delete source"); });
    co_await dialog->exec();
}

// Posts before touching the store, so a failure needs no undo: the platform is still listed and
// the dialog stays open for another attempt.
QCoro::Task<> AdminResourcesPage::deleteSourceConfirmed(QPointer<OverlayDialog> dialog, Source source) {
    try {
        co_await _deleteCloudSource(source);
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("删除同步失败：") + textForm(e));
        co_return;
    }
    store().deleteSource(source);
    if (dialog) dialog->done(1);
}

QCoro::Task<> AdminResourcesPage::_confirmDeletePack(Pack pack) {
    QPushButton* confirm = nullptr;
    OverlayDialog* dialog =
        deletionDialog(QStringLiteral("删除资源包？"),
                       QStringLiteral("将从公开下载器目录移除“") + pack.game + QStringLiteral(" · ") +
                           pack.title + QStringLiteral("”。云端原始文件不会自动删除。"),
                       QStringLiteral("确认删除"), &confirm);
    const QPointer<OverlayDialog> guard(dialog);
    connect(confirm, &QPushButton::clicked, dialog,
            [this, guard, pack] { launch(deletePackConfirmed(guard, pack), "delete pack"); });
    co_await dialog->exec();
}

// Keeps the same order as deleteSourceConfirmed: the local pack goes only after the gateway's
// deletion has succeeded.
QCoro::Task<> AdminResourcesPage::deletePackConfirmed(QPointer<OverlayDialog> dialog, Pack pack) {
    try {
        co_await _deleteCloudPack(pack);
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("删除同步失败：") + textForm(e));
        co_return;
    }
    store().deletePack(pack);
    if (dialog) dialog->done(1);
}

// Asks for the code, checks the answer, reloads the code list and then shows the code. The outer
// try spans all of it, so an unusable answer and a failed request end in the same snack bar
// message.
QCoro::Task<> AdminResourcesPage::_ensureFixedCard(Pack pack) {
    try {
        const Json answer = co_await store().ensureFixedProductCard(pack.id);
        const auto card = answer.find("card");
        // The entry must exist and be an object before its code is read; anything else is reported
        // as an answer without a code.
        if (card == answer.end() || !card->is_object())
            throw StateError(QStringLiteral("卡密服务未返回商品卡密。"));
        const std::optional<QString> code = jsonTextOrAbsent(*card, "code");
        if (!code) throw StateError(QStringLiteral("卡密服务未返回商品卡密。"));
        // This inner try keeps a failed reload from reaching the outer handler, which would end
        // the task before the dialog is built.
        try {
            co_await _console._loadFixedCards();
        } catch (const std::exception&) {
            // the code list reports its own failure; the code is shown all the same
        }
        auto* dialog = new OverlayDialog(_app.navigatorKey);
        dialog->setObjectName(QStringLiteral("fixedCardDialog"));
        dialog->setTitle(QStringLiteral("商品固定卡密"));
        auto* text =
            new QLabel(pack.game + QStringLiteral(" · ") + pack.title + QStringLiteral("\n\n") + *code +
                           QStringLiteral("\n\n此卡密可供多个账户兑换，但每个账户只能兑换一次。"),
                       dialog->panel());
        text->setObjectName(QStringLiteral("fixedCardText"));
        text->setWordWrap(true);
        // Makes the code selectable by mouse and keyboard, so that it can be copied out of the
        // label.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        dialog->content()->addWidget(text);
        auto* close = new QPushButton(QStringLiteral("关闭"), dialog->panel());
        Theme::setVariant(close, "flat");
        dialog->buttons()->addWidget(close);
        connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
        co_await dialog->exec();
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("生成商品固定卡密失败：") + textForm(e));
    }
}

QCoro::Task<> AdminResourcesPage::_newPack() {
    co_await _editor._newPack();
}

// The optional pack is moved on into the editor's task and must not be read here afterwards.
QCoro::Task<> AdminResourcesPage::_packEditor(std::optional<Pack> existing) {
    co_await _editor._packEditor(std::move(existing));
}
