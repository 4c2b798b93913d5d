#pragma once

#include "core/OrderedJson.h"

#include <QCoro/QCoroTask>

class ConsoleState;
class PelkoAppState;
class QWidget;

// The administrators' ticket desk: the list behind the resources tab's ticket section (kept
// in the console state), the dialog that answers a ticket, and deletion.
class TicketDeskController {
  public:
    TicketDeskController(PelkoAppState& app, ConsoleState& console);

    // Reports its own failure, so that callers go on.
    QCoro::Task<> _loadAdminTickets();
    QCoro::Task<> _adminTicketDialog(Json ticket);
    QCoro::Task<> _deleteAdminTicket(QString ticketId);
    // The panel of one message in the administrators' ticket dialog.
    QWidget* _ticketMessage(const Json& message);

  private:
    PelkoAppState& _app;
    ConsoleState& _console;
};
