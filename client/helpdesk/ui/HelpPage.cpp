/*
 * Shows help tips, takes in new tickets and lists the user's own. The constructor builds the fixed
 * parts, while refresh() fills in the configurable texts and rebuilds the ticket rows when the
 * store's list differs from the one drawn. Showing the page starts a load of the tickets; hiding
 * it clears the form and raises _visit. Operations that wait on the store or a dialog remember
 * _visit first and compare it afterwards, so that a late answer doesn't disturb a later visit.
 */
#include "helpdesk/ui/HelpPage.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "helpdesk/TicketRows.h"
#include "helpdesk/ui/ConversationView.h"
#include "helpdesk/ui/ImageChoice.h"
#include "helpdesk/ui/TicketMessagePanel.h"
#include "helpdesk/ui/TicketRow.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/Icons.h"
#include "shell/LabelledField.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The icon is only referenced, so the string it names must outlive the entry; the table is used up
// within the constructor.
struct TipText {
    const QString& icon;
    const char* title;
    const char* text;
};

// Fields on the form's dark panel take the page colour, so they stand out from it.
const QString formFieldStyle = QStringLiteral("background: %1;");

QString muted(double opacity) {
    return QStringLiteral("color: %1; background: transparent;").arg(Theme::css(0xFFFFFFFF, opacity));
}

} // namespace

HelpPage::HelpPage(PelkoAppState& app)
    : ScrollingPage(app), subjectController(new QLineEdit()), detailController(new QPlainTextEdit()) {
    setObjectName(QStringLiteral("helpPage"));
    _title = new QLabel();
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setFont(Theme::font(30, 900));
    column()->addWidget(kickerAndTitle(QStringLiteral("SELF SERVICE / SUPPORT"), _title));

    auto* tips = new QWidget();
    auto* tipFlow = new FlowLayout(tips, 14, 14);
    const TipText tipTexts[] = {
        {Icons::search, "下载失败", "检查网络和磁盘空间后，在下载队列重试。"},
        {Icons::lockReset, "订单恢复", "登录原手机号后，权益会自动恢复。"},
        {Icons::shield, "令牌过期", "重新点击下载即可签发短时令牌。"},
    };
    for (const TipText& tip : tipTexts)
        tipFlow->addWidget(new Tip(tip.icon, QString::fromUtf8(tip.title), QString::fromUtf8(tip.text)));
    column()->addWidget(tips);

    // Built without text, like _title and _description; refresh() supplies all three.
    _ticketTitle = _app._header(QString());
    column()->addWidget(_ticketTitle);
    column()->addWidget(buildForm());

    _tickets = new QWidget();
    _tickets->setObjectName(QStringLiteral("myTickets"));
    auto* ticketColumn = new QVBoxLayout(_tickets);
    ticketColumn->setContentsMargins(0, 8, 0, 0);
    ticketColumn->setSpacing(10);
    // Matches the empty _drawnTickets at the start: refresh() sees no difference while the store
    // has no tickets, so nothing else would hide the section.
    _tickets->hide();
    column()->addWidget(_tickets);
    column()->addStretch(1); // spare height stays below the content
}

QWidget* HelpPage::buildForm() {
    auto* form = new Panel();
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);

    _description = new QLabel(form);
    _description->setObjectName(QStringLiteral("ticketDescription"));
    _description->setWordWrap(true);
    _description->setStyleSheet(muted(0.6));
    column->addWidget(_description);

    subjectController->setObjectName(QStringLiteral("subjectField"));
    subjectController->setStyleSheet(formFieldStyle.arg(Theme::css(Theme::background)));
    // Captions above the fields stay in sight while the user types.
    constexpr FieldStyle captioned{.gap = 6, .captionWeight = 600, .captionOpacity = 0.7};
    column->addWidget(new LabelledField(QStringLiteral("问题标题"), subjectController, captioned, form));

    detailController->setObjectName(QStringLiteral("detailField"));
    detailController->setStyleSheet(formFieldStyle.arg(Theme::css(Theme::background)));
    // Tab leaves the field instead of being typed, so the form can be filled in by keyboard.
    detailController->setTabChangesFocus(true);
    // Three lines of text plus the field's padding.
    detailController->setFixedHeight(detailController->fontMetrics().lineSpacing() * 3 + 28);
    column->addWidget(new LabelledField(QStringLiteral("问题描述"), detailController, captioned, form));

    auto* actionRow = new QWidget(form);
    auto* actions = new QHBoxLayout(actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    _screenshot = new ImageChoice(_app.pickers(), QStringLiteral("上传问题截图"), form);
    actions->addWidget(_screenshot);
    actions->addStretch();
    _submitButton = new QPushButton(Icons::send + QStringLiteral(" 提交工单"), form);
    _submitButton->setObjectName(QStringLiteral("submitTicket"));
    Theme::setVariant(_submitButton, "filled");
    connect(_submitButton, &QPushButton::clicked, this, [this] { launch(_submit(), "ticket submission"); });
    actions->addWidget(_submitButton);
    stackBelowWidth(actionRow, actions, 300);
    column->addWidget(actionRow);
    return form;
}

