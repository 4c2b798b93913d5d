#pragma once

#include "core/HttpExchange.h"

#include <QByteArray>
#include <QIODevice>

// A GET whose body goes into a device as it arrives, read from the socket in large blocks
// straight into one buffer and written on at once: memory stays at that buffer whatever the
// size of the body, and a slow disk slows the sender down. The device is opened for writing
// only when a successful head has arrived, so a refusal or a redirect leaves nothing behind;
// their bodies are not read. The exchange ends with the status once the body is complete.
class HttpGetExchange : public HttpExchange {
    Q_OBJECT

public:
    // `destination` is not open yet and outlives the exchange.
    HttpGetExchange(QUrl url, QIODevice* destination, std::chrono::milliseconds idleTimeout);
    ~HttpGetExchange() override;

    // Body bytes written to the destination so far.
    qint64 received() const { return _received; }
    // The length the answer announced, once its head is complete, when it did.
    std::optional<qint64> announced() const
    {
        return _answer.headComplete() ? _answer.contentLength() : std::nullopt;
    }
    // Where a redirect points, as the answer wrote it.
    const QByteArray& location() const { return _answer.location(); }

Q_SIGNALS:
    // Body bytes were written; at most once per turn of the event loop.
    void bodyReceived();

private:
    void onConnected() override;
    void onReadyRead() override;
    void onTransportEnded(const QString& reason) override;
    void readArrived();
    void take(QByteArrayView bytes);
    bool acceptHead();
    void write(QByteArrayView piece);

    QIODevice* _destination;
    QByteArray _buffer;
    qint64 _received = 0;
    QString _writeFailure;
    bool _readQueued = false;
};
