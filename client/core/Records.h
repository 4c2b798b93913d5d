#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <optional>

// One source platform (publisher) that packs belong to.
struct Source {
    QString id;
    QString name;
    quint32 color = 0xFF63A8FF; // ARGB
};

// One downloadable resource pack.
struct Pack {
    QString id;
    QString source;
    QString game;
    QString title;
    QString size;
    double price = 0; // yuan
    bool memberIncluded = false;
    bool freePreview = false;
    bool published = true;
    std::optional<QString> iconPath;
    std::optional<QString> coverPath;
    std::optional<QString> iconUrl;
    std::optional<QString> coverUrl;
};

// One entry of the download queue.
struct Job {
    Pack pack;
    QString token;
    double progress = 0;
    bool done = false;
    // Set from the job's card; the transfer stops and the job leaves the queue.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// One finished download.
struct DownloadedItem {
    Pack pack;
    QString exportPath;
    QString cachePath;
    // Names of the files a download saved straight into a folder it shares with other
    // content (export and cache path equal); deleting the item removes just these.
    QStringList files;
};

// A help-desk ticket kept in memory in local mode.
struct Ticket {
    QString status = QStringLiteral("待处理");
};
