#include "core/StreamedPut.h"

#include "core/Failures.h"
#include "core/GatewayRequest.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

QCoro::Task<int> putFileStreamed(QNetworkAccessManager& manager, QUrl url, QString path,
                                 std::chrono::milliseconds idleTimeout)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("FileSystemException: ") + file.errorString() + QStringLiteral("，路径 = '") +
                      path + QStringLiteral("'"));

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));

    std::unique_ptr<QNetworkReply> reply(manager.put(request, &file));
    // The answer is not used; drop it as it comes so a large one cannot pile up.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [r = reply.get()] { r->skip(r->bytesAvailable()); });
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && reply->error() < 200))
        throw Failure(networkFailureText(reply->error(), reply->errorString()));
    co_return status.toInt();
}
