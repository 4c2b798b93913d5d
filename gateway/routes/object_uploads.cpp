// Uploads into the local store through the signed addresses of /admin/upload-urls:
// the body is streamed to disk and must be exactly as long as the address says.
// An address serves one completed upload: a file once stored is never replaced.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/StreamingRoute.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/LocalUpload.h"

namespace {

const char* const wrongLength = "上传内容的长度与申请的不一致。";
const char* const alreadyStored = "此上传地址的文件已上传完成，请重新申请上传地址。";

void receive(Call& call, const ContentReader& reader) {
    auto* store = dynamic_cast<LocalObjectStore*>(call.services.objects.get());
    if (!store) throw Refusal(404, Refusals::notFound);
    const std::string key = call.request.path.substr(std::string("/objects/").size());
    const std::string length = call.request.param("length");
    const auto path = store->pathOf(key);
    if (!path ||
        !store->verifyUpload(key, call.request.param("expires"), length, call.request.param("signature")))
        throw Refusal(403, "上传地址无效或已过期。");
    if (!call.request.hasHeader("Content-Length") || call.request.header("Content-Length") != length)
        throw Refusal(400, wrongLength);
    if (store->storedBytes(key)) throw Refusal(409, alreadyStored);
    LocalUpload upload(*path, std::stoull(length), store->root(), store->leftovers());
    if (!upload.opened()) throw std::runtime_error("cannot create the upload file of " + key);
    bool written = true;
    const bool received =
        reader([&](const char* data, std::size_t size) { return written = upload.write(data, size); });
    if (!written) throw std::runtime_error("cannot write the upload of " + key);
    if (!received) throw Refusal(400, wrongLength);
    switch (upload.finish()) {
    case LocalUpload::Completion::Done:
        return call.replyJson(200, {{"ok", true}});
    case LocalUpload::Completion::WrongLength:
        throw Refusal(400, wrongLength);
    case LocalUpload::Completion::AlreadyStored:
        throw Refusal(409, alreadyStored);
    case LocalUpload::Completion::Failed:
        throw std::runtime_error("cannot complete the upload of " + key);
    }
}

const StreamingRouteRegistration objectUploadsRoutes([](std::vector<StreamingRoute>& routes) {
    // The signed length bounds each upload; this only keeps the number sane.
    routes.push_back({"PUT", "/objects/*", receive, std::uint64_t(1) << 40});
});

} // namespace
