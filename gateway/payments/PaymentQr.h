#pragma once

#include <string>

// The payment text as a QR code: a PNG image, encoded in standard Base64.
std::string paymentQrPngBase64(const std::string& text);
