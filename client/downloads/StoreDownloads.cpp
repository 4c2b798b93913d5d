#include "downloads/StoreDownloads.h"

#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/OnPool.h"
#include "core/Store.h"
#include "downloads/EntryNames.h"
#include "downloads/PartFile.h"
#include "downloads/StreamedFetch.h"
#include "platform/BackgroundPriority.h"

#include <QCoro/QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

namespace {

constexpr int maxRunningJobs = 2;
constexpr int demonstrationTickMs = 350;
constexpr double demonstrationStep = 0.125;

int runningJobs(const QList<std::shared_ptr<Job>>& jobs) {
    return static_cast<int>(
        std::count_if(jobs.begin(), jobs.end(), [](const auto& job) { return !job->done; }));
}

void throwIfCancelled(const Job& job) {
    if (job.cancelled->load()) throw Cancelled();
}

// The size the gateway registered for a file, when it gave one.
std::optional<qint64> registeredBytes(const Json& info) {
    auto it = info.find("bytes");
    if (it == info.end() || !it->is_number_integer() || it->get<long long>() < 0) return std::nullopt;
    return it->get<long long>();
}

// In floating point: sizes the gateway sends may be absurd, and their sums must not overflow.
QString sizeText(double bytes) {
    constexpr double gigabyte = 1e9;
    constexpr double megabyte = 1e6;
    if (bytes >= gigabyte) return QString::number(bytes / gigabyte, 'f', 2) + QStringLiteral(" GB");
    return QString::number(std::max(bytes / megabyte, 0.1), 'f', 1) + QStringLiteral(" MB");
}

// Refuses a transfer for which the folder's disk has too little room: better at once than
// with a full disk after hours.
void ensureRoom(const QString& folder, double needed) {
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available < 0 || needed <= double(available)) return;
    throw Failure(QStringLiteral("磁盘空间不足：保存到 %1 需要约 %2 可用空间，目前只有 %3。")
                      .arg(QDir::toNativeSeparators(folder), sizeText(needed), sizeText(double(available))));
}

// What is left to fetch of a file of `bytes` bytes, counting a part that can be continued.
qint64 leftToFetch(const QString& path, qint64 bytes) {
    const QFileInfo complete(path);
    if (complete.isFile() && complete.size() == bytes) return 0;
    return bytes - std::min(bytes, PartFile(path).continuation().offset);
}

// "DL-" + pack id + "-" + the time in milliseconds, in lower-case base 36.
QString jobToken(const QString& packId) {
    return QStringLiteral("DL-") + packId + QLatin1Char('-') +
           QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
}

