#pragma once

#include "core/OrderedJson.h"

#include <QString>
#include <optional>

// What the membership plan editor holds: four texts as typed and two switches.
struct MembershipPlanInputs {
    QString name;
    bool permanent = false;
    QString days = QStringLiteral("30");
    QString price;
    QString description;
    bool published = true;
};

// The plan object the editor saves, keys in the gateway's order. Nothing is validated:
// texts that are not numbers are sent as 0. A new plan (no edited plan) is placed after
// the loadedRowCount rows already listed.
Json membershipPlanObject(const std::optional<Json>& edited, const MembershipPlanInputs& inputs,
                          int loadedRowCount);

// A price typed in yuan as whole cents, halves away from zero; 0 when it is not a number.
qint64 priceCentsFromYuan(const QString& typed);
// A typed whole number; 0 when it is not one.
qint64 wholeNumberOrZero(const QString& typed);
