#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class ConsoleController;
class ConsoleState;
class OverlayDialog;
class QMenu;
class QPushButton;
class KeyedSection;

// Console tab 2: the registered accounts, each with a pack grant, a membership grant by
// plan, membership revocation and account deletion. Users see the change at their next
// account refresh.
class UserAdminPage : public ScrollingPage {
  public:
    UserAdminPage(PelkoAppState& app, ConsoleController& console);
    void refresh() override;

    QCoro::Task<> _grantUserPackDialog(QString username);
    QCoro::Task<> _grantUserMembership(QString username, QString planId);
    QCoro::Task<> _revokeUserMembership(QString username);
    QCoro::Task<> _deleteUser(QString username);

  private:
    QWidget* userRow(const Json& user);
    // Opens the membership menu, filled from the public plan list as it is now.
    void openMembershipMenu(QPushButton* anchor, QMenu* menu, const QString& username);
    QCoro::Task<> grantPack(QPointer<OverlayDialog> dialog, QString username, QString packId);
    QCoro::Task<> deleteUserConfirmed(QPointer<OverlayDialog> dialog, QString username);

    ConsoleController& _console;
    ConsoleState& _consoleState;
    QPushButton* _loadButton;
    KeyedSection* _rows;
};
