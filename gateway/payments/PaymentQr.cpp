/*
 * Encodes a text with libqrencode, paints the result into an 8-bit grey QImage and returns its PNG
 * bytes as Base64. The picture stays in memory throughout, so no file is written.
 */
#include "payments/PaymentQr.h"

#include <QBuffer>
#include <QImage>

#include <qrencode.h>

#include <memory>
#include <stdexcept>

std::string paymentQrPngBase64(const std::string& text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    // libqrencode returns null when it cannot encode, for instance when the text exceeds the
    // largest symbol at level M.
    if (!code) throw std::runtime_error("the payment link does not fit a QR code");
    constexpr int scale = 8;
    constexpr int quietZone = 4;
    // The quiet zone counts on both sides: a code 21 modules wide gives (21 + 8) * 8 = 232 pixels.
    const int side = (code->width + 2 * quietZone) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module byte says dark or light; the other bits describe its role
            // in the symbol.
            if (!(code->data[y * code->width + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* line = image.scanLine((y + quietZone) * scale + dy);
                std::fill_n(line + (x + quietZone) * scale, scale, uchar(0));
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}
