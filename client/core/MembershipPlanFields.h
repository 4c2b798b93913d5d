#pragma once

#include "core/OrderedJson.h"

#include <QString>
#include <optional>

// What a membership plan row (as the gateway sent it) offers, with the defaults the
// membership page and the checkout use for missing keys.
namespace MembershipPlanFields {

// The text form of "id", sent as "plan_id"; nothing when the plan has none.
std::optional<QString> id(const Json& plan);
QString name(const Json& plan);
// "permanent" holding 1 or true; anything else is a plan with a duration.
bool permanent(const Json& plan);
// "duration_days" cut to a whole number; 0 when absent.
qint64 durationDays(const Json& plan);
// "永久有效", or the number of days followed by " 天".
QString durationText(const Json& plan);
// The card text; empty when absent.
QString description(const Json& plan);
// "price_cents" in yuan; 0 when absent.
double priceYuan(const Json& plan);

} // namespace MembershipPlanFields
