/*
 * Runs a download as a series of tries: each one does its blocking work on a transfer thread, and
 * the coroutine then decides from the outcome whether to finish, throw, or wait and go round
 * again. The part file object and the progress relay are shared by all tries, while each try gets
 * its own transfer, because the address may have changed. Progress travels back as queued calls,
 * and the cancel flag is watched both by the transfer and by the waits between tries.
 */
#include "downloads/StreamedFetch.h"

#include "core/Failures.h"
#include "core/OnPool.h"
#include "core/Services.h"
#include "downloads/FetchTry.h"
#include "downloads/PartFile.h"
#include "platform/BackgroundPriority.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds progressInterval(100);
constexpr std::chrono::milliseconds cancelCheckInterval(100);
constexpr std::chrono::seconds longestServerWait(300);

// Hands progress from the transfer thread to the interface thread, at most once an interval.
class ProgressRelay {
  public:
    explicit ProgressRelay(ChunkProgress report) : _report(std::move(report)) {}

    // The returned callback keeps a pointer to this relay, so the relay must outlive the transfer
    // that calls it.
    FileProgress onTransferThread() {
        return [this](qint64 received, qint64 total) {
            const Clock::time_point now = Clock::now();
            // A report that comes too early is dropped, not held back: of reports at 0, 40 and 120
            // ms, the one at 40 is lost. The closing count goes through reportNow() instead.
            if (now - _last < progressInterval) return;
            _last = now;
            QMetaObject::invokeMethod(
                &_context, [this, received, total] { _report(received, total); }, Qt::QueuedConnection);
        };
    }

    void reportNow(qint64 received, qint64 total) { _report(received, total); }

  private:
    ChunkProgress _report;
    QObject _context; // calls still queued when the fetch ends are dropped with it
    Clock::time_point _last;
};

bool isCancelled(const CancelFlag& cancel) {
    return cancel && cancel->load();
}

QCoro::Task<> waitUnlessCancelled(std::chrono::milliseconds wait, CancelFlag cancel) {
    const Clock::time_point until = Clock::now() + wait;
    while (Clock::now() < until) {
        if (isCancelled(cancel)) throw Cancelled();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // A wait of 250 ms sleeps about 100, 100 and 50 ms, so a cancel is noticed within roughly
        // one interval. The lower bound of 1 ms covers a remainder that was cut down to zero.
        co_await QCoro::sleepFor(std::clamp(left, std::chrono::milliseconds(1), cancelCheckInterval));
    }
    // Catches a cancel set during the last sleep, and covers a wait of zero, which skips the loop.
    if (isCancelled(cancel)) throw Cancelled();
}

[[noreturn]] void fail(const TryOutcome& outcome) {
    if (outcome.rejectedStatus != 0)
        throwRejectedStatus(Service::CosDownload, outcome.rejectedStatus, QString());
    throw Failure(outcome.failure);
}

} // namespace

QCoro::Task<FetchReport> fetchToFile(FetchRequest request, ChunkProgress onChunk, FetchPolicy policy,
                                     CancelFlag cancel) {
    FetchReport report;
    const QFileInfo existing(request.finalPath);
    // Only the size is compared. Without a registered size an existing file does not end the fetch
    // here.
    if (request.expectedBytes && existing.isFile() && existing.size() == *request.expectedBytes) {
        onChunk(existing.size(), existing.size());
        co_return report;
    }

    auto part = std::make_shared<const PartFile>(request.finalPath);
    ProgressRelay relay(onChunk);
    QUrl url = request.url;
    for (;;) {
        ++report.tries;
        auto transfer = std::make_shared<CurlTransfer>(url, policy.patience, cancel);
        auto work = [transfer, part, expected = request.expectedBytes, progress = relay.onTransferThread()] {
            BackgroundPriority::lowerThisThread();
            return fetchOnce(*transfer, *part, expected, progress);
        };
        const TryOutcome outcome = co_await onPool(transferThreads(), std::move(work));
        report.fetched += outcome.fetched;
        switch (outcome.end) {
        case TryOutcome::End::Complete: {
            const qint64 size = QFileInfo(request.finalPath).size();
            // Called directly, past the interval check. Returning then destroys the relay, so an
            // older queued count cannot arrive after this one.
            relay.reportNow(size, size);
            co_return report;
        }
        case TryOutcome::End::Cancelled:
            throw Cancelled();
        case TryOutcome::End::Failed:
            fail(outcome);
        case TryOutcome::End::Transient:
            break;
        }
        // With retries = 5, the sixth transient outcome makes tries 6 and ends the fetch.
        if (report.tries > policy.retries) fail(outcome);

        // With the default first wait of 2000 ms the waits are 2, 4, 8, 16 and 32 seconds.
        const std::chrono::milliseconds growing = policy.firstRetryWait * (1 << (report.tries - 1));
        // The server's wait replaces the growing one and is capped: a request for 600 seconds
        // becomes 300.
        const std::chrono::milliseconds wait =
            outcome.retryAfter ? std::chrono::milliseconds(std::min(*outcome.retryAfter, longestServerWait))
                               : growing;
        co_await waitUnlessCancelled(wait, cancel);
        if (request.freshUrl) {
            QCoro::Task<QUrl> asking = request.freshUrl();
            url = co_await std::move(asking);
        }
    }
}
