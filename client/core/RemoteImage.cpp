/*
 * Downloads one image with a network manager made for that call alone, giving nothing on failure.
 * The size limit is checked as bytes arrive and again on the finished body.
 */
#include "core/RemoteImage.h"

#include "core/LaterDeleter.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace {
constexpr qint64 maxImageBytes = 8 * 1024 * 1024;
// Qt counts this from the last bytes transferred, so a slow but steady image may take longer in
// all.
constexpr int idleTimeoutMs = 15000;
} // namespace

QCoro::Task<std::optional<QByteArray>> fetchImageBytes(QUrl url) {
    // The network manager would also open other schemes, such as local files.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    // Both are deleted later: the coroutine resumes inside the reply's finished signal.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager(new QNetworkAccessManager());
    QNetworkRequest request(url);
    request.setTransferTimeout(idleTimeoutMs);
    request.setMaximumRedirectsAllowed(5);
    // Declared after the manager, so its deletion is scheduled first.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager->get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [raw = reply.get()](qint64 received, qint64) {
                         // The abort ends the reply with an error, which the check after the wait
                         // turns into nothing.
                         if (received > maxImageBytes) raw->abort();
                     });
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP status toInt() gives 0, which is refused here.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) co_return std::nullopt;
    // A body that arrived whole before its progress was told finished before the abort.
    if (reply->bytesAvailable() > maxImageBytes) co_return std::nullopt;
    co_return reply->readAll();
}
