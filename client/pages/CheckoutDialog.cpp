#include "pages/CheckoutDialog.h"

#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// Each order placed creates a new one; the dialog may be gone when the gateway answers.
QCoro::Task<> placeOrder(PelkoAppState* app, QPointer<CheckoutDialog> dialog, OrderRequest request) {
    Json order;
    try {
        order = co_await app->store->createOrder(request.kind, request.packId, request.planId);
    } catch (const std::exception& e) {
        app->showSnackBar(request.failurePrefix + textForm(e));
        co_return;
    }
    if (dialog) dialog->done(1);
    launch(app->_showPayment(std::move(order)), "payment dialog");
}
} // namespace

CheckoutDialog::CheckoutDialog(PelkoAppState& app, const QString& title, OrderRequest order)
    : OverlayDialog(app.navigatorKey, 440), _app(app), _order(std::move(order)) {
    setObjectName(QStringLiteral("checkoutDialog"));
    setTitle(title);
    addCancelButton();
    auto* pay = new QPushButton(Icons::wechat + QStringLiteral("  微信支付"), panel());
    pay->setObjectName(QStringLiteral("checkoutPay"));
    Theme::setVariant(pay, "filled");
    buttons()->addWidget(pay);
    connect(pay, &QPushButton::clicked, this,
            [this, pay] { launchFrom(pay, placeOrder(&_app, this, _order), "order creation"); });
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

QCoro::Task<> PelkoAppState::_purchase(Pack pack) {
    if (!store->signedIn()) {
        co_await _login();
        co_return;
    }
    auto* dialog =
        new CheckoutDialog(*this, QStringLiteral("确认购买资源包"),
                           {QStringLiteral("pack"), pack.id, std::nullopt, QStringLiteral("订单创建失败：")});
    dialog->addLine(pack.game + QStringLiteral(" · ") + pack.title, 16, 800, 0xFFFFFFFF)
        ->setObjectName(QStringLiteral("checkoutItem"));
    dialog->addLine(QStringLiteral("应付金额：¥") + _money(pack.price), 22, 900, Theme::accent)
        ->setObjectName(QStringLiteral("checkoutPrice"));
    dialog->addLine(
        QStringLiteral("订单会创建并等待支付网关的异步回调。接入收款渠道前，付款二维码不会伪造为“已付款”。"
                       "闲鱼订单可直接使用专属卡密兑换。"),
        12, 400, 0xFFFFFFFF, 0.6);
    co_await dialog->exec();
}
