/*
 * Turns the members of a parsed JSON object into Qt texts, sets and lists, checking their types on
 * the way. Each reader looks its key up through fieldValue, which makes an absent key and a null
 * the same case, and hands a wrong type to throwWrongType, which does not return.
 */
#include "core/AnswerFields.h"

#include "core/Failures.h"

namespace {
[[noreturn]] void throwWrongType(const char* key) {
    throw Failure(QStringLiteral("FormatException: 应答字段 %1 的类型不正确。").arg(QString::fromUtf8(key)));
}

// The field's value, or nullptr when it is absent or null.
const Json* fieldValue(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}
} // namespace

std::optional<QString> optionalTextField(const Json& object, const char* key) {
    const Json* value = fieldValue(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwWrongType(key);
    return QString::fromStdString(value->get<std::string>());
}

QString requiredTextField(const Json& object, const char* key) {
    const std::optional<QString> value = optionalTextField(object, key);
    // A missing field raises the same failure as a wrong type, so the message does not tell the
    // two apart.
    if (!value) throwWrongType(key);
    return *value;
}

QSet<QString> textSetField(const Json& object, const char* key) {
    QSet<QString> result;
    const Json* value = fieldValue(object, key);
    if (!value) return result;
    if (!value->is_array()) throwWrongType(key);
    for (const Json& element : *value) {
        if (!element.is_string()) throwWrongType(key);
        result.insert(QString::fromStdString(element.get<std::string>()));
    }
    return result;
}

QList<Json> objectListField(const Json& object, const char* key) {
    QList<Json> result;
    const Json* value = fieldValue(object, key);
    if (!value) return result;
    if (!value->is_array()) throwWrongType(key);
    for (const Json& element : *value) {
        // A stray element costs only itself here, while a single non-text element makes
        // textSetField fail as a whole.
        if (element.is_object()) result.append(element);
    }
    return result;
}
