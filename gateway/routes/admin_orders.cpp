// Orders and revenue administration: every order, confirming one by hand (the
// same settlement as a paid notification), taking a confirmation back (the order
// then waits for a confirmation by hand only), deletion (out of every list and
// figure; the row stays as the record of its money).
#include "core/Clock.h"
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "storage/OrderAdminRepository.h"
#include "storage/OrderRepository.h"

namespace {

const char* const orderMissing = "订单不存在。";
// Bounds one batch request: 1000 ids pass, 1001 are refused before any is read.
constexpr std::size_t mostOrdersAtOnce = 1000;

void orders(Call& call) {
    Json orders = Json::array();
    for (const OrderSummary& order : OrderAdminRepository(call.db()).orders()) {
        // Amounts stay in cents, and paid_at is null for an order without a payment time.
        orders.push_back({{"id", order.id},
                          {"username", order.username},
                          {"kind", order.kind},
                          {"title", order.title},
                          {"amount_cents", order.amountCents},
                          {"status", order.status},
                          {"created_at", Clock::isoTime(order.createdAtMs)},
                          {"paid_at", order.paidAtMs ? Json(Clock::isoTime(*order.paidAtMs)) : Json()}});
    }
    call.replyJson(200, {{"orders", std::move(orders)}});
}

void fulfill(Call& call) {
    // Each outcome of the settlement has its own answer, so a new enumerator needs a case here;
    // without one the handler would end with no reply.
    switch (OrderRepository(call.db()).confirmByHand(call.identifier("order_id"))) {
    case OrderRepository::Settlement::Granted:
        return call.replyJson(200, {{"ok", true}});
    // A repeated confirmation gets 409 instead of ok, which tells the administrator that this
    // click did not settle the order.
    case OrderRepository::Settlement::AlreadyPaid:
        throw Refusal(409, "订单已支付，无需再次确认。");
    case OrderRepository::Settlement::Missing:
        throw Refusal(404, orderMissing);
    }
}

void revert(Call& call) {
    // Mirrors fulfill: an order that was not paid has nothing to take back and gives 409, while an
    // unknown id gives 404.
    switch (OrderAdminRepository(call.db()).revert(call.identifier("order_id"))) {
    case OrderAdminRepository::Reversal::Reverted:
        return call.replyJson(200, {{"ok", true}});
    case OrderAdminRepository::Reversal::NotPaid:
        throw Refusal(409, "订单尚未支付，无需撤回。");
    case OrderAdminRepository::Reversal::Missing:
        throw Refusal(404, orderMissing);
    }
}

void removeOrder(Call& call) {
    // The repository takes a list and returns how many orders it removed, so a single deletion is
    // a list of one and a count of 0 means there was no such order.
    if (OrderAdminRepository(call.db()).remove({call.identifier("order_id")}) == 0)
        throw Refusal(404, orderMissing);
    call.replyJson(200, {{"ok", true}});
}

void removeMany(Call& call) {
    const auto given = call.body().find("order_ids");
    // An empty array passes this check and goes on to the repository as an empty list.
    if (given == call.body().end() || !given->is_array() || given->size() > mostOrdersAtOnce)
        throw Refusal(400, Refusals::badField("order_ids"));
    std::vector<std::string> ids;
    for (const Json& id : *given) {
        // The ids are collected completely before anything is removed: ["a", 5] is refused at the
        // 5, and order "a" stays.
        if (!id.is_string()) throw Refusal(400, Refusals::badField("order_ids"));
        ids.push_back(id.get<std::string>());
    }
    // Unlike the single deletion, ids that match nothing are no error here. The count tells the
    // caller how many orders were really removed.
    call.replyJson(200, {{"ok", true}, {"deleted", OrderAdminRepository(call.db()).remove(ids)}});
}

const RouteRegistration adminOrdersRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/orders", Access::Admin, orders});
    routes.add({"POST", "/admin/orders/fulfill", Access::Admin, fulfill});
    routes.add({"POST", "/admin/orders/revert", Access::Admin, revert});
    routes.add({"POST", "/admin/orders/delete", Access::Admin, removeOrder});
    routes.add({"POST", "/admin/orders/delete-batch", Access::Admin, removeMany});
});

} // namespace
