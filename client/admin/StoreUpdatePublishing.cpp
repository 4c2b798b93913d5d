/*
 * Sends the version, release address and notes of an update in one request, without checking them
 * first.
 */
#include "core/Store.h"

QCoro::Task<> Store::publishUpdate(QString version, QString releaseUrl, QString notes) {
    Json body = Json{{"version", version.toStdString()},
                     {"release_url", releaseUrl.toStdString()},
                     {"notes", notes.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/update"), false, std::move(body));
}
