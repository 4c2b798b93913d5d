#include "helpdesk/TicketImage.h"

#include "core/Failures.h"
#include "core/Store.h"

#include <QFile>

namespace {
[[noreturn]] void refuseTooLarge() {
    throw StateError(QStringLiteral("图片不能超过 4 MB。"));
}
} // namespace

QByteArray ticketImageBase64(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("无法读取图片 %1：%2").arg(path, file.errorString()));
    if (file.size() > Store::ticketImageLimit) refuseTooLarge();
    // The file may have grown since its size was taken, or be a device without one.
    const QByteArray bytes = file.read(Store::ticketImageLimit + 1);
    if (bytes.size() > Store::ticketImageLimit) refuseTooLarge();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("无法读取图片 %1：%2").arg(path, file.errorString()));
    return bytes.toBase64();
}
