#pragma once

#include <cstdint>
#include <string_view>

// What a request's Range header asks of an answer of a known length. Only one
// range is served: a request for several gets the whole answer, so that no
// multipart body is ever built. A header that is not a valid byte range is
// ignored, as HTTP asks.
namespace ByteRanges {

struct Choice {
    enum class Kind { Whole, Slice, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0; // of a slice: its first and last byte, both inside the answer
    std::uint64_t last = 0;
};

Choice choose(std::string_view rangeHeader, std::uint64_t length);

} // namespace ByteRanges