QWidget* HelpPage::buildTicketHeader() {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("我的工单"), header);
    title->setFont(Theme::font(16, 800));
    row->addWidget(title);
    row->addStretch();
    auto* reload = new QPushButton(Icons::refresh + QStringLiteral(" 刷新"), header);
    reload->setObjectName(QStringLiteral("reloadTickets"));
    Theme::setVariant(reload, "flat");
    // Only asks the store to load; the rows are redrawn later, when refresh() finds a changed
    // list.
    connect(reload, &QPushButton::clicked, this, [this] { launch(store().loadTickets(), "ticket reload"); });
    row->addWidget(reload);
    return header;
}

std::optional<QString> HelpPage::screenshot() const {
    return _screenshot->file();
}

void HelpPage::refresh() {
    _title->setText(store().text(QStringLiteral("help.title"), QStringLiteral("自助帮助")));
    // Found by object name inside the widget that _header() returned, so that name must stay the
    // same on both sides.
    _ticketTitle->findChild<QLabel*>(QStringLiteral("headerTitle"))
        ->setText(store().text(QStringLiteral("help.ticket_title"), QStringLiteral("提交工单")));
    _description->setText(
        store().text(QStringLiteral("help.ticket_description"),
                     QStringLiteral("提交后管理员会在后台处理；可附上一张截图，方便快速定位问题。")));
    // Compares the tickets by content. Rebuilding on every refresh would replace rows, and the
    // buttons in them, without need.
    if (store().myTickets != _drawnTickets) showTickets();
}

