#pragma once

#include "storage/Records.h"

#include <cstdint>
#include <string>
#include <vector>

class Database;

// The administrators' changes to the catalog beyond saving sources and packs.
// Every change bumps the catalog revision.
class CatalogAdminRepository {
  public:
    enum class AliasOutcome { Done, PackMissing, SourceMissing, Circular };

    explicit CatalogAdminRepository(Database& db) : _db(db) {}

    bool sourceExists(const std::string& sourceId);
    // A sort key that puts a new pack before every other.
    std::int64_t frontSortOrder();

    // Deletes the source and its packs; false when there is no such source.
    bool deleteSource(const std::string& sourceId);
    // Deletes the pack. Its file list stays while another pack reuses it; the
    // objects themselves are never deleted here.
    bool deletePack(const std::string& packId);
    // Makes the pack serve the files of another (of the pack that one reuses,
    // if any); packs that reused this one follow it.
    AliasOutcome setAlias(const std::string& packId, const std::string& sourcePackId);

    // The pack's own files, in order, replacing its earlier files and any reuse.
    void recordUploadedFiles(const std::string& packId, const std::vector<PackFile>& files);

  private:
    void deletePackRows(const std::string& packId);

    Database& _db;
};
