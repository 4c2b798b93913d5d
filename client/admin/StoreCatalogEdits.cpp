/*
 * Edits the source and pack lists held in memory, then notifies the catalog listeners. The edits
 * send nothing to the gateway themselves; only ensureFixedProductCard makes a call.
 */
#include "core/Store.h"

#include <QDateTime>

Source Store::addSource(const QString& name) {
    Source source;
    // The id is the letter s and the current milliseconds: at 1700000000000 it is s1700000000000.
    source.id = QStringLiteral("s") + QString::number(QDateTime::currentMSecsSinceEpoch());
    source.name = name;
    source.color = 0xFF63A8FF;
    sources.append(source);
    notifyListeners(StoreDomain::Catalog);
    return source;
}

void Store::renameSource(const Source& source, const QString& name) {
    for (Source& s : sources) {
        // Matching by id lets the caller pass an older copy of the source.
        if (s.id == source.id) s.name = name;
    }
    notifyListeners(StoreDomain::Catalog);
}

void Store::deleteSource(const Source& source) {
    const QString id = source.id; // source may be an element of the lists edited below
    // The packs of the source go with it, so none is left naming a missing source.
    packs.removeIf([&](const Pack& p) { return p.source == id; });
    sources.removeIf([&](const Source& s) { return s.id == id; });
    notifyListeners(StoreDomain::Catalog);
}

// Flips the stored flag, whatever the argument's own flag says, and returns a copy taken after the
// flip. An unknown id gives nullopt.
std::optional<Pack> Store::switchPublish(const Pack& pack) {
    std::optional<Pack> switched;
    for (Pack& p : packs) {
        if (p.id == pack.id) {
            p.published = !p.published;
            switched = p;
        }
    }
    notifyListeners(StoreDomain::Catalog);
    return switched;
}

void Store::deletePack(const Pack& pack) {
    const QString id = pack.id;
    packs.removeIf([&](const Pack& p) { return p.id == id; });
    notifyListeners(StoreDomain::Catalog);
}

void Store::addPack(const Pack& pack) {
    packs.prepend(pack);
    notifyListeners(StoreDomain::Catalog);
}

QCoro::Task<Json> Store::ensureFixedProductCard(QString packId) {
    // Bodies are built before co_await: GCC 12 cannot hold a braced JSON literal across one.
    Json payload = {{"pack_id", packId.toStdString()}};
    co_return co_await _adminCall(QStringLiteral("/admin/fixed-cards/generate"), false, std::move(payload));
}
