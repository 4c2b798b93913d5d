#include "core/HttpPutExchange.h"

#include "core/NetworkFailureText.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace {

// Blocks of 1 MiB read from the body; more are read while less than 4 MiB wait to go out,
// which keeps the network busy between two turns of the event loop. A turn hands over no
// more than that either, so the window stays responsive when the system takes it all.
constexpr qint64 blockBytes = 1 << 20;
constexpr qint64 pendingLimit = 4 << 20;

const QString malformedAnswerText = QStringLiteral("服务器的应答不是有效的 HTTP 应答。");
const QString earlySuccessText = QStringLiteral("服务器在文件传完之前就应答了成功，上传不完整。");
const QString bodyShortText = QStringLiteral("文件在上传过程中变短了");

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

HttpPutExchange::HttpPutExchange(QUrl url, std::unique_ptr<QIODevice> body, qint64 length,
                                 std::chrono::milliseconds idleTimeout)
    : _url(std::move(url)), _body(std::move(body)), _length(length), _idleTimeout(idleTimeout),
      _tls(_url.scheme() == QLatin1String("https"))
{
    if (_tls) {
        auto* socket = new QSslSocket(this);
        connect(socket, &QSslSocket::encrypted, this, &HttpPutExchange::onConnected);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] {
            noteActivity();
            sendBody();
        });
        _socket = socket;
    } else {
        _socket = new QTcpSocket(this);
        connect(_socket, &QAbstractSocket::connected, this, &HttpPutExchange::onConnected);
    }
    connect(_socket, &QAbstractSocket::connected, this, &HttpPutExchange::noteActivity);
    connect(_socket, &QAbstractSocket::bytesWritten, this, [this] {
        noteActivity();
        sendBody();
    });
    connect(_socket, &QAbstractSocket::readyRead, this, &HttpPutExchange::onReadyRead);
    connect(_socket, &QAbstractSocket::errorOccurred, this,
            [this] { onTransportEnded(transportFailureText()); });
    connect(_socket, &QAbstractSocket::disconnected, this,
            [this] { onTransportEnded(transportFailureText()); });

    _idleCheck.setSingleShot(true);
    connect(&_idleCheck, &QTimer::timeout, this, &HttpPutExchange::onIdleCheck);
}

HttpPutExchange::~HttpPutExchange() = default;

void HttpPutExchange::start()
{
    noteActivity();
    _idleCheck.start(_idleTimeout);
    const QString host = _url.host(QUrl::FullyEncoded);
    const quint16 port = static_cast<quint16>(_url.port(_tls ? 443 : 80));
    if (_tls) {
        static_cast<QSslSocket*>(_socket)->connectToHostEncrypted(host, port);
    } else {
        // Unbuffered, as Qt's own HTTP client opens its sockets: bytesAvailable() then counts
        // what the system has received, which the write gate below relies on.
        _socket->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

QByteArray HttpPutExchange::requestHead() const
{
    // The path and query exactly as the address carries them: a signed query must not change.
    QByteArray target = _url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = _url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = _tls ? 443 : 80;
    if (_url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(_url.port());
    // No Expect: the body follows the head at once; a refusal still arrives while it streams.
    return "PUT " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Length: " + QByteArray::number(_length) +
           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
}

void HttpPutExchange::onConnected()
{
    noteActivity();
    if (_ended || _headSent)
        return;
    _headSent = true;
    if (!writeToSocket(requestHead()))
        return;
    gateWrites();
    sendBody();
}

// A server that refuses early often answers and closes at once, and that close comes with a
// reset. Qt shuts the connection on the first write that meets the reset, and whatever of the
// answer it had not read by then is lost. So every write first reads what has arrived: Qt's
// own writes of buffered bytes are stopped at the socket's write notifier, which exists once
// something waited to be written.
void HttpPutExchange::gateWrites()
{
    for (QSocketNotifier* notifier : _socket->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Write)
            notifier->installEventFilter(this);
    }
}

bool HttpPutExchange::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::SockAct)
        return QObject::eventFilter(watched, event);
    if (!_tls)
        return readWhatArrived(); // stops the write when the answer ended the exchange
    // Encrypted bytes reach the TLS layer only through its read notifier, which may come
    // later in the same turn: hold the write back until the turn is over.
    if (!_writeHeld) {
        _writeHeld = true;
        QMetaObject::invokeMethod(this, &HttpPutExchange::writeHeld, Qt::QueuedConnection);
    }
    return true;
}

