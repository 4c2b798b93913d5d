#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The value of a text that is exactly a decimal whole number ("12", "-3"), or
// nothing.
std::optional<std::int64_t> wholeNumber(const std::string& text);
