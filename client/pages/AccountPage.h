#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;

// "我的账户": who is signed in, the membership, the owned packs, the account's orders and
// redemptions, and the way to the help page.
class AccountPage : public ScrollingPage {
  public:
    explicit AccountPage(PelkoAppState& app);
    void refresh() override;

    // Asks for confirmation, then hides one entry from the account's history.
    QCoro::Task<> _deleteAccountHistory(Json row);

  private:
    QWidget* accountCard();
    void rebuildHistory();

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
