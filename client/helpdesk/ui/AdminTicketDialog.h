#pragma once

#include "core/OrderedJson.h"
#include "shell/OverlayDialog.h"

#include <QCoro/QCoroTask>

class ImageChoice;
class PelkoAppState;
class QPlainTextEdit;
class QPushButton;
class TicketDeskController;

// The administrators' dialog for one ticket: the user, the conversation, and a reply with
// an optional image that marks the ticket answered. The reply lives only while it is open.
class AdminTicketDialog : public OverlayDialog {
    Q_OBJECT

  public:
    AdminTicketDialog(PelkoAppState& app, TicketDeskController& desk, const Json& ticket);

    QPlainTextEdit* replyField() const { return _replyField; }
    ImageChoice* replyImage() const { return _replyImage; }
    // "发送回复并标记已处理".
    QCoro::Task<> _send();

  private:
    QWidget* buildConversation(const Json& ticket);

    PelkoAppState& _app;
    TicketDeskController& _desk;
    QString _ticketId;
    QPlainTextEdit* _replyField;
    ImageChoice* _replyImage;
    QPushButton* _sendButton;
};
