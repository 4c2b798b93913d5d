#pragma once

#include "core/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class Store;

// The catalog: loading the sources and packs, the custom texts and the update notice from the
// gateway, and the console's local edits of sources and packs.
class StoreCatalog {
  public:
    explicit StoreCatalog(Store& store) : _store(store) {}

    QCoro::Task<> loadCloudCatalog();
    QCoro::Task<> loadCustomTexts();
    QCoro::Task<> checkForUpdate();
    bool updateAvailable() const;

    Source addSource(const QString& name);
    void renameSource(const Source& source, const QString& name);
    void deleteSource(const Source& source);
    std::optional<Pack> switchPublish(const Pack& pack);
    void deletePack(const Pack& pack);
    void addPack(const Pack& pack);

  private:
    Store& _store;
};
