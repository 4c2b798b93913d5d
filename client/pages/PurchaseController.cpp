/*
 * Turns account actions into dialogs, each run by a coroutine that completes when its dialog
 * closes. Purchase and redemption share one guard: with nobody signed in they show the sign-in
 * dialog and end there, even if the sign-in succeeds.
 */
#include "pages/PurchaseController.h"

#include "core/Store.h"
#include "pages/CheckoutDialog.h"
#include "pages/PaymentDialog.h"
#include "pages/RedeemDialog.h"
#include "pages/SignInDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QLabel>

PurchaseController::PurchaseController(PelkoAppState& app) : _app(app) {}

QCoro::Task<> PurchaseController::_login() {
    auto* dialog = new SignInDialog(_app);
    co_await dialog->run();
}

// The pack is taken by value because this coroutine stays suspended while the dialog is open, and
// a grid may replace its list of packs meanwhile.
QCoro::Task<> PurchaseController::_purchase(Pack pack) {
    if (!_app.store->signedIn()) {
        co_await _login();
        co_return;
    }
    auto* dialog =
        new CheckoutDialog(_app, *this, QStringLiteral("确认购买资源包"),
                           {QStringLiteral("pack"), pack.id, std::nullopt, QStringLiteral("订单创建失败：")});
    dialog->addLine(pack.game + QStringLiteral(" · ") + pack.title, 16, 800, 0xFFFFFFFF)
        ->setObjectName(QStringLiteral("checkoutItem"));
    dialog->addLine(QStringLiteral("应付金额：¥") + PelkoAppState::_money(pack.price), 22, 900, Theme::accent)
        ->setObjectName(QStringLiteral("checkoutPrice"));
    dialog->addLine(
        QStringLiteral("订单会创建并等待支付网关的异步回调。接入收款渠道前，付款二维码不会伪造为“已付款”。"
                       "闲鱼订单可直接使用专属卡密兑换。"),
        12, 400, 0xFFFFFFFF, 0.6);
    co_await dialog->exec();
}

QCoro::Task<> PurchaseController::_redeem() {
    if (!_app.store->signedIn()) {
        co_await _login();
        co_return;
    }
    auto* dialog = new RedeemDialog(_app);
    co_await dialog->run();
}

// The order is a copy held by the coroutine, so the caller's object need not last until the dialog
// closes.
QCoro::Task<> PurchaseController::_showPayment(Json order) {
    auto* dialog = new PaymentDialog(_app, order);
    co_await dialog->exec();
}
