/*
 * Confirms an order and places it. The constructor sets up title and buttons, callers add their
 * text with addLine(), and a press on the pay button starts placeOrder() with its own copy of the
 * request. On success that closes the dialog and launches the payment; on failure it shows a
 * message and leaves the dialog open.
 */
#include "pages/CheckoutDialog.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "pages/PurchaseController.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// Each order placed creates a new one; the dialog may be gone when the gateway answers.
QCoro::Task<> placeOrder(PelkoAppState* app, PurchaseController* purchases, QPointer<CheckoutDialog> dialog,
                         OrderRequest request) {
    Json order;
    try {
        order = co_await app->store->createOrder(request.kind, request.packId, request.planId);
    } catch (const std::exception& e) {
        app->showSnackBar(request.failurePrefix + textForm(e));
        co_return;
    }
    // QPointer turns null when the dialog is destroyed, so closing is skipped then, while the
    // payment is still shown because the order exists by now.
    if (dialog) dialog->done(1);
    launch(purchases->_showPayment(std::move(order)), "payment dialog");
}
} // namespace

CheckoutDialog::CheckoutDialog(PelkoAppState& app, PurchaseController& purchases, const QString& title,
                               OrderRequest order)
    : OverlayDialog(app.navigatorKey, 440), _app(app), _purchases(purchases), _order(std::move(order)) {
    setObjectName(QStringLiteral("checkoutDialog"));
    setTitle(title);
    addCancelButton();
    auto* pay = new QPushButton(Icons::wechat + QStringLiteral("  微信支付"), panel());
    pay->setObjectName(QStringLiteral("checkoutPay"));
    Theme::setVariant(pay, "filled");
    buttons()->addWidget(pay);
    // _order is copied rather than moved, so it is still complete for another press after a
    // failure.
    connect(pay, &QPushButton::clicked, this,
            [this, pay] { launchFrom(pay, placeOrder(&_app, &_purchases, this, _order), "order creation"); });
}

QLabel* CheckoutDialog::addLine(const QString& text, int pixelSize, int weight, quint32 color,
                                double opacity) {
    auto* line = new QLabel(text, panel());
    line->setWordWrap(true);
    line->setFont(Theme::font(pixelSize, weight));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(color, opacity)));
    content()->addWidget(line);
    return line;
}
