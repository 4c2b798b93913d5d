#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/Store.h"

namespace {
Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The fixed-path configuration a catalog edit is sent with, or the reason it cannot be sent.
Json catalogEditConfig(const std::optional<Json>& config, bool administratorSignedIn) {
    if (!config || !administratorSignedIn)
        throw StateError(QStringLiteral("请先登录管理员账号后修改云端目录。"));
    if (!isCloudMode(config)) throw StateError(QStringLiteral("管理员云端授权未配置。"));
    return *config;
}

} // namespace

Json Store::_productRecord(const Pack& pack) const {
    QString sourceName;
    for (const Source& s : sources) {
        if (s.id == pack.source) sourceName = s.name;
    }
    Json record = Json::object();
    record["id"] = pack.id.toStdString();
    record["source"] = pack.source.toStdString();
    record["game"] = pack.game.toStdString();
    record["title"] = pack.title.toStdString();
    record["source_name"] = sourceName.toStdString();
    record["size"] = pack.size.toStdString();
    record["price"] = pack.price; // a double: 29 goes on the wire as 29.0
    record["member_included"] = pack.memberIncluded;
    record["published"] = pack.published;
    record["icon_url"] = textOrNull(pack.iconUrl);
    record["cover_url"] = textOrNull(pack.coverUrl);
    return record;
}

QCoro::Task<> Store::_adminCloudPost(QString path, Json body) {
    const Json config = catalogEditConfig(_fixedClientConfig(), adminToken.has_value());
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(config, path);
    request.bearerToken = adminToken;
    request.jsonBody = std::move(body);
    co_await callService(Service::CatalogSync, std::move(request));
}

QCoro::Task<> Store::_syncCloudPack(Pack pack) {
    // Without an administrator the edit stays local. With one, an edit that cannot reach the
    // gateway fails as every other catalog edit does, so that the console never reports a
    // change the gateway did not receive.
    if (!adminToken) co_return;
    const Json config = catalogEditConfig(_fixedClientConfig(), true);
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(config, QStringLiteral("/admin/pack"));
    request.bearerToken = adminToken;
    request.jsonBody = _productRecord(pack);
    co_await callService(Service::ProductSync, std::move(request));
}
