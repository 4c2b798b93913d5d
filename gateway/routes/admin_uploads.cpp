// Uploads by administrators: icon and cover images (stored in the object store,
// answered with a lasting public address), signed upload addresses for a pack's
// files, and the completion that records those files in order.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "objectstore/ObjectKeys.h"
#include "storage/CatalogAdminRepository.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryFile>

namespace {

// Handles two kinds of upload. A small image arrives inside the request, is checked, staged in a
// temporary file and put in the object store at once. Pack files take two requests:
// uploadAddresses hands out one signed address and object key per file, the client sends the bytes
// there, and completeUpload gets the keys back, checks them against the store and records the
// files. Both requests announce their files in the same form, which announcedFiles reads.
constexpr qsizetype largestImage = 5242880;
// An image of the full 5242880 bytes becomes 6990508 Base64 characters, which fits in these
// 8388608 bytes with room for the other fields.
constexpr std::size_t imageBodyLimit = 8 * 1024 * 1024; // the image as Base64, and text
constexpr std::size_t mostUploadFiles = 1000;
constexpr std::size_t longestFileName = 255;

// Each handler here calls this first, because the id becomes part of the object keys.
std::string plainPackId(Call& call) {
    const std::string packId = call.identifier("pack_id");
    if (!ObjectKeys::isPlainPackId(packId)) throw Refusal(400, "资源包编号只能包含英文、数字、- 或 _。");
    return packId;
}

// The extension of a known image format, or empty.
std::string imageExtension(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is told from the bytes themselves; the request carries no file name to go by.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    // Qt says "jpeg", but the keys use "jpg". The media route looks its content type up by this
    // extension, so a new format has to be added there as well.
    if (format == "jpeg") return "jpg";
    for (const char* known : {"png", "gif", "bmp", "webp"})
        if (format == known) return known;
    return {};
}

void image(Call& call) {
    const std::string packId = plainPackId(call);
    const std::string kind = call.text("kind");
    if (kind != "icon" && kind != "cover") throw Refusal(400, "图片类型须为 icon 或 cover。");
    // Without the abort option Qt skips characters that are not Base64 and decodes the rest; with
    // it, such input makes the result false.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(call.text("data_base64")),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw Refusal(400, "图片数据不是有效的 Base64。");
    const QByteArray& bytes = decoded.decoded;
    if (bytes.size() > largestImage) throw Refusal(413, "封面或图标不能超过 5 MB。");
    const std::string extension = imageExtension(bytes);
    if (extension.empty()) throw Refusal(400, "无法识别的图片格式：请使用 PNG、JPG、GIF、BMP 或 WebP。");

    // The temporary file is deleted when staged goes out of scope, so the store has to be done
    // with it when putFile returns.
    QTemporaryFile staged(QString::fromStdString(call.services.config.dataDir()) + "/image-XXXXXX");
    // The flush matters because putFile opens the file by name and would not see bytes still in
    // this object's buffer.
    if (!staged.open() || staged.write(bytes) != bytes.size() || !staged.flush())
        throw std::runtime_error("cannot stage an uploaded image");
    const std::string key = ObjectKeys::image(packId, kind, extension);
    call.services.objects->putFile(key, staged.fileName().toStdString());
    call.replyJson(200, {{"url", call.publicBase() + "/media/" + key}, {"object_key", key}});
}

// The length is the client's word until completeUpload compares it with the store. The key stays
// empty when addresses are only being asked for.
struct AnnouncedFile {
    std::string fileName;
    std::int64_t bytes = 0;
    std::string objectKey;
};

// The "files" list of a body: one object per file, in order.
std::vector<AnnouncedFile> announcedFiles(Call& call, bool withKeys) {
    const auto given = call.body().find("files");
    if (given == call.body().end() || !given->is_array() || given->empty() || given->size() > mostUploadFiles)
        throw Refusal(400, "请求字段 files 须为 1 到 1000 个文件。");
    const std::int64_t largest = call.services.config.integer("max_upload_bytes");
    std::vector<AnnouncedFile> files;
    for (const Json& file : *given) {
        const auto name = file.find("file_name");
        const auto bytes = file.find("bytes");
        const auto key = file.find("object_key");
        // On an element that is not an object, find returns end, so the lookups above are harmless
        // and the element is refused here.
        if (!file.is_object() || name == file.end() || !name->is_string() || bytes == file.end() ||
            !isInt64(*bytes) || (withKeys && (key == file.end() || !key->is_string())))
            throw Refusal(400, Refusals::badField("files"));
        AnnouncedFile announced{name->get<std::string>(), bytes->get<std::int64_t>(),
                                withKeys ? key->get<std::string>() : ""};
        // Counts bytes, not characters: 85 Chinese characters of three bytes each reach 255 and
        // still pass.
        if (announced.fileName.size() > longestFileName) throw Refusal(400, "文件名过长。");
        // Zero and the configured maximum are both accepted. Ruling out negative lengths here is
        // what allows the later casts to unsigned.
        if (announced.bytes < 0 || announced.bytes > largest)
            throw Refusal(413, "文件 " + announced.fileName + " 超出允许的大小。");
        files.push_back(std::move(announced));
    }
    return files;
}

void uploadAddresses(Call& call) {
    const std::string packId = plainPackId(call);
    const std::vector<AnnouncedFile> files = announcedFiles(call, false);
    // One batch serves the whole request; the index passed with it tells apart two files of the
    // same name.
    const std::string batch = ObjectKeys::newBatch();
    const std::int64_t seconds = call.services.config.integer("upload_url_seconds");
    Json answer = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string key = ObjectKeys::packFile(packId, batch, int(i), files[i].fileName);
        answer.push_back({{"url", call.services.objects->presignUpload(key, std::uint64_t(files[i].bytes),
                                                                       seconds, call.publicBase())},
                          {"object_key", key},
                          {"file_name", files[i].fileName},
                          {"bytes", files[i].bytes}});
    }
    call.replyJson(200, {{"files", std::move(answer)}});
}

