#pragma once

#include "core/Records.h"

#include <QList>
#include <QSet>
#include <QStringList>

class Store;

// What a catalog page last drew from. The Store's lists are shared copy-on-write, so an
// unchanged list is recognised without looking at its elements and a refresh with nothing
// new costs almost nothing, however large the catalog.
struct CatalogSnapshot {
    QList<Pack> packs;
    QList<Source> sources;
    QSet<QString> owned;
    bool member = false;
    QStringList shellState; // filter, search text, overridable texts: whatever else the page shows

    static CatalogSnapshot of(const Store& store, QStringList shellState);
    bool sameAs(const CatalogSnapshot& other) const;
    bool sameSources(const CatalogSnapshot& other) const;
};
