// The user's side of the help desk: list, submit and delete own tickets.
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/TicketAnswer.h"

namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

void mine(Call& call) {
    call.replyJson(200, ticketsAnswer(TicketRepository(call.db()).ofAccount(call.user().accountId)));
}

void submit(Call& call) {
    const std::string subject = trimmed(call.text("subject"));
    const std::string detail = call.optionalText("detail").value_or("");
    if (subject.empty()) throw Refusal(400, "请填写工单标题。");
    if (subject.size() > 600 || detail.size() > 20000) throw Refusal(400, "工单内容过长。");
    const QByteArray image = ticketImage(call);
    const std::int64_t id = TicketRepository(call.db()).create(call.user().accountId, subject, detail, image);
    call.replyJson(201, {{"ticket_id", id}});
}

void deleteOwn(Call& call) {
    if (!TicketRepository(call.db()).deleteOwn(call.user().accountId, ticketId(call)))
        throw Refusal(404, ticketMissing);
    call.replyJson(200, {{"ok", true}});
}

const RouteRegistration registration([](RouteTable& routes) {
    routes.add({"GET", "/tickets/mine", Access::User, mine});
    routes.add({"POST", "/tickets", Access::User, submit, ticketBodyLimit});
    routes.add({"POST", "/tickets/delete", Access::User, deleteOwn});
});

} // namespace
