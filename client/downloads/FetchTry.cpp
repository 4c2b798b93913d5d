#include "downloads/FetchTry.h"

#include "core/CurlTransfer.h"
#include "core/Failures.h"
#include "downloads/PartFile.h"
#include "downloads/WriteBehind.h"

#include <QFile>
#include <curl/curl.h>

namespace {

constexpr qsizetype blockBytes = 4 * 1024 * 1024;

bool isTransientStatus(long status) {
    return status == 408 || status == 429 || status >= 500;
}

// "Retry-After" in seconds; the date form counts as absent.
std::optional<std::chrono::seconds> retryAfterOf(const QByteArray& value) {
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    if (!number || seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// The first byte and the whole length of "bytes a-b/total"; absent when it is not that form.
struct ContentRange {
    qint64 first = -1;
    qint64 total = -1;
};

ContentRange contentRangeOf(const QByteArray& value) {
    ContentRange range;
    if (!value.startsWith("bytes ")) return range;
    const QByteArray rangeText = value.mid(6);
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    if (dash <= 0 || slash <= dash) return range;
    bool firstOk = false;
    range.first = rangeText.left(dash).toLongLong(&firstOk);
    if (!firstOk) range.first = -1;
    bool totalOk = false;
    const qint64 total = rangeText.mid(slash + 1).toLongLong(&totalOk);
    if (totalOk) range.total = total;
    return range;
}

// What a new part is continued with later: a strong ETag, else Last-Modified.
QByteArray validatorOf(const CurlTransfer& transfer) {
    const QByteArray etag = transfer.header("ETag");
    if (!etag.isEmpty() && !etag.startsWith("W/")) return etag;
    return transfer.header("Last-Modified");
}

QString sizeMismatchText(qint64 received, qint64 expected) {
    return QStringLiteral("下载的文件大小与登记的不符：收到 %1 字节，应为 %2 字节。")
        .arg(received)
        .arg(expected);
}

QString incompleteText(qint64 received, qint64 expected) {
    return QStringLiteral("下载数据不完整：收到 %1 字节，应为 %2 字节。").arg(received).arg(expected);
}

// Takes the body from libcurl and writes it into the part in large blocks.
class PartWriter {
  public:
    PartWriter(CurlTransfer& transfer, const PartFile& part, std::optional<qint64> expected)
        : _transfer(transfer), _part(part), _expected(expected) {
        const PartFile::Continuation continuation = part.continuation();
        const bool usable = continuation.offset > 0 && (!expected || continuation.offset < *expected);
        if (usable) {
            _offset = continuation.offset;
            transfer.addHeader("Range: bytes=" + QByteArray::number(_offset) + '-');
            transfer.addHeader("If-Range: " + continuation.validator);
        }
        _block.reserve(blockBytes);
        curl_easy_setopt(transfer.handle(), CURLOPT_WRITEFUNCTION, &PartWriter::onWrite);
        curl_easy_setopt(transfer.handle(), CURLOPT_WRITEDATA, this);
    }

    // A part as long as the registered size has only to be committed.
    bool partIsWhole() const {
        const PartFile::Continuation continuation = _part.continuation();
        return _expected && continuation.offset == *_expected;
    }

    // Called once the transfer ended: opens the part for an empty body of a whole answer, and
    // writes what is held.
    bool finish(bool whole) {
        if (whole && !_opened && _failure.isEmpty() && !_rejected && !_tooLong) begin();
        return flush();
    }

    // Bytes of the file so far, those still held for the next block included.
    qint64 size() const { return _offset + _written + _block.size(); }
    qint64 written() const { return _written; }
    qint64 total() const { return _expected.value_or(_answerTotal); }
    bool answerHadLength() const { return _answerTotal >= 0; }
    bool rejected() const { return _rejected; }
    bool tooLong() const { return _tooLong; }
    bool restart() const { return _restart; }
    const QString& failure() const { return _failure; }
    QFile& file() { return _file; }

  private:
    static size_t onWrite(char* data, size_t, size_t length, void* self) {
        return static_cast<PartWriter*>(self)->take(data, qsizetype(length)) ? length : 0;
    }

    bool take(const char* data, qsizetype length) {
        if (!_opened && !begin()) return false;
        if (total() >= 0 && size() + length > total()) {
            _tooLong = true;
            return false;
        }
        _block.append(data, length);
        return _block.size() < blockBytes || flush();
    }

    // The head of the final answer is in: decides how its body goes into the part.
    bool begin() {
        const long status = _transfer.status();
        if (status < 200 || status > 299) {
            _rejected = true;
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(_transfer.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (status == 206) {
            const ContentRange range = contentRangeOf(_transfer.header("Content-Range"));
            if (range.first != _offset || _offset == 0) {
                _restart = true; // not the piece asked for: the part cannot be trusted
                return false;
            }
            _answerTotal = range.total;
            _failure = _part.openToContinue(_file, _offset);
        } else {
            // The whole file came back (If-Range did not match, or no Range was sent).
            _offset = 0;
            _answerTotal = length;
            _failure = _part.openAfresh(_file, validatorOf(_transfer));
        }
        _opened = _failure.isEmpty();
        return _opened;
    }

    bool flush() {
        if (_block.isEmpty() || !_opened) return _failure.isEmpty();
        for (qsizetype done = 0; done < _block.size();) {
            const qint64 now = _file.write(_block.constData() + done, _block.size() - done);
            if (now <= 0) {
                _failure = _file.errorString();
                return false;
            }
            done += now;
        }
        _written += _block.size();
        _block.resize(0);
        if (_file.flush()) _writeBehind.wrote(_file.handle(), _offset, _offset + _written);
        return true;
    }

    CurlTransfer& _transfer;
    const PartFile& _part;
    std::optional<qint64> _expected;
    QFile _file;
    WriteBehind _writeBehind;
    QByteArray _block;
    qint64 _offset = 0;
    qint64 _written = 0;
    qint64 _answerTotal = -1;
    bool _opened = false;
    bool _rejected = false;
    bool _tooLong = false;
    bool _restart = false;
    QString _failure;
};

TryOutcome ended(TryOutcome::End end, QString failure, qint64 fetched) {
    TryOutcome outcome;
    outcome.end = end;
    outcome.failure = std::move(failure);
    outcome.fetched = fetched;
    return outcome;
}

} // namespace

TryOutcome fetchOnce(CurlTransfer& transfer, const PartFile& part, std::optional<qint64> expectedBytes,
                     const FileProgress& progress) {
    using End = TryOutcome::End;
    PartWriter writer(transfer, part, expectedBytes);
    if (writer.partIsWhole()) {
        // Every byte arrived before, only the final name is missing.
        QFile file(part.path());
        const QString failure = file.open(QIODevice::ReadWrite) ? part.commit(file) : file.errorString();
        return failure.isEmpty() ? ended(End::Complete, {}, 0)
                                 : ended(End::Failed, FileSystemFailure(failure, part.path()).textForm(), 0);
    }
    transfer.setProgress(
        [&](qint64, qint64) { progress(writer.size(), std::max<qint64>(writer.total(), 0)); });

    const std::optional<TransferFailure> broken = transfer.perform();
    const bool written = writer.finish(!broken);
    const qint64 fetched = writer.written();
    if (!written || !writer.failure().isEmpty())
        return ended(End::Failed, FileSystemFailure(writer.failure(), part.path()).textForm(), fetched);
    if (broken && broken->cancelled) return ended(End::Cancelled, broken->text, fetched);

    if (writer.rejected()) {
        const long status = transfer.status();
        if (status == 416) part.discard(); // the part is no prefix of the file: start over
        TryOutcome outcome = ended(isTransientStatus(status) || status == 416 ? End::Transient : End::Failed,
                                   QString(), fetched);
        outcome.rejectedStatus = int(status);
        outcome.retryAfter = retryAfterOf(transfer.header("Retry-After"));
        return outcome;
    }
    if (writer.restart()) {
        part.discard();
        return ended(End::Transient, QStringLiteral("服务器返回的数据范围与请求不符。"), fetched);
    }
    if (writer.tooLong()) {
        part.discard();
        return ended(End::Failed,
                     QStringLiteral("下载的文件比登记的大小更长：应为 %1 字节。").arg(writer.total()),
                     fetched);
    }
    if (broken) {
        if (broken->cut && writer.total() > 0)
            return ended(End::Transient, incompleteText(writer.size(), writer.total()), fetched);
        return ended(broken->transient ? End::Transient : End::Failed, broken->text, fetched);
    }

    const qint64 total = writer.total();
    if (total >= 0 && writer.size() != total) {
        // The answer ended cleanly: with a length of its own, the server sent a different file
        // than the one registered; without, the connection was cut where it ended.
        if (writer.answerHadLength() && expectedBytes) {
            part.discard();
            return ended(End::Failed, sizeMismatchText(writer.size(), total), fetched);
        }
        return ended(End::Transient, incompleteText(writer.size(), total), fetched);
    }
    const QString failure = part.commit(writer.file());
    return failure.isEmpty()
               ? ended(End::Complete, {}, fetched)
               : ended(End::Failed, FileSystemFailure(failure, part.path()).textForm(), fetched);
}
