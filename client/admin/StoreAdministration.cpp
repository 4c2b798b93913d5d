/*
 * Carries out the administrator's requests to the gateway and writes the code export. The methods
 * for orders, users, plans, cards, texts and updates pass a small JSON body, or none, to
 * _adminCall, which checks cloud mode and sign-in and adds the bearer token. Catalog edits go
 * through _adminCloudPost and _syncCloudPack instead, which take the fixed-path configuration and
 * check it with catalogEditConfig. Both routes read the token that adminLogin leaves in the store,
 * so signing in comes first.
 */
#include "admin/StoreAdministration.h"

#include "admin/AdminRows.h"
#include "admin/CardExport.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"

#include <QDir>
#include <QSaveFile>

namespace {

// Keeps an absent text apart from an empty one: the first is sent as null, the second as "".
Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The fixed-path configuration a catalog edit is sent with, or the reason it cannot be sent.
Json catalogEditConfig(const std::optional<Json>& config, bool administratorSignedIn) {
    // Past this check config is known to hold a value, which the dereference at the end relies on.
    // A missing configuration gives the same message as a missing sign-in.
    if (!config || !administratorSignedIn)
        throw StateError(QStringLiteral("请先登录管理员账号后修改云端目录。"));
    if (!isCloudMode(config)) throw StateError(QStringLiteral("管理员云端授权未配置。"));
    return *config;
}

} // namespace

// The platform's data folder is listed ahead of the fixed root; adminLogin takes the bootstrap
// credential from the result.
std::optional<Json> StoreAdministration::_adminConfig() const {
    return firstJsonObjectFile({
        _store.platform().dataDir() + QStringLiteral("/admin_config.json"),
        _store.platform().fixedRoot() + QStringLiteral("/data/admin_config.json"),
    });
}

// The arguments are taken by value because they are used after the first co_await. The payload
// counts only when get is false.
QCoro::Task<Json> StoreAdministration::_adminCall(QString path, bool get, std::optional<Json> payload) {
    const std::optional<Json> config = co_await _store._clientConfig();
    // The mode is checked before the token, so outside cloud mode the message is about the mode
    // even when nobody is signed in.
    if (!isCloudMode(config)) throw StateError(QStringLiteral("卡密管理仅在云端模式可用。"));
    if (!_store.adminToken) throw StateError(QStringLiteral("请先登录管理员账号。"));

    GatewayRequest request;
    request.url = resolveEndpoint(*config, path);
    request.bearerToken = _store.adminToken;
    if (!get) {
        request.method = "POST";
        request.jsonBody = payload.value_or(Json::object());
    }
    co_return co_await callServiceForObject(Service::AdminCall, std::move(request));
}

QCoro::Task<Json> StoreAdministration::adminDashboard() {
    co_return co_await _adminCall(QStringLiteral("/admin/dashboard"), true);
}

QCoro::Task<> StoreAdministration::adminLogin(QString username, QString password, bool bootstrap) {
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) throw StateError(QStringLiteral("管理员登录仅在云端模式可用。"));

    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(*config, bootstrap ? QStringLiteral("/admin/bootstrap")
                                                     : QStringLiteral("/admin/login"));
    // An ordinary login never touches the administrator file, so it works on a machine that has
    // none.
    if (bootstrap) {
        const std::optional<Json> adminConfig = _adminConfig();
        const QString credential =
            adminConfig ? jsonTextOrAbsent(*adminConfig, "admin_token").value_or(QString()) : QString();
        if (credential.isEmpty()) throw StateError(QStringLiteral("管理员初始化凭证缺失。"));
        request.extraHeaders.append({"X-Qiro-Admin-Token", credential.toUtf8()});
    }
    request.jsonBody = Json{{"username", username.toStdString()}, {"password", password.toStdString()}};

    const Json answer = co_await callServiceForObject(Service::AdminLogin, std::move(request));
    // If the call above throws, an earlier token stays in place; if it answers without
    // access_token, the earlier token is gone. Listeners are notified only once a new token is
    // held, so they can send administrator requests straight away.
    _store.adminToken = jsonTextOrAbsent(answer, "access_token");
    if (!_store.adminToken) throw StateError(QStringLiteral("管理员服务未返回会话。"));
    _store.notifyListeners(StoreDomain::Administration);
}

