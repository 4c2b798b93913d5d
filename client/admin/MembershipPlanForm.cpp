/*
 * Turns the editor's typed texts into the plan object that is sent, parsing each number on the way
 * and keeping only the id and the sort order of an edited plan.
 */
#include "admin/MembershipPlanForm.h"

#include "core/JsonText.h"

#include <cmath>
#include <limits>

qint64 priceCentsFromYuan(const QString& typed) {
    bool ok = false;
    const double yuan = typed.trimmed().toDouble(&ok);
    // Rounding is needed before the cast: 19.99 * 100 comes out just below 1999 as a double, and a
    // bare cast would cut it to 1998.
    const double cents = std::round(yuan * 100); // std::round takes halves away from zero
    // Beyond what a whole number of cents can hold ("inf", 1e300) counts as not a number.
    if (!ok || !std::isfinite(cents) || std::abs(cents) >= 9.2e18) return 0;
    return static_cast<qint64>(cents);
}

qint64 wholeNumberOrZero(const QString& typed) {
    bool ok = false;
    const qint64 value = typed.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

Json membershipPlanObject(const std::optional<Json>& edited, const MembershipPlanInputs& inputs,
                          int loadedRowCount) {
    const Json none = Json::object();
    const Json& plan = edited ? *edited : none;
    // With 3 rows loaded, a plan that has no sort order of its own gets 40.
    Json sortOrder = 10 * loadedRowCount + 10;
    if (auto it = plan.find("sort_order"); it != plan.end() && !it->is_null()) sortOrder = *it;
    return Json{
        {"id", jsonTextOrAbsent(plan, "id").value_or(QString()).toStdString()},
        {"name", inputs.name.trimmed().toStdString()},
        {"permanent", inputs.permanent},
        {"duration_days", inputs.permanent ? 0 : wholeNumberOrZero(inputs.days)},
        {"price_cents", priceCentsFromYuan(inputs.price)},
        {"description", inputs.description.trimmed().toStdString()},
        {"published", inputs.published},
        {"sort_order", sortOrder},
    };
}
