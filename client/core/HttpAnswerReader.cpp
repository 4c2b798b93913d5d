/*
 * Parses an HTTP/1.1 answer with a state machine, so its bytes may be split at any point. feed()
 * and feedHead() both run take(), which sends body bytes to takeBody() and otherwise gathers a
 * line with takeLine() for takeLineOf() to hand on according to _stage. Each step picks the next
 * stage, and takeEndOfHead() chooses the body framing from what takeHeader() stored. Done and
 * Malformed are final. The caller must report the connection's end through closeReached(), as no
 * byte announces it.
 */
#include "core/HttpAnswerReader.h"

#include <algorithm>
#include <utility>

namespace {

// Generous for any real answer head; a peer that sends more is not speaking HTTP to us.
constexpr qsizetype maxLineBytes = 64 * 1024;
// Counted over the whole answer: interim heads, the final head and chunk trailers add to one total
// that is never reset.
constexpr qint64 maxHeadBytes = 256 * 1024;
// 15 hex digits stay below the range of qint64.
constexpr qsizetype maxChunkSizeDigits = 15;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A Content-Length value: decimal digits only, no sign, no list.
std::optional<qint64> parseLength(QByteArrayView value) {
    // Eighteen digits always fit a qint64, so the conversion cannot overflow.
    if (value.isEmpty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), isDigit))
        return std::nullopt;
    return value.toLongLong();
}

} // namespace

void HttpAnswerReader::feed(QByteArrayView bytes) {
    take(bytes, false);
}

qsizetype HttpAnswerReader::feedHead(QByteArrayView bytes) {
    return take(bytes, true);
}

// Each step shortens the view from the front, so the bytes taken are the offered size less what is
// left. Once finished or malformed, the rest counts as taken too.
qsizetype HttpAnswerReader::take(QByteArrayView bytes, bool stopAfterHead) {
    const qsizetype offered = bytes.size();
    while (!bytes.isEmpty() && !(stopAfterHead && _headComplete)) {
        switch (_stage) {
        case Stage::Done:
        case Stage::Malformed:
            return offered;
        case Stage::BodyToClose:
            takeBody(bytes, bytes.size());
            break;
        case Stage::FixedBody:
        case Stage::ChunkData:
            // With 10 bytes remaining and 4 offered, all 4 are taken and 6 remain; with 15
            // offered, 10 are taken and the other 5 go to the next stage.
            takeBody(bytes, std::min<qint64>(_remaining, bytes.size()));
            if (_remaining == 0) _stage = _stage == Stage::FixedBody ? Stage::Done : Stage::ChunkEnd;
            break;
        default:
            if (const std::optional<QByteArray> line = takeLine(bytes)) takeLineOf(*line);
        }
    }
    return offered - bytes.size();
}

void HttpAnswerReader::takeBody(QByteArrayView& bytes, qint64 size) {
    if (_bodySink) _bodySink(bytes.first(size));
    bytes = bytes.sliced(size);
    if (_stage != Stage::BodyToClose) _remaining -= size;
}

void HttpAnswerReader::closeReached() {
    // In any other stage the close changes nothing, so an answer cut short never becomes complete.
    if (_stage == Stage::BodyToClose) _stage = Stage::Done;
}

