/*
 * Carries the connection side of one HTTP request and leaves the bytes of the exchange to
 * subclasses. The constructor wires the socket's signals to the subclass hooks, start() opens the
 * connection, and the hooks send the request and read the answer over the shared socket. Each
 * noteActivity() restarts the clock that the idle timer compares with its limit. Whatever decides
 * the outcome passes through end(), which silences the socket and emits finished() in a later
 * turn.
 */
#include "core/HttpExchange.h"

#include "core/NetworkFailureText.h"

#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// What the TLS layer may hold decrypted before the exchange reads it; the plain socket reads
// straight into the exchange's own buffers.
constexpr qint64 tlsReadBufferBytes = 1 << 20;

QAbstractSocket* makeSocket(bool tls, QObject* parent) {
    if (!tls) return new QTcpSocket(parent);
    auto* socket = new QSslSocket(parent);
    socket->setReadBufferSize(tlsReadBufferBytes);
    return socket;
}

} // namespace

HttpExchange::HttpExchange(QUrl url, std::chrono::milliseconds idleTimeout)
    : _url(std::move(url)), _tls(_url.scheme() == QLatin1String("https")), _socket(makeSocket(_tls, this)),
      _idleTimeout(idleTimeout) {
    // connected fires before the TLS handshake, so for https the hook waits for encrypted, and no
    // request is written until the handshake has succeeded.
    if (_tls)
        connect(static_cast<QSslSocket*>(_socket), &QSslSocket::encrypted, this, [this] { onConnected(); });
    else
        connect(_socket, &QAbstractSocket::connected, this, [this] { onConnected(); });
    connect(_socket, &QAbstractSocket::connected, this, &HttpExchange::noteActivity);
    connect(_socket, &QAbstractSocket::readyRead, this, [this] { onReadyRead(); });
    connect(_socket, &QAbstractSocket::errorOccurred, this,
            [this] { onTransportEnded(transportFailureText()); });
    connect(_socket, &QAbstractSocket::disconnected, this,
            [this] { onTransportEnded(transportFailureText()); });

    _idleCheck.setSingleShot(true);
    connect(&_idleCheck, &QTimer::timeout, this, &HttpExchange::onIdleCheck);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::start() {
    noteActivity();
    _idleCheck.start(_idleTimeout);
    const QString host = _url.host(QUrl::FullyEncoded);
    const quint16 port = static_cast<quint16>(_url.port(_tls ? 443 : 80));
    if (_tls) {
        static_cast<QSslSocket*>(_socket)->connectToHostEncrypted(host, port);
    } else {
        // Unbuffered, as Qt's own HTTP client opens its sockets: a read goes straight to the
        // system, and bytesAvailable() counts what the system has received.
        _socket->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

QByteArray HttpExchange::requestHead(QByteArrayView method, QByteArrayView headers) const {
    QByteArray target = _url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // With an empty path and the query x=1 the target is ?x=1 here, and the request line needs
    // /?x=1.
    if (!target.startsWith('/')) target.prepend('/');
    QByteArray host = _url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const int defaultPort = _tls ? 443 : 80;
    if (_url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(_url.port());
    return method.toByteArray() + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n" +
           headers.toByteArray() + "\r\n";
}

QString HttpExchange::malformedAnswerText() {
    return QStringLiteral("服务器的应答不是有效的 HTTP 应答。");
}

// Activity restarts only the clock, not the timer, so an expiry may come early and is rearmed for
// the remainder. With a 30000 ms limit and bytes last seen at 20000 ms, the check at 30000 ms
// finds 20000 ms left and fires again at 50000 ms.
void HttpExchange::onIdleCheck() {
    if (_ended) return;
    const qint64 left = _idleTimeout.count() - _sinceActivity.elapsed();
    if (left > 0)
        _idleCheck.start(std::chrono::milliseconds(left));
    else
        endWithoutAnswer(timedOutText());
}

QString HttpExchange::transportFailureText() const {
    return socketFailureText(_socket->error(), _socket->errorString());
}

void HttpExchange::endWithoutAnswer(const QString& reason) {
    end({std::nullopt, reason, QString()});
}

void HttpExchange::end(Outcome outcome) {
    _ended = true;
    _outcome = std::move(outcome);
    _idleCheck.stop();
    // abort() can emit disconnected; with the connections still in place that would call
    // onTransportEnded() after the outcome is settled.
    disconnect(_socket, nullptr, this, nullptr);
    // Possibly inside one of the socket's own signals: close and report from a fresh turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _socket->abort();
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}
