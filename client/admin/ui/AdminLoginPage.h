#pragma once

#include "shell/Page.h"

#include <QCoro/QCoroTask>

class LabelledLineEdit;
class QLabel;
class QPushButton;

// The administrator sign-in form, shown by the console while no administrator is signed in.
// In bootstrap mode it creates the administrator account first.
class AdminLoginPage : public ScrollingPage {
  public:
    explicit AdminLoginPage(PelkoAppState& app);
    void refresh() override;

    bool bootstrap = false;
    // Flips between sign-in and bootstrap; the typed texts stay.
    void switchMode();
    QCoro::Task<> _submit();

  private:
    QLabel* _title;
    QLabel* _description;
    LabelledLineEdit* _account;
    LabelledLineEdit* _password;
    LabelledLineEdit* _confirmation;
    QPushButton* _modeSwitch;
    QPushButton* _submitButton;
};
