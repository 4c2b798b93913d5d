#pragma once

#include "core/OrderedJson.h"
#include "core/Records.h"
#include "downloads/DownloadOutcome.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class Store;

// Downloads: the queue and its demonstration download, the object-storage transfer, 7-Zip
// extraction, and the library of downloaded packs with its history file on the desktop.
class StoreDownloads {
  public:
    explicit StoreDownloads(Store& store) : _store(store) {}

    QString _desktopRoot() const;
    QString _exportRoot() const;
    QString _downloadHistoryFile() const;
    static QString _safePathName(const QString& text);

    QCoro::Task<DownloadOutcome> download(Pack pack, std::optional<QString> saveDir);
    void cancel(const Job* job);
    // Whether a job of the pack runs; a second one would write into the same files.
    static bool isQueued(const QList<std::shared_ptr<Job>>& jobs, const Pack& pack);
    // The sentence for a second download of a pack that is in the queue already.
    static QString alreadyQueuedText(const Pack& pack);
    QCoro::Task<Json> _cosDownloadInfo(QString packId, int fileIndex, Json config);
    // A new signed address for a file whose earlier one may have expired.
    QCoro::Task<QUrl> _freshStorageUrl(QString packId, int fileIndex, Json config);
    QCoro::Task<QString> _downloadFromCos(Pack pack, std::shared_ptr<Job> job, QString folder);

    QString _findSevenZip() const;
    QCoro::Task<> _extractArchive(QString archive, QString folder, QString password);

    QCoro::Task<> loadDownloadedItems();
    QCoro::Task<> _saveDownloadedItems();
    QCoro::Task<> deleteDownloaded(DownloadedItem item);
    void openDownloaded(const DownloadedItem& item) const;

  private:
    Store& _store;
};
