#pragma once

#include "core/BlockWriter.h"
#include "core/HttpExchange.h"

#include <QByteArray>
#include <QIODevice>
#include <memory>

// A GET whose body goes into a device as it arrives: read from the socket in large blocks and
// written on a thread of its own (BlockWriter), so memory stays at a few blocks whatever the
// size of the body, a slow disk slows the sender down, and the event loop only reads. The
// device is opened for writing only when a successful head has arrived, so a refusal or a
// redirect leaves nothing behind; their bodies are not read. The exchange ends with the status
// once the body is complete and written.
class HttpGetExchange : public HttpExchange {
    Q_OBJECT

  public:
    // `destination` is not open yet and outlives the exchange.
    HttpGetExchange(QUrl url, QIODevice* destination, std::chrono::milliseconds idleTimeout);
    ~HttpGetExchange() override;

    // Body bytes received and handed on to the destination so far.
    qint64 received() const { return _received; }
    // The length the answer announced, once its head is complete, when it did.
    std::optional<qint64> announced() const {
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
    void endWithoutAnswer(const QString& reason) override;
    void readArrived();
    void take(QByteArrayView bytes);
    bool acceptHead();
    void queueRead();
    void onBlockFreed();
    void onWritten();
    void conclude(Outcome outcome);

    QIODevice* _destination;
    QByteArray _buffer;
    std::unique_ptr<BlockWriter> _writer; // from a successful head on
    QByteArray _block;                    // the body bytes of the current read
    qint64 _received = 0;
    bool _readQueued = false;
    bool _waitingForBlock = false;
    std::optional<Outcome> _concluding; // the outcome to report once the writer has drained
};
