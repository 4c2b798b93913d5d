#include "core/Trim.h"

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto begin = text.find_first_not_of(characters);
    // Nothing but trimmed characters: without this, begin would be npos and substr would throw.
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}
