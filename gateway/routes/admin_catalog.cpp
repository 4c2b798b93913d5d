// Catalog administration: the whole catalog, sources, the product record of a
// pack, deletion and packs that reuse another pack's files.
#include "core/Money.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/AdminFields.h"
#include "routes/CatalogAnswer.h"
#include "storage/CatalogAdminRepository.h"
#include "storage/CatalogRepository.h"

namespace {

const char* const packMissing = "资源包不存在。";

void changed(Call& call) {
    call.services.catalog.invalidate();
    call.replyJson(200, {{"ok", true}});
}

// Every pack with its published flag, so that a withdrawn pack stays in the console and
// can be published again. Read from the database: administrators see their own edits at once.
void wholeCatalog(Call& call) {
    Json packs = Json::array();
    for (const PackRecord& pack : CatalogRepository(call.db()).allPacks()) {
        Json item = catalogPackJson(pack);
        item["published"] = pack.published;
        packs.push_back(std::move(item));
    }
    call.replyJson(200, {{"packs", std::move(packs)}});
}

void saveSource(Call& call) {
    const std::string id = call.identifier("id");
    const std::string name = requiredTrimmed(call, "name", "请填写平台名称。");
    CatalogRepository(call.db()).saveSource({id, name, 0});
    changed(call);
}

void deleteSource(Call& call) {
    if (!CatalogAdminRepository(call.db()).deleteSource(call.identifier("id")))
        throw Refusal(404, "来源平台不存在。");
    changed(call);
}

// The product record. Whatever the record does not carry (free preview, reused
// files, position) stays as the gateway has it.
void savePack(Call& call) {
    CatalogRepository catalog(call.db());
    CatalogAdminRepository admin(call.db());
    const std::string id = call.identifier("id");
    PackRecord pack = catalog.pack(id).value_or(PackRecord{});
    const bool isNew = pack.id.empty();
    pack.id = id;
    pack.sourceId = call.identifier("source");
    pack.game = requiredTrimmed(call, "game", "请填写游戏名称。");
    pack.title = requiredTrimmed(call, "title", "请填写资源包名称。");
    pack.size = call.optionalText("size").value_or("");
    const auto price = call.body().find("price");
    const auto cents = price == call.body().end() ? std::nullopt : Money::centsFromYuan(*price);
    if (!cents) throw Refusal(400, "价格无效：请填写不小于 0 的金额。");
    pack.priceCents = *cents;
    pack.memberIncluded = flagField(call, "member_included", true);
    pack.published = flagField(call, "published", true);
    pack.iconUrl = call.optionalText("icon_url");
    pack.coverUrl = call.optionalText("cover_url");
    if (isNew) pack.sortOrder = admin.frontSortOrder();
    // A source known only to the console so far comes along with its pack.
    if (!admin.sourceExists(pack.sourceId))
        catalog.saveSource({pack.sourceId, call.optionalText("source_name").value_or(pack.sourceId), 0});
    catalog.savePack(pack);
    changed(call);
}

void deletePack(Call& call) {
    if (!CatalogAdminRepository(call.db()).deletePack(call.identifier("pack_id")))
        throw Refusal(404, packMissing);
    changed(call);
}

void alias(Call& call) {
    const std::string packId = call.identifier("pack_id");
    const std::string sourcePackId = call.identifier("source_pack_id");
    switch (CatalogAdminRepository(call.db()).setAlias(packId, sourcePackId)) {
    case CatalogAdminRepository::AliasOutcome::Done:
        return changed(call);
    case CatalogAdminRepository::AliasOutcome::PackMissing:
        throw Refusal(404, packMissing);
    case CatalogAdminRepository::AliasOutcome::SourceMissing:
        throw Refusal(404, "被复用的资源包不存在。");
    case CatalogAdminRepository::AliasOutcome::Circular:
        throw Refusal(400, "资源包不能复用自身的资源文件。");
    }
}

const RouteRegistration adminCatalogRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/catalog", Access::Admin, wholeCatalog});
    routes.add({"POST", "/admin/source", Access::Admin, saveSource});
    routes.add({"POST", "/admin/source/delete", Access::Admin, deleteSource});
    routes.add({"POST", "/admin/pack", Access::Admin, savePack});
    routes.add({"POST", "/admin/pack/delete", Access::Admin, deletePack});
    routes.add({"POST", "/admin/pack/alias", Access::Admin, alias});
});

} // namespace
