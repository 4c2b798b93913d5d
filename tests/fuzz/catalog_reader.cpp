// Feeds one input to both readers of a catalog answer, for the administrator's catalog and the
// public one, and stops on the first input where the quick reader, when it reads an answer
// itself, takes anything from it that the reader of the parsed document does not.
#include "core/CatalogReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool same(const ReadCatalog& a, const ReadCatalog& b) {
    if (a.complete != b.complete || a.entries.size() != b.entries.size()) return false;
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        const Pack& p = a.entries[i].pack;
        const Pack& q = b.entries[i].pack;
        const bool samePrice = p.price == q.price && std::signbit(p.price) == std::signbit(q.price);
        if (a.entries[i].sourceName != b.entries[i].sourceName || p.id != q.id || p.source != q.source ||
            p.game != q.game || p.title != q.title || p.size != q.size || !samePrice ||
            p.memberIncluded != q.memberIncluded || p.published != q.published || p.iconUrl != q.iconUrl ||
            p.coverUrl != q.coverUrl)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool wholeCatalog : {false, true}) {
        const std::optional<ReadCatalog> streamed = catalog_reading::streamed(answer, wholeCatalog);
        if (streamed && !same(*streamed, catalog_reading::whole(answer, wholeCatalog))) {
            std::fprintf(stderr, "the two catalog readers disagree\n");
            std::abort();
        }
    }
    return 0;
}
