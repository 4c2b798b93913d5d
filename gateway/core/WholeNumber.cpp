#include "core/WholeNumber.h"

#include <charconv>

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first unfit character, so "12x" is caught by stop not reaching the
    // end.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}
