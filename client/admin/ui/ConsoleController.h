#pragma once

#include <QCoro/QCoroTask>

class ConsoleState;
class PelkoAppState;

// The loads of the console tabs into the console state, and the console's actions that
// are not bound to one tab screen. Each load keeps the old rows when it fails and reports
// the failure itself; results arrive only while the shell still exists.
class ConsoleController {
  public:
    ConsoleController(PelkoAppState& app, ConsoleState& console);

    QCoro::Task<> _loadAdminCards();
    QCoro::Task<> _loadFixedCards();
    QCoro::Task<> _loadAdminUsers();
    QCoro::Task<> _loadOperations();
    QCoro::Task<> _loadCustomTextsAdmin();
    QCoro::Task<> _loadAdminMembershipPlans();
    // Reloads both code lists, then writes them to the export file on the desktop.
    QCoro::Task<> _exportCards();
    QCoro::Task<> _publishUpdateDialog();

  private:
    PelkoAppState& _app;
    ConsoleState& _console;
};
