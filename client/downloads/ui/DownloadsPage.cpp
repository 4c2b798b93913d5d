/*
 * Keeps one card per job of the store's queue, keyed by the job's address, and redraws the cards
 * from the jobs on each refresh(). Progress signals arrive often, so they are gathered into a
 * single queued refresh, and a hidden page ignores them.
 */
#include "downloads/ui/DownloadsPage.h"

#include "core/Store.h"
#include "downloads/ui/JobCard.h"
#include "downloads/ui/PageIntro.h"
#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"

DownloadsPage::DownloadsPage(PelkoAppState& app)
    : ScrollingPage(app), _intro(new PageIntro(QStringLiteral("PROTECTED DELIVERY"))),
      _empty(new Empty(Icons::download, QStringLiteral("下载队列为空"),
                       QStringLiteral("从资源探索页获取已购资源。"))),
      _cards(new KeyedRows<const Job*>(12)) {
    setObjectName(QStringLiteral("downloadsPage"));
    column()->addWidget(_intro);
    column()->addWidget(_empty);
    column()->addWidget(_cards);
    connect(&store(), &Store::domainChanged, this, [this](StoreDomain domain) {
        if (domain == StoreDomain::DownloadProgress && !isHidden()) _followProgress();
    });
}

void DownloadsPage::_followProgress() {
    if (_progressPending) return;
    _progressPending = true;
    // Queued, so several signals in one turn of the event loop cost one redraw. With the page as
    // context, the call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the redraw, so a signal raised during it can queue another.
            _progressPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void DownloadsPage::refresh() {
    _intro->setTexts(_app.t(QStringLiteral("download.title")),
                     _app.t(QStringLiteral("download.description")));
    const QList<std::shared_ptr<Job>>& jobs = store().jobs;
    _empty->setVisible(jobs.isEmpty());
    _cards->setVisible(!jobs.isEmpty());

    QList<const Job*> keys;
    for (const auto& job : jobs)
        keys << job.get();
    const QList<QWidget*> cards = _cards->sync(keys, [this](int) {
        return new JobCard(
            [this](const Job* job) {
                store().cancelDownload(job);
                // Redraws at once, so the card reflects the cancel without waiting for the next
                // progress signal.
                refresh();
            },
            _cards);
    });
    // A new card has no content until showJob(), and a kept one may show old progress, so each
    // card is drawn here.
    for (int i = 0; i < cards.size(); ++i)
        static_cast<JobCard*>(cards[i])->showJob(*jobs[i]);
}
