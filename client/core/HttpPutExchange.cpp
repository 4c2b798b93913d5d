#include "core/HttpPutExchange.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace {

// Blocks of 1 MiB read from the body; more are read while less than 4 MiB wait to go out,
// which keeps the network busy between two turns of the event loop. A turn hands over no
// more than that either, so the window stays responsive when the system takes it all.
constexpr qint64 sendBlockBytes = 1 << 20;
constexpr qint64 pendingLimit = 4 << 20;

const QString earlySuccessText = QStringLiteral("服务器在文件传完之前就应答了成功，上传不完整。");
const QString bodyShortText = QStringLiteral("文件在上传过程中变短了");

} // namespace

HttpPutExchange::HttpPutExchange(QUrl url, std::unique_ptr<QIODevice> body, qint64 length,
                                 std::chrono::milliseconds idleTimeout)
    : HttpExchange(std::move(url), idleTimeout), _body(std::move(body)), _length(length) {
    auto wroteSome = [this] {
        noteActivity();
        sendBody();
    };
    if (_tls) connect(static_cast<QSslSocket*>(_socket), &QSslSocket::encryptedBytesWritten, this, wroteSome);
    connect(_socket, &QAbstractSocket::bytesWritten, this, wroteSome);
}

HttpPutExchange::~HttpPutExchange() = default;

void HttpPutExchange::onConnected() {
    noteActivity();
    if (ended() || _headSent) return;
    _headSent = true;
    // No Expect: the body follows the head at once; a refusal still arrives while it streams.
    const QByteArray headers = "Content-Length: " + QByteArray::number(_length) +
                               "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!writeToSocket(requestHead("PUT", headers))) return;
    gateWrites();
    sendBody();
}

// A server that refuses early often answers and closes at once, and that close comes with a
// reset. Qt shuts the connection on the first write that meets the reset, and whatever of the
// answer it had not read by then is lost. So every write first reads what has arrived: Qt's
// own writes of buffered bytes are stopped at the socket's write notifier, which exists once
// something waited to be written.
void HttpPutExchange::gateWrites() {
    for (QSocketNotifier* notifier : _socket->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Write) notifier->installEventFilter(this);
    }
}

bool HttpPutExchange::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::SockAct) return QObject::eventFilter(watched, event);
    if (!_tls) return readWhatArrived(); // stops the write when the answer ended the exchange
    // Encrypted bytes reach the TLS layer only through its read notifier, which may come
    // later in the same turn: hold the write back until the turn is over.
    if (!_writeHeld) {
        _writeHeld = true;
        QMetaObject::invokeMethod(this, &HttpPutExchange::writeHeld, Qt::QueuedConnection);
    }
    return true;
}

void HttpPutExchange::writeHeld() {
    _writeHeld = false;
    if (!ended()) _socket->flush();
}

bool HttpPutExchange::readWhatArrived() {
    if (!ended() && _socket->bytesAvailable() > 0) onReadyRead();
    return ended();
}

bool HttpPutExchange::writeToSocket(const QByteArray& bytes) {
    if (readWhatArrived()) return false;
    if (_socket->write(bytes) == bytes.size()) return true;
    onTransportEnded(transportFailureText());
    return false;
}

qint64 HttpPutExchange::pendingOutput() const {
    const qint64 encrypted = _tls ? static_cast<QSslSocket*>(_socket)->encryptedBytesToWrite() : 0;
    return _socket->bytesToWrite() + encrypted;
}

void HttpPutExchange::sendBody() {
    _sendQueued = false;
    if (ended() || !_headSent) return;
    qint64 handedThisTurn = 0;
    while (_handedOver < _length && pendingOutput() < pendingLimit && handedThisTurn < pendingLimit) {
        const qint64 size = std::min(sendBlockBytes, _length - _handedOver);
        const QByteArray block = _body->read(size);
        if (block.size() != size) {
            end({std::nullopt, QString(), _body->atEnd() ? bodyShortText : _body->errorString()});
            return;
        }
        if (!writeToSocket(block)) return;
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

bool HttpPutExchange::readAnswer() {
    if (!_socket->isOpen()) return false;
    char buffer[16 * 1024];
    while (!_answer.complete() && !_answer.malformed()) {
        const qint64 read = _socket->read(buffer, sizeof buffer);
        if (read <= 0) return read == 0;
        noteActivity();
        _answer.feed(QByteArrayView(buffer, read));
    }
    return true;
}

// Ends the exchange when the answer decides it; false while the answer is still open.
bool HttpPutExchange::settleOnAnswer() {
    if (_answer.malformed()) {
        end({std::nullopt, malformedAnswerText(), QString()});
        return true;
    }
    if (!_answer.complete()) return false;
    const int status = *_answer.status();
    const bool bodyWentOut = _handedOver == _length && pendingOutput() == 0;
    if (isSuccess(status) && !bodyWentOut)
        end({std::nullopt, earlySuccessText, QString()});
    else
        end({status, QString(), QString()});
    return true;
}

void HttpPutExchange::onReadyRead() {
    if (ended()) return;
    const bool open = readAnswer();
    if (!settleOnAnswer() && !open) onTransportEnded(transportFailureText());
}

void HttpPutExchange::onTransportEnded(const QString& reason) {
    if (ended()) return;
    readAnswer(); // what arrived before the end still counts
    _answer.closeReached();
    if (!settleOnAnswer()) endWithoutAnswer(reason);
}

void HttpPutExchange::endWithoutAnswer(const QString& reason) {
    // A refusal often comes early, and the server closes without reading the rest: its status
    // says more than the failed write. A success status alone proves nothing.
    if (const std::optional<int> status = _answer.status(); status && !isSuccess(*status))
        end({status, QString(), QString()});
    else
        end({std::nullopt, reason, QString()});
}
