#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <optional>

// The bytes of a small image (a QR code, an icon) at a web address, read whole; nothing
// when the address cannot be fetched, answers a status other than 2xx, or is larger than
// an image should be. Pack files never come this way.
QCoro::Task<std::optional<QByteArray>> fetchImageBytes(QUrl url);
