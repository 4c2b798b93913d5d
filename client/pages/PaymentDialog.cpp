/*
 * Builds the payment view of one order: an order line, one of three forms of payment code, a
 * description and two closing buttons. Both image forms first put up the same box with a spinner,
 * then end in showImage or showImageFailure, which remove the spinner and fill the box. A Base64
 * image is settled inside the constructor, while a web image comes through a coroutine that may
 * outlast the dialog. Missing or mistyped order fields don't stop the dialog from opening; they
 * lead to a default or to the next form.
 */
#include "pages/PaymentDialog.h"

#include "core/Async.h"
#include "core/JsonText.h"
#include "core/RemoteImage.h"
#include "shell/PelkoAppState.h"
#include "shell/Spinner.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

namespace {
// A text field of the payment object that holds something.
std::optional<QString> nonEmptyText(const Json& payment, const char* key) {
    // A missing key, a value of another type and an empty string all count as absent, which sends
    // the constructor on to its next form. The type is checked before get, which throws on a
    // mismatch.
    auto it = payment.find(key);
    if (it == payment.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString amountText(const Json& order) {
    // The amount is held in cents: 1250 becomes "12.50". A missing or non-numeric amount shows as
    // "0.00".
    auto it = order.find("amount_cents");
    const double cents = it != order.end() && it->is_number() ? it->get<double>() : 0;
    return QString::number(cents / 100, 'f', 2);
}

QLabel* centredLabel(const QString& text, QWidget* parent, double opacity) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, opacity)));
    return label;
}

const QString imageFailureText = QStringLiteral("二维码加载失败，请关闭后重新创建订单。");
} // namespace

PaymentDialog::PaymentDialog(PelkoAppState& app, const Json& order) : OverlayDialog(app.navigatorKey, 420) {
    setObjectName(QStringLiteral("paymentDialog"));
    setTitle(app.t(QStringLiteral("payment.title")));
    auto* orderLine =
        new QLabel(QStringLiteral("订单 ") + jsonText(order.contains("id") ? order["id"] : Json()) +
                       QStringLiteral(" · ¥") + amountText(order),
                   panel());
    orderLine->setObjectName(QStringLiteral("paymentOrder"));
    orderLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    orderLine->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.8)));
    content()->addWidget(orderLine);

    auto found = order.find("payment");
    // Anything but an object is replaced by an empty one, so the lookups below simply miss and the
    // text form is shown.
    const Json payment = found != order.end() && found->is_object() ? *found : Json::object();
    // The form is picked once, by which field holds text. A web image that later fails to load
    // shows the failure text and doesn't fall back to "qrcode_png".
    if (const auto url = nonEmptyText(payment, "qrcode_url")) {
        // The box must exist before loading starts, because both outcomes write to _qr, which is
        // null until imageBox sets it.
        content()->addWidget(imageBox(), 0, Qt::AlignHCenter);
        launch(loadImage(QUrl(*url)), "payment QR image");
    } else if (const auto png = nonEmptyText(payment, "qrcode_png")) {
        content()->addWidget(imageBox(), 0, Qt::AlignHCenter);
        // Strict decoding turns any character outside the Base64 alphabet into a failure. The
        // default mode would skip such characters and pass on damaged bytes.
        const auto decoded =
            QByteArray::fromBase64Encoding(png->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            showImage(*decoded);
        else
            showImageFailure();
    } else {
        auto* text = centredLabel(
            jsonTextOrAbsent(payment, "qrcode").value_or(QStringLiteral("易支付未返回二维码图片。")), panel(),
            0.9);
        text->setObjectName(QStringLiteral("paymentText"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content()->addWidget(text);
    }

    auto* description = centredLabel(app.t(QStringLiteral("payment.description")), panel(), 0.6);
    description->setFont(Theme::font(12));
    content()->addWidget(description);

    auto* later = new QPushButton(QStringLiteral("稍后支付"), panel());
    later->setObjectName(QStringLiteral("paymentLater"));
    Theme::setVariant(later, "flat");
    auto* paid = new QPushButton(QStringLiteral("我已支付"), panel());
    paid->setObjectName(QStringLiteral("paymentPaid"));
    Theme::setVariant(paid, "filled");
    buttons()->addWidget(later);
    buttons()->addWidget(paid);
    connect(later, &QPushButton::clicked, this, [this] { done(0); });
    // The gateway learns of the payment from the provider; this only says so.
    connect(paid, &QPushButton::clicked, this, [this, app = &app] {
        // The dialog keeps no member for the app, so the handler captures a pointer of its own.
        // The message belongs to the app and not to the dialog being closed, so the app must
        // outlive the dialog.
        done(1);
        app->showSnackBar(QStringLiteral("支付状态会自动同步到账户与资源权限。"));
    });
}

QWidget* PaymentDialog::imageBox() {
    _qr = new QLabel(panel());
    _qr->setObjectName(QStringLiteral("paymentQr"));
    _qr->setFixedSize(qrSize, qrSize);
    _qr->setAlignment(Qt::AlignCenter);
    _qr->setWordWrap(true);
    auto* spinner = new Spinner(28, 3, _qr);
    spinner->setObjectName(QStringLiteral("paymentQrLoading"));
    // The spinner is placed by hand because the label has no layout: one 28 wide sits at (230 -
    // 28) / 2 = 101. As a child of the label it lies over it until deleted.
    spinner->move((qrSize - spinner->width()) / 2, (qrSize - spinner->height()) / 2);
    return _qr;
}

void PaymentDialog::showImage(const QByteArray& bytes) {
    QPixmap image;
    // Bytes can arrive intact and still not be an image; those end in the same failure text as a
    // failed download.
    if (!image.loadFromData(bytes)) {
        showImageFailure();
        return;
    }
    delete _qr->findChild<Spinner*>();
    // A QR code keeps its hard edges when scaled.
    _qr->setPixmap(image.scaled(qrSize, qrSize, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void PaymentDialog::showImageFailure() {
    // When no spinner is left, findChild gives null and the delete does nothing. The text then
    // takes the picture's place, wrapped to the width of the box.
    delete _qr->findChild<Spinner*>();
    _qr->setText(imageFailureText);
    _qr->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
}

QCoro::Task<> PaymentDialog::loadImage(QUrl url) {
    // The guarded pointer turns null if the dialog is destroyed during the wait, and it must be
    // tested before any member is touched. The url is taken by value so that the suspended
    // coroutine holds its own copy.
    QPointer<PaymentDialog> self(this);
    const std::optional<QByteArray> bytes = co_await fetchImageBytes(url);
    if (!self) co_return; // closed while the image was loading
    if (bytes)
        showImage(*bytes);
    else
        showImageFailure();
}