// Rebuilds the whole section from a copy of the store's list, which is also what the next
// refresh() compares with.
void HelpPage::showTickets() {
    _drawnTickets = store().myTickets;
    QLayout* rows = _tickets->layout();
    while (QLayoutItem* item = rows->takeAt(0)) {
        // Deleted later rather than at once, since the click that led here may come from a button
        // in one of these rows. Deleting the layout item below doesn't delete its widget.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    _tickets->setVisible(!_drawnTickets.isEmpty());
    // With no tickets the section stays hidden, and the header with its reload button isn't built
    // either.
    if (_drawnTickets.isEmpty()) return;
    rows->addWidget(buildTicketHeader());
    for (const Json& ticket : std::as_const(_drawnTickets)) {
        // Each handler keeps its own copy of the ticket or its number, so it doesn't depend on
        // _drawnTickets, which the next rebuild replaces.
        rows->addWidget(new TicketRow(
            ticket, [this, ticket] { launch(_viewTicket(ticket), "ticket conversation"); },
            [this, id = ticketIdText(ticket)] { launch(_deleteTicket(id), "ticket deletion"); }));
    }
}

void HelpPage::showEvent(QShowEvent* event) {
    ScrollingPage::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They are no new visit and load nothing.
    if (!event->spontaneous()) launch(store().loadTickets(), "ticket load");
}

void HelpPage::hideEvent(QHideEvent* event) {
    ScrollingPage::hideEvent(event);
    // Minimising the window must not cost the user a half-written ticket; only hiding by the
    // application itself discards it.
    if (!event->spontaneous()) discardInput();
}

void HelpPage::discardInput() {
    // Makes running operations stale even if the page is shown again before they end: one begun in
    // visit 3 finds 4 and leaves the new input alone.
    ++_visit;
    subjectController->clear();
    detailController->clear();
    _screenshot->clear();
}

// Sends the form as a ticket. Both texts are required after trimming; the screenshot is optional.
QCoro::Task<> HelpPage::_submit() {
    const QString subject = subjectController->text().trimmed();
    const QString detail = detailController->toPlainText().trimmed();
    if (subject.isEmpty() || detail.isEmpty()) {
        _app.showSnackBar(QStringLiteral("请填写问题标题和问题描述。"));
        co_return;
    }
    QPointer<HelpPage> self(this);
    const int visit = _visit;
    _submitButton->setEnabled(false);
    QString number;
    // Stays null on success; the catch block fills it, and the outcome is handled after the checks
    // that both cases share.
    QString failure;
    try {
        number = co_await store().submitTicketRemote(subject, detail, screenshot());
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (!self) co_return;
    // Comes before the visit check: the page may have been left and opened again, and its button
    // would otherwise stay disabled.
    _submitButton->setEnabled(true);
    if (!stillShown(visit)) co_return;
    if (!failure.isNull()) {
        _app.showSnackBar(QStringLiteral("提交失败：") + failure);
        co_return;
    }
    _app.showSnackBar(QStringLiteral("工单已提交，编号：") + number);
    // Cleared only on success, so a failed submission can be repeated without typing it again.
    // discardInput() would also end the visit, which goes on here.
    subjectController->clear();
    detailController->clear();
    _screenshot->clear();
}

// Takes the ticket by value because the coroutine outlives the click that started it, and the
// drawn list may be replaced while the dialog is open.
QCoro::Task<> HelpPage::_viewTicket(Json ticket) {
    auto* dialog = new OverlayDialog(_app.navigatorKey, 560 + 48);
    dialog->setObjectName(QStringLiteral("ticketConversation"));
    dialog->setTitle(ticketField(ticket, "subject") + QStringLiteral(" · ") + ticketField(ticket, "state"));

    auto* number = new QLabel(QStringLiteral("工单编号：") + ticketIdText(ticket));
    number->setObjectName(QStringLiteral("ticketNumber"));
    QList<QWidget*> panels;
    for (const Json& message : ticketMessages(ticket))
        panels << _message(message);
    auto* scroll = new ConversationView(number, panels, dialog->panel());
    scroll->setFixedSize(560, 460);
    dialog->content()->addWidget(scroll);

    auto* close = new QPushButton(QStringLiteral("关闭"), dialog->panel());
    close->setObjectName(QStringLiteral("closeConversation"));
    Theme::setVariant(close, "flat");
    connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    dialog->buttons()->addWidget(close);
    // Resumes once the dialog is closed; its result doesn't matter, as there is nothing to
    // confirm.
    co_await dialog->exec();
}

// Captions written from the user's side; the ticket desk gives the same panel type its own pair.
QWidget* HelpPage::_message(const Json& message) {
    return new TicketMessagePanel(message,
                                  {QStringLiteral("管理员处理结果"), QStringLiteral("我的提交内容")});
}

// Asks first, then deletes. Only the confirm button ends the dialog with 1; any other result
// leaves the ticket alone.
QCoro::Task<> HelpPage::_deleteTicket(QString ticketId) {
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("deleteTicketDialog"));
    dialog->setTitle(QStringLiteral("删除工单？"));
    dialog->addMessage(QStringLiteral("删除后将无法查看处理记录，且无法恢复。"));
    dialog->addCancelButton();
    QPushButton* confirm =
        dialog->addButton(QStringLiteral("确认删除"), "tonal", QStringLiteral("confirmDelete"));
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });

    QPointer<HelpPage> self(this);
    const int visit = _visit;
    // The page can be destroyed while the question is open, and store() is reached through it, so
    // self is checked before going on.
    if (co_await dialog->exec() != 1 || !self) co_return;
    try {
        // A confirmed deletion goes ahead even if the page has been left meanwhile; the visit only
        // decides whether a failure is still shown. The row goes when refresh() sees the changed
        // list.
        co_await store().deleteMyTicket(ticketId);
    } catch (const std::exception& e) {
        if (self && stillShown(visit)) _app.showSnackBar(QStringLiteral("删除失败：") + textForm(e));
    }
}
