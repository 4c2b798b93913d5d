#pragma once

#include "core/Records.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// One pack of a catalog answer with the display name of its source.
struct CatalogEntry {
    Pack pack;
    QString sourceName;
};

// The packs of a catalog answer in their order, as far as they could be read: `complete` is
// false when the answer or one of its packs could not be, and the entries stop before it.
struct ReadCatalog {
    QList<CatalogEntry> entries;
    bool complete = false;
};

// Parses a catalog answer and reads its packs; `wholeCatalog` is the administrator's catalog,
// whose packs carry their own published flag. Pure, so it runs off the interface thread.
ReadCatalog readCatalog(const QString& text, bool wholeCatalog);

// The two readers behind readCatalog, named for the test that holds them to the same answers.
namespace catalog_reading {
// Reads the answer in one walk, without building a document: many times quicker on a catalog
// of thousands of packs. Nothing when the walk leaves the answer to a full parser (see
// walkJson) or a pack's text field holds a number, a truth value or a structure, whose text
// form only the document reader writes.
std::optional<ReadCatalog> streamed(QStringView text, bool wholeCatalog);
// Parses the whole answer into a document first; reads every answer.
ReadCatalog whole(const QString& text, bool wholeCatalog);
} // namespace catalog_reading
