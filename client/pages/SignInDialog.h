#pragma once

#include "shell/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <optional>

class PelkoAppState;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in dialog, which doubles as the registration form. Each opening starts with
// empty inputs in sign-in mode; switching modes keeps what was typed.
class SignInDialog : public OverlayDialog {
    Q_OBJECT

  public:
    explicit SignInDialog(PelkoAppState& app);

    // Opens the dialog and completes when it closes.
    QCoro::Task<> run();

    // The message for inputs that may not be sent, checked in this order: name, password
    // length, confirmation (register mode only). Nothing when they may be sent.
    static std::optional<QString> inputProblem(const QString& name, const QString& password,
                                               const QString& confirmation, bool registering);

  private:
    void setRegisterMode(bool registering);
    void submit();

    PelkoAppState& _app;
    bool _registering = false;
    QLabel* _intro;
    QLineEdit* _name;
    QLineEdit* _password;
    QWidget* _confirmationRow;
    QLineEdit* _confirmation;
    QPushButton* _switchMode;
    QPushButton* _submit;
};
