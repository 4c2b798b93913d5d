#pragma once

#include "core/GatewayRequest.h"

// A request of the account area to an endpoint of the configured gateway. User
// operations pass the session token; the public plan list passes none.
GatewayRequest accountRequest(const Json& config, const QString& path, std::optional<QString> bearerToken,
                              std::optional<Json> jsonBody = std::nullopt);
