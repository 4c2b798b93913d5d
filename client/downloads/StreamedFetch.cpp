#include "downloads/StreamedFetch.h"

#include "core/Failures.h"
#include "core/HttpGetExchange.h"
#include "core/LaterDeleter.h"
#include "core/Services.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QTimer>
#include <memory>

namespace {

// Progress reaches the job at most this often: a fast transfer would otherwise have the
// window redraw for every block.
constexpr std::chrono::milliseconds progressInterval(50);
constexpr int maxRedirects = 10;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reports at once when nothing was reported for a while, and otherwise once the interval is
// over, so the last figure before a pause is never held back.
class ProgressReporter {
  public:
    ProgressReporter(ChunkProgress report, const HttpGetExchange& exchange)
        : _report(std::move(report)), _exchange(exchange),
          _arrivals(QObject::connect(&exchange, &HttpGetExchange::bodyReceived, [this] { bodyReceived(); })) {
        _interval.setSingleShot(true);
        _interval.setInterval(progressInterval);
        QObject::connect(&_interval, &QTimer::timeout, [this] {
            if (std::exchange(_pending, false)) reportNow();
        });
    }

    ~ProgressReporter() { QObject::disconnect(_arrivals); }

    void finish() {
        _interval.stop();
        if (_exchange.received() != _reported) reportNow();
    }

  private:
    void bodyReceived() {
        if (_interval.isActive())
            _pending = true;
        else
            reportNow();
    }

    void reportNow() {
        _reported = _exchange.received();
        _report(_reported, _exchange.announced().value_or(0));
        _interval.start();
    }

    ChunkProgress _report;
    const HttpGetExchange& _exchange;
    QMetaObject::Connection _arrivals;
    QTimer _interval;
    bool _pending = false;
    qint64 _reported = -1;
};

// Where a redirect leads: resolved against the address that sent it, and never from an
// encrypted connection to a plain one.
QUrl redirectTarget(const QUrl& from, const QByteArray& location, int redirectsSoFar) {
    if (redirectsSoFar == maxRedirects) throw Failure(QStringLiteral("下载地址重定向次数过多。"));
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    const bool plain = to.scheme() == QLatin1String("http");
    if (!(plain || to.scheme() == QLatin1String("https")) ||
        (plain && from.scheme() == QLatin1String("https")))
        throw Failure(QStringLiteral("下载地址被重定向到不安全的地址：") + to.toString());
    return to;
}

void removeIfPresent(QFile& file) {
    if (file.exists() && !file.remove()) throw Failure(file.errorString());
}

} // namespace

// The body comes in on a socket of its own in the calling thread rather than through
// QNetworkAccessManager, whose network thread hands each piece of it over with a queued
// call, and which reached about half of curl's speed on a large file. The socket takes the
// application's proxy setting, as the manager would.
QCoro::Task<> fetchToFile(QUrl url, QString finalPath, ChunkProgress onChunk,
                          std::chrono::milliseconds idleTimeout) {
    QFile partial(finalPath + QStringLiteral(".downloading"));
    for (int redirects = 0;; ++redirects) {
        removeIfPresent(partial);
        std::unique_ptr<HttpGetExchange, LaterDeleter> exchange(
            new HttpGetExchange(url, &partial, idleTimeout));
        ProgressReporter progress(onChunk, *exchange);
        auto finished = qCoro(exchange.get(), &HttpGetExchange::finished);
        exchange->start();
        co_await std::move(finished);
        partial.close();

        const HttpExchange::Outcome& outcome = exchange->outcome();
        if (!outcome.deviceFailure.isEmpty())
            throw FileSystemFailure(outcome.deviceFailure, partial.fileName());
        if (!outcome.status) throw Failure(outcome.networkFailure);
        if (isRedirect(*outcome.status) && !exchange->location().isEmpty()) {
            url = redirectTarget(url, exchange->location(), redirects);
            continue;
        }
        if (!acceptsStatus(Service::CosDownload, *outcome.status))
            throwRejectedStatus(Service::CosDownload, *outcome.status, QString());
        progress.finish();
        break;
    }

    QFile existing(finalPath);
    removeIfPresent(existing);
    if (!partial.rename(finalPath)) throw Failure(partial.errorString());
}
