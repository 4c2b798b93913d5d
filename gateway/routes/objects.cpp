// Objects of the local store, served to holders of a signed address: streamed
// from disk by the connection, whole or the range asked for, never read into memory.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "objectstore/LocalObjectStore.h"

namespace {

void serveObject(Call& call) {
    const auto* store = dynamic_cast<const LocalObjectStore*>(call.services.objects.get());
    if (!store) throw Refusal(404, Refusals::notFound);
    const std::string key = call.request.path.substr(std::string("/objects/").size());
    const auto path = store->pathOf(key);
    if (!path || !store->verify("GET", key, call.request.param("expires"), call.request.param("signature")))
        throw Refusal(403, "下载地址无效或已过期。");
    std::shared_ptr<AnswerFile> file = AnswerFile::open(*path);
    if (!file) throw Refusal(404, "文件不存在。");
    call.replyFile(std::move(file), "application/octet-stream");
}

const RouteRegistration objectsRoutes([](RouteTable& routes) {
    routes.add({.method = "GET",
                .pattern = "/objects/*",
                .access = Access::Public,
                .handler = serveObject,
                .transfer = true});
});

} // namespace
