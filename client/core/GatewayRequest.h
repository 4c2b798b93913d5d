#pragma once

#include "core/OrderedJson.h"
#include "core/Services.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <optional>

// One request to the gateway (or to an address it issued). Each send uses a fresh
// QNetworkAccessManager that is gone when the send ends, so operations share nothing.
struct GatewayRequest {
    QByteArray method = "GET";
    QUrl url;
    std::optional<QString> bearerToken;
    std::optional<Json> jsonBody; // sent as UTF-8 JSON with its exact byte length
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // A stalled transfer fails after this long without a byte moving.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
};

// Gateway answers are read whole: JSON of a few kilobytes, a catalog of a few megabytes. An
// answer past this bound is no answer of a gateway and is given up before it fills the memory.
inline constexpr qint64 maxAnswerBytes = 64 * 1024 * 1024;

struct GatewayReply {
    int status = 0;
    QString text; // the whole body decoded as UTF-8
};

// Sends the request and reads the whole answer. Network failures raise a Failure with the
// sentence of networkFailureText, and so does an answer larger than maxAnswerBytes; any HTTP
// status is returned as it came.
QCoro::Task<GatewayReply> sendRequest(GatewayRequest request);

// Sends of sendRequest under way in this process. The window and its store must outlive the
// sends they started, whose answers resume their work: a test waits for none before it
// destroys them.
int gatewayRequestsInFlight();

// Sends the request and applies the service's accepted statuses and failure wording.
QCoro::Task<GatewayReply> callService(Service service, GatewayRequest request);

// As callService, then parses the body as a JSON object (any other value fails).
QCoro::Task<Json> callServiceForObject(Service service, GatewayRequest request);

// The endpoint path resolved against the configuration's gateway_url: scheme, host and port
// come from gateway_url, its path and query are dropped. Without a usable gateway_url the
// loopback gateway is used when loopbackFallback is set, otherwise this fails.
QUrl resolveEndpoint(const Json& config, const QString& path, bool loopbackFallback = false);

// The gateway a client configuration falls back to where it may.
inline constexpr const char* loopbackGateway = "http://127.0.0.1:8787";