// Whether the store holds the object at its announced length.
bool stored(Call& call, const AnnouncedFile& file) {
    return call.services.objects->storedBytes(file.objectKey) == std::uint64_t(file.bytes);
}

void completeUpload(Call& call) {
    const std::string packId = plainPackId(call);
    const std::vector<AnnouncedFile> files = announcedFiles(call, true);
    std::vector<PackFile> recorded;
    for (const AnnouncedFile& file : files) {
        // The key comes back from the client, so it must prove to be one for this pack before the
        // store is asked about it.
        if (!ObjectKeys::isPackFile(packId, file.objectKey))
            throw Refusal(400, "文件 " + file.fileName + " 不是为此资源包签发的上传地址。");
        if (!stored(call, file)) throw Refusal(409, "文件 " + file.fileName + " 尚未完整上传。");
        // The size is read before the element is added, so the files are numbered 0, 1, 2 in the
        // order of the request.
        recorded.push_back({int(recorded.size()), file.objectKey, file.fileName, file.bytes});
    }
    // Reached only when every file has passed, so one refused file leaves nothing recorded. The
    // cache is invalidated after the write, so that an answer built from then on reads the new
    // files.
    CatalogAdminRepository(call.db()).recordUploadedFiles(packId, recorded);
    call.services.catalog.invalidate();
    call.replyJson(200, {{"ok", true}, {"count", recorded.size()}});
}

const RouteRegistration adminUploadsRoutes([](RouteTable& routes) {
    routes.add({"POST", "/admin/image", Access::Admin, image, imageBodyLimit});
    routes.add({"POST", "/admin/upload-urls", Access::Admin, uploadAddresses, 1024 * 1024});
    routes.add({"POST", "/admin/complete-upload", Access::Admin, completeUpload, 1024 * 1024});
});

} // namespace
