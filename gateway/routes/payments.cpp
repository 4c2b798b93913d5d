// The payment provider's asynchronous notification. It answers the plain text the
// provider expects: "success" once the notice is taken (also for a repeated
// notice, which grants nothing more), "fail" otherwise. A refusal is logged
// with its reason and the trade number, for the operator to act on.
#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/RouteTable.h"
#include "storage/OrderRepository.h"

namespace {

// Sends the 400 itself; a caller returns straight after it, so no later check or settlement runs.
// The trade number stays empty for refusals made before a notice has given one.
void refuse(Call& call, const char* why, const std::string& orderId, const std::string& tradeNo = {}) {
    Log::warn("payment_notice_refused", {{"reason", why}, {"order", orderId}, {"trade_no", tradeNo}});
    call.replyText(400, "fail");
}

void notify(Call& call) {
    if (!call.services.payments) {
        call.replyText(404, "fail");
        return;
    }
    EpayProvider::Params params;
    for (const auto& [name, value] : call.request.params)
        params[name] = value;
    const auto notice = call.services.payments->verify(params);
    // Without a verified notice the order number can only come from the request's own parameters,
    // so the logged value is merely what the sender claims.
    if (!notice) return refuse(call, "signature", params["out_trade_no"]);
    // A genuine notice that reports no payment is acknowledged without looking up or changing an
    // order.
    if (!notice->paid) {
        call.replyText(200, "success");
        return;
    }
    if (notice->tradeNo.empty()) return refuse(call, "no trade number", notice->orderId);
    OrderRepository orders(call.db());
    const auto order = orders.find(notice->orderId);
    if (!order) return refuse(call, "unknown order", notice->orderId, notice->tradeNo);
    // Compared exactly, in cents: an order of 1990 refuses a notice of 1989. It has to come before
    // settleNotice, which is not given the amount.
    if (order->amountCents != notice->amountCents)
        return refuse(call, "amount", notice->orderId, notice->tradeNo);
    using Outcome = OrderRepository::NoticeOutcome;
    // Outcomes that break reach the "success" below; those that return have already been answered
    // with "fail". Missing needs its case although the order was found above, because the lookup
    // and the settlement are separate calls.
    switch (orders.settleNotice(order->id, notice->tradeNo)) {
    case Outcome::Granted:
        Log::info("payment_notice", {{"order", order->id}, {"granted", true}});
        break;
    case Outcome::GrantedDeleted:
        Log::warn("payment_notice_settled_deleted_order",
                  {{"order", order->id},
                   {"trade_no", notice->tradeNo},
                   {"reason", "the order was deleted while awaiting payment; it is restored as paid"}});
        break;
    case Outcome::AlreadyPaid:
        Log::info("payment_notice", {{"order", order->id}, {"granted", false}});
        break;
    case Outcome::Missing:
        return refuse(call, "unknown order", notice->orderId, notice->tradeNo);
    case Outcome::Reverted:
        return refuse(call, "the order's confirmation was taken back; it waits for a confirmation by hand",
                      order->id, notice->tradeNo);
    case Outcome::TradeUsed:
        return refuse(call, "the trade number settled an order before", order->id, notice->tradeNo);
    }
    call.replyText(200, "success");
}

// Both methods lead to the same handler. Access is public, so the signature check in notify is
// what ties a request to the provider.
const RouteRegistration paymentsRoutes([](RouteTable& routes) {
    routes.add({"GET", "/payments/epay/notify", Access::Public, notify});
    routes.add({"POST", "/payments/epay/notify", Access::Public, notify});
});

} // namespace
