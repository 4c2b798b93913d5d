#pragma once

#include "core/OrderedJson.h"

#include <QString>
#include <optional>

// The text form of a JSON value: a text as it is, anything else as the wire writes it
// (7 gives 7, 7.0 gives 7.0, null gives null).
QString jsonText(const Json& value);

// The text form of key in object, or nothing when the key is absent or null.
std::optional<QString> jsonTextOrAbsent(const Json& object, const char* key);

// Parses a body as a JSON object; any other JSON value is a failure.
Json parseJsonObject(const QString& text);
