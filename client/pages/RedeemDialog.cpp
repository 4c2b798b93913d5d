/*
 * Takes a card code and redeems it through the store. The request runs in a free coroutine, not a
 * member, so closing the dialog midway neither stops it nor hides its message. The submit button's
 * enabled state decides whether a press starts a request.
 */
#include "pages/RedeemDialog.h"

#include "core/Async.h"
#include "core/Store.h"
#include "shell/LabelledField.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// The dialog is guarded because it may be gone when the answer comes; it is then not closed again,
// but the message still shows through the app. The code is the coroutine's own copy of the input.
QCoro::Task<> redeemCode(PelkoAppState* app, QPointer<RedeemDialog> dialog, QString code) {
    // A transport failure escapes to the launcher's log and leaves the dialog open.
    const QString message = co_await app->store->redeem(code);
    if (dialog) dialog->done(1);
    app->showSnackBar(message);
}
} // namespace

RedeemDialog::RedeemDialog(PelkoAppState& app) : OverlayDialog(app.navigatorKey, 440), _app(app) {
    setObjectName(QStringLiteral("redeemDialog"));
    setTitle(QStringLiteral("商品卡密兑换"));
    auto* description = new QLabel(app.t(QStringLiteral("redeem.description")), panel());
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.7)));
    content()->addWidget(description);
    auto* code = new LabelledLineEdit(QStringLiteral("商品卡密"), accountDialogField, panel());
    content()->addWidget(code);
    _code = code->edit();
    // This is only a hint at the format: submit passes the text on without checking it.
    _code->setPlaceholderText(QStringLiteral("QP-XXXXX-XXXXX-XXXXX-XXXXX"));
    _code->setObjectName(QStringLiteral("redeemCode"));

    addCancelButton();
    _redeemButton = new QPushButton(QStringLiteral("立即兑换"), panel());
    _redeemButton->setObjectName(QStringLiteral("redeemSubmit"));
    Theme::setVariant(_redeemButton, "filled");
    buttons()->addWidget(_redeemButton);
    connect(_redeemButton, &QPushButton::clicked, this, &RedeemDialog::submit);
}

QCoro::Task<> RedeemDialog::run() {
    open();
    // The focus is set after opening, so that typing goes straight to the code.
    _code->setFocus();
    co_await qCoro(this, &OverlayDialog::finished);
}

void RedeemDialog::submit() {
    if (_redeemButton->isEnabled()) // Enter while a redemption is under way redeems nothing more
        launchFrom(_redeemButton, redeemCode(&_app, this, _code->text()), "redemption");
}
