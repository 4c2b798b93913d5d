/*
 * Shows one page of a stack at a time: the sign-in form while the store has no administrator
 * token, otherwise the screen of the shell's tab. The choice is made anew on each refresh.
 */
#include "admin/ui/AdminPage.h"

#include "admin/ui/AdminLoginPage.h"
#include "core/Store.h"
#include "shell/PelkoAppState.h"

#include <QStackedWidget>

AdminPage::AdminPage(PelkoAppState& app) : Page(app) {
    setObjectName(QStringLiteral("adminPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);
    _loginPage = new AdminLoginPage(app);
    _stack->addWidget(_loginPage);
}

Page* AdminPage::tabScreen(AdminTab tab) {
    const AdminTab key = adminTabEntry(tab); // anything else shows the resources
    // Screens are built on first use and kept, so returning to a tab finds the same widget.
    if (!_tabScreens.contains(key)) {
        Page* screen = createAdminTabScreen(key, _app);
        _tabScreens.insert(key, screen);
        _stack->addWidget(screen);
    }
    return _tabScreens.value(key);
}

Page* AdminPage::_admin() {
    if (!store().adminToken) return _loginPage;
    return tabScreen(_app.adminTab);
}

void AdminPage::refresh() {
    Page* current = _admin();
    _stack->setCurrentWidget(current);
    current->refresh();
}
