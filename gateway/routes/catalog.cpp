// Public reads: the catalog, custom texts, the update notice and membership plans.
#include "core/Clock.h"
#include "core/Json.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/RouteTable.h"
#include "routes/TextsAnswer.h"
#include "storage/CatalogRepository.h"
#include "storage/ContentRepository.h"
#include "storage/PlanRepository.h"

#include <httplib.h>

namespace {

Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string catalogBody(Database& db) {
    Json packs = Json::array();
    for (const PackRecord& pack : CatalogRepository(db).publishedPacks()) {
        packs.push_back({{"id", pack.id},
                         {"source", pack.sourceId},
                         {"source_name", pack.sourceName},
                         {"game", pack.game},
                         {"title", pack.title},
                         {"size", pack.size},
                         {"price", pack.priceCents},
                         {"member_included", pack.memberIncluded},
                         {"free_preview", pack.freePreview},
                         {"icon_url", optionalText(pack.iconUrl)},
                         {"cover_url", optionalText(pack.coverUrl)}});
    }
    return Json{{"packs", std::move(packs)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void catalog(Call& call) {
    // Served from memory without a copy: the answer is the same for everyone.
    std::shared_ptr<const std::string> body = call.services.catalog.body(call.db(), catalogBody);
    call.replyStream(body->size(), "application/json; charset=utf-8",
                     [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                         return sink.write(body->data() + offset, length);
                     });
}

void texts(Call& call) {
    call.replyJson(200, textsAnswer(call.db()));
}

void latestUpdate(Call& call) {
    const auto notice = ContentRepository(call.db()).latestUpdate();
    if (!notice) {
        call.replyJson(200, {{"version", nullptr}, {"release_url", nullptr}});
        return;
    }
    call.replyJson(200, {{"version", notice->version},
                         {"release_url", notice->releaseUrl},
                         {"notes", notice->notes},
                         {"published_at", Clock::isoTime(notice->publishedAtMs)}});
}

void plans(Call& call) {
    Json plans = Json::array();
    for (const PlanRecord& plan : PlanRepository(call.db()).publishedPlans()) {
        plans.push_back({{"id", plan.id},
                         {"name", plan.name},
                         {"permanent", plan.permanent},
                         {"duration_days", plan.durationDays},
                         {"price_cents", plan.priceCents},
                         {"description", plan.description}});
    }
    call.replyJson(200, {{"plans", std::move(plans)}});
}

const RouteRegistration registration([](RouteTable& routes) {
    routes.add({"GET", "/catalog", Access::Public, catalog});
    routes.add({"GET", "/content/texts", Access::Public, texts});
    routes.add({"GET", "/updates/latest", Access::Public, latestUpdate});
    routes.add({"GET", "/membership/plans", Access::Public, plans});
});

} // namespace
