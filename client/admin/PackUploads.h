#pragma once

#include "core/OrderedJson.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class Store;

// The console's uploads: icons and covers kept locally and sent to the gateway, and pack files
// put into object storage, directly or through the local test service.
class PackUploads {
  public:
    explicit PackUploads(Store& store) : _store(store) {}

    QString _keepPickedImage(const QString& pickedPath, const QString& folder, const QString& prefix) const;
    QCoro::Task<QString> _uploadCloudImage(QString packId, QString kind, QString path);
    QCoro::Task<QString> _uploadCosFiles(QString packId, QStringList files, QStringList names);
    QCoro::Task<QString> _uploadDirectlyToCloud(QString packId, QStringList files, QStringList names,
                                                Json config);

  private:
    Store& _store;
};
