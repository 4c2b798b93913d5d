#pragma once

#include "core/HttpExchange.h"

#include <QIODevice>
#include <memory>

// A PUT whose body is read from its device in large blocks whenever the socket's pending
// output runs low, so it moves at the speed of the network while only a few MiB sit in
// memory; the answer is followed to its end and dropped.
class HttpPutExchange : public HttpExchange {
    Q_OBJECT

  public:
    // Sends exactly `length` bytes of `body`, which is open for reading.
    HttpPutExchange(QUrl url, std::unique_ptr<QIODevice> body, qint64 length,
                    std::chrono::milliseconds idleTimeout);
    ~HttpPutExchange() override;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onConnected() override;
    void onReadyRead() override;
    void onTransportEnded(const QString& reason) override;
    void endWithoutAnswer(const QString& reason) override;
    void gateWrites();
    void writeHeld();
    bool readWhatArrived();
    bool writeToSocket(const QByteArray& bytes);
    void sendBody();
    qint64 pendingOutput() const;
    bool readAnswer();
    bool settleOnAnswer();

    std::unique_ptr<QIODevice> _body;
    qint64 _length;
    qint64 _handedOver = 0; // body bytes given to the socket
    bool _headSent = false;
    bool _sendQueued = false;
    bool _writeHeld = false;
};
