#include "downloads/ui/DownloadController.h"

#include "core/Store.h"
#include "downloads/StoreDownloads.h"
#include "platform/ui/Pickers.h"
#include "shell/PelkoAppState.h"

#include <QPointer>

DownloadController::DownloadController(PelkoAppState& app) : _app(app) {}

QCoro::Task<> DownloadController::_download(Pack pack) {
    // The shell owns this controller: once it is gone, nothing here may be touched.
    const QPointer<PelkoAppState> shell(&_app);
    PelkoAppState& app = _app;
    Store& store = *app.store;
    if (!store.username || !store.accessToken) {
        app.showSnackBar(QStringLiteral("请先登录后下载。"));
        co_return;
    }
    if (!store.permitted(pack)) {
        app.showSnackBar(QStringLiteral("尚未获得此资源的下载权益。"));
        co_return;
    }
    if (StoreDownloads::isQueued(store.jobs, pack)) {
        app.showSnackBar(StoreDownloads::alreadyQueuedText(pack));
        co_return;
    }
    const auto running =
        std::count_if(store.jobs.begin(), store.jobs.end(), [](const auto& job) { return !job->done; });
    if (running >= 2) {
        app.showSnackBar(QStringLiteral("同时最多下载 2 个资源，请稍后再试。"));
        co_return;
    }

    const std::optional<QString> folder = co_await app.pickers().pickFolder(
        app.navigatorKey, QStringLiteral("选择资源保存位置（取消则保存到桌面默认目录）"));
    if (!shell) co_return;
    // The Store runs its checks and queues the job before its first pause, so the job is
    // in the queue when this message shows.
    QCoro::Task<DownloadOutcome> started = store.download(pack, folder);
    app.showSnackBar(QStringLiteral("《") + pack.game + QStringLiteral("》已加入下载队列。"));
    const DownloadOutcome outcome = co_await std::move(started);
    // A queued download was announced just above; every other outcome has news.
    if (shell && outcome.kind != DownloadOutcome::Kind::Queued) app.showSnackBar(outcome.message);
}
