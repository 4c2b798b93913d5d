/*
 * Turns a Range header and an answer's length into one of three results: the whole answer, one
 * slice of it, or nothing that can be served. Anything that cannot be parsed falls back to a
 * default Choice, the whole answer, so only a well-formed range that misses the answer is
 * unsatisfiable.
 */
#include "http/ByteRanges.h"

#include "core/Trim.h"

#include <charconv>
#include <optional>

namespace {

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool unitIsBytes(std::string_view unit) {
    if (unit.size() != 5) return false;
    // Setting bit 0x20 lowers ASCII letters, so "Bytes" and "BYTES" pass as well.
    for (std::size_t i = 0; i < 5; ++i)
        if ((unit[i] | 0x20) != "bytes"[i]) return false;
    return true;
}

} // namespace

namespace ByteRanges {

Choice choose(std::string_view header, std::uint64_t length) {
    using Kind = Choice::Kind;
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || !unitIsBytes(trimmed(header.substr(0, equals)))) return {};
    const std::string_view rangeSet = trimmed(header.substr(equals + 1));
    if (rangeSet.find(',') != std::string_view::npos) return {};
    const std::size_t dash = rangeSet.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view from = rangeSet.substr(0, dash);
    const std::string_view to = rangeSet.substr(dash + 1);
    if (from.empty()) {
        // The last N bytes.
        const auto suffix = number(to);
        if (!suffix) return {};
        if (*suffix == 0 || length == 0) return {Kind::Unsatisfiable};
        // With length 1000, "-300" gives 700 to 999 and "-5000" gives 0 to 999.
        return {Kind::Slice, length - std::min(*suffix, length), length - 1};
    }
    const auto first = number(from);
    if (!first) return {};
    std::optional<std::uint64_t> last;
    if (!to.empty()) {
        last = number(to);
        if (!last || *last < *first) return {};
    }
    // This also rules out length 0, for which length - 1 below would wrap around.
    if (*first >= length) return {Kind::Unsatisfiable};
    return {Kind::Slice, *first, std::min(last.value_or(length - 1), length - 1)};
}

} // namespace ByteRanges
