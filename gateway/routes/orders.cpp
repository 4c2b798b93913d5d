// Orders: the gateway fixes the amount from the plan or the pack; with a payment
// provider the order is created there too and answers its QR code. Asking again
// for the same thing while its order is open answers that order. The route runs
// on the payment workers, an account's requests one after another.
#include "core/Clock.h"
#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "payments/PaymentQr.h"
#include "storage/AccountRepository.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/OrderRepository.h"
#include "storage/PlanRepository.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char* const providerUnavailable = "支付渠道暂时不可用，请稍后再试。";

// Read in the transaction that places the order: the plan cannot be deleted
// before the order is written.
OrderRecord membershipOrder(Call& call) {
    const auto plan = PlanRepository(call.db()).planKept(call.identifier("plan_id"));
    if (!plan || !plan->published) throw Refusal(404, "会员规格不存在或已下架。");
    if (plan->priceCents <= 0) throw Refusal(400, "此会员规格不可在线购买。");
    OrderRecord order;
    order.kind = "membership";
    order.planId = plan->id;
    order.title = plan->name;
    order.amountCents = plan->priceCents;
    order.permanent = plan->permanent;
    order.durationDays = plan->durationDays;
    return order;
}

OrderRecord packOrder(Call& call) {
    const auto pack = CatalogRepository(call.db()).pack(call.identifier("pack_id"));
    if (!pack || !pack->published) throw Refusal(404, Refusals::packUnavailable);
    if (pack->priceCents <= 0) throw Refusal(400, "此资源包不可单独购买。");
    if (AccountRepository(call.db()).owns(call.user().accountId, pack->id))
        throw Refusal(409, "你已拥有此资源包。");
    OrderRecord order;
    order.kind = "pack";
    order.packId = pack->id;
    order.title = pack->game.empty() ? pack->title : pack->game + " · " + pack->title;
    order.amountCents = pack->priceCents;
    return order;
}

Json paymentOf(const std::string& payText) {
    return {{"provider", "epay"}, {"qrcode", payText}, {"qrcode_png", paymentQrPngBase64(payText)}};
}

Json newPayment(Call& call, const OrderRecord& order) {
    if (!call.services.payments) return Json::object();
    try {
        const EpayProvider::Link link =
            call.services.payments->create({order.id, order.title, order.amountCents, call.clientAddress()});
        OrderRepository(call.db()).setPayText(order.id, link.payText);
        return paymentOf(link.payText);
    } catch (const std::exception& failure) {
        Log::error("payment_create_failed", {{"order", order.id}, {"error", failure.what()}});
        OrderRepository(call.db()).forget(order.id);
        throw Refusal(502, providerUnavailable);
    }
}

// The payment of an open order answered again. An account's requests run one at
// a time on this instance, so the order's payment is usually at hand; only another
// instance may still be asking the provider for it: wait for that, as long as the
// provider is given, looking less often the longer it takes.
Json reusedPayment(Call& call, OrderRecord order) {
    if (!call.services.payments) return Json::object();
    const auto deadline =
        std::chrono::steady_clock::now() + call.services.payments->deadline() + std::chrono::seconds(1);
    std::chrono::milliseconds pause(100);
    while (!order.payText && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(1));
        const auto again = OrderRepository(call.db()).find(order.id);
        if (!again || again->status != "pending") break;
        order = *again;
    }
    if (!order.payText) throw Refusal(502, providerUnavailable);
    return paymentOf(*order.payText);
}

void create(Call& call) {
    const std::string kind = call.text("kind");
    if (kind != "membership" && kind != "pack") throw Refusal(400, "订单类型不正确。");
    const OrderRepository::Placed placed = call.db().transaction(
        [&] {
            OrderRecord wanted = kind == "membership" ? membershipOrder(call) : packOrder(call);
            wanted.accountId = call.user().accountId;
            return OrderRepository(call.db()).place(std::move(wanted),
                                                    call.services.config.integer("max_pending_orders"));
        },
        Durability::Durable);
    if (placed.outcome == OrderRepository::Placement::TooManyPending)
        throw Refusal(429, "待支付的订单过多，请先完成支付或稍后再试。");
    const OrderRecord& order = placed.order;
    Json payment = placed.outcome == OrderRepository::Placement::Reused ? reusedPayment(call, order)
                                                                        : newPayment(call, order);
    call.replyJson(201, {{"id", order.id},
                         {"kind", order.kind},
                         {"title", order.title},
                         {"amount_cents", order.amountCents},
                         {"status", order.status},
                         {"created_at", Clock::isoTime(order.createdAtMs)},
                         {"payment", std::move(payment)}});
}

const RouteRegistration ordersRoutes([](RouteTable& routes) {
    routes.add({.method = "POST",
                .pattern = "/orders/create",
                .access = Access::User,
                .handler = create,
                .payment = true});
});

} // namespace
