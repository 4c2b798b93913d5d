/*
 * Sends one gateway request and reads a 200 answer as a JSON object.
 */
#include "core/QuietRead.h"

#include "core/JsonText.h"

QCoro::Task<std::optional<Json>> quietRead(GatewayRequest request) {
    const GatewayReply reply = co_await sendRequest(std::move(request));
    if (reply.status != 200) co_return std::nullopt;
    co_return parseJsonObject(reply.text);
}
