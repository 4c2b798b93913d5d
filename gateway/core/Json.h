#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

// Bodies keep their key order, as the client shows some of them as they come.
using Json = nlohmann::ordered_json;

// Whether a JSON number is a whole number that fits a signed 64-bit integer.
// The parser keeps numbers from 2^63 to 2^64 - 1 as unsigned ones, which a
// signed read would turn negative.
inline bool isInt64(const Json& value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() &&
             value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}
