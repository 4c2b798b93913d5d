#pragma once

#include "shell/OverlayDialog.h"

#include <QCoro/QCoroTask>

class PelkoAppState;
class QLineEdit;
class QPushButton;

// The card-code redemption dialog. Whatever message the redemption answers closes it;
// only a transport failure leaves it open.
class RedeemDialog : public OverlayDialog {
    Q_OBJECT

  public:
    explicit RedeemDialog(PelkoAppState& app);

    // Opens the dialog with an empty input and completes when it closes.
    QCoro::Task<> run();

  private:
    void submit();

    PelkoAppState& _app;
    QLineEdit* _code;
    QPushButton* _redeemButton;
};
