// Orders: the gateway fixes the amount from the plan or the pack; with a payment
// provider the order is created there too and answers its QR code.
#include "core/Clock.h"
#include "core/Log.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "payments/PaymentQr.h"
#include "storage/AccountRepository.h"
#include "storage/CatalogRepository.h"
#include "storage/OrderRepository.h"
#include "storage/PlanRepository.h"

namespace {

OrderRecord membershipOrder(Call& call) {
    const auto plan = PlanRepository(call.db()).plan(call.identifier("plan_id"));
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

Json paymentFor(Call& call, const OrderRecord& order) {
    if (!call.services.payments) return Json::object();
    try {
        const EpayProvider::Link link =
            call.services.payments->create({order.id, order.title, order.amountCents, call.clientAddress()});
        return {
            {"provider", "epay"}, {"qrcode", link.payText}, {"qrcode_png", paymentQrPngBase64(link.payText)}};
    } catch (const std::exception& failure) {
        Log::error("payment_create_failed", {{"order", order.id}, {"error", failure.what()}});
        OrderRepository(call.db()).remove(order.id);
        throw Refusal(502, "支付渠道暂时不可用，请稍后再试。");
    }
}

void create(Call& call) {
    const std::string kind = call.text("kind");
    OrderRecord order;
    if (kind == "membership")
        order = membershipOrder(call);
    else if (kind == "pack")
        order = packOrder(call);
    else
        throw Refusal(400, "订单类型不正确。");
    order.id = OrderRepository::newOrderId();
    order.accountId = call.user().accountId;
    order.status = "pending";
    order.createdAtMs = Clock::nowMs();
    OrderRepository(call.db()).create(order);
    Json payment = paymentFor(call, order);
    call.replyJson(201, {{"id", order.id},
                         {"kind", order.kind},
                         {"title", order.title},
                         {"amount_cents", order.amountCents},
                         {"status", order.status},
                         {"created_at", Clock::isoTime(order.createdAtMs)},
                         {"payment", std::move(payment)}});
}

const RouteRegistration registration([](RouteTable& routes) {
    routes.add({"POST", "/orders/create", Access::User, create});
});

} // namespace
