// Membership plan administration: every plan, saving (an empty id creates) and
// deletion, which waits until no order for the plan awaits payment.
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/AdminFields.h"
#include "storage/PlanAdminRepository.h"
#include "storage/PlanRepository.h"

#include <QString>

namespace {

void plans(Call& call) {
    Json plans = Json::array();
    for (const PlanRecord& plan : PlanAdminRepository(call.db()).allPlans()) {
        plans.push_back({{"id", plan.id},
                         {"name", plan.name},
                         {"permanent", plan.permanent},
                         {"duration_days", plan.durationDays},
                         {"price_cents", plan.priceCents},
                         {"description", plan.description},
                         {"published", plan.published},
                         {"sort_order", plan.sortOrder}});
    }
    call.replyJson(200, {{"plans", std::move(plans)}});
}

void save(Call& call) {
    // The record starts empty and is not loaded from the stored plan, so a client editing a plan
    // must send every field: those left out are saved with the defaults below.
    PlanRecord plan;
    plan.id = call.optionalText("id").value_or("");
    if (plan.id.empty()) plan.id = PlanAdminRepository::newPlanId();
    plan.name = requiredTrimmed(call, "name", "请填写规格名称。");
    plan.permanent = flagField(call, "permanent", false);
    // A permanent plan stores 0 days, and a duration sent with it is not even read. For other
    // plans a missing duration becomes 0, which the next check refuses.
    plan.durationDays = plan.permanent ? 0 : optionalInteger(call, "duration_days").value_or(0);
    // Both ends are inclusive: 1 and 36500 days pass, 0 and 36501 do not.
    if (!plan.permanent && (plan.durationDays <= 0 || plan.durationDays > 36500))
        throw Refusal(400, "有效期须为 1 到 36500 天。");
    // The price is sent as whole cents, 990 for 9.90. Zero is allowed.
    plan.priceCents = call.integer("price_cents");
    if (plan.priceCents < 0) throw Refusal(400, "价格不能为负数。");
    plan.description =
        QString::fromStdString(call.optionalText("description").value_or("")).trimmed().toStdString();
    plan.published = flagField(call, "published", true);
    plan.sortOrder = optionalInteger(call, "sort_order").value_or(0);
    // Saved only after every field has been checked, so a refused request leaves the stored plan
    // alone.
    PlanRepository(call.db()).savePlan(plan);
    call.services.catalog.invalidate();
    // The id goes back because a newly created plan received it here and the console does not know
    // it yet.
    call.replyJson(200, {{"ok", true}, {"id", plan.id}});
}

void removePlan(Call& call) {
    switch (PlanAdminRepository(call.db()).deletePlan(call.identifier("id"))) {
    case PlanAdminRepository::Deletion::Deleted:
        // Only a real deletion invalidates the cache; the two refusals below changed nothing.
        call.services.catalog.invalidate();
        return call.replyJson(200, {{"ok", true}});
    case PlanAdminRepository::Deletion::Missing:
        throw Refusal(404, "会员规格不存在。");
    // Refused with 409 because the plan exists and the same request can succeed once no order for
    // it is pending.
    case PlanAdminRepository::Deletion::HasPendingOrders:
        throw Refusal(409, "该规格仍有待支付订单，不能删除。");
    }
}

const RouteRegistration adminPlansRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/membership/plans", Access::Admin, plans});
    routes.add({"POST", "/admin/membership/plan/save", Access::Admin, save});
    routes.add({"POST", "/admin/membership/plan/delete", Access::Admin, removePlan});
});

} // namespace
