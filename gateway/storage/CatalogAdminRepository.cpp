/*
 * Deletes sources and packs, points packs at another pack's files and records uploads. Each of
 * these changes runs in one transaction with its revision bump, so the two take effect together.
 * Reuse links set here are one step long: they name the pack that holds the files, not another
 * link.
 */
#include "storage/CatalogAdminRepository.h"

#include "storage/CatalogRepository.h"
#include "storage/Database.h"

bool CatalogAdminRepository::sourceExists(const std::string& sourceId) {
    return _db.queryOne("SELECT 1 FROM sources WHERE id = ?", {sourceId}).has_value();
}

std::int64_t CatalogAdminRepository::frontSortOrder() {
    // With a lowest key of 3 this gives 2; with no packs at all, 1 - 1 = 0.
    return _db.queryOne("SELECT COALESCE(MIN(sort_order), 1) - 1 FROM packs")->integer(0);
}

void CatalogAdminRepository::deletePackRows(const std::string& packId) {
    _db.execute("DELETE FROM packs WHERE id = ?", {packId});
    // File rows are keyed by the pack that owns them, so they are spared while a remaining pack
    // names this one.
    _db.execute("DELETE FROM pack_files WHERE pack_id = ? AND NOT EXISTS "
                "(SELECT 1 FROM packs WHERE files_from_pack_id = ?)",
                {packId, packId});
}

bool CatalogAdminRepository::deleteSource(const std::string& sourceId) {
    return _db.transaction([&] {
        if (!sourceExists(sourceId)) return false;
        // query() has read every id before the loop starts, so the deletes do not disturb it.
        for (const Row& row : _db.query("SELECT id FROM packs WHERE source_id = ?", {sourceId}))
            deletePackRows(row.text(0));
        _db.execute("DELETE FROM sources WHERE id = ?", {sourceId});
        CatalogRepository(_db).bumpRevision();
        return true;
    });
}

bool CatalogAdminRepository::deletePack(const std::string& packId) {
    return _db.transaction([&] {
        if (!_db.queryOne("SELECT 1 FROM packs WHERE id = ?", {packId})) return false;
        deletePackRows(packId);
        CatalogRepository(_db).bumpRevision();
        return true;
    });
}

CatalogAdminRepository::AliasOutcome CatalogAdminRepository::setAlias(const std::string& packId,
                                                                      const std::string& sourcePackId) {
    return _db.transaction([&] {
        if (!_db.queryOne("SELECT 1 FROM packs WHERE id = ?", {packId})) return AliasOutcome::PackMissing;
        // If B serves the files of A, a link to B is stored as a link to A, because filesOf
        // follows one step only.
        const auto source =
            _db.queryOne("SELECT COALESCE(files_from_pack_id, id) FROM packs WHERE id = ?", {sourcePackId});
        if (!source) return AliasOutcome::SourceMissing;
        const std::string owner = source->text(0);
        // Catches a pack with its own files linked to itself, or to a pack that already serves
        // them.
        if (owner == packId) return AliasOutcome::Circular;
        // Packs that served packId's files move in the same statement; otherwise they would point
        // at a pack that is itself a link.
        _db.execute("UPDATE packs SET files_from_pack_id = ? WHERE id = ? OR files_from_pack_id = ?",
                    {owner, packId, packId});
        CatalogRepository(_db).bumpRevision();
        return AliasOutcome::Done;
    });
}

void CatalogAdminRepository::recordUploadedFiles(const std::string& packId,
                                                 const std::vector<PackFile>& files) {
    _db.transaction([&] {
        CatalogRepository catalog(_db);
        catalog.setFiles(packId, files);
        // filesOf prefers a link to the pack's own files, so a link left here would hide the
        // upload.
        _db.execute("UPDATE packs SET files_from_pack_id = NULL WHERE id = ?", {packId});
        catalog.bumpRevision();
    });
}
