/*
 * Signs an administrator in: the name and password are posted to the login or the bootstrap
 * address, the returned access_token is kept in adminToken for later administrator requests, and
 * the administration listeners are told last.
 */
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"

QCoro::Task<> Store::adminLogin(QString username, QString password, bool bootstrap) {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) throw StateError(QStringLiteral("管理员登录仅在云端模式可用。"));

    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(*config, bootstrap ? QStringLiteral("/admin/bootstrap")
                                                     : QStringLiteral("/admin/login"));
    if (bootstrap) {
        // Only bootstrap needs admin_token from the administrator file; when it is absent or
        // empty, nothing is sent.
        const std::optional<Json> adminConfig = _adminConfig();
        const QString credential =
            adminConfig ? jsonTextOrAbsent(*adminConfig, "admin_token").value_or(QString()) : QString();
        if (credential.isEmpty()) throw StateError(QStringLiteral("管理员初始化凭证缺失。"));
        request.extraHeaders.append({"X-Qiro-Admin-Token", credential.toUtf8()});
    }
    request.jsonBody = Json{{"username", username.toStdString()}, {"password", password.toStdString()}};

    const Json answer = co_await callServiceForObject(Service::AdminLogin, std::move(request));
    // Assigned before it is checked, so no earlier token remains after an answer without
    // access_token.
    adminToken = jsonTextOrAbsent(answer, "access_token");
    if (!adminToken) throw StateError(QStringLiteral("管理员服务未返回会话。"));
    notifyListeners(StoreDomain::Administration);
}
