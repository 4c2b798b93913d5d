#include "downloads/StreamedFetch.h"

#include "core/Failures.h"
#include "core/NetworkFailureText.h"
#include "core/Services.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace {

// The most a reply buffers before the socket is left unread: bounds memory whatever the
// file size, and lets the sender slow down when the disk is slower than the network.
constexpr qint64 readBufferBytes = 1 << 20;
// A storage transfer that moves no byte for this long has stalled.
constexpr int idleTimeoutMs = 60000;

// Resumes the awaiting coroutine when the reply has bytes to read or has finished. The
// resumption is queued on the application object, so the coroutine never runs inside one
// of the reply's signals or events and may delete the reply when it is done.
class ReplyActivity {
public:
    explicit ReplyActivity(QNetworkReply* reply) : _reply(reply) {}

    bool await_ready() const { return _reply->bytesAvailable() > 0 || _reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        auto wake = [awaiting, connections] {
            if (connections->isEmpty())
                return; // already woken
            for (const auto& connection : std::as_const(*connections))
                QObject::disconnect(connection);
            connections->clear();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [awaiting] { awaiting.resume(); },
                                      Qt::QueuedConnection);
        };
        connections->append(QObject::connect(_reply, &QIODevice::readyRead, _reply, wake));
        connections->append(QObject::connect(_reply, &QNetworkReply::finished, _reply, wake));
    }

    void await_resume() const {}

private:
    QNetworkReply* _reply;
};

[[noreturn]] void throwNetworkFailure(const QNetworkReply& reply)
{
    throw Failure(networkFailureText(reply.error(), reply.errorString()));
}

// Fails unless the reply carries a status of 200..299; nothing is known before the headers.
void checkStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throwNetworkFailure(reply);
    if (!acceptsStatus(Service::CosDownload, status.toInt()))
        throwRejectedStatus(Service::CosDownload, status.toInt(), QString());
}

QFile& openForWriting(QFile& file)
{
    if (file.exists() && !file.remove())
        throw Failure(file.errorString());
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(file.errorString());
    return file;
}

} // namespace

QCoro::Task<> fetchToFile(QNetworkAccessManager& manager, QUrl url, QString finalPath, ChunkProgress onChunk)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(idleTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(readBufferBytes);

    co_await ReplyActivity(reply.get());
    checkStatus(*reply);
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();

    QFile partial(finalPath + QStringLiteral(".downloading"));
    {
        openForWriting(partial);
        qint64 received = 0;
        for (;;) {
            if (reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(readBufferBytes);
                if (partial.write(chunk) != chunk.size())
                    throw Failure(partial.errorString());
                received += chunk.size();
                onChunk(received, announced);
                continue;
            }
            if (reply->isFinished())
                break;
            co_await ReplyActivity(reply.get());
        }
        if (reply->error() != QNetworkReply::NoError)
            throwNetworkFailure(*reply);
        if (announced > 0 && received != announced)
            throw Failure(QStringLiteral("下载数据不完整：收到 %1 字节，应为 %2 字节。").arg(received).arg(announced));
        partial.close();
    }

    QFile existing(finalPath);
    if (existing.exists() && !existing.remove())
        throw Failure(existing.errorString());
    if (!partial.rename(finalPath))
        throw Failure(partial.errorString());
}
