/*
 * Admits download requests and runs them as jobs in the store's list. The login, published,
 * permission and queue-limit checks come before a job exists, so a refusal leaves the list
 * untouched. An admitted job either awaits the cloud transfer to its end or is handed to a timer
 * that advances a demonstration after the coroutine has returned.
 */
#include "core/Failures.h"
#include "core/Store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

constexpr int maxRunningJobs = 2;
constexpr int demonstrationTickMs = 350;
constexpr double demonstrationStep = 0.125;

// Finished jobs can stay in the list, so its length would overstate the load.
int runningJobs(const QList<std::shared_ptr<Job>>& jobs) {
    return static_cast<int>(
        std::count_if(jobs.begin(), jobs.end(), [](const auto& job) { return !job->done; }));
}

// "DL-" + pack id + "-" + the time in milliseconds, in lower-case base 36.
QString jobToken(const QString& packId) {
    return QStringLiteral("DL-") + packId + QLatin1Char('-') +
           QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
}

// The demonstration download's result; a failure to write it is not reported.
void writeDemonstrationFile(const QString& exportRoot, const Job& job) {
    QDir().mkpath(exportRoot);
    QFile file(exportRoot + QLatin1Char('/') + Store::_safePathName(job.pack.id + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write((QStringLiteral("本地测试资源下载完成\n") + job.pack.game + QStringLiteral(" · ") +
                job.pack.title + QStringLiteral("\nToken: ") + job.token)
                   .toUtf8());
}

} // namespace

QCoro::Task<DownloadOutcome> Store::download(Pack pack, std::optional<QString> saveDir) {
    using Kind = DownloadOutcome::Kind;
    if (!username || !accessToken)
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("请先登录后下载。")};
    if (!pack.published) co_return DownloadOutcome{Kind::Refused, QStringLiteral("资源已下架。")};
    if (!permitted(pack))
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("尚未获得此资源的下载权益。")};
    if (runningJobs(jobs) >= maxRunningJobs)
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("同时最多下载 2 个资源。")};

    // Listed before the first co_await, so a call arriving while this one is suspended already
    // counts it against the limit.
    auto job = std::make_shared<Job>(Job{pack, jobToken(pack.id)});
    jobs.prepend(job);
    notifyListeners(StoreDomain::Downloads);

    bool cloud = false;
    QString answer;
    try {
        cloud = co_await _cloudTestEnabled();
        if (cloud) answer = co_await _downloadFromCos(pack, job, saveDir.value_or(_exportRoot()));
    } catch (const std::exception& e) {
        // Left in the list with done still false, a failed job would keep one of the two slots.
        jobs.removeOne(job);
        notifyListeners(StoreDomain::Downloads);
        co_return DownloadOutcome{Kind::Failed, QStringLiteral("腾讯云测试下载失败：") + textForm(e)};
    }
    if (cloud) co_return DownloadOutcome{Kind::Finished, answer};

    // The demonstration download: eight ticks, then a small file in the default export folder.
    auto* timer = new QTimer(this);
    timer->setInterval(demonstrationTickMs);
    connect(timer, &QTimer::timeout, this, [this, job, timer] {
        // 0.125 is exact in binary, so the eighth tick, after about 2.8 s, gives exactly 1.0 and
        // the equality test holds.
        job->progress = std::clamp(job->progress + demonstrationStep, 0.0, 1.0);
        if (job->progress == 1.0) {
            timer->stop();
            // Deferred because the timer is still emitting the signal that runs this lambda.
            timer->deleteLater();
            job->done = true;
            writeDemonstrationFile(_exportRoot(), *job);
        }
        notifyListeners(job->done ? StoreDomain::Downloads : StoreDomain::DownloadProgress);
    });
    timer->start();
    co_return DownloadOutcome{Kind::Queued, QStringLiteral("已签发短时下载令牌并加入下载队列。")};
}
