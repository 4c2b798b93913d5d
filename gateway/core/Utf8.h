#pragma once

#include <cstddef>
#include <string>

namespace Utf8 {

// The longest start of a UTF-8 text that has at most maxBytes bytes and ends
// at a character boundary.
std::string prefix(const std::string& text, std::size_t maxBytes);

} // namespace Utf8
