#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class PurchaseController;
class QLabel;
class QPushButton;

// "我的账户": who is signed in, the membership, the owned packs, the account's orders and
// redemptions, and the way to the help page.
class AccountPage : public ScrollingPage {
  public:
    AccountPage(PelkoAppState& app, PurchaseController& purchases);
    void refresh() override;

    // Asks for confirmation, then hides one entry from the account's history.
    QCoro::Task<> _deleteAccountHistory(Json row);

  private:
    QWidget* accountCard();
    void rebuildHistory();

    PurchaseController& _purchases;
    QLabel* _title;
    QLabel* _userName;
    QLabel* _userLine;
    QLabel* _memberValue;
    QLabel* _ownedValue;
    QWidget* _logoutSlot;
    QLabel* _entitlementsTitle;
    QVBoxLayout* _history;
    QString _shownHistory; // what the history block was last built from
};