// The demonstration download's result; a failure to write it is not reported.
void writeDemonstrationFile(const QString& exportRoot, const Job& job) {
    QDir().mkpath(exportRoot);
    QFile file(exportRoot + QLatin1Char('/') +
               StoreDownloads::_safePathName(job.pack.id + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write((QStringLiteral("本地测试资源下载完成\n") + job.pack.game + QStringLiteral(" · ") +
                job.pack.title + QStringLiteral("\nToken: ") + job.token)
                   .toUtf8());
}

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

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether path is folder itself or lies somewhere inside it.
bool isSameOrInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Removes folder with everything in it, except the kept paths (clean and absolute) that lie
// inside it and the folders on the way to them. True when nothing else is left.
bool removeTreeKeeping(const QString& folder, const QStringList& kept) {
    QStringList keptInside;
    for (const QString& path : kept) {
        if (isSameOrInside(path, folder)) keptInside << path;
    }
    if (keptInside.isEmpty()) return QDir(folder).removeRecursively();
    if (keptInside.contains(folder)) return true;
    bool removed = true;
    const auto entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = cleanAbsolute(entry.absoluteFilePath());
        const bool onTheWay = std::any_of(keptInside.begin(), keptInside.end(), [&](const QString& keptPath) {
            return isSameOrInside(keptPath, path);
        });
        const bool realFolder = entry.isDir() && !entry.isSymLink();
        if (onTheWay)
            removed = (!realFolder || removeTreeKeeping(path, keptInside)) && removed;
        else
            removed = (realFolder ? QDir(path).removeRecursively() : QFile::remove(path)) && removed;
    }
    return removed;
}

// Removes a folder on a pool thread, so deleting a large pack never freezes the window; what
// belongs to other library items stays. True when nothing else is left of it.
QCoro::Task<bool> removeFolderInBackground(QString path, QStringList kept) {
    auto remove = [path, kept] { return removeTreeKeeping(cleanAbsolute(path), kept); };
    co_return co_await onPool(*QThreadPool::globalInstance(), std::move(remove));
}

// The history is written beside its file and then put in its place, so a crash never leaves
// half a history. Putting it in place syncs it to disk, which right after a large download
// waits for the file system to write that download out first: it happens on a thread of its
// own, one save after another in the order they were asked for. Answers the failure, if any.
QCoro::Task<QString> commitInBackground(QString path, QByteArray content) {
    struct OneThreadPool : QThreadPool {
        OneThreadPool() { setMaxThreadCount(1); }
    };
    static OneThreadPool writer; // at exit, waits for a save under way
    auto save = [path, content] {
        QSaveFile file(path);
        const bool saved =
            file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
        return saved ? QString() : file.errorString();
    };
    co_return co_await onPool(writer, std::move(save));
}

Pack packMadeUpFromEntry(const QString& id, const Json& entry) {
    Pack pack;
    pack.id = id;
    pack.source = QStringLiteral("local");
    pack.game = jsonTextOrAbsent(entry, "game").value_or(QStringLiteral("本地资源"));
    pack.title = jsonTextOrAbsent(entry, "title").value_or(QString());
    pack.memberIncluded = true;
    return pack;
}

// Plain file names only: a hand-edited history must not reach beyond its folder.
QStringList recordedFiles(const Json& entry) {
    QStringList files;
    auto it = entry.find("files");
    if (it == entry.end() || !it->is_array()) return files;
    for (const Json& name : *it) {
        const QString text = jsonText(name);
        if (isUsableEntryName(text)) files << text;
    }
    return files;
}

Json historyEntry(const DownloadedItem& item) {
    Json entry = {
        {"pack_id", item.pack.id.toStdString()},      {"game", item.pack.game.toStdString()},
        {"title", item.pack.title.toStdString()},     {"export_path", item.exportPath.toStdString()},
        {"cache_path", item.cachePath.toStdString()},
    };
    if (!item.files.isEmpty()) {
        Json files = Json::array();
        for (const QString& name : item.files)
            files.push_back(name.toStdString());
        entry["files"] = std::move(files);
    }
    return entry;
}

// Export and cache path are one folder, or one lies inside the other: deleting either
// folder would take content that the download did not write.
bool sharesOneFolder(const DownloadedItem& item) {
    const QString a = cleanAbsolute(item.exportPath);
    const QString b = cleanAbsolute(item.cachePath);
    return isSameOrInside(a, b) || isSameOrInside(b, a);
}

Failure cannotDelete(const QString& path) {
    return Failure(QStringLiteral("无法删除：") + QDir::toNativeSeparators(path));
}

bool sameItem(const DownloadedItem& a, const DownloadedItem& b) {
    return a.pack.id == b.pack.id && a.exportPath == b.exportPath && a.cachePath == b.cachePath;
}

} // namespace

// The program's folders on the user's desktop. Paths use "/" inside the program; what is
// shown or stored uses the system's separators.

QString StoreDownloads::_desktopRoot() const {
    return _store.platform().userProfileDir() + QStringLiteral("/Desktop/Wendmoor");
}

QString StoreDownloads::_exportRoot() const {
    return _desktopRoot() + QStringLiteral("/已解压资源");
}

QString StoreDownloads::_downloadHistoryFile() const {
    return _desktopRoot() + QStringLiteral("/download_history.json");
}

QString StoreDownloads::_safePathName(const QString& text) {
    const QString safe = replaceControlCharacters(replaceForbiddenCharacters(text)).trimmed();
    // "", "." or ".." would name the parent folder itself, a device name no folder at all.
    return isUsableEntryName(safe) ? safe : QStringLiteral("_") + safe;
}

