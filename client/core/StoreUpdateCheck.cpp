/*
 * Asks the gateway for the latest release and keeps its version and link for the update notice.
 * The comparison with the running client is made on each query, not stored.
 */
#include "core/ClientVersion.h"
#include "core/ConfigFiles.h"
#include "core/JsonText.h"
#include "core/QuietRead.h"
#include "core/Store.h"

QCoro::Task<> Store::checkForUpdate() {
    const std::optional<Json> config = co_await _clientConfig();
    if (!isCloudMode(config)) co_return;

    try {
        GatewayRequest request;
        request.url = resolveEndpoint(*config, QStringLiteral("/updates/latest"));
        const std::optional<Json> body = co_await quietRead(std::move(request));
        if (!body) co_return;
        // A field missing from the answer empties the stored value, and without a version no
        // update is offered.
        latestVersion = jsonTextOrAbsent(*body, "version");
        releaseUrl = jsonTextOrAbsent(*body, "release_url");
        notifyListeners(StoreDomain::Catalog);
    } catch (const std::exception&) {
        // Absorbed: the previous notice stays.
    }
}

bool Store::updateAvailable() const {
    return latestVersion && isNewerVersion(*latestVersion, clientVersion);
}
