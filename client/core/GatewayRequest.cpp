/*
 * Sends one HTTP request per coroutine and turns its outcome into a GatewayReply or a thrown
 * Failure. sendRequest() does the network work and judges only whether an answer arrived;
 * callService() adds the service's view of the status, and callServiceForObject() parses the
 * accepted body. resolveEndpoint() builds addresses from the configuration. The count of sends in
 * flight is the one state that sends share, and it is atomic.
 */
#include "core/GatewayRequest.h"

#include "core/Failures.h"
#include "core/JsonText.h"
#include "core/LaterDeleter.h"
#include "core/NetworkFailureText.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <atomic>
#include <memory>

namespace {

// Aborts the reply once its body outgrows maxAnswerBytes, whether announced or counted as it
// arrives; answers whether it did.
std::shared_ptr<bool> boundAnswerSize(QNetworkReply* reply) {
    // Shared by the handler and the waiting coroutine, so the flag lives as long as either needs
    // it.
    auto exceeded = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, exceeded](qint64 received, qint64 total) {
                         // Qt reports a total of -1 while the length is unknown, so then only the
                         // received count can trip the bound. The flag is set before abort()
                         // because abort() emits finished, which can resume the coroutine that
                         // reads it.
                         if (!*exceeded && (received > maxAnswerBytes || total > maxAnswerBytes)) {
                             *exceeded = true;
                             reply->abort();
                         }
                     });
    return exceeded;
}

// Sends also run on the catalog prefetch's own thread.
std::atomic<int> sendsInFlight = 0;

// Counts a send from its start to its end, however it ends.
class SendInFlight {
  public:
    SendInFlight() { ++sendsInFlight; }
    ~SendInFlight() { --sendsInFlight; }
    SendInFlight(const SendInFlight&) = delete;
    SendInFlight& operator=(const SendInFlight&) = delete;
};

} // namespace

int gatewayRequestsInFlight() {
    return sendsInFlight;
}

// The request is taken by value so that it lives in the coroutine's frame across the suspension.
QCoro::Task<GatewayReply> sendRequest(GatewayRequest request) {
    const SendInFlight counted;
    // Both are deleted later: the coroutine resumes inside the reply's finished signal,
    // where deleting the reply or its manager at once is not safe.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager(new QNetworkAccessManager());
    QNetworkRequest netRequest(request.url);
    netRequest.setTransferTimeout(static_cast<int>(request.idleTimeout.count()));
    if (request.bearerToken)
        netRequest.setRawHeader("authorization",
                                QByteArrayLiteral("Bearer ") + request.bearerToken->toUtf8());
    for (const auto& [name, value] : request.extraHeaders)
        netRequest.setRawHeader(name, value);

    QByteArray body;
    if (request.jsonBody) {
        body = QByteArray::fromStdString(request.jsonBody->dump());
        netRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                             QByteArrayLiteral("application/json; charset=utf-8"));
        netRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    }

    // Declared after the manager and so released before it.
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        request.jsonBody ? manager->sendCustomRequest(netRequest, request.method, body)
                         : manager->sendCustomRequest(netRequest, request.method));
    const std::shared_ptr<bool> tooLarge = boundAnswerSize(reply.get());
    co_await reply.get();

    // Tested before the reply's error, since abort() leaves a cancellation error that would
    // otherwise be worded as a network failure. The shift turns bytes into MB: 64 * 1024 * 1024 >>
    // 20 is 64.
    if (*tooLarge)
        throw Failure(QStringLiteral("服务器的应答超过 %1 MB，已停止读取。").arg(maxAnswerBytes >> 20));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers connection and proxy errors below 200 and those derived from an HTTP status above
    // it. A 404 answer carries error 203 and is returned with its status, while a timeout throws.
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && reply->error() < 200))
        throw Failure(networkFailureText(reply->error(), reply->errorString()));
    co_return GatewayReply{status.toInt(), QString::fromUtf8(reply->readAll())};
}

QCoro::Task<GatewayReply> callService(Service service, GatewayRequest request) {
    GatewayReply reply = co_await sendRequest(std::move(request));
    if (!acceptsStatus(service, reply.status)) throwRejectedStatus(service, reply.status, reply.text);
    co_return reply;
}

QCoro::Task<Json> callServiceForObject(Service service, GatewayRequest request) {
    const GatewayReply reply = co_await callService(service, std::move(request));
    co_return parseJsonObject(reply.text);
}

// A gateway_url that is not a string counts as missing. With path /a and query x=1 in it,
// resolving /b keeps the host and port and yields path /b without a query. The path needs its
// leading slash, or the URL with a host becomes invalid.
QUrl resolveEndpoint(const Json& config, const QString& path, bool loopbackFallback) {
    QString base;
    auto it = config.find("gateway_url");
    if (it != config.end() && it->is_string())
        base = QString::fromStdString(it->get<std::string>());
    else if (loopbackFallback)
        base = QString::fromLatin1(loopbackGateway);
    else
        throw StateError(QStringLiteral("客户端配置缺少 gateway_url。"));
    QUrl url(base);
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}
