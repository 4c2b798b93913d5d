#pragma once

#include "core/Json.h"

#include <optional>
#include <string>

// Structured logs: one JSON object per line on standard error. Callers pass no
// secret: no password, token, key, signature or request body.
namespace Log {

// From the least to the most said: a level writes its own lines and those above it.
enum class Level { Error, Warn, Info, Debug };

// The level named by the log_level setting, or nothing for another word.
std::optional<Level> levelNamed(const std::string& name);
void setLevel(Level level);

void debug(const std::string& event, Json fields = Json::object());
void info(const std::string& event, Json fields = Json::object());
void warn(const std::string& event, Json fields = Json::object());
void error(const std::string& event, Json fields = Json::object());

} // namespace Log
