// The payment provider's asynchronous notification. It answers the plain text the
// provider expects: "success" once the notice is taken (also for a repeated
// notice, which grants nothing more), "fail" otherwise.
#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/RouteTable.h"
#include "storage/OrderRepository.h"

#include <httplib.h>

namespace {

void refuse(Call& call, const char* why, const std::string& orderId) {
    Log::warn("payment_notice_refused", {{"reason", why}, {"order", orderId}});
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
    if (!notice) return refuse(call, "signature", params["out_trade_no"]);
    if (!notice->paid) {
        call.replyText(200, "success");
        return;
    }
    OrderRepository orders(call.db());
    const auto order = orders.find(notice->orderId);
    if (!order) return refuse(call, "unknown order", notice->orderId);
    if (order->amountCents != notice->amountCents) return refuse(call, "amount", notice->orderId);
    const auto settlement = orders.settle(order->id, notice->tradeNo);
    Log::info("payment_notice",
              {{"order", order->id}, {"granted", settlement == OrderRepository::Settlement::Granted}});
    call.replyText(200, "success");
}

const RouteRegistration registration([](RouteTable& routes) {
    routes.add({"GET", "/payments/epay/notify", Access::Public, notify});
    routes.add({"POST", "/payments/epay/notify", Access::Public, notify});
});

} // namespace
