#pragma once

#include "core/HttpAnswerReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QAbstractSocket;
class QIODevice;

// One HTTP/1.1 PUT on a connection of its own, TLS with the usual certificate checks for
// https. The body is read from its device in large blocks whenever the socket's pending
// output runs low, so it moves at the speed of the network while only a few MiB sit in
// memory; the answer is followed to its end and dropped. Everything runs on the event
// loop of the thread that owns the exchange.
class HttpPutExchange : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        std::optional<int> status; // the answer's status; when absent, one of the texts says why
        QString networkFailure;    // the text shown for a failed connection or transfer
        QString bodyFailure;       // why the body could not be read from its device
    };

    // Sends exactly `length` bytes of `body`, which is open for reading.
    HttpPutExchange(QUrl url, std::unique_ptr<QIODevice> body, qint64 length,
                    std::chrono::milliseconds idleTimeout);
    ~HttpPutExchange() override;

    // Connects and sends. finished() follows exactly once, never from inside start().
    void start();
    const Outcome& outcome() const { return _outcome; }

Q_SIGNALS:
    void finished();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QByteArray requestHead() const;
    void onConnected();
    void gateWrites();
    void writeHeld();
    bool readWhatArrived();
    bool writeToSocket(const QByteArray& bytes);
    void sendBody();
    qint64 pendingOutput() const;
    bool readAnswer();
    bool settleOnAnswer();
    void onReadyRead();
    void onTransportEnded(const QString& reason);
    // The socket's failure as people read it.
    QString transportFailureText() const;
    void onIdleCheck();
    void endWithoutAnswer(const QString& reason);
    void noteActivity() { _sinceActivity.restart(); }
    void end(Outcome outcome);

    QUrl _url;
    std::unique_ptr<QIODevice> _body;
    qint64 _length;
    qint64 _handedOver = 0; // body bytes given to the socket
    bool _headSent = false;
    bool _sendQueued = false;
    bool _writeHeld = false;
    bool _ended = false;
    std::chrono::milliseconds _idleTimeout;
    QAbstractSocket* _socket;
    bool _tls;
    HttpAnswerReader _answer;
    QElapsedTimer _sinceActivity;
    QTimer _idleCheck;
    Outcome _outcome;
};
