#pragma once

#include <cstdint>
#include <string>

namespace Clock {

constexpr std::int64_t dayMs = 24LL * 60 * 60 * 1000;
// The expiry that means a permanent membership: 2099-12-31T00:00:00Z, which is in
// 2099 or later in every time zone.
constexpr std::int64_t permanentUntilMs = 4102358400000LL;

std::int64_t nowMs();
// "2025-05-01T08:30:00.000Z": the client cuts the text at the first ".".
std::string isoTime(std::int64_t ms);

} // namespace Clock
