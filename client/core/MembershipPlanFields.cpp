/*
 * Reads single fields of a plan row and falls back to a default when a key is missing. Text goes
 * through jsonTextOrAbsent(), numbers through numberField().
 */
#include "core/MembershipPlanFields.h"

#include "core/JsonText.h"

#include <cmath>

namespace MembershipPlanFields {

namespace {
// A quoted number such as "30" is a string and gives 0.
double numberField(const Json& plan, const char* key) {
    auto it = plan.find(key);
    return it != plan.end() && it->is_number() ? it->get<double>() : 0;
}
} // namespace

std::optional<QString> id(const Json& plan) {
    return jsonTextOrAbsent(plan, "id");
}

QString name(const Json& plan) {
    return jsonTextOrAbsent(plan, "name").value_or(QStringLiteral("钻石会员"));
}

bool permanent(const Json& plan) {
    auto it = plan.find("permanent");
    if (it == plan.end()) return false;
    // The number 1 never equals true in a JSON comparison, hence the second test. 1.0 counts, the
    // string "1" does not.
    return *it == true || (it->is_number() && it->get<double>() == 1);
}

qint64 durationDays(const Json& plan) {
    return static_cast<qint64>(std::trunc(numberField(plan, "duration_days")));
}

QString durationText(const Json& plan) {
    // A permanent plan ignores its duration_days.
    return permanent(plan) ? QStringLiteral("永久有效")
                           : QString::number(durationDays(plan)) + QStringLiteral(" 天");
}

QString description(const Json& plan) {
    return jsonTextOrAbsent(plan, "description").value_or(QString());
}

double priceYuan(const Json& plan) {
    // Divided as a double, so 1990 cents give 19.9.
    return numberField(plan, "price_cents") / 100;
}

} // namespace MembershipPlanFields
