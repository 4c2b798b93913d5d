#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP peer that serves one stored object the way object storage does (ETag,
// Range with If-Range, 416 past the end), and misbehaves on purpose for the requests it is
// told to: a status instead of the object, an answer cut after some bytes with a close or a
// reset, an answer that stalls, a body without a length, an object that changed. Every answer
// ends its connection. Runs on the test's own event loop.
class ObjectPeer : public QObject {
  public:
    struct Misstep {
        int status = 0;             // answer this status with an empty body (0: serve the object)
        QByteArray extraHead;       // header lines added to the answer, each ending in CRLF
        qint64 cutAfter = -1;       // body bytes sent before the answer ends early
        bool reset = false;         // an early end is a reset rather than a close
        bool stall = false;         // an early end leaves the connection open and silent
        bool withoutLength = false; // no Content-Length: the body ends with the connection
        std::optional<std::pair<QByteArray, QByteArray>> replaceObject; // new body and ETag first
    };

    struct Seen {
        QByteArray path;
        QByteArray range;
        QByteArray ifRange;
        QByteArray userAgent;
        QByteArray via;
        qint64 bodySent = 0;
    };

    ObjectPeer(QByteArray body, QByteArray etag, const std::optional<QSslConfiguration>& tls = std::nullopt);

    // One misstep for each of the next requests, in order; after them the object is served.
    void plan(QList<Misstep> steps) { _steps = std::move(steps); }
    quint16 port() const;
    QString url(const QString& path = QStringLiteral("/bucket/pack.7z.001?sign=1")) const;
    // Body bytes sent over all requests.
    qint64 bodyBytesSent() const;

    QList<Seen> seen;

  private:
    void take(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);
    void send(QTcpSocket* socket, const QByteArray& head, const QByteArray& body, const Misstep& step);

    QByteArray _body;
    QByteArray _etag;
    bool _tls;
    QList<Misstep> _steps;
    QTcpServer* _server;
};

Q_DECLARE_METATYPE(ObjectPeer::Misstep)