QCoro::Task<DownloadOutcome> StoreDownloads::download(Pack pack, std::optional<QString> saveDir) {
    using Kind = DownloadOutcome::Kind;
    if (!_store.username || !_store.accessToken)
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("请先登录后下载。")};
    if (!pack.published) co_return DownloadOutcome{Kind::Refused, QStringLiteral("资源已下架。")};
    if (!_store.permitted(pack))
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("尚未获得此资源的下载权益。")};
    if (isQueued(_store.jobs, pack)) co_return DownloadOutcome{Kind::Refused, alreadyQueuedText(pack)};
    if (runningJobs(_store.jobs) >= maxRunningJobs)
        co_return DownloadOutcome{Kind::Refused, QStringLiteral("同时最多下载 2 个资源。")};

    auto job = std::make_shared<Job>(Job{pack, jobToken(pack.id)});
    _store.jobs.prepend(job);
    _store.notifyListeners(StoreDomain::Downloads);

    bool cloud = false;
    QString answer;
    try {
        cloud = co_await _store._cloudTestEnabled();
        if (cloud) answer = co_await _downloadFromCos(pack, job, saveDir.value_or(_exportRoot()));
    } catch (const Cancelled&) {
        _store.jobs.removeOne(job);
        _store.notifyListeners(StoreDomain::Downloads);
        co_return DownloadOutcome{Kind::Cancelled,
                                  QStringLiteral("已取消下载《") + pack.game +
                                      QStringLiteral("》；已下载的部分会在再次下载时继续。")};
    } catch (const std::exception& e) {
        _store.jobs.removeOne(job);
        _store.notifyListeners(StoreDomain::Downloads);
        co_return DownloadOutcome{Kind::Failed, QStringLiteral("腾讯云测试下载失败：") + textForm(e)};
    }
    if (cloud) co_return DownloadOutcome{Kind::Finished, answer};

    // The demonstration download: eight ticks, then a small file in the default export folder.
    auto* timer = new QTimer(&_store);
    timer->setInterval(demonstrationTickMs);
    QObject::connect(timer, &QTimer::timeout, &_store, [this, job, timer] {
        if (job->cancelled->load()) {
            timer->stop();
            timer->deleteLater();
            _store.jobs.removeOne(job);
            _store.notifyListeners(StoreDomain::Downloads);
            return;
        }
        job->progress = std::clamp(job->progress + demonstrationStep, 0.0, 1.0);
        if (job->progress == 1.0) {
            timer->stop();
            timer->deleteLater();
            job->done = true;
            writeDemonstrationFile(_exportRoot(), *job);
        }
        _store.notifyListeners(job->done ? StoreDomain::Downloads : StoreDomain::DownloadProgress);
    });
    timer->start();
    co_return DownloadOutcome{Kind::Queued, QStringLiteral("已签发短时下载令牌并加入下载队列。")};
}

void StoreDownloads::cancel(const Job* job) {
    // The job leaves the queue once its transfer has stopped writing, so a new download of
    // the pack never writes into the same files at the same time.
    for (const auto& queued : std::as_const(_store.jobs)) {
        if (queued.get() == job && !queued->done) queued->cancelled->store(true);
    }
}

bool StoreDownloads::isQueued(const QList<std::shared_ptr<Job>>& jobs, const Pack& pack) {
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const auto& job) { return !job->done && job->pack.id == pack.id; });
}

QString StoreDownloads::alreadyQueuedText(const Pack& pack) {
    return QStringLiteral("《") + pack.game + QStringLiteral("》已在下载队列中。");
}

QCoro::Task<QUrl> StoreDownloads::_freshStorageUrl(QString packId, int fileIndex, Json config) {
    const Json info = co_await _cosDownloadInfo(std::move(packId), fileIndex, std::move(config));
    co_return storageUrl(info);
}

QCoro::Task<Json> StoreDownloads::_cosDownloadInfo(QString packId, int fileIndex, Json config) {
    const bool cloud = isCloudMode(config);
    GatewayRequest request;
    request.method = "POST";
    request.url =
        resolveEndpoint(config, cloud ? QStringLiteral("/download-url") : QStringLiteral("/cos/download-url"),
                        /*loopbackFallback=*/true);
    if (cloud) {
        if (!_store.accessToken) throw StateError(QStringLiteral("登录会话已失效，请重新登录。"));
        request.bearerToken = *_store.accessToken;
    }
    request.jsonBody = Json{{"pack_id", packId.toStdString()}, {"file_index", fileIndex}};
    co_return co_await callServiceForObject(Service::DownloadAddress, std::move(request));
}

