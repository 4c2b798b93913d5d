#include "core/StreamedPut.h"

#include "core/Failures.h"
#include "core/HttpPutExchange.h"
#include "core/LaterDeleter.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <memory>

// The body goes out on a socket of its own in the calling thread rather than through
// QNetworkAccessManager, which hands a device's bytes to its network thread in small pieces,
// one cross-thread round trip each, and so caps a large upload at a fraction of the link.
// The socket takes the application's proxy setting, as the manager would.
QCoro::Task<int> putFileStreamed(QUrl url, QString path, std::chrono::milliseconds idleTimeout) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw FileSystemFailure(file->errorString(), path);
    const qint64 length = file->size();

    std::unique_ptr<HttpPutExchange, LaterDeleter> exchange(
        new HttpPutExchange(url, std::move(file), length, idleTimeout));
    auto finished = qCoro(exchange.get(), &HttpPutExchange::finished);
    exchange->start();
    co_await std::move(finished);

    const HttpExchange::Outcome& outcome = exchange->outcome();
    if (!outcome.deviceFailure.isEmpty()) throw FileSystemFailure(outcome.deviceFailure, path);
    if (!outcome.status) throw Failure(outcome.networkFailure);
    co_return *outcome.status;
}
