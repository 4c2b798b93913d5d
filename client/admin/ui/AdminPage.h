#pragma once

#include "shell/Navigation.h"
#include "shell/Page.h"

#include <QMap>

class AdminLoginPage;
class QStackedWidget;

// The administration console: the sign-in form while no administrator is signed in,
// otherwise the screen of the shell's current console tab.
class AdminPage : public Page {
  public:
    explicit AdminPage(PelkoAppState& app);
    void refresh() override;
    // The widget the console shows now.
    Page* _admin();

  private:
    Page* tabScreen(AdminTab tab);

    QStackedWidget* _stack;
    AdminLoginPage* _loginPage;
    QMap<AdminTab, Page*> _tabScreens;
};