// Builds the full product and not just the changed fields, so a field added to the gateway's
// record has to be added here as well.
Json StoreAdministration::_productRecord(const Pack& pack) const {
    QString sourceName;
    // The loop does not stop at a match: with a repeated id the last name wins, and with no match
    // the name is sent empty.
    for (const Source& s : _store.sources) {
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

// The result of callService is not looked at, so the caller learns of a failed edit only through
// an exception.
QCoro::Task<> StoreAdministration::_adminCloudPost(QString path, Json body) {
    // Unlike _adminCall, this reads the configuration without suspending, so the token cannot
    // change between the check here and its use below.
    const Json config = catalogEditConfig(_store._fixedClientConfig(), _store.adminToken.has_value());
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(config, path);
    request.bearerToken = _store.adminToken;
    request.jsonBody = std::move(body);
    co_await callService(Service::CatalogSync, std::move(request));
}

QCoro::Task<> StoreAdministration::_syncCloudPack(Pack pack) {
    // Without an administrator the edit stays local. With one, an edit that cannot reach the
    // gateway fails as every other catalog edit does, so that the console never reports a
    // change the gateway did not receive.
    if (!_store.adminToken) co_return;
    // Passing true is correct because the case without an administrator has already returned
    // above.
    const Json config = catalogEditConfig(_store._fixedClientConfig(), true);
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(config, QStringLiteral("/admin/pack"));
    request.bearerToken = _store.adminToken;
    request.jsonBody = _productRecord(pack);
    co_await callService(Service::ProductSync, std::move(request));
}

QCoro::Task<Json> StoreAdministration::ensureFixedProductCard(QString packId) {
    // Bodies are built before co_await: GCC 12 cannot hold a braced JSON literal across one.
    Json payload = {{"pack_id", packId.toStdString()}};
    co_return co_await _adminCall(QStringLiteral("/admin/fixed-cards/generate"), false, std::move(payload));
}

// An answer without orders gives an empty list, and one where orders is not a list of objects
// throws from rowsOf. The lists of users, plans and cards below behave the same way.
QCoro::Task<QList<Json>> StoreAdministration::adminOrders() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/orders"), true), "orders");
}

// The answer is dropped, here and in the other order changes, so a caller that shows orders has to
// fetch them again with adminOrders to see the new state.
QCoro::Task<> StoreAdministration::fulfillOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/fulfill"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::revertOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/revert"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::deleteOrder(QString orderId) {
    Json body = Json{{"order_id", orderId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/orders/delete"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::deleteOrders(QStringList orderIds) {
    // Starts as an array because a default Json is null: an empty selection is then sent as [].
    Json ids = Json::array();
    for (const QString& id : orderIds)
        ids.push_back(id.toStdString());
    Json body = Json{{"order_ids", ids}};
    co_await _adminCall(QStringLiteral("/admin/orders/delete-batch"), false, std::move(body));
}

QCoro::Task<QList<Json>> StoreAdministration::adminUsers() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/users"), true), "users");
}

// Users are addressed by username in this and the following user requests, whereas orders, plans
// and cards go by an id.
QCoro::Task<> StoreAdministration::grantUserPack(QString username, QString packId) {
    Json body = Json{{"username", username.toStdString()}, {"pack_id", packId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/grant-pack"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::setUserMembership(QString username, QString planId) {
    // Only the plan travels: the gateway derives the duration from its own plan.
    Json body = Json{{"username", username.toStdString()}, {"plan_id", planId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/member"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::revokeUserMembership(QString username) {
    Json body = Json{{"username", username.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/member/revoke"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::deleteUser(QString username) {
    Json body = Json{{"username", username.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/users/delete"), false, std::move(body));
}

QCoro::Task<QList<Json>> StoreAdministration::adminMembershipPlans() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/membership/plans"), true), "plans");
}

// The plan is sent as it is given. membershipPlanObject builds an object of this kind, with an
// empty id when no existing plan is being edited.
QCoro::Task<> StoreAdministration::saveMembershipPlan(Json plan) {
    co_await _adminCall(QStringLiteral("/admin/membership/plan/save"), false, std::move(plan));
}

QCoro::Task<> StoreAdministration::deleteMembershipPlan(QString id) {
    Json body = Json{{"id", id.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/membership/plan/delete"), false, std::move(body));
}

// These rows and those of adminCards arrive under the same key, cards, but from different
// addresses. exportCards takes the two lists as separate arguments and reads different fields from
// them, so they must not be swapped.
QCoro::Task<QList<Json>> StoreAdministration::fixedProductCards() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/fixed-cards"), true), "cards");
}

QCoro::Task<QList<Json>> StoreAdministration::adminCards() {
    co_return rowsOf(co_await _adminCall(QStringLiteral("/admin/cards"), true), "cards");
}

QCoro::Task<> StoreAdministration::revokeFixedProductCard(QString cardId) {
    Json body = Json{{"card_id", cardId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/fixed-cards/revoke"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::deleteFixedRedemption(QString redemptionId) {
    Json body = Json{{"redemption_id", redemptionId.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/fixed-cards/redemptions/delete"), false, std::move(body));
}

// The map is sorted by key, so the order of the answer is lost. A value that is not a string is
// turned into text by jsonText instead of being refused.
QCoro::Task<QMap<QString, QString>> StoreAdministration::adminCustomTexts() {
    const Json answer = co_await _adminCall(QStringLiteral("/admin/content/texts"), true);
    QMap<QString, QString> texts;
    auto it = answer.find("texts");
    // A missing or null texts is an ordinary empty result; only a value of another kind, such as a
    // list, is an error.
    if (it == answer.end() || it->is_null()) co_return texts;
    if (!it->is_object()) throw Failure(QStringLiteral("FormatException: 应答中的 texts 不是对象。"));
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        // A null text is no text: the editor shows the default instead of the word null.
        if (!entry.value().is_null())
            texts.insert(QString::fromStdString(entry.key()), jsonText(entry.value()));
    }
    co_return texts;
}

QCoro::Task<> StoreAdministration::saveCustomTexts(QList<QPair<QString, QString>> texts) {
    // With no pairs this is still sent as {} and not as null. A key that occurs twice keeps its
    // last text.
    Json map = Json::object();
    for (const auto& [key, text] : texts)
        map[key.toStdString()] = text.toStdString();
    Json body = Json{{"texts", map}};
    // Same address as adminCustomTexts uses; the false, which makes this a POST, is what turns
    // reading into saving.
    co_await _adminCall(QStringLiteral("/admin/content/texts"), false, std::move(body));
}

QCoro::Task<> StoreAdministration::publishUpdate(QString version, QString releaseUrl, QString notes) {
    Json body = Json{{"version", version.toStdString()},
                     {"release_url", releaseUrl.toStdString()},
                     {"notes", notes.toStdString()}};
    co_await _adminCall(QStringLiteral("/admin/update"), false, std::move(body));
}

// The name is fixed, so each export takes the place of the previous one.
QString StoreAdministration::_cardExportFile() const {
    return _store.platform().userProfileDir() + QStringLiteral("/Desktop/QIRO-PELKO-卡密导出.csv");
}

QString StoreAdministration::exportCards(const QList<Json>& fixedCards, const QList<Json>& adminCards) const {
    const QString path = _cardExportFile();
    // Written beside the target and renamed over it: an earlier export is replaced whole or kept.
    QSaveFile file(path);
    // A lambda, because errorString has to be read at the moment of failure and not when the file
    // object is created.
    const auto failure = [&] {
        return FileSystemFailure(file.errorString(), QDir::toNativeSeparators(path));
    };
    if (!file.open(QIODevice::WriteOnly)) throw failure();
    // The result of write needs no check of its own: QSaveFile remembers a write error, and commit
    // then returns false and leaves the earlier export as it was.
    file.write(cardExportBytes(fixedCards, adminCards));
    if (!file.commit()) throw failure();
    return QDir::toNativeSeparators(path);
}
