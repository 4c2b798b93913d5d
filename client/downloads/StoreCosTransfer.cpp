#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "downloads/EntryNames.h"
#include "downloads/StreamedFetch.h"

#include <QDir>
#include <QSet>
#include <cmath>

namespace {

// "file_count" of the first answer: a number cut to an integer; absent means one file.
// The first file's address was issued, so a pack never has fewer than one.
int fileCount(const Json& info) {
    auto it = info.find("file_count");
    if (it == info.end() || !it->is_number()) return 1;
    return static_cast<int>(std::max(1.0, std::trunc(it->get<double>())));
}

QUrl storageUrl(const Json& info) {
    const std::optional<QString> url = jsonTextOrAbsent(info, "url");
    if (!url) throw StateError(QStringLiteral("下载地址缺少 url。"));
    // Signed addresses are fetched exactly as issued: no re-encoding of their query.
    return QUrl::fromEncoded(url->toUtf8());
}

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw Failure(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(path));
}

} // namespace

QCoro::Task<Json> Store::_cosDownloadInfo(QString packId, int fileIndex, Json config) {
    const bool cloud = isCloudMode(config);
    GatewayRequest request;
    request.method = "POST";
    request.url =
        resolveEndpoint(config, cloud ? QStringLiteral("/download-url") : QStringLiteral("/cos/download-url"),
                        /*loopbackFallback=*/true);
    if (cloud) {
        if (!accessToken) throw StateError(QStringLiteral("登录会话已失效，请重新登录。"));
        request.bearerToken = *accessToken;
    }
    request.jsonBody = Json{{"pack_id", packId.toStdString()}, {"file_index", fileIndex}};
    co_return co_await callServiceForObject(Service::DownloadAddress, std::move(request));
}

QCoro::Task<QString> Store::_downloadFromCos(Pack pack, std::shared_ptr<Job> job, QString folder) {
    const std::optional<Json> config = co_await _clientConfig();
    if (!config) throw StateError(QStringLiteral("未找到客户端网关配置。"));
    const QString target = QDir::fromNativeSeparators(folder);
    const Json firstInfo = co_await _cosDownloadInfo(pack.id, 0, *config);
    const int count = fileCount(firstInfo);
    const QString firstName = savedFileName(jsonTextOrAbsent(firstInfo, "file_name"), pack.id, 0);
    const bool archive = isArchiveName(firstName);
    const QString workFolder =
        archive ? target + QStringLiteral("/.qiro_cache/") + _safePathName(pack.id) : target;
    makeFolder(workFolder);

    // A pack that is no archive is saved straight into the chosen folder, among the user's own
    // files: it may replace only what an earlier download of this pack wrote there.
    QSet<QString> replaceable;
    for (const DownloadedItem& earlier : std::as_const(downloaded)) {
        if (earlier.pack.id == pack.id && QDir(earlier.exportPath) == QDir(target))
            replaceable.unite(QSet<QString>(earlier.files.begin(), earlier.files.end()));
    }
    const auto savedName = [&](const QString& given) {
        const QString name = archive ? given : unusedEntryName(workFolder, given, replaceable);
        replaceable.remove(name); // a second file of the same name must not replace the first
        return name;
    };

    QStringList savedNames;
    for (int i = 0; i < count; ++i) {
        // Each later address is asked for just before its file, so it is fresh when used.
        Json info = firstInfo;
        QString name = firstName;
        if (i > 0) {
            info = co_await _cosDownloadInfo(pack.id, i, *config);
            name = savedFileName(jsonTextOrAbsent(info, "file_name"), pack.id, i);
        }
        auto onChunk = [this, job, i, count](qint64 received, qint64 announced) {
            if (announced <= 0) return;
            job->progress = (static_cast<double>(received) / announced + i) / count;
            notifyListeners(StoreDomain::DownloadProgress);
        };
        // The task is made in a statement of its own: GCC 12 destroys the temporaries of a
        // co_await expression twice, which released the job one time too many.
        name = savedName(name);
        QCoro::Task<> fetching = fetchToFile(storageUrl(info), workFolder + QLatin1Char('/') + name, onChunk);
        co_await std::move(fetching);
        savedNames << name;
    }

    DownloadedItem item;
    item.pack = pack;
    QString message;
    if (archive) {
        const QString exportFolder =
            target + QLatin1Char('/') +
            _safePathName(pack.game + QLatin1Char('-') + pack.title + QLatin1Char('-') + pack.id);
        const QString password =
            jsonTextOrAbsent(*config, "archive_password").value_or(settings().defaultArchivePassword);
        co_await _extractArchive(workFolder + QLatin1Char('/') + firstName, exportFolder, password);
        item.exportPath = QDir::toNativeSeparators(exportFolder);
        item.cachePath = QDir::toNativeSeparators(workFolder);
        message = QStringLiteral("下载完成并已自动解压到桌面：") + item.exportPath;
    } else {
        item.exportPath = item.cachePath = QDir::toNativeSeparators(target);
        savedNames.removeDuplicates();
        item.files = savedNames;
        message = QStringLiteral("腾讯云 COS 下载完成：共 %1 个文件。").arg(count);
    }

    job->progress = 1.0;
    job->done = true;
    downloaded.removeIf([&](const DownloadedItem& other) { return other.pack.id == pack.id; });
    downloaded.append(item);
    try {
        co_await _saveDownloadedItems();
    } catch (const std::exception& e) {
        // The files are on disk and in the library: the download succeeded, only its record
        // for the next start could not be written.
        _reportFollowUpFailure(FollowUpMessages::downloadHistory, e);
    }
    notifyListeners(StoreDomain::Downloads);
    co_return message;
}
