#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

// Follows an HTTP/1.1 answer as its bytes arrive and keeps only what tells where it ends:
// the final status, the few headers a client acts on, and the framing of the body (length,
// chunks, or up to the close). The body is handed on piece by piece to a sink, or dropped,
// so an answer of any size costs a few bytes of memory here; an oversized head counts as
// malformed for the same reason. Interim 1xx answers are skipped.
class HttpAnswerReader {
  public:
    // Receives the body's bytes, without the chunk framing, as they arrive.
    using BodySink = std::function<void(QByteArrayView)>;

    // Takes the next bytes of the answer; anything after its end is ignored.
    void feed(QByteArrayView bytes);
    // Like feed(), but stops right after the final head, so that the caller can choose a body
    // sink from the status before the first byte of the body. Answers the bytes taken.
    qsizetype feedHead(QByteArrayView bytes);
    // The peer closed the connection: a body that runs up to the close ends here.
    void closeReached();
    // Where the body goes from now on; without a sink it is dropped.
    void setBodySink(BodySink sink) { _bodySink = std::move(sink); }

    // The final status, as soon as its status line has arrived.
    std::optional<int> status() const { return _status; }
    // The final head has arrived whole: status and headers are known.
    bool headComplete() const { return _headComplete; }
    // The final answer's Content-Length, when it announced one.
    std::optional<qint64> contentLength() const { return _contentLength; }
    // The final answer's Location header, empty when it has none.
    const QByteArray& location() const { return _location; }
    bool complete() const { return _stage == Stage::Done; }
    bool malformed() const { return _stage == Stage::Malformed; }

  private:
    enum class Stage {
        StatusLine,
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        BodyToClose,
        Done,
        Malformed
    };

    qsizetype take(QByteArrayView bytes, bool stopAfterHead);
    void takeBody(QByteArrayView& bytes, qint64 size);
    std::optional<QByteArray> takeLine(QByteArrayView& bytes);
    void takeLineOf(const QByteArray& line);
    void takeStatusLine(const QByteArray& line);
    void takeHeader(const QByteArray& line);
    void takeEndOfHead();
    void takeChunkSize(const QByteArray& line);

    Stage _stage = Stage::StatusLine;
    QByteArray _partialLine;
    qint64 _headBytes = 0;
    int _lineStatus = 0; // the status of the head being read, interim or final
    std::optional<int> _status;
    bool _headComplete = false;
    std::optional<qint64> _contentLength;
    QByteArray _location;
    QByteArray _lastTransferCoding;
    qint64 _remaining = 0; // of the fixed body or the current chunk
    BodySink _bodySink;
};