std::optional<QByteArray> HttpAnswerReader::takeLine(QByteArrayView& bytes) {
    const qsizetype newline = bytes.indexOf('\n');
    const QByteArrayView piece = newline < 0 ? bytes : bytes.first(newline);
    // Checked before appending, so a line without an end cannot grow the buffer past the limit.
    if (_partialLine.size() + piece.size() > maxLineBytes) {
        _stage = Stage::Malformed;
        return std::nullopt;
    }
    _partialLine.append(piece);
    if (newline < 0) {
        // The unfinished line is kept in _partialLine, and the next call continues it.
        bytes = {};
        return std::nullopt;
    }
    bytes = bytes.sliced(newline + 1);
    QByteArray line = std::exchange(_partialLine, QByteArray());
    // Removed only once the line is joined, as the carriage return may have come in an earlier
    // piece. A bare newline also ends a line.
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

void HttpAnswerReader::takeLineOf(const QByteArray& line) {
    if (_stage == Stage::StatusLine || _stage == Stage::Headers || _stage == Stage::Trailers) {
        // The 2 stands for the line break, so even empty lines use up the bound.
        _headBytes += line.size() + 2;
        if (_headBytes > maxHeadBytes) {
            _stage = Stage::Malformed;
            return;
        }
    }
    switch (_stage) {
    case Stage::StatusLine:
        takeStatusLine(line);
        break;
    case Stage::Headers:
        if (line.isEmpty())
            takeEndOfHead();
        else
            takeHeader(line);
        break;
    case Stage::ChunkSize:
        takeChunkSize(line);
        break;
    case Stage::ChunkEnd:
        // A chunk's data must be followed by a line break; anything else means its size was wrong.
        _stage = line.isEmpty() ? Stage::ChunkSize : Stage::Malformed;
        break;
    case Stage::Trailers:
        if (line.isEmpty()) _stage = Stage::Done;
        break;
    default:
        break;
    }
}

void HttpAnswerReader::takeStatusLine(const QByteArray& line) {
    if (line.isEmpty()) // a stray line break before the status line is tolerated
        return;
    // "HTTP/1.1 403 Forbidden": version, space, three digits, then the end or a space.
    const bool wellFormed = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                            line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) &&
                            (line.size() == 12 || line[12] == ' ');
    const int status = wellFormed ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599) {
        _stage = Stage::Malformed;
        return;
    }
    _lineStatus = status;
    // An interim status stays in _lineStatus, so status() remains empty until the final one.
    if (status >= 200) _status = status;
    _stage = Stage::Headers;
}

void HttpAnswerReader::takeHeader(const QByteArray& line) {
    if (line.startsWith(' ') || line.startsWith('\t')) // an obsolete folded continuation: nothing we read
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon > 0 ? QByteArrayView(line).first(colon) : QByteArrayView();
    // A missing name or a blank inside it, as in "Content-Length : 5", makes the answer malformed.
    if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
        _stage = Stage::Malformed;
        return;
    }
    const QByteArrayView value = QByteArrayView(line).sliced(colon + 1).trimmed();
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        const std::optional<qint64> length = parseLength(value);
        // A repeated length is accepted when equal: 10 and 10 pass, 10 and 12 are malformed
        // because the body's end would be ambiguous.
        if (!length || (_contentLength && *_contentLength != *length)) {
            _stage = Stage::Malformed;
            return;
        }
        _contentLength = length;
    } else if (name.compare("location", Qt::CaseInsensitive) == 0) {
        _location = value.toByteArray();
    } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        // Only the last coding decides the framing: "gzip, chunked" gives "chunked". Without a
        // comma the index is -1 and the whole value is used.
        const qsizetype comma = value.lastIndexOf(',');
        _lastTransferCoding = value.sliced(comma + 1).trimmed().toByteArray().toLower();
        if (_lastTransferCoding.isEmpty()) _stage = Stage::Malformed;
    }
}

void HttpAnswerReader::takeEndOfHead() {
    if (_lineStatus < 200) { // interim answer: the real one follows
        // Cleared so that an interim answer's headers cannot frame the final body.
        _contentLength.reset();
        _location.clear();
        _lastTransferCoding.clear();
        _stage = Stage::StatusLine;
        return;
    }
    _headComplete = true;
    // These statuses have no body, whatever their headers announce.
    if (_lineStatus == 204 || _lineStatus == 304)
        _stage = Stage::Done;
    else if (!_lastTransferCoding.isEmpty()) // a transfer coding outranks any length
        _stage = _lastTransferCoding == "chunked" ? Stage::ChunkSize : Stage::BodyToClose;
    else if (_contentLength) {
        _remaining = *_contentLength;
        // A length of 0 ends the answer here, since no further byte may come to trigger the
        // change.
        _stage = _remaining > 0 ? Stage::FixedBody : Stage::Done;
    } else
        _stage = Stage::BodyToClose;
}

void HttpAnswerReader::takeChunkSize(const QByteArray& line) {
    qint64 size = 0;
    qsizetype digits = 0;
    // "1a;x" stops at the semicolon with 1 * 16 + 10 = 26, and the extension after it is ignored.
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        if (digits == maxChunkSizeDigits) {
            _stage = Stage::Malformed;
            return;
        }
        size = size * 16 + hexValue(line[digits]);
    }
    const bool endsWell =
        digits == line.size() || line[digits] == ';' || line[digits] == ' ' || line[digits] == '\t';
    if (digits == 0 || !endsWell) {
        _stage = Stage::Malformed;
        return;
    }
    _remaining = size;
    // A chunk of size 0 is the last one; trailer lines follow up to an empty line.
    _stage = size > 0 ? Stage::ChunkData : Stage::Trailers;
}
