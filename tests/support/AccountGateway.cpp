#include "AccountGateway.h"

void useCloudGateway(const TempPlatform& platform, TestPeer& peer)
{
    platform.writeFile(QStringLiteral("app/data/client_config.json"),
                       QStringLiteral(R"({"api_mode": "cloud", "gateway_url": "%1/api"})").arg(peer.baseUrl()).toUtf8());
    peer.on(QStringLiteral("GET"), QStringLiteral("/account/history"), 200, R"({"items": []})");
    peer.on(QStringLiteral("GET"), QStringLiteral("/tickets/mine"), 200, R"({"tickets": []})");
}
