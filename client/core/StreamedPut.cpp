/*
 * Uploads a file through libcurl on a transfer thread, pulling the body from disk piece by piece.
 * The coroutine opens the file and fixes its length, the read callback supplies the bytes, and the
 * callback's notes are examined once the worker has finished. File troubles are reported first,
 * then the HTTP status, then the transfer's own failure.
 */
#include "core/StreamedPut.h"

#include "core/Failures.h"
#include "core/OnPool.h"
#include "platform/BackgroundPriority.h"

#include <QFile>
#include <curl/curl.h>
#include <memory>

namespace {

constexpr long uploadBufferBytes = 2 * 1024 * 1024; // the most libcurl takes

// Feeds libcurl the file, and notices a file that became shorter than the length announced.
struct BodyReader {
    QFile file;
    qint64 length = 0;
    // Bytes given to libcurl so far; it does not exceed length.
    qint64 handed = 0;
    bool shrunk = false;
    QString failure;

    // Runs on the transfer thread inside perform. It records a file problem in the reader and
    // aborts, leaving the exception to the coroutine.
    static size_t onRead(char* buffer, size_t, size_t room, void* self) {
        auto* reader = static_cast<BodyReader*>(self);
        // Capped at the announced length, so bytes appended to the file later are not sent. With
        // 5,000,000 announced, 4,000,000 handed and room for 2,097,152, it asks for 1,000,000.
        const qint64 wanted = std::min<qint64>(qint64(room), reader->length - reader->handed);
        // Zero tells libcurl the body is complete. Leaving here also means that a zero read below
        // can only be an early end of the file.
        if (wanted == 0) return 0;
        const qint64 read = reader->file.read(buffer, wanted);
        if (read < 0) {
            reader->failure = reader->file.errorString();
            return CURL_READFUNC_ABORT;
        }
        if (read == 0) {
            reader->shrunk = true;
            return CURL_READFUNC_ABORT;
        }
        reader->handed += read;
        return size_t(read);
    }
};

// Claims the whole block as consumed, since libcurl treats a smaller count as a write error and
// stops the transfer.
size_t dropAnswer(char*, size_t, size_t length, void*) {
    return length;
}

} // namespace

QCoro::Task<int> putFileStreamed(QUrl url, QString path, TransferPatience patience) {
    // Shared with the worker, because libcurl holds a raw pointer to the reader for as long as the
    // transfer runs.
    auto reader = std::make_shared<BodyReader>();
    reader->file.setFileName(path);
    if (!reader->file.open(QIODevice::ReadOnly)) throw FileSystemFailure(reader->file.errorString(), path);
    reader->length = reader->file.size();

    auto transfer = std::make_shared<CurlTransfer>(url, patience, CancelFlag());
    CURL* curl = transfer->handle();
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(reader->length));
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &BodyReader::onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, reader.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &dropAnswer);
    transfer->addHeader("Content-Type: application/octet-stream");
    transfer->addHeader("Expect:"); // object storage answers at once; no waiting for a go-ahead

    auto work = [transfer, reader] {
        BackgroundPriority::lowerThisThread();
        const std::optional<TransferFailure> failure = transfer->perform();
        curl_off_t sent = 0;
        curl_easy_getinfo(transfer->handle(), CURLINFO_SIZE_UPLOAD_T, &sent);
        return std::make_pair(failure, qint64(sent));
    };
    const auto [failure, sent] = co_await onPool(transferThreads(), std::move(work));

    // Checked before the transfer's failure, because an aborted read makes the transfer fail too
    // and the file is the real cause.
    if (reader->shrunk) throw FileSystemFailure(QStringLiteral("文件在上传过程中变短了"), path);
    if (!reader->failure.isEmpty()) throw FileSystemFailure(reader->failure, path);
    const int status = int(transfer->status());
    // A refusal may come before the whole body went out; the refusal is what counts.
    if (status >= 300) co_return status;
    // A success status counts only if the whole length went out: 200 after 3 of 5 MB is an error.
    if (status >= 200 && sent < reader->length)
        throw Failure(QStringLiteral("服务器在文件传完之前就应答了成功，上传不完整。"));
    // Reached with status 0 when no answer came, and also when the transfer failed after a success
    // status.
    if (failure) throw Failure(failure->text);
    co_return status;
}
