/*
 * Tells whether two snapshots match by asking if their lists still share one buffer, instead of
 * comparing packs and sources one by one.
 */
#include "pages/CatalogSnapshot.h"

#include "core/Store.h"

namespace {
// A snapshot holds a reference to the buffer, so a write to the Store's list detaches it to a new
// address. Equal content in separate buffers counts as changed, which costs only a redraw.
template <typename T> bool sameList(const QList<T>& a, const QList<T>& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}
} // namespace

CatalogSnapshot CatalogSnapshot::of(const Store& store, QStringList shellState) {
    return {store.packs, store.sources, store.owned, store.memberActive(), std::move(shellState)};
}

bool CatalogSnapshot::sameAs(const CatalogSnapshot& other) const {
    return sameList(packs, other.packs) && sameList(sources, other.sources) && owned == other.owned &&
           member == other.member && shellState == other.shellState;
}

bool CatalogSnapshot::sameSources(const CatalogSnapshot& other) const {
    return sameList(sources, other.sources);
}
