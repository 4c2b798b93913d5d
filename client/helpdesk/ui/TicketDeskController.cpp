/*
 * Runs the ticket desk for the administrators' console: tickets read from the store go into
 * ConsoleState, and setState() on the shell announces the change. Replies, through
 * AdminTicketDialog, and deletions both finish with _loadAdminTickets(), so the list comes from
 * the store again rather than being edited in place.
 */
#include "helpdesk/ui/TicketDeskController.h"

#include "admin/ui/ConsoleState.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "helpdesk/ui/AdminTicketDialog.h"
#include "helpdesk/ui/TicketMessagePanel.h"
#include "shell/PelkoAppState.h"

#include <QPointer>

TicketDeskController::TicketDeskController(PelkoAppState& app, ConsoleState& console)
    : _app(app), _console(console) {}

QCoro::Task<> TicketDeskController::_loadAdminTickets() {
    // The shell owns this controller and the console state: once it is gone, nothing here may be touched.
    QPointer<PelkoAppState> shell(&_app);
    try {
        QList<Json> tickets = co_await _app.store->adminTickets();
        if (!shell || shell->disposed()) co_return;
        // Reached only after a successful read; a failure leaves the earlier list and flag as they
        // were.
        _console.adminTickets = std::move(tickets);
        _console.adminTicketsLoaded = true;
        _app.setState();
    } catch (const std::exception& e) {
        if (shell && !shell->disposed())
            shell->showSnackBar(QStringLiteral("读取用户工单失败：") + textForm(e));
    }
}

QCoro::Task<> TicketDeskController::_adminTicketDialog(Json ticket) {
    // The dialog gets this controller too, for drawing messages and for reloading after a reply.
    co_await (new AdminTicketDialog(_app, *this, ticket))->exec();
}

QWidget* TicketDeskController::_ticketMessage(const Json& message) {
    return new TicketMessagePanel(message, {QStringLiteral("管理员回复"), QStringLiteral("用户描述")});
}

QCoro::Task<> TicketDeskController::_deleteAdminTicket(QString ticketId) {
    QPointer<PelkoAppState> shell(&_app);
    if (!co_await _app._confirm(QStringLiteral("删除工单"),
                                QStringLiteral("删除后用户端也不会再显示这张工单，且无法恢复。")))
        co_return;
    // The shell may have gone while the question was open, and _app with it.
    if (!shell) co_return;
    try {
        co_await _app.store->deleteAdminTicket(ticketId);
    } catch (const std::exception& e) {
        if (shell) shell->showSnackBar(QStringLiteral("删除工单失败：") + textForm(e));
        co_return;
    }
    // The failure branch has returned already, so only a completed deletion reloads.
    if (shell) co_await _loadAdminTickets();
}
