// The local test service, for a client and gateway on one machine without a
// cloud session: download addresses of any published pack, and uploads that the
// client stages on disk and names by path. Both exist only when the operator
// turns them on (local_test_service) and answer peers on the loopback
// interface only, never requests a proxy passed on; uploads are read only from
// inside the staging folder.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "objectstore/ObjectKeys.h"
#include "routes/DownloadAddress.h"
#include "security/StagingFolder.h"
#include "storage/CatalogAdminRepository.h"

#include <QDir>

namespace {

constexpr std::size_t mostTestFiles = 1000;

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// A request a proxy passed on: its peer is the proxy, wherever the client is.
bool forwarded(const HttpRequest& request) {
    for (const char* header :
         {"Forwarded", "X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto", "X-Real-IP", "Via"})
        if (request.hasHeader(header)) return true;
    return false;
}

// The peer's own address counts, never a forwarded one.
void admit(Call& call) {
    if (!call.services.config.flag("local_test_service")) throw Refusal(404, Refusals::notFound);
    if (!isLoopback(call.request.remoteAddress) || forwarded(call.request))
        throw Refusal(403, "本地测试服务只接受本机请求。");
}

std::string stagingRoot(const GatewayConfig& config) {
    const std::string configured = config.text("local_test_staging_dir");
    if (!configured.empty()) return configured;
    return QDir::homePath().toStdString() + "/Desktop/Wendmoor/_upload_staging";
}

std::vector<std::string> texts(Call& call, const std::string& key) {
    const auto given = call.body().find(key);
    if (given == call.body().end() || !given->is_array() || given->empty() || given->size() > mostTestFiles)
        throw Refusal(400, Refusals::badField(key));
    std::vector<std::string> values;
    for (const Json& value : *given) {
        if (!value.is_string()) throw Refusal(400, Refusals::badField(key));
        values.push_back(value.get<std::string>());
    }
    return values;
}

void downloadAddress(Call& call) {
    admit(call);
    answerDownloadAddress(call, std::nullopt, false);
}

void upload(Call& call) {
    admit(call);
    const std::string packId = call.identifier("pack_id");
    if (!ObjectKeys::isPlainPackId(packId)) throw Refusal(400, "资源包编号只能包含英文、数字、- 或 _。");
    const std::vector<std::string> paths = texts(call, "files");
    const std::vector<std::string> names = texts(call, "file_names");
    if (paths.size() != names.size()) throw Refusal(400, "资源文件名数量不匹配。");

    // Every path is checked before anything is stored.
    const StagingFolder staging(stagingRoot(call.services.config));
    std::vector<std::unique_ptr<QFile>> files;
    for (const std::string& path : paths) {
        files.push_back(staging.open(path));
        if (!files.back()) throw Refusal(403, "只能上传暂存目录中的文件：" + path);
    }
    const std::string batch = ObjectKeys::newBatch();
    std::vector<PackFile> recorded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string key = ObjectKeys::packFile(packId, batch, int(i), names[i]);
        // The store reads the file already opened and checked, not the path again.
        call.services.objects->putFile(key, "/proc/self/fd/" + std::to_string(files[i]->handle()));
        recorded.push_back({int(i), key, names[i], std::int64_t(files[i]->size())});
    }
    CatalogAdminRepository(call.db()).recordUploadedFiles(packId, recorded);
    call.services.catalog.invalidate();
    call.replyJson(201, {{"count", recorded.size()}});
}

const RouteRegistration localTestRoutes([](RouteTable& routes) {
    routes.add({"POST", "/cos/download-url", Access::Public, downloadAddress});
    routes.add({"POST", "/cos/upload", Access::Public, upload, 1024 * 1024});
});

} // namespace
