#pragma once

#include "core/OrderedJson.h"

#include <QString>

// How one row of the account history (an order, a redemption or a grant, as the gateway
// sent it) reads on the account page.
namespace AccountHistoryTexts {

// An order still waiting for its payment.
bool pending(const Json& row);
QString title(const Json& row);
// "time" with the first "T" made a space and the fraction cut; no zone conversion.
QString time(const Json& row);
// Order: paid state and amount; anything else: the redeemed duration.
QString status(const Json& row);
// The status, then " · " and the time when there is one.
QString subtitle(const Json& row);

} // namespace AccountHistoryTexts
