#include "core/HttpGetExchange.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

namespace {

// Reads of up to 1 MiB go straight from the system into the buffer and on to the device. One
// turn of the event loop reads for at most 10 ms and then lets the other events through, so
// the window keeps responding while a fast network fills the disk.
constexpr qsizetype blockBytes = 1 << 20;
constexpr qint64 turnMs = 10;

} // namespace

HttpGetExchange::HttpGetExchange(QUrl url, QIODevice* destination, std::chrono::milliseconds idleTimeout)
    : HttpExchange(std::move(url), idleTimeout), _destination(destination), _buffer(blockBytes, Qt::Uninitialized)
{
}

HttpGetExchange::~HttpGetExchange() = default;

void HttpGetExchange::onConnected()
{
    noteActivity();
    if (ended())
        return;
    const QByteArray head = requestHead("GET", "Connection: close\r\n");
    if (_socket->write(head) != head.size())
        onTransportEnded(_socket->errorString());
}

void HttpGetExchange::onReadyRead()
{
    readArrived();
}

void HttpGetExchange::readArrived()
{
    _readQueued = false;
    const qint64 before = _received;
    QElapsedTimer turn;
    turn.start();
    while (!ended()) {
        if (turn.elapsed() >= turnMs) {
            // The system may hold more, or the TLS layer may, which announces nothing again.
            if (!_readQueued) {
                _readQueued = true;
                QMetaObject::invokeMethod(this, &HttpGetExchange::readArrived, Qt::QueuedConnection);
            }
            break;
        }
        const qint64 read = _socket->read(_buffer.data(), _buffer.size());
        if (read < 0) { // an unbuffered socket learns of the close here
            onTransportEnded(_socket->errorString());
            break;
        }
        if (read == 0)
            break;
        noteActivity();
        take(QByteArrayView(_buffer.constData(), read));
    }
    if (_received > before)
        Q_EMIT bodyReceived();
}

// Hands the bytes to the answer, the body's to the device; ends the exchange when the answer
// or a failed write decides it.
void HttpGetExchange::take(QByteArrayView bytes)
{
    if (!_answer.headComplete()) {
        bytes = bytes.sliced(_answer.feedHead(bytes));
        if (_answer.malformed()) {
            end({std::nullopt, malformedAnswerText(), QString()});
            return;
        }
        if (!_answer.headComplete() || !acceptHead())
            return;
    }
    _answer.feed(bytes);
    if (!_writeFailure.isEmpty())
        end({std::nullopt, QString(), _writeFailure});
    else if (_answer.complete())
        end({_answer.status(), QString(), QString()});
}

// A successful head opens the device for the body; any other status ends the exchange.
bool HttpGetExchange::acceptHead()
{
    const int status = *_answer.status();
    if (!isSuccess(status)) {
        end({status, QString(), QString()});
        return false;
    }
    if (!_destination->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        end({std::nullopt, QString(), _destination->errorString()});
        return false;
    }
    _answer.setBodySink([this](QByteArrayView piece) { write(piece); });
    return true;
}

void HttpGetExchange::write(QByteArrayView piece)
{
    if (!_writeFailure.isEmpty())
        return;
    if (_destination->write(piece.data(), piece.size()) != piece.size()) {
        _writeFailure = _destination->errorString();
        return;
    }
    _received += piece.size();
}

void HttpGetExchange::onTransportEnded(const QString& reason)
{
    if (ended())
        return;
    // What arrived before the end still counts.
    for (qint64 read; !ended() && (read = _socket->read(_buffer.data(), _buffer.size())) > 0;)
        take(QByteArrayView(_buffer.constData(), read));
    if (ended())
        return;
    _answer.closeReached();
    if (_answer.complete())
        end({_answer.status(), QString(), QString()});
    else if (const std::optional<qint64> length = announced(); length && _received < *length)
        // A body cut short says more than how the connection ended.
        endWithoutAnswer(QStringLiteral("下载数据不完整：收到 %1 字节，应为 %2 字节。").arg(_received).arg(*length));
    else
        endWithoutAnswer(reason);
}
