// Public reads: the catalog, custom texts, the update notice and membership plans.
#include "core/Clock.h"
#include "core/Json.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/RouteTable.h"
#include "routes/CatalogAnswer.h"
#include "routes/TextsAnswer.h"
#include "storage/CatalogRepository.h"
#include "storage/ContentRepository.h"
#include "storage/PlanRepository.h"

namespace {

// Answers four public reads from a shared cache of finished JSON text. Each builder reads the
// database and returns a string through dumped, which replaces invalid UTF-8 instead of letting
// the JSON library throw. The cachedRoute function joins a builder to two ways of answering: held
// replies at once if the cache has the text, and cached asks the cache for it with the builder at
// hand. The replies share one string through a shared_ptr.
std::string dumped(const Json& answer) {
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string catalogAnswer(Database& db) {
    Json packs = Json::array();
    for (const PackRecord& pack : CatalogRepository(db).publishedPacks())
        packs.push_back(catalogPackJson(pack));
    return dumped({{"packs", std::move(packs)}});
}

std::string publicTextsAnswer(Database& db) {
    return dumped(textsAnswer(db));
}

std::string updateAnswer(Database& db) {
    const auto notice = ContentRepository(db).latestUpdate();
    // With no notice yet, version and release_url are sent as null, and notes and published_at are
    // left out altogether.
    if (!notice) return dumped({{"version", nullptr}, {"release_url", nullptr}});
    return dumped({{"version", notice->version},
                   {"release_url", notice->releaseUrl},
                   {"notes", notice->notes},
                   {"published_at", Clock::isoTime(notice->publishedAtMs)}});
}

std::string plansAnswer(Database& db) {
    Json plans = Json::array();
    // Only published plans are listed. The price goes out as a whole number of cents, so 1250
    // stands for 12.50.
    for (const PlanRecord& plan : PlanRepository(db).publishedPlans()) {
        plans.push_back({{"id", plan.id},
                         {"name", plan.name},
                         {"permanent", plan.permanent},
                         {"duration_days", plan.durationDays},
                         {"price_cents", plan.priceCents},
                         {"description", plan.description}});
    }
    return dumped({{"plans", std::move(plans)}});
}

// A route answering from the store front's cache, without a copy: the answer is the
// same for everyone.
std::function<void(Call&)> cached(std::string name, CatalogCache::Builder build) {
    // The lambda outlives this call, stored in the route, so it owns its name and builder instead
    // of referring to the parameters.
    return [name = std::move(name), build = std::move(build)](Call& call) {
        std::shared_ptr<const std::string> body = call.services.catalog.body(call.db(), name, build);
        call.replyShared(std::move(body), "application/json; charset=utf-8");
    };
}

// The same answer while the cache holds it and its revision needs no look: the
// commonest request of every client's refresh is then answered without a worker.
std::function<bool(Call&)> held(std::string name) {
    return [name = std::move(name)](Call& call) {
        std::shared_ptr<const std::string> body = call.services.catalog.held(name);
        // False means that nothing has been sent, which leaves the request to the route's ordinary
        // handler.
        if (!body) return false;
        call.replyShared(std::move(body), "application/json; charset=utf-8");
        return true;
    };
}

Route cachedRoute(std::string path, const std::string& name, CatalogCache::Builder build) {
    // Both functions must get the same name, since it is the key in the cache; with different ones
    // the quick path would look up another text. Each takes its own copy.
    return {.method = "GET",
            .pattern = std::move(path),
            .access = Access::Public,
            .handler = cached(name, std::move(build)),
            .atOnce = held(name)};
}

const RouteRegistration catalogRoutes([](RouteTable& routes) {
    // The second argument is the cache key and must differ from route to route, or two paths would
    // share one stored answer.
    routes.add(cachedRoute("/catalog", "catalog", catalogAnswer));
    routes.add(cachedRoute("/content/texts", "texts", publicTextsAnswer));
    routes.add(cachedRoute("/updates/latest", "update", updateAnswer));
    routes.add(cachedRoute("/membership/plans", "plans", plansAnswer));
});

} // namespace
