#pragma once

#include "core/HttpAnswerReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QAbstractSocket;

// One HTTP/1.1 request on a connection of its own, TLS with the usual certificate checks for
// https, for the transfers of pack files that Qt's network access manager slows down: it moves
// every byte between its network thread and ours in small pieces. What is common to every such
// exchange lives here: the socket, the request head, the watch on a connection where no byte
// moves, and the one report at the end. Everything runs on the event loop of the thread that
// owns the exchange.
class HttpExchange : public QObject {
    Q_OBJECT

  public:
    struct Outcome {
        std::optional<int> status; // the answer's status; when absent, one of the texts says why
        QString networkFailure;    // the text shown for a failed connection or transfer
        QString deviceFailure;     // why the body could not be read from or written to its device
    };

    ~HttpExchange() override;

    // Connects and sends. finished() follows exactly once, never from inside start().
    void start();
    const Outcome& outcome() const { return _outcome; }

  Q_SIGNALS:
    void finished();

  protected:
    HttpExchange(QUrl url, std::chrono::milliseconds idleTimeout);

    // The connection is up (and encrypted): send the request.
    virtual void onConnected() = 0;
    // Bytes of the answer wait on the socket.
    virtual void onReadyRead() = 0;
    // The peer closed, reset or failed the connection.
    virtual void onTransportEnded(const QString& reason) = 0;
    // No byte moved for too long, or the connection ended before the answer did.
    virtual void endWithoutAnswer(const QString& reason);

    // The request line and head: the path and query exactly as the address carries them (a
    // signed query must not change), Host with brackets for IPv6 literals and the port when it is
    // not the default, then `headers`, each ending in CRLF.
    QByteArray requestHead(QByteArrayView method, QByteArrayView headers) const;
    void noteActivity() { _sinceActivity.restart(); }
    static bool isSuccess(int status) { return status >= 200 && status <= 299; }
    static QString malformedAnswerText();
    // The socket's failure as people read it.
    QString transportFailureText() const;
    void end(Outcome outcome);
    bool ended() const { return _ended; }

    const QUrl _url;
    const bool _tls;
    QAbstractSocket* const _socket;
    HttpAnswerReader _answer;

  private:
    void onIdleCheck();

    bool _ended = false;
    std::chrono::milliseconds _idleTimeout;
    QElapsedTimer _sinceActivity;
    QTimer _idleCheck;
    Outcome _outcome;
};
