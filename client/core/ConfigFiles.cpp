/*
 * Finds JSON objects on disk and answers simple questions about their content. firstJsonObjectFile
 * tries the paths from clientConfigCandidates in order through readJsonObjectFile, and isCloudMode
 * then looks into what was found. An empty optional means that there was no object to use, while
 * an exception means that an existing file could not be opened or parsed.
 */
#include "core/ConfigFiles.h"

#include "core/Failures.h"
#include "platform/Platform.h"

#include <QFile>

std::optional<Json> readJsonObjectFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemFailure(file.errorString(), path);
    const QByteArray bytes = file.readAll();
    Json value;
    try {
        value = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception& e) {
        // An empty file ends here as well, since no bytes at all are not a JSON value.
        throw Failure(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()) +
                      QStringLiteral("（") + path + QStringLiteral("）"));
    }
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<Json> firstJsonObjectFile(const QStringList& candidates) {
    for (const QString& path : candidates) {
        // This tests the optional, not its content, so an empty object {} also ends the search.
        if (auto object = readJsonObjectFile(path)) return object;
    }
    return std::nullopt;
}

QStringList clientConfigCandidates(const Platform& platform) {
    const QString root = platform.fixedRoot();
    return {
        platform.dataDir() + QStringLiteral("/client_config.json"),
        root + QStringLiteral("/data/client_config.json"),
        root + QStringLiteral("/data/cloud_test.json"),
    };
}

bool isCloudMode(const std::optional<Json>& config) {
    if (!config) return false;
    auto it = config->find("api_mode");
    return it != config->end() && it->is_string() && it->get<std::string>() == "cloud";
}

bool isJsonTrue(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}
