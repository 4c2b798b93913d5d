#pragma once

#include <QByteArray>
#include <QString>

// The bytes of an image file for a ticket or a reply, as standard Base64 without any prefix.
// A file above Store::ticketImageLimit is refused with "图片不能超过 4 MB。" before it is read,
// and no more than the limit (plus the one byte that shows a file grew) is ever held.
QByteArray ticketImageBase64(const QString& path);
