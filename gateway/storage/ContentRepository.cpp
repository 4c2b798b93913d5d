/*
 * Stores interface texts by key and update notices as a growing list. Both writers raise the
 * catalog revision in the transaction of the change.
 */
#include "storage/ContentRepository.h"

#include "core/Clock.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"

std::map<std::string, std::string> ContentRepository::texts() {
    std::map<std::string, std::string> texts;
    for (const Row& row : _db.query("SELECT text_key, value FROM custom_texts ORDER BY text_key"))
        texts[row.text(0)] = row.text(1);
    return texts;
}

void ContentRepository::setText(const std::string& key, const std::string& value) {
    _db.transaction([&] {
        // One row per key: setting a text again replaces its value.
        _db.execute("INSERT INTO custom_texts (text_key, value) VALUES (?, ?) "
                    "ON CONFLICT (text_key) DO UPDATE SET value = excluded.value",
                    {key, value});
        CatalogRepository(_db).bumpRevision();
    });
}

std::optional<UpdateNotice> ContentRepository::latestUpdate() {
    // The highest id wins, not the latest time; earlier notices stay in the table.
    const auto row = _db.queryOne(
        "SELECT version, release_url, notes, published_at FROM update_notices ORDER BY id DESC LIMIT 1");
    if (!row) return std::nullopt;
    return UpdateNotice{row->text(0), row->text(1), row->text(2), row->integer(3)};
}

void ContentRepository::publishUpdate(const UpdateNotice& notice) {
    _db.transaction([&] {
        // The time is taken here, so publishedAtMs in the notice passed in is ignored.
        _db.execute(
            "INSERT INTO update_notices (version, release_url, notes, published_at) VALUES (?, ?, ?, ?)",
            {notice.version, notice.releaseUrl, notice.notes, Clock::nowMs()});
        CatalogRepository(_db).bumpRevision();
    });
}
