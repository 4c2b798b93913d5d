/*
 * Turns JSON values into plain text and response bodies into JSON objects, reporting a bad body as
 * a Failure.
 */
#include "core/JsonText.h"

#include "core/Failures.h"

QString jsonText(const Json& value) {
    // dump() would put quotes around a string and escape its contents.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

std::optional<QString> jsonTextOrAbsent(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return jsonText(*it);
}

Json parseJsonObject(const QString& text) {
    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const Json::parse_error& e) {
        throw Failure(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
    // Well-formed arrays and numbers end here too; at most 200 characters of the body go into the
    // message.
    if (!value.is_object())
        throw Failure(QStringLiteral("FormatException: 应答不是 JSON 对象：") + text.left(200));
    return value;
}
