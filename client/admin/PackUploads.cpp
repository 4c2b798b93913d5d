/*
 * Moves picked images and pack files from this machine to the gateway or into object storage.
 * _uploadCosFiles reads the configuration under the fixed root and picks the route. In cloud mode
 * it hands over to _uploadDirectlyToCloud, which asks for one address per file, puts the files
 * there and then reports completion. Otherwise it copies the files into a staging folder and posts
 * their paths to the local test service. A failed step throws, so the later steps run only after
 * the earlier ones have succeeded.
 */
#include "admin/PackUploads.h"

#include "admin/PackFileNames.h"
#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "core/StreamedPut.h"

#include <QCoro/QCoroThread>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <memory>

namespace {

// The JSON object in a configuration file that must hold one; nothing when the file is missing.
std::optional<Json> requiredObjectFile(const QString& path) {
    // Nothing comes back for a missing file and also for one that holds no object. The check for
    // existence tells the two apart, so a damaged configuration is reported instead of being
    // passed over as absent.
    std::optional<Json> object = readJsonObjectFile(path);
    if (!object && QFile::exists(path))
        throw Failure(QStringLiteral("FormatException: 配置文件不是 JSON 对象（") + path +
                      QStringLiteral("）"));
    return object;
}

// isFile is false for a folder too, so a folder fails here just like a missing file.
qint64 existingFileSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) throw FileSystemFailure(QStringLiteral("文件不存在"), path);
    return info.size();
}

// Copies a file on a worker thread so a large pack file does not stall the window.
QCoro::Task<> copyFileOffThread(QString from, QString to) {
    // The lambda captures by value, so the flag is held through a shared pointer: the worker and
    // this coroutine then see the same bool. It may be read only after waitForFinished, when the
    // worker no longer writes to it.
    auto copied = std::make_shared<bool>(false);
    std::unique_ptr<QThread> worker(QThread::create([=] { *copied = QFile::copy(from, to); }));
    worker->start();
    co_await qCoro(worker.get()).waitForFinished();
    if (!*copied) throw FileSystemFailure(QStringLiteral("无法复制文件"), from);
}

// Removes the staging folder when the upload ends, however it ends.
struct StagingFolder {
    QString path;
    ~StagingFolder() { QDir(path).removeRecursively(); }
};

// Takes the token itself, not the store, so the caller must already have checked that an
// administrator is signed in.
GatewayRequest adminPost(const Json& config, const QString& path, const QString& token, Json body) {
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(config, path);
    request.bearerToken = token;
    request.jsonBody = std::move(body);
    return request;
}

// The count only feeds the closing message; an answer without one shows the word null there.
QString countText(const Json& answer) {
    return jsonTextOrAbsent(answer, "count").value_or(QStringLiteral("null"));
}

} // namespace

