/*
 * Serves one in-memory body over loopback HTTP and records what each request asked for. Bytes
 * gather in a socket property until a blank line ends the head; then the next planned misstep, or
 * a default one, shapes the answer. Range, If-Range and the current ETag decide between 200, 206
 * and 416. The body, ETag and plan are shared by all connections, so missteps are used up in the
 * order the heads complete.
 */
#include "ObjectPeer.h"

#include "ScriptedPeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif

namespace {

// The name must be given in lower case, since only the line's side is lowered. Trimming also drops
// the CR left by splitting at LF; the first match wins, and a missing header gives an empty value.
QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name) return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// Ends the connection with a reset: the peer's next read fails instead of seeing an end.
void resetConnection(QTcpSocket* socket) {
#ifndef Q_OS_WIN
    // Linger on with a zero timeout makes the close send a reset.
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
#endif
    socket->abort();
}

} // namespace

ObjectPeer::ObjectPeer(QByteArray body, QByteArray etag, const std::optional<QSslConfiguration>& tls)
    : _body(std::move(body)), _etag(std::move(etag)), _tls(tls.has_value()),
      _server(plainOrTlsServer(tls, this)) {
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
            // Bytes may have come in before readyRead was connected, and no signal would tell of
            // them.
            take(socket);
        }
    });
    _server->listen(QHostAddress::LocalHost);
}

quint16 ObjectPeer::port() const {
    return _server->serverPort();
}

QString ObjectPeer::url(const QString& path) const {
    // The path goes in last, so a percent escape in it is not taken for a place marker.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(_tls ? "https" : "http").arg(port()).arg(path);
}

qint64 ObjectPeer::bodyBytesSent() const {
    qint64 total = 0;
    for (const Seen& request : seen)
        total += request.bodySent;
    return total;
}

void ObjectPeer::take(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) return;
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("received", received);
        return;
    }
    socket->setProperty("answered", true);
    answer(socket, received.left(end));
}

void ObjectPeer::answer(QTcpSocket* socket, const QByteArray& head) {
    const Misstep step = _steps.isEmpty() ? Misstep() : _steps.takeFirst();
    // The swap comes before the If-Range check, so a client resuming with the old ETag gets the
    // new body from byte 0 with a 200.
    if (step.replaceObject) std::tie(_body, _etag) = *step.replaceObject;
    const QByteArray requestLine = head.left(head.indexOf('\r'));
    seen.append({requestLine.split(' ').value(1), headerOf(head, "range"), headerOf(head, "if-range"),
                 headerOf(head, "user-agent"), headerOf(head, "via"), 0});

    if (step.status != 0) {
        const QByteArray reason = step.status == 302 ? " Found" : " Refused";
        send(socket,
             "HTTP/1.1 " + QByteArray::number(step.status) + reason + "\r\n" + step.extraHead +
                 "Content-Length: 0\r\nConnection: close\r\n\r\n",
             QByteArray(), step);
        return;
    }
    const QByteArray range = headerOf(head, "range");
    const QByteArray ifRange = headerOf(head, "if-range");
    qint64 from = 0;
    // Only an open range counts: "bytes=100-" has 10 characters, so 3 are taken from offset 6,
    // giving 100. A closed range, or an If-Range that differs from the ETag, leaves from at 0.
    if (range.startsWith("bytes=") && range.endsWith('-') && (ifRange.isEmpty() || ifRange == _etag))
        from = range.mid(6, range.size() - 7).toLongLong();
    // For a body of 100 bytes, 100 gets a 416 and 99 a 206 with "bytes 99-99/100".
    if (from >= _body.size() && from > 0) {
        send(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
             QByteArray(), step);
        return;
    }
    const QByteArray body = _body.mid(from);
    QByteArray answerHead =
        from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) + '-' +
                       QByteArray::number(_body.size() - 1) + '/' + QByteArray::number(_body.size()) + "\r\n"
                 : QByteArray("HTTP/1.1 200 OK\r\n");
    answerHead += "ETag: " + _etag + "\r\nAccept-Ranges: bytes\r\n" + step.extraHead;
    // The length is that of the full remainder even when send() cuts it, which lets the client
    // notice the missing bytes.
    if (!step.withoutLength) answerHead += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    send(socket, answerHead + "Connection: close\r\n\r\n", body, step);
}

void ObjectPeer::send(QTcpSocket* socket, const QByteArray& head, const QByteArray& body,
                      const Misstep& step) {
    // reset and stall count only for an early end; a cutAfter at or past the body size gives a
    // normal answer.
    const bool early = step.cutAfter >= 0 && step.cutAfter < body.size();
    const QByteArray sent = early ? body.left(step.cutAfter) : body;
    seen.last().bodySent = sent.size();
    socket->write(head + sent);
    if (early && step.stall) return; // open and silent until the peer goes
    const auto end = [socket, early, reset = step.reset] {
        // A reset drops what the other side has not read yet: it comes once that had time to go.
        if (early && reset)
            QTimer::singleShot(200, socket, [socket] { resetConnection(socket); });
        else
            socket->disconnectFromHost();
    };
    if (socket->bytesToWrite() == 0) return end();
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, end] {
        if (socket->bytesToWrite() == 0) end();
    });
}
