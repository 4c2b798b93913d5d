#pragma once

#include "shell/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <optional>

class PelkoAppState;
class PurchaseController;
class QLabel;

// What the "微信支付" button of a checkout orders, and how its failure is introduced.
struct OrderRequest {
    QString kind; // "membership" or "pack"
    std::optional<QString> packId;
    std::optional<QString> planId;
    QString failurePrefix;
};

// The confirmation before an order: the caller adds its lines; "微信支付" creates the
// order, closes the dialog and shows the payment. A refused order keeps the dialog open.
class CheckoutDialog : public OverlayDialog {
    Q_OBJECT

  public:
    CheckoutDialog(PelkoAppState& app, PurchaseController& purchases, const QString& title,
                   OrderRequest order);

    // Adds a line of the given size, weight and colour to the content.
    QLabel* addLine(const QString& text, int pixelSize, int weight, quint32 color, double opacity = 1.0);

  private:
    PelkoAppState& _app;
    PurchaseController& _purchases;
    OrderRequest _order;
};
