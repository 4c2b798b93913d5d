/*
 * Reads and writes the catalog tables. The three pack reads share one column list and one row
 * mapper, and differ in their filter and order. Saving a source or a pack also raises the catalog
 * revision in the same transaction, so a reader that compares revisions learns of the change;
 * replacing a file list does not, and recordUploadedFiles does it for its own call. Downloads are
 * rows of their own, counted on demand.
 */
#include "storage/CatalogRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

namespace {

// packFrom reads these columns by position, so a column added or moved here must be moved there
// too. The text runs through the FROM clause and ends with a space, ready for a WHERE or ORDER BY.
// The LEFT JOIN keeps a pack whose source row is missing; its source id then stands in for the
// name.
const char* const packColumns =
    "p.id, p.source_id, COALESCE(s.name, p.source_id), p.game, p.title, p.size, p.price_cents, "
    "p.member_included, p.free_preview, p.published, p.icon_url, p.cover_url, p.files_from_pack_id, "
    "p.sort_order "
    "FROM packs p LEFT JOIN sources s ON s.id = p.source_id ";

// Sort keys and creation times can be equal; the id at the end keeps the order the same from one
// read to the next.
const char* const catalogOrder = "ORDER BY p.sort_order, p.created_at, p.id";

PackRecord packFrom(const Row& row) {
    PackRecord pack;
    pack.id = row.text(0);
    pack.sourceId = row.text(1);
    pack.sourceName = row.text(2);
    pack.game = row.text(3);
    pack.title = row.text(4);
    pack.size = row.text(5);
    pack.priceCents = row.integer(6);
    pack.memberIncluded = row.flag(7);
    pack.freePreview = row.flag(8);
    pack.published = row.flag(9);
    pack.iconUrl = row.optionalText(10);
    pack.coverUrl = row.optionalText(11);
    pack.filesFromPackId = row.optionalText(12);
    pack.sortOrder = row.integer(13);
    return pack;
}

} // namespace

std::int64_t CatalogRepository::revision() {
    const auto row = _db.queryOne("SELECT value FROM revisions WHERE name = 'catalog'");
    // Without a catalog row the revision reads as 0, and it stays 0, since bumpRevision updates
    // the row but does not create it.
    return row ? row->integer(0) : 0;
}

void CatalogRepository::bumpRevision() {
    // The sum is made in the database, not from a value read earlier, so two bumps at once both
    // count: 7 becomes 9.
    _db.execute("UPDATE revisions SET value = value + 1 WHERE name = 'catalog'");
}

std::vector<PackRecord> CatalogRepository::publishedPacks() {
    std::vector<PackRecord> packs;
    for (const Row& row :
         _db.query(std::string("SELECT ") + packColumns + "WHERE p.published = 1 " + catalogOrder))
        packs.push_back(packFrom(row));
    return packs;
}

std::vector<PackRecord> CatalogRepository::allPacks() {
    std::vector<PackRecord> packs;
    for (const Row& row : _db.query(std::string("SELECT ") + packColumns + catalogOrder))
        packs.push_back(packFrom(row));
    return packs;
}

std::optional<PackRecord> CatalogRepository::pack(const std::string& id) {
    // There is no filter on published here, so a withdrawn pack is returned as well; the caller
    // has to look at the flag.
    const auto row = _db.queryOne(std::string("SELECT ") + packColumns + "WHERE p.id = ?", {id});
    if (!row) return std::nullopt;
    return packFrom(*row);
}

std::vector<PackFile> CatalogRepository::filesOf(const PackRecord& pack) {
    // Follows the link one step. A pack that links to A gets the rows stored under A, even if rows
    // are stored under its own id.
    const std::string owner = pack.filesFromPackId.value_or(pack.id);
    std::vector<PackFile> files;
    for (const Row& row : _db.query("SELECT file_index, object_key, file_name, bytes FROM pack_files "
                                    "WHERE pack_id = ? ORDER BY file_index",
                                    {owner}))
        files.push_back({int(row.integer(0)), row.text(1), row.text(2), row.integer(3)});
    return files;
}

void CatalogRepository::saveSource(const SourceRecord& source) {
    _db.transaction([&] {
        // A known id is updated in place, so the source keeps its row and the packs that refer to
        // it are untouched.
        _db.execute("INSERT INTO sources (id, name, sort_order) VALUES (?, ?, ?) "
                    "ON CONFLICT (id) DO UPDATE SET name = excluded.name, sort_order = excluded.sort_order",
                    {source.id, source.name, source.sortOrder});
        bumpRevision();
    });
}

void CatalogRepository::savePack(const PackRecord& pack) {
    // One reading fills both times of a new pack. On a conflict created_at is left out of the
    // update, so an edited pack keeps its place among packs with the same sort key.
    const std::int64_t now = Clock::nowMs();
    _db.transaction([&] {
        _db.execute(
            "INSERT INTO packs (id, source_id, game, title, size, price_cents, member_included, "
            "free_preview, "
            "published, icon_url, cover_url, files_from_pack_id, sort_order, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET source_id = excluded.source_id, game = excluded.game, "
            "title = excluded.title, size = excluded.size, price_cents = excluded.price_cents, "
            "member_included = excluded.member_included, free_preview = excluded.free_preview, "
            "published = excluded.published, icon_url = excluded.icon_url, cover_url = excluded.cover_url, "
            "files_from_pack_id = excluded.files_from_pack_id, sort_order = excluded.sort_order, "
            "updated_at = excluded.updated_at",
            {pack.id, pack.sourceId, pack.game, pack.title, pack.size, pack.priceCents, pack.memberIncluded,
             pack.freePreview, pack.published, pack.iconUrl, pack.coverUrl, pack.filesFromPackId,
             pack.sortOrder, now, now});
        bumpRevision();
    });
}

void CatalogRepository::setFiles(const std::string& packId, const std::vector<PackFile>& files) {
    _db.transaction([&] {
        // The old list goes first, so a shorter new one leaves no stale rows behind; an empty list
        // clears the pack. The transaction keeps readers from seeing the gap.
        _db.execute("DELETE FROM pack_files WHERE pack_id = ?", {packId});
        for (const PackFile& file : files)
            _db.execute("INSERT INTO pack_files (pack_id, file_index, object_key, file_name, bytes) "
                        "VALUES (?, ?, ?, ?, ?)",
                        {packId, file.index, file.objectKey, file.fileName, file.bytes});
    });
}

bool CatalogRepository::isEmpty() {
    // Withdrawn packs count too; one row is enough to know.
    return !_db.queryOne("SELECT id FROM packs LIMIT 1");
}

void CatalogRepository::recordDownload(std::optional<std::int64_t> accountId, const std::string& packId) {
    // A count for the dashboard, written on every download: it does not wait for the
    // disk, and a crash of the database server may lose its last moments.
    _db.transaction(
        [&] {
            _db.execute("INSERT INTO downloads (account_id, pack_id, created_at) VALUES (?, ?, ?)",
                        {accountId, packId, Clock::nowMs()});
        },
        Durability::Relaxed);
}

std::int64_t CatalogRepository::downloadCount() {
    // COUNT gives one row even for an empty table, so the result needs no check.
    return _db.queryOne("SELECT COUNT(*) FROM downloads")->integer(0);
}