QCoro::Task<QString> StoreDownloads::_downloadFromCos(Pack pack, std::shared_ptr<Job> job, QString folder) {
    const std::optional<Json> config = co_await _store._clientConfig();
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
    for (const DownloadedItem& earlier : std::as_const(_store.downloaded)) {
        if (earlier.pack.id == pack.id && QDir(earlier.exportPath) == QDir(target))
            replaceable.unite(QSet<QString>(earlier.files.begin(), earlier.files.end()));
    }
    const auto savedName = [&](const QString& given) {
        // A part with the validator an earlier try kept beside it is this program's own, and
        // is continued under its name.
        const QString path = workFolder + QLatin1Char('/') + given;
        const bool continued = !QFileInfo::exists(path) && PartFile(path).continuation().offset > 0;
        const QString name = archive || continued ? given : unusedEntryName(workFolder, given, replaceable);
        replaceable.remove(name); // a second file of the same name must not replace the first
        return name;
    };

    const ClientSettings settings = _store.settings();
    FetchPolicy policy;
    policy.patience.stallSeconds = settings.transferStallSeconds;
    policy.firstRetryWait = std::chrono::milliseconds(settings.transferRetryWaitMs);

    QStringList savedNames;
    for (int i = 0; i < count; ++i) {
        throwIfCancelled(*job);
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
            _store.notifyListeners(StoreDomain::DownloadProgress);
        };
        // The task is made in a statement of its own: GCC 12 destroys the temporaries of a
        // co_await expression twice, which released the job one time too many.
        name = savedName(name);
        const QString path = workFolder + QLatin1Char('/') + name;
        const std::optional<qint64> bytes = registeredBytes(info);
        if (bytes) {
            // Room for the rest of this file, the volumes after it (as large as this one, as
            // volumes are) and an archive's extracted content (at least as large as the archive).
            const qint64 left = leftToFetch(path, *bytes);
            const double volume = double(*bytes);
            const double extraction = archive ? volume * count : 0;
            if (left > 0) ensureRoom(workFolder, double(left) + volume * (count - 1 - i) + extraction);
        }
        FetchRequest request{storageUrl(info), path, bytes, [this, id = pack.id, i, config = *config] {
                                 return _freshStorageUrl(id, i, config);
                             }};
        QCoro::Task<FetchReport> fetching = fetchToFile(std::move(request), onChunk, policy, job->cancelled);
        co_await std::move(fetching);
        savedNames << name;
    }
    throwIfCancelled(*job);

    DownloadedItem item;
    item.pack = pack;
    QString message;
    if (archive) {
        const QString exportFolder =
            target + QLatin1Char('/') +
            _safePathName(pack.game + QLatin1Char('-') + pack.title + QLatin1Char('-') + pack.id);
        const QString password =
            jsonTextOrAbsent(*config, "archive_password").value_or(_store.settings().defaultArchivePassword);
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
    _store.downloaded.removeIf([&](const DownloadedItem& other) { return other.pack.id == pack.id; });
    _store.downloaded.append(item);
    try {
        co_await _saveDownloadedItems();
    } catch (const std::exception& e) {
        // The files are on disk and in the library: the download succeeded, only its record
        // for the next start could not be written.
        _store._reportFollowUpFailure(FollowUpMessages::downloadHistory, e);
    }
    _store.notifyListeners(StoreDomain::Downloads);
    co_return message;
}

QString StoreDownloads::_findSevenZip() const {
    // Looked for at every extraction, so a 7-Zip installed while the program runs is found.
    for (const QString& candidate : _store.platform().sevenZipCandidates()) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    throw Failure(
        QStringLiteral("未检测到 7-Zip。请安装 7-Zip，或将 7z.exe 放到 D:\\Wendmoor\\tools\\7zip。"));
}