void HttpPutExchange::writeHeld()
{
    _writeHeld = false;
    if (!_ended)
        _socket->flush();
}

bool HttpPutExchange::readWhatArrived()
{
    if (!_ended && _socket->bytesAvailable() > 0)
        onReadyRead();
    return _ended;
}

bool HttpPutExchange::writeToSocket(const QByteArray& bytes)
{
    if (readWhatArrived())
        return false;
    if (_socket->write(bytes) == bytes.size())
        return true;
    onTransportEnded(transportFailureText());
    return false;
}

qint64 HttpPutExchange::pendingOutput() const
{
    const qint64 encrypted = _tls ? static_cast<QSslSocket*>(_socket)->encryptedBytesToWrite() : 0;
    return _socket->bytesToWrite() + encrypted;
}

void HttpPutExchange::sendBody()
{
    _sendQueued = false;
    if (_ended || !_headSent)
        return;
    qint64 handedThisTurn = 0;
    while (_handedOver < _length && pendingOutput() < pendingLimit && handedThisTurn < pendingLimit) {
        const qint64 size = std::min(blockBytes, _length - _handedOver);
        const QByteArray block = _body->read(size);
        if (block.size() != size) {
            end({std::nullopt, QString(), _body->atEnd() ? bodyShortText : _body->errorString()});
            return;
        }
        if (!writeToSocket(block))
            return;
        _handedOver += size;
        handedThisTurn += size;
        noteActivity();
    }
    // What the system takes at once is announced by no bytesWritten(); come back after the
    // other events of this turn.
    if (_handedOver < _length && pendingOutput() == 0 && !_sendQueued) {
        _sendQueued = true;
        QMetaObject::invokeMethod(this, &HttpPutExchange::sendBody, Qt::QueuedConnection);
    }
}

bool HttpPutExchange::readAnswer()
{
    if (!_socket->isOpen())
        return false;
    char buffer[16 * 1024];
    while (!_answer.complete() && !_answer.malformed()) {
        const qint64 read = _socket->read(buffer, sizeof buffer);
        if (read <= 0)
            return read == 0;
        noteActivity();
        _answer.feed(QByteArrayView(buffer, read));
    }
    return true;
}

// Ends the exchange when the answer decides it; false while the answer is still open.
bool HttpPutExchange::settleOnAnswer()
{
    if (_answer.malformed()) {
        end({std::nullopt, malformedAnswerText, QString()});
        return true;
    }
    if (!_answer.complete())
        return false;
    const int status = *_answer.status();
    const bool bodyWentOut = _handedOver == _length && pendingOutput() == 0;
    if (isSuccess(status) && !bodyWentOut)
        end({std::nullopt, earlySuccessText, QString()});
    else
        end({status, QString(), QString()});
    return true;
}

void HttpPutExchange::onReadyRead()
{
    if (_ended)
        return;
    const bool open = readAnswer();
    if (!settleOnAnswer() && !open)
        onTransportEnded(transportFailureText());
}

void HttpPutExchange::onTransportEnded(const QString& reason)
{
    if (_ended)
        return;
    readAnswer(); // what arrived before the end still counts
    _answer.closeReached();
    if (!settleOnAnswer())
        endWithoutAnswer(reason);
}

QString HttpPutExchange::transportFailureText() const
{
    return socketFailureText(_socket->error(), _socket->errorString());
}

void HttpPutExchange::onIdleCheck()
{
    if (_ended)
        return;
    const qint64 left = _idleTimeout.count() - _sinceActivity.elapsed();
    if (left > 0)
        _idleCheck.start(std::chrono::milliseconds(left));
    else
        endWithoutAnswer(timedOutText());
}

void HttpPutExchange::endWithoutAnswer(const QString& reason)
{
    // A refusal often comes early, and the server closes without reading the rest: its status
    // says more than the failed write. A success status alone proves nothing.
    if (const std::optional<int> status = _answer.status(); status && !isSuccess(*status))
        end({status, QString(), QString()});
    else
        end({std::nullopt, reason, QString()});
}

void HttpPutExchange::end(Outcome outcome)
{
    _ended = true;
    _outcome = std::move(outcome);
    _idleCheck.stop();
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