QString PackUploads::_keepPickedImage(const QString& pickedPath, const QString& folder,
                                      const QString& prefix) const {
    const QString name = baseNameOf(pickedPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The search runs on the base name, so a dot in a folder name is not taken for an extension:
    // a.b/logo gives png, while a.b/cover.jpg gives jpg.
    const QString extension = dot < 0 ? QStringLiteral("png") : name.mid(dot + 1);
    const QString directory = _store.platform().fixedRoot() + QStringLiteral("/data/") + folder;
    if (!QDir().mkpath(directory)) throw FileSystemFailure(QStringLiteral("无法创建文件夹"), directory);
    // QFile::copy does not overwrite an existing file, so the time in milliseconds keeps a new
    // pick from failing on the copy of an earlier one.
    const QString copy = directory + QLatin1Char('/') + prefix + QLatin1Char('-') +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') +
                         folderComponent(extension);
    if (!QFile::copy(pickedPath, copy)) throw FileSystemFailure(QStringLiteral("无法复制图片"), pickedPath);
    return copy;
}

QCoro::Task<QString> PackUploads::_uploadCloudImage(QString packId, QString kind, QString path) {
    const std::optional<Json> config = _store._fixedClientConfig();
    if (!config || !_store.adminToken) throw StateError(QStringLiteral("请先登录管理员账号后上传展示图片。"));

    // Measured before it is opened, so that an oversized file is refused without being loaded into
    // memory.
    if (existingFileSize(path) > Store::maxImageBytes)
        throw StateError(QStringLiteral("封面或图标不能超过 5 MB。"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemFailure(file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (bytes.size() > Store::maxImageBytes) // grown since it was measured
        throw StateError(QStringLiteral("封面或图标不能超过 5 MB。"));

    // The image travels inside the JSON as base64, four characters for every three bytes: a 3 MB
    // icon becomes about 4 MB of text.
    Json body = {{"pack_id", packId.toStdString()},
                 {"kind", kind.toStdString()},
                 {"file_name", baseNameOf(path).toStdString()},
                 {"data_base64", bytes.toBase64().toStdString()}};
    const Json answer =
        co_await callServiceForObject(Service::ImageSync, adminPost(*config, QStringLiteral("/admin/image"),
                                                                    *_store.adminToken, std::move(body)));
    auto url = answer.find("url");
    if (url == answer.end() || !url->is_string())
        throw StateError(QStringLiteral("展示图片服务未返回图片地址。"));
    co_return QString::fromStdString(url->get<std::string>());
}

// The arguments are copies because the coroutine still reads them after it has been suspended.
QCoro::Task<QString> PackUploads::_uploadCosFiles(QString packId, QStringList files, QStringList names) {
    const QString dataFolder = _store.platform().fixedRoot() + QStringLiteral("/data/");
    if (std::optional<Json> cloud = requiredObjectFile(dataFolder + QStringLiteral("client_config.json"));
        cloud && isCloudMode(cloud))
        co_return co_await _uploadDirectlyToCloud(packId, files, names, *cloud);

    // Reached only when client_config.json is missing or does not select cloud mode.
    const std::optional<Json> localTest = requiredObjectFile(dataFolder + QStringLiteral("cloud_test.json"));
    if (!localTest) throw StateError(QStringLiteral("未找到本地或云端上传配置。"));
    const QUrl endpoint = resolveEndpoint(*localTest, QStringLiteral("/cos/upload"), true);

    // The folder lasts until this coroutine ends, so the service must be done with the staged
    // files by the time it answers. Being declared ahead of the copying, its removal also runs
    // when a copy throws.
    const StagingFolder staging{
        _store.platform().userProfileDir() + QStringLiteral("/Desktop/Wendmoor/_upload_staging/") +
        folderComponent(packId) + QLatin1Char('-') + QString::number(QDateTime::currentMSecsSinceEpoch())};
    if (!QDir().mkpath(staging.path)) throw FileSystemFailure(QStringLiteral("无法创建文件夹"), staging.path);

    Json stagedPaths = Json::array();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The index keeps files with the same base name apart: a/data.pak and b/data.pak are
        // staged as 0000-data.pak and 0001-data.pak.
        const QString staged = staging.path + QLatin1Char('/') +
                               QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')) + QLatin1Char('-') +
                               baseNameOf(files[i]);
        co_await copyFileOffThread(files[i], staged);
        stagedPaths.push_back(QDir::toNativeSeparators(staged).toStdString());
    }
    // The names are sent separately because the staged ones begin with the index.
    Json fileNames = Json::array();
    for (const QString& name : names)
        fileNames.push_back(name.toStdString());

    GatewayRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.jsonBody =
        Json{{"pack_id", packId.toStdString()}, {"files", stagedPaths}, {"file_names", fileNames}};
    const Json answer = co_await callServiceForObject(Service::StagedUpload, std::move(request));
    co_return QStringLiteral("已直传 COS：") + countText(answer) + QStringLiteral(" 个文件。");
}

QCoro::Task<QString> PackUploads::_uploadDirectlyToCloud(QString packId, QStringList files, QStringList names,
                                                         Json config) {
    if (!_store.adminToken) throw StateError(QStringLiteral("请先登录管理员账号后上传。"));
    // A new sign-in while files are being sent may replace the store's token; the copy keeps both
    // gateway requests on the same one.
    const QString token = *_store.adminToken;
    // Files and names are paired by index below, so their counts must agree before names[i] is
    // read.
    if (files.size() != names.size()) throw StateError(QStringLiteral("资源文件名数量不匹配。"));
    const QUrl base(jsonTextOrAbsent(config, "gateway_url").value_or(QString()), QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        throw StateError(QStringLiteral("云端网关地址无效。"));

    // Measuring every file first means that a missing one fails before an address is requested or
    // a byte is sent.
    Json wanted = Json::array();
    for (qsizetype i = 0; i < files.size(); ++i)
        wanted.push_back(Json{{"file_name", names[i].toStdString()}, {"bytes", existingFileSize(files[i])}});
    Json addressRequest = {{"pack_id", packId.toStdString()}, {"files", wanted}};
    const Json addresses = co_await callServiceForObject(
        Service::CloudUpload,
        adminPost(config, QStringLiteral("/admin/upload-urls"), token, std::move(addressRequest)));
    // Addresses belong to files by position, so two addresses for three files refuse the whole
    // upload before it begins.
    auto issued = addresses.find("files");
    if (issued == addresses.end() || !issued->is_array() ||
        issued->size() != static_cast<size_t>(files.size()))
        throw StateError(QStringLiteral("云端返回的上传地址数量不正确。"));

    for (qsizetype i = 0; i < files.size(); ++i) {
        const Json& slot = (*issued)[i];
        const auto url = slot.find("url"); // end() for anything but an object
        // Only web addresses: a file: address would let the answer write anywhere on this disk.
        const QUrl target = url != slot.end() && url->is_string()
                                ? QUrl(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode)
                                : QUrl();
        if (!target.isValid() ||
            (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")))
            throw StateError(QStringLiteral("云端返回的上传地址无效。"));
        // Files go one after another. The first one rejected ends the upload before completion is
        // reported, and nothing here takes back the files already put.
        const int status = co_await putFileStreamed(target, files[i]);
        if (!acceptsStatus(Service::CosUpload, status))
            throwRejectedStatus(Service::CosUpload, status, QString());
    }

    // Completion repeats what the gateway issued, not what was measured here; a field it left out
    // goes back as null. Calling value needs an object, which the loop above has ensured: any
    // other slot had no url and has already thrown.
    Json completed = Json::array();
    for (const Json& slot : *issued) {
        completed.push_back(Json{{"object_key", slot.value("object_key", Json())},
                                 {"file_name", slot.value("file_name", Json())},
                                 {"bytes", slot.value("bytes", Json())}});
    }
    Json completion = {{"pack_id", packId.toStdString()}, {"files", completed}};
    const Json answer = co_await callServiceForObject(
        Service::CloudUpload,
        adminPost(config, QStringLiteral("/admin/complete-upload"), token, std::move(completion)));
    co_return QStringLiteral("已安全直传 COS：") + countText(answer) + QStringLiteral(" 个文件。");
}
