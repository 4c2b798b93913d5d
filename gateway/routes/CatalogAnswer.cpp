/*
 * Builds the JSON object that describes one pack; the price stays in whole cents, 990 for 9.90.
 */
#include "routes/CatalogAnswer.h"

namespace {
Json optionalText(const std::optional<std::string>& value) {
    // A missing address is sent as an explicit null, so both address keys are present in every
    // answer.
    return value ? Json(*value) : Json(nullptr);
}
} // namespace

Json catalogPackJson(const PackRecord& pack) {
    return {{"id", pack.id},
            {"source", pack.sourceId},
            {"source_name", pack.sourceName},
            {"game", pack.game},
            {"title", pack.title},
            {"size", pack.size},
            {"price", pack.priceCents},
            {"member_included", pack.memberIncluded},
            {"free_preview", pack.freePreview},
            {"icon_url", optionalText(pack.iconUrl)},
            {"cover_url", optionalText(pack.coverUrl)}};
}
