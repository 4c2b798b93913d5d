#pragma once

#include "admin/ui/ConsoleController.h"
#include "downloads/ui/DownloadController.h"
#include "helpdesk/ui/TicketDeskController.h"
#include "pages/PurchaseController.h"

#include <QObject>

class PelkoAppState;

// The controllers of the areas of one shell, which owns them as its child. They reach the
// shell's Store, messenger and dialog host, and the console state it hands out.
class AppAreas : public QObject {
  public:
    explicit AppAreas(PelkoAppState& app);

    PurchaseController purchases;
    DownloadController downloads;
    TicketDeskController ticketDesk;
    ConsoleController console;
};
