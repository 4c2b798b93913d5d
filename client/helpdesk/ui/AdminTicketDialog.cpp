/*
 * Lets an administrator read one ticket and answer it. The constructor stacks the conversation,
 * the reply field and the image choice in a body of fixed size; the send button launches _send().
 * That coroutine hands the reply to the store, closes the dialog with result 1 and then has the
 * desk load its list again. Dialog and shell can both vanish during a wait, so each is checked
 * through a QPointer before it is used afterwards.
 */
#include "helpdesk/ui/AdminTicketDialog.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "helpdesk/TicketRows.h"
#include "helpdesk/ui/ConversationView.h"
#include "helpdesk/ui/ImageChoice.h"
#include "helpdesk/ui/TicketDeskController.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int contentWidth = 570;
constexpr int contentHeight = 510;
} // namespace

AdminTicketDialog::AdminTicketDialog(PelkoAppState& app, TicketDeskController& desk, const Json& ticket)
    : OverlayDialog(app.navigatorKey, contentWidth + 48), _app(app), _desk(desk),
      _ticketId(ticketIdText(ticket)) {
    setObjectName(QStringLiteral("adminTicketDialog"));
    setTitle(QStringLiteral("处理工单 · ") + _ticketId);

    auto* body = new QWidget(panel());
    body->setFixedSize(contentWidth, contentHeight);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The only row with a stretch factor, so the conversation takes the height that the rows below
    // leave over.
    column->addWidget(buildConversation(ticket), 1);

    auto* divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(0xFFFFFFFF, 0.12)));
    column->addWidget(divider);

    auto* replyLabel = new QLabel(QStringLiteral("回复内容"), body);
    replyLabel->setFont(Theme::font(12, 600));
    replyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.7)));
    column->addWidget(replyLabel);
    _replyField = new QPlainTextEdit(body);
    _replyField->setObjectName(QStringLiteral("replyField"));
    _replyField->setPlaceholderText(QStringLiteral("说明处理结果、操作方法或补充信息"));
    _replyField->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(Theme::background)));
    // Tab moves on to the next control instead of typing a tab character into the reply.
    _replyField->setTabChangesFocus(true);
    // Three text lines plus 28 pixels: a line spacing of 16 gives 76.
    _replyField->setFixedHeight(_replyField->fontMetrics().lineSpacing() * 3 + 28);
    column->addWidget(_replyField);

    _replyImage = new ImageChoice(app.pickers(), QStringLiteral("添加回复图片"), body);
    column->addWidget(_replyImage);
    content()->addWidget(body);

    auto* close = new QPushButton(QStringLiteral("关闭"), panel());
    close->setObjectName(QStringLiteral("closeTicketDialog"));
    Theme::setVariant(close, "flat");
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    _sendButton = new QPushButton(Icons::send + QStringLiteral(" 发送回复并标记已处理"), panel());
    _sendButton->setObjectName(QStringLiteral("sendReply"));
    Theme::setVariant(_sendButton, "filled");
    connect(_sendButton, &QPushButton::clicked, this, [this] { launch(_send(), "ticket reply"); });
    buttons()->addWidget(close);
    buttons()->addWidget(_sendButton);
}

QWidget* AdminTicketDialog::buildConversation(const Json& ticket) {
    auto* user = new QLabel(QStringLiteral("用户：") + ticketField(ticket, "phone"));
    user->setObjectName(QStringLiteral("ticketUser"));
    QList<QWidget*> panels;
    for (const Json& message : ticketMessages(ticket))
        panels << _desk._ticketMessage(message);
    return new ConversationView(user, panels);
}

QCoro::Task<> AdminTicketDialog::_send() {
    const QString reply = _replyField->toPlainText().trimmed();
    const std::optional<QString> image = _replyImage->file();
    // Copied out of the members before the first wait: once the dialog is destroyed, _app and
    // _desk can't be read through it, but the messages and the reload still need them.
    PelkoAppState& app = _app;
    TicketDeskController& desk = _desk;
    // An image alone is a valid reply; text of nothing but blanks counts as empty because it was
    // trimmed.
    if (reply.isEmpty() && !image) {
        app.showSnackBar(QStringLiteral("请填写回复内容或添加图片。"));
        co_return;
    }
    QPointer<AdminTicketDialog> self(this);
    QPointer<PelkoAppState> shell(&app);
    // Prevents a second click from sending the reply twice. Only a failure enables the button
    // again, with the text and image still in place for another try.
    _sendButton->setEnabled(false);
    try {
        co_await app.store->replyAdminTicket(_ticketId, reply, image);
    } catch (const std::exception& e) {
        if (self) _sendButton->setEnabled(true);
        if (shell) app.showSnackBar(QStringLiteral("回复失败：") + textForm(e));
        co_return;
    }
    // Closed before the reload, so the dialog doesn't stay open for a second request. No member
    // may be used from here on.
    if (self) done(1);
    if (!shell) co_return;
    // Catches and reports its own failures, so the message below appears even when the list
    // couldn't be read again: the reply itself was accepted.
    co_await desk._loadAdminTickets();
    if (shell) app.showSnackBar(QStringLiteral("已回复，用户端工单已更新为“已处理”。"));
}
