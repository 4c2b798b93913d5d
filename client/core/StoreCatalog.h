#pragma once

#include "core/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class CatalogPrefetch;
class Store;

// The catalog: loading the sources and packs, the custom texts and the update notice from the
// gateway, and the console's local edits of sources and packs.
class StoreCatalog {
  public:
    explicit StoreCatalog(Store& store);
    ~StoreCatalog();

    // The catalog asked for at the program's start, for the first public catalog load.
    void offerStartCatalog(std::unique_ptr<CatalogPrefetch> prefetch);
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
    std::unique_ptr<CatalogPrefetch> _startCatalog;
};
