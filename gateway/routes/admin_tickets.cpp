// The administrators' ticket desk: every ticket, replies and deletion.
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/TicketAnswer.h"

namespace {

// Lets administrators list the tickets, reply to one and delete one, each handler going through a
// TicketRepository made for that call.
void all(Call& call) {
    call.replyJson(200, ticketsAnswer(TicketRepository(call.db()).all()));
}

void reply(Call& call) {
    const std::int64_t id = ticketId(call);
    const std::string body = call.optionalText("body").value_or("");
    const QByteArray image = ticketImage(call);
    // Text or image alone is enough; only a reply with neither is refused, before the repository
    // is touched.
    if (body.empty() && image.isEmpty()) throw Refusal(400, "回复内容不能为空。");
    // The repository itself reports an unknown ticket by returning false, so no separate lookup
    // comes first.
    if (!TicketRepository(call.db()).reply(id, body, image)) throw Refusal(404, ticketMissing);
    call.replyJson(200, {{"ok", true}});
}

void removeTicket(Call& call) {
    if (!TicketRepository(call.db()).remove(ticketId(call))) throw Refusal(404, ticketMissing);
    call.replyJson(200, {{"ok", true}});
}

const RouteRegistration adminTicketsRoutes([](RouteTable& routes) {
    routes.add({"GET", "/admin/tickets", Access::Admin, all});
    routes.add({"POST", "/admin/tickets/reply", Access::Admin, reply, ticketBodyLimit});
    routes.add({"POST", "/admin/tickets/delete", Access::Admin, removeTicket});
});

} // namespace
