// Public addresses of icons and covers: /media/<key>. Image keys are random and
// never reused, so an answer may be kept for good. The local store serves the
// bytes; with S3 the answer is a redirect to a fresh short-lived address.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/ObjectKeys.h"

#include <map>

namespace {

const char* const imageMissing = "图片不存在。";

std::string contentTypeOf(const std::string& key) {
    static const std::map<std::string, std::string> types = {{"png", "image/png"},
                                                             {"jpg", "image/jpeg"},
                                                             {"gif", "image/gif"},
                                                             {"bmp", "image/bmp"},
                                                             {"webp", "image/webp"}};
    return types.at(key.substr(key.rfind('.') + 1));
}

void serveMedia(Call& call) {
    const std::string key = call.request.path.substr(std::string("/media/").size());
    if (!ObjectKeys::isImage(key)) throw Refusal(404, imageMissing);
    call.response.setHeader("X-Content-Type-Options", "nosniff");
    const auto* local = dynamic_cast<const LocalObjectStore*>(call.services.objects.get());
    if (!local) {
        const std::int64_t seconds = call.services.config.integer("object_url_seconds");
        call.response.setHeader("Cache-Control", "private, max-age=60");
        call.response.setRedirect(call.services.objects->presign("GET", key, seconds, call.publicBase()));
        return;
    }
    std::shared_ptr<AnswerFile> file = AnswerFile::open(local->pathOf(key).value_or(""));
    if (!file) throw Refusal(404, imageMissing);
    call.response.setHeader("Cache-Control", "public, max-age=31536000, immutable");
    call.replyFile(std::move(file), contentTypeOf(key));
}

const RouteRegistration mediaRoutes([](RouteTable& routes) {
    routes.add({"GET", "/media/*", Access::Public, serveMedia});
});

} // namespace
