#pragma once

#include "core/Json.h"

#include <cstdint>
#include <optional>

namespace Money {

// A price in yuan as the client sends it (29, 29.0, 9.9) in whole cents,
// worked out on the number's shortest decimal form so that 0.29 is 29 cents and
// not 28.999…; a third decimal rounds half up. Nothing for a negative price,
// one above 100,000,000 yuan or anything but a number.
std::optional<std::int64_t> centsFromYuan(const Json& value);

} // namespace Money
