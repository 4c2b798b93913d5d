#pragma once

#include "core/Json.h"

#include <string>

// Structured logs: one JSON object per line on standard error. Callers pass no
// secret: no password, token, key, signature or request body.
namespace Log {

void info(const std::string& event, Json fields = Json::object());
void warn(const std::string& event, Json fields = Json::object());
void error(const std::string& event, Json fields = Json::object());
// Tests silence the request lines.
void setQuiet(bool quiet);

} // namespace Log
