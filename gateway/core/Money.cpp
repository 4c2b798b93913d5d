/*
 * Converts a JSON price to cents, whole numbers by multiplication and fractions through their
 * decimal digits, which avoids binary rounding.
 */
#include "core/Money.h"

#include <charconv>
#include <cmath>
#include <string>

namespace Money {

namespace {
constexpr std::int64_t largestYuan = 100000000;
}

std::optional<std::int64_t> centsFromYuan(const Json& value) {
    if (value.is_number_integer()) {
        // An unsigned number of 2^63 or more turns negative here and is refused below.
        const std::int64_t yuan = value.get<std::int64_t>();
        if (yuan < 0 || yuan > largestYuan) return std::nullopt;
        return yuan * 100;
    }
    if (!value.is_number_float()) return std::nullopt;
    const double yuan = value.get<double>();
    if (!std::isfinite(yuan) || yuan < 0 || yuan > double(largestYuan)) return std::nullopt;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, yuan, std::chars_format::fixed);
    // Only a price far below a cent (1e-70) is too long to write out: it is no cent at all.
    if (written.ec != std::errc()) return 0;
    const std::string text(buffer, written.ptr);
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    // The zeros guarantee three digits to read: 9.9 gives "9000", so 900 + 90 cents.
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1) + "000";
    std::int64_t cents = std::stoll(whole) * 100;
    // A carry needs no extra step: 1.995 gives 100 + 99 + 1 = 200.
    if (!fraction.empty())
        cents += (fraction[0] - '0') * 10 + (fraction[1] - '0') + (fraction[2] >= '5' ? 1 : 0);
    return cents;
}

} // namespace Money
