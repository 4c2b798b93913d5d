#pragma once

#include "core/OrderedJson.h"
#include "shell/OverlayDialog.h"

class PelkoAppState;
class QLabel;
class QStackedWidget;

// Shows an order's payment QR code: the image at "qrcode_url", else the Base64 PNG of
// "qrcode_png", else the "qrcode" text. Nothing here asks the gateway about the order.
class PaymentDialog : public OverlayDialog {
    Q_OBJECT

  public:
    PaymentDialog(PelkoAppState& app, const Json& order);

    static constexpr int qrSize = 230;

  private:
    // The QR box: the image, or a text in its place.
    QWidget* imageBox();
    void showImage(const QByteArray& bytes);
    void showImageFailure();
    QCoro::Task<> loadImage(QUrl url);

    QLabel* _qr = nullptr;
};
