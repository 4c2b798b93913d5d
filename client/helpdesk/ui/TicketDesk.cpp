/*
 * Implements the ticket desk as members of PelkoAppState, which holds the loaded list itself. Each
 * operation waits on the store or on a dialog and checks a QPointer to the state before touching
 * it again. A successful deletion ends in a full reload instead of removing the row locally.
 */
#include "core/Failures.h"
#include "core/Store.h"
#include "helpdesk/ui/AdminTicketDialog.h"
#include "helpdesk/ui/TicketMessagePanel.h"
#include "shell/PelkoAppState.h"

#include <QPointer>

// The administrators' ticket desk: the list behind the resources page's ticket section,
// the dialog that answers a ticket, and deletion.

QCoro::Task<> PelkoAppState::_loadAdminTickets() {
    QPointer<PelkoAppState> self(this);
    try {
        QList<Json> tickets = co_await store->adminTickets();
        if (!self || _disposed) co_return;
        // Replaced only after a successful read, so a failed one keeps the earlier list and flag.
        adminTickets = std::move(tickets);
        adminTicketsLoaded = true;
        setState();
    } catch (const std::exception& e) {
        // Reported here, so that callers go on.
        if (self && !_disposed) showSnackBar(QStringLiteral("读取用户工单失败：") + textForm(e));
    }
}

QCoro::Task<> PelkoAppState::_adminTicketDialog(Json ticket) {
    co_await (new AdminTicketDialog(*this, ticket))->exec();
}

QWidget* PelkoAppState::_ticketMessage(const Json& message) {
    return new TicketMessagePanel(message, {QStringLiteral("管理员回复"), QStringLiteral("用户描述")});
}

QCoro::Task<> PelkoAppState::_deleteAdminTicket(QString ticketId) {
    QPointer<PelkoAppState> self(this);
    if (!co_await _confirm(QStringLiteral("删除工单"),
                           QStringLiteral("删除后用户端也不会再显示这张工单，且无法恢复。")))
        co_return;
    if (!self) co_return;
    try {
        co_await store->deleteAdminTicket(ticketId);
    } catch (const std::exception& e) {
        if (self) showSnackBar(QStringLiteral("删除工单失败：") + textForm(e));
        // Without a deletion there is nothing to reload.
        co_return;
    }
    if (self) co_await _loadAdminTickets();
}
