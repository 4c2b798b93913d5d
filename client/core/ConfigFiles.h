#pragma once

#include "core/OrderedJson.h"

#include <QStringList>
#include <optional>

class Platform;

// The JSON object in a file: nothing when the file is missing or holds another JSON value;
// a failure when it cannot be read or is not JSON at all.
std::optional<Json> readJsonObjectFile(const QString& path);

// The first candidate that holds a JSON object. A candidate that exists but is not valid JSON
// stops the lookup with its error.
std::optional<Json> firstJsonObjectFile(const QStringList& candidates);

// Where the client configuration is looked for, in order: in the data folder, then at the
// fixed data root (its client_config.json, then its cloud_test.json).
QStringList clientConfigCandidates(const Platform& platform);

// True when the configuration is present and its api_mode is exactly "cloud".
bool isCloudMode(const std::optional<Json>& config);

// True when key holds the JSON value true (a text or a number never counts).
bool isJsonTrue(const Json& object, const char* key);
