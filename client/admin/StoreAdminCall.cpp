/*
 * Sends the administrator requests of Store. _adminCall refuses to go on without cloud mode and a
 * signed-in administrator, then sends a GET or a POST with the bearer token; adminDashboard is a
 * plain GET through it.
 */
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/Store.h"

std::optional<Json> Store::_adminConfig() const {
    return firstJsonObjectFile({
        _platform->executableDir() + QStringLiteral("/data/admin_config.json"),
        _platform->fixedRoot() + QStringLiteral("/data/admin_config.json"),
    });
}

QCoro::Task<Json> Store::_adminCall(QString path, bool get, std::optional<Json> payload) {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) throw StateError(QStringLiteral("卡密管理仅在云端模式可用。"));
    if (!adminToken) throw StateError(QStringLiteral("请先登录管理员账号。"));

    GatewayRequest request;
    request.url = resolveEndpoint(*config, path);
    request.bearerToken = adminToken;
    if (!get) {
        request.method = "POST";
        // A POST without a payload still carries an empty object; a payload passed together with
        // get is not sent.
        request.jsonBody = payload.value_or(Json::object());
    }
    co_return co_await callServiceForObject(Service::AdminCall, std::move(request));
}

QCoro::Task<Json> Store::adminDashboard() {
    co_return co_await _adminCall(QStringLiteral("/admin/dashboard"), true);
}
