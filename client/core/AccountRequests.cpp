/*
 * Assembles a gateway request for an account path; the presence of a JSON body decides the method,
 * POST with one and GET without.
 */
#include "core/AccountRequests.h"

GatewayRequest accountRequest(const Json& config, const QString& path, std::optional<QString> bearerToken,
                              std::optional<Json> jsonBody) {
    GatewayRequest request;
    request.method = jsonBody ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    request.url = resolveEndpoint(config, path);
    request.bearerToken = std::move(bearerToken);
    request.jsonBody = std::move(jsonBody);
    return request;
}
