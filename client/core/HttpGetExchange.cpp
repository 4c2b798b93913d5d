#include "core/HttpGetExchange.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

namespace {

// Reads of up to 1 MiB go straight from the system into the buffer; their body bytes go to the
// writer's thread in blocks of the same size, at most eight of them under way. One turn of the
// event loop reads for at most 10 ms and then lets the other events through.
constexpr qsizetype blockBytes = 1 << 20;
constexpr int blocksUnderWay = 8;
constexpr qint64 turnMs = 10;

} // namespace

HttpGetExchange::HttpGetExchange(QUrl url, QIODevice* destination, std::chrono::milliseconds idleTimeout)
    : HttpExchange(std::move(url), idleTimeout), _destination(destination),
      _buffer(blockBytes, Qt::Uninitialized) {}

HttpGetExchange::~HttpGetExchange() = default;

void HttpGetExchange::onConnected() {
    noteActivity();
    if (ended()) return;
    const QByteArray head = requestHead("GET", "Connection: close\r\n");
    if (_socket->write(head) != head.size()) onTransportEnded(transportFailureText());
}

void HttpGetExchange::onReadyRead() {
    readArrived();
}

void HttpGetExchange::readArrived() {
    _readQueued = false;
    const qint64 before = _received;
    bool readAny = false;
    QElapsedTimer turn;
    turn.start();
    while (!ended() && !_concluding && turn.elapsed() < turnMs) {
        if (_writer && !_writer->hasFreeBlock()) {
            // Unread bytes wait in the system, which holds the sender back; a freed block
            // brings the next read.
            _waitingForBlock = true;
            break;
        }
        const qint64 read = _socket->read(_buffer.data(), _buffer.size());
        if (read < 0) { // an unbuffered socket learns of the close here
            onTransportEnded(transportFailureText());
            break;
        }
        if (read == 0) break;
        readAny = true;
        noteActivity();
        take(QByteArrayView(_buffer.constData(), read));
    }
    // A turn that read something asks for the next one itself rather than waiting for the
    // socket's notice: the system or the TLS layer may hold more, which would announce nothing
    // again, and GLib's event dispatcher (Linux) holds timers back while a socket stays readable
    // until a posted call comes through.
    if (readAny) queueRead();
    if (_received > before) Q_EMIT bodyReceived();
}

void HttpGetExchange::queueRead() {
    if (ended() || _readQueued) return;
    _readQueued = true;
    QMetaObject::invokeMethod(this, &HttpGetExchange::readArrived, Qt::QueuedConnection);
}

// Hands the bytes to the answer, the body's to the writer; ends the exchange when the answer
// is malformed or refused, and has the writer finish once it is complete.
void HttpGetExchange::take(QByteArrayView bytes) {
    if (!_answer.headComplete()) {
        bytes = bytes.sliced(_answer.feedHead(bytes));
        if (_answer.malformed()) {
            end({std::nullopt, malformedAnswerText(), QString()});
            return;
        }
        if (!_answer.headComplete() || !acceptHead()) return;
    }
    _answer.feed(bytes);
    if (!_block.isEmpty()) {
        _received += _block.size();
        _writer->write(std::exchange(_block, QByteArray()));
    }
    if (const QString failure = _writer->failure(); !failure.isEmpty())
        conclude({std::nullopt, QString(), failure});
    else if (_answer.complete())
        conclude({_answer.status(), QString(), QString()});
}

// A successful head opens the device for the body; any other status ends the exchange.
bool HttpGetExchange::acceptHead() {
    const int status = *_answer.status();
    if (!isSuccess(status)) {
        end({status, QString(), QString()});
        return false;
    }
    if (!_destination->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        end({std::nullopt, QString(), _destination->errorString()});
        return false;
    }
    _writer = std::make_unique<BlockWriter>(_destination, blocksUnderWay, blockBytes);
    connect(_writer.get(), &BlockWriter::blockFreed, this, &HttpGetExchange::onBlockFreed);
    connect(_writer.get(), &BlockWriter::drained, this, &HttpGetExchange::onWritten);
    _answer.setBodySink([this](QByteArrayView piece) {
        if (_block.isNull()) _block = _writer->takeBlock();
        _block.append(piece);
    });
    return true;
}

// A block written is progress too: a disk slower than the network must not look idle.
void HttpGetExchange::onBlockFreed() {
    noteActivity();
    if (std::exchange(_waitingForBlock, false)) queueRead();
}

// Whatever the outcome, the bytes received so far reach the device before the exchange
// reports (a broken transfer leaves them in the partial file), and the writer stops, so the
// device is free to be closed then. A failed write outweighs any other outcome.
void HttpGetExchange::conclude(Outcome outcome) {
    if (!_writer) {
        end(std::move(outcome));
        return;
    }
    if (_concluding) return;
    _concluding = std::move(outcome);
    // Nothing more is read. On Windows an unbuffered socket learns of the peer's close only by
    // being read, and until then Qt announces the close again at every turn of the event loop,
    // which starves the queued calls the writer's end arrives by.
    _socket->abort();
    _writer->finish();
}

void HttpGetExchange::onWritten() {
    if (ended() || !_concluding) return;
    const QString failure = _writer->failure();
    Outcome outcome = failure.isEmpty() ? *_concluding : Outcome{std::nullopt, QString(), failure};
    _writer.reset();
    end(std::move(outcome));
}

void HttpGetExchange::endWithoutAnswer(const QString& reason) {
    conclude({std::nullopt, reason, QString()});
}

void HttpGetExchange::onTransportEnded(const QString& reason) {
    if (ended() || _concluding) return;
    // What arrived before the end still counts, and must be taken now, blocks or none.
    for (qint64 read; !ended() && !_concluding && (read = _socket->read(_buffer.data(), _buffer.size())) > 0;)
        take(QByteArrayView(_buffer.constData(), read));
    if (ended() || _concluding) return;
    _answer.closeReached();
    if (_answer.complete())
        conclude({_answer.status(), QString(), QString()});
    else if (const std::optional<qint64> length = announced(); length && _received < *length)
        // A body cut short says more than how the connection ended.
        endWithoutAnswer(
            QStringLiteral("下载数据不完整：收到 %1 字节，应为 %2 字节。").arg(_received).arg(*length));
    else
        endWithoutAnswer(reason);
}
