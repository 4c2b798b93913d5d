#pragma once

#include <string_view>

// The text without any of the given characters at either end (by default the
// blanks HTTP allows around values).
std::string_view trimmed(std::string_view text, std::string_view characters = " \t");
