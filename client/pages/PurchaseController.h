#pragma once

#include "core/OrderedJson.h"
#include "core/Records.h"

#include <QCoro/QCoroTask>

class PelkoAppState;

// Signing in, buying, redeeming and paying: the account actions the pages, the top bar and
// the pack cards start. Each opens its dialog over the shell and waits until it closes.
class PurchaseController {
  public:
    explicit PurchaseController(PelkoAppState& app);

    QCoro::Task<> _login();
    // Signs in first when nobody is; the purchase starts again from the card afterwards.
    QCoro::Task<> _purchase(Pack pack);
    QCoro::Task<> _redeem();
    // Shows the payment QR code of an order the gateway created.
    QCoro::Task<> _showPayment(Json order);

  private:
    PelkoAppState& _app;
};
