#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Follows an HTTP/1.1 answer as its bytes arrive and keeps only what tells where it ends:
// the final status and the framing of the body (length, chunks, or up to the close). The
// body itself is dropped, so an answer of any size costs a few bytes of memory; an
// oversized head counts as malformed for the same reason. Interim 1xx answers are skipped.
class HttpAnswerReader {
public:
    // Takes the next bytes of the answer; anything after its end is ignored.
    void feed(QByteArrayView bytes);
    // The peer closed the connection: a body that runs up to the close ends here.
    void closeReached();

    // The final status, as soon as its status line has arrived.
    std::optional<int> status() const { return _status; }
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
    std::optional<qint64> _contentLength;
    QByteArray _lastTransferCoding;
    qint64 _remaining = 0; // of the fixed body or the current chunk
};
