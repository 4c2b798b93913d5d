#pragma once

#include "core/OrderedJson.h"

#include <QSet>
#include <QString>
#include <optional>

// Typed reads of gateway answer fields. A field of the wrong type is a malformed answer
// and raises a Failure naming the field; absent and null read as nothing.

// A text field, or nothing when absent or null.
std::optional<QString> optionalTextField(const Json& object, const char* key);

// A text field that must be present.
QString requiredTextField(const Json& object, const char* key);

// An array of texts, empty when absent or null.
QSet<QString> textSetField(const Json& object, const char* key);

// An array of objects, empty when absent or null; elements that are not objects are skipped.
QList<Json> objectListField(const Json& object, const char* key);
