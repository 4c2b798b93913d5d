/*
 * Prepares a Store against a scripted HTTP peer: the configuration goes into a new platform before
 * the Store is built over it. signIn() assigns the name and token directly and needs resetStore()
 * first, since store is null until then.
 */
#include "AccountGateway.h"

void useCloudGateway(const TempPlatform& platform, TestPeer& peer) {
    platform.writeFile(
        QStringLiteral("app/data/client_config.json"),
        QStringLiteral(R"({"api_mode": "cloud", "gateway_url": "%1/api"})").arg(peer.baseUrl()).toUtf8());
    peer.on(QStringLiteral("GET"), QStringLiteral("/account/history"), 200, R"({"items": []})");
    peer.on(QStringLiteral("GET"), QStringLiteral("/tickets/mine"), 200, R"({"tickets": []})");
}

void CloudStoreFixture::resetStore() {
    peer.clearRequests();
    platform = std::make_shared<TempPlatform>();
    useCloudGateway(*platform, peer);
    store = std::make_unique<Store>(platform);
}

void CloudStoreFixture::signIn() {
    store->username = QStringLiteral("qiro_user");
    store->accessToken = _accessToken;
}