QCoro::Task<> StoreDownloads::_extractArchive(QString archive, QString folder, QString password) {
    // Run directly, never through a shell: the paths and the password are passed as they are.
    QProcess process;
    process.setProgram(_findSevenZip());
    const QStringList arguments = {
        QStringLiteral("x"),
        QDir::toNativeSeparators(archive),
        QStringLiteral("-p") + password,
        QStringLiteral("-o") + QDir::toNativeSeparators(folder),
        QStringLiteral("-y"),
    };
    if (!_store.platform().setSevenZipArguments(process, arguments))
        throw Failure(QStringLiteral("解压密码含有双引号（\"），Windows 上的 7-Zip 无法接收这样的密码。"));
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(folder));

    BackgroundPriority::lowerForProcess(process);
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start()) throw Failure(process.errorString());
    co_await coProcess.waitForFinished(std::chrono::milliseconds(-1));

    // A crash has no meaningful exit code; it must never count as success.
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    const int exitCode = crashed ? -1 : process.exitCode();
    if (exitCode == 0) co_return;
    QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (detail.isEmpty()) detail = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    throw Failure(QStringLiteral("7-Zip 自动解压失败（退出码 %1）：").arg(exitCode) + detail);
}

QCoro::Task<> StoreDownloads::loadDownloadedItems() {
    const QString path = _downloadHistoryFile();
    if (!QFileInfo::exists(path)) co_return;
    // Any fault ends the load quietly; the items read until then stay.
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) co_return;
        const Json entries = Json::parse(file.readAll().toStdString());
        if (!entries.is_array()) co_return;
        _store.downloaded.clear();
        for (const Json& entry : entries) {
            if (!entry.is_object()) co_return;
            const QString exportPath = jsonTextOrAbsent(entry, "export_path").value_or(QString());
            if (exportPath.isEmpty() || !QFileInfo(exportPath).isDir()) continue;
            const QString id = jsonTextOrAbsent(entry, "pack_id")
                                   .value_or(QStringLiteral("local-%1").arg(_store.downloaded.size()));
            auto catalogPack = std::find_if(_store.packs.cbegin(), _store.packs.cend(),
                                            [&](const Pack& p) { return p.id == id; });
            DownloadedItem item;
            item.pack = catalogPack != _store.packs.cend() ? *catalogPack : packMadeUpFromEntry(id, entry);
            item.exportPath = exportPath;
            item.cachePath = jsonTextOrAbsent(entry, "cache_path").value_or(exportPath);
            item.files = recordedFiles(entry);
            _store.downloaded.append(item);
        }
        _store.notifyListeners(StoreDomain::Downloads);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> StoreDownloads::_saveDownloadedItems() {
    if (!QDir().mkpath(_desktopRoot()))
        throw Failure(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(_desktopRoot()));
    Json entries = Json::array();
    for (const DownloadedItem& item : std::as_const(_store.downloaded))
        entries.push_back(historyEntry(item));
    const QString failure =
        co_await commitInBackground(_downloadHistoryFile(), QByteArray::fromStdString(entries.dump()));
    if (!failure.isEmpty()) throw Failure(failure);
}

QCoro::Task<> StoreDownloads::deleteDownloaded(DownloadedItem item) {
    // What the other items of the library hold is never deleted with this one.
    QStringList otherFolders;
    QSet<QString> otherFiles;
    for (const DownloadedItem& other : std::as_const(_store.downloaded)) {
        if (sameItem(other, item)) continue;
        otherFolders << cleanAbsolute(other.exportPath) << cleanAbsolute(other.cachePath);
        for (const QString& name : other.files)
            otherFiles.insert(cleanAbsolute(QDir(other.exportPath).filePath(name)));
    }

    if (sharesOneFolder(item)) {
        // The download saved its files into a folder that holds other content too (the
        // user's own folder, the default export folder): only the files it recorded go.
        const QDir folder(item.exportPath);
        for (const QString& name : std::as_const(item.files)) {
            const QString path = folder.filePath(name);
            if (otherFiles.contains(cleanAbsolute(path))) continue;
            if (QFileInfo(path).isFile() && !QFile::remove(path)) throw cannotDelete(path);
        }
    } else {
        const QStringList folders = {item.exportPath, item.cachePath};
        for (const QString& path : folders) {
            if (!QFileInfo(path).isDir()) continue;
            const bool removed = co_await removeFolderInBackground(path, otherFolders);
            if (!removed) throw cannotDelete(path);
        }
    }
    _store.downloaded.removeIf([&](const DownloadedItem& other) { return sameItem(other, item); });
    co_await _saveDownloadedItems();
    _store.notifyListeners(StoreDomain::Downloads);
}

void StoreDownloads::openDownloaded(const DownloadedItem& item) const {
    // Whether the file manager came up is not looked at.
    _store.platform().openFolder(item.exportPath);
}
