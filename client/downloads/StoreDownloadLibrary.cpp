#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/OnPool.h"
#include "core/Store.h"
#include "downloads/EntryNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

namespace {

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

QCoro::Task<> Store::loadDownloadedItems() {
    const QString path = _downloadHistoryFile();
    if (!QFileInfo::exists(path)) co_return;
    // Any fault ends the load quietly; the items read until then stay.
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) co_return;
        const Json entries = Json::parse(file.readAll().toStdString());
        if (!entries.is_array()) co_return;
        downloaded.clear();
        for (const Json& entry : entries) {
            if (!entry.is_object()) co_return;
            const QString exportPath = jsonTextOrAbsent(entry, "export_path").value_or(QString());
            if (exportPath.isEmpty() || !QFileInfo(exportPath).isDir()) continue;
            const QString id = jsonTextOrAbsent(entry, "pack_id")
                                   .value_or(QStringLiteral("local-%1").arg(downloaded.size()));
            auto catalogPack =
                std::find_if(packs.cbegin(), packs.cend(), [&](const Pack& p) { return p.id == id; });
            DownloadedItem item;
            item.pack = catalogPack != packs.cend() ? *catalogPack : packMadeUpFromEntry(id, entry);
            item.exportPath = exportPath;
            item.cachePath = jsonTextOrAbsent(entry, "cache_path").value_or(exportPath);
            item.files = recordedFiles(entry);
            downloaded.append(item);
        }
        notifyListeners(StoreDomain::Downloads);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> Store::_saveDownloadedItems() {
    if (!QDir().mkpath(_desktopRoot()))
        throw Failure(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(_desktopRoot()));
    Json entries = Json::array();
    for (const DownloadedItem& item : std::as_const(downloaded))
        entries.push_back(historyEntry(item));
    const QString failure =
        co_await commitInBackground(_downloadHistoryFile(), QByteArray::fromStdString(entries.dump()));
    if (!failure.isEmpty()) throw Failure(failure);
}

QCoro::Task<> Store::deleteDownloaded(DownloadedItem item) {
    // What the other items of the library hold is never deleted with this one.
    QStringList otherFolders;
    QSet<QString> otherFiles;
    for (const DownloadedItem& other : std::as_const(downloaded)) {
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
    downloaded.removeIf([&](const DownloadedItem& other) { return sameItem(other, item); });
    co_await _saveDownloadedItems();
    notifyListeners(StoreDomain::Downloads);
}

void Store::openDownloaded(const DownloadedItem& item) const {
    // Whether the file manager came up is not looked at.
    _platform->openFolder(item.exportPath);
}
