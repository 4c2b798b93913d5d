#pragma once

#include "storage/Records.h"

#include <vector>

class Database;

// Sources, packs, their files and download counts. Every change bumps the catalog
// revision, which refreshes the public catalog on every instance.
class CatalogRepository {
  public:
    explicit CatalogRepository(Database& db) : _db(db) {}

    // The store front's revision: counts changes of the catalog, and of the texts,
    // update notice and plans that the public answers show beside it.
    std::int64_t revision();
    void bumpRevision();

    std::vector<PackRecord> publishedPacks();
    // Every pack, published or withdrawn, in catalog order: what the administrators edit.
    std::vector<PackRecord> allPacks();
    std::optional<PackRecord> pack(const std::string& id);
    // The files a pack serves: its own, or those of the pack it reuses.
    std::vector<PackFile> filesOf(const PackRecord& pack);

    void saveSource(const SourceRecord& source);
    void savePack(const PackRecord& pack);
    void setFiles(const std::string& packId, const std::vector<PackFile>& files);
    bool isEmpty();

    // A download of a pack, by an account or (free previews) by nobody in particular.
    void recordDownload(std::optional<std::int64_t> accountId, const std::string& packId);
    std::int64_t downloadCount();

  private:
    Database& _db;
};
