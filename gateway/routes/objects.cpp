// Objects of the local store, served to holders of a signed address: streamed
// from disk in chunks, with Range support, never read whole.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "objectstore/LocalObjectStore.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t chunkBytes = 1 << 20;

struct OpenFile {
    explicit OpenFile(int fd) : fd(fd), buffer(chunkBytes) {}
    ~OpenFile() { ::close(fd); }
    int fd;
    std::vector<char> buffer;
};

void serveObject(Call& call) {
    const auto* store = dynamic_cast<const LocalObjectStore*>(call.services.objects.get());
    if (!store) throw Refusal(404, Refusals::notFound);
    const std::string key = call.request.path.substr(std::string("/objects/").size());
    const auto path = store->pathOf(key);
    if (!path || !store->verify("GET", key, call.request.get_param_value("expires"),
                                call.request.get_param_value("signature")))
        throw Refusal(403, "下载地址无效或已过期。");
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        throw Refusal(404, "文件不存在。");
    }
    auto file = std::make_shared<OpenFile>(fd);
    call.response.set_header("Accept-Ranges", "bytes");
    call.replyStream(std::size_t(info.st_size), "application/octet-stream",
                     [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                         const ssize_t read = ::pread(file->fd, file->buffer.data(),
                                                      std::min(length, chunkBytes), off_t(offset));
                         return read > 0 && sink.write(file->buffer.data(), std::size_t(read));
                     });
}

const RouteRegistration objectsRoutes([](RouteTable& routes) {
    routes.add({.method = "GET",
                .pattern = "/objects/.+",
                .access = Access::Public,
                .handler = serveObject,
                .transfer = true});
});

} // namespace
