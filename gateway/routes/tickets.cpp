// The user's side of the help desk: list, submit and delete own tickets.
#include "core/Trim.h"
#include "http/Call.h"
#include "http/Refusal.h"
#include "http/RouteTable.h"
#include "routes/TicketAnswer.h"

namespace {

std::string trimmedText(const std::string& text) {
    return std::string(trimmed(text, " \t\r\n"));
}

void mine(Call& call) {
    call.replyJson(200, ticketsAnswer(TicketRepository(call.db()).ofAccount(call.user().accountId)));
}

// Only the subject is trimmed, and before the empty check, so one made of blanks is refused. The
// detail is optional and stored as sent.
void submit(Call& call) {
    const std::string subject = trimmedText(call.text("subject"));
    const std::string detail = call.optionalText("detail").value_or("");
    if (subject.empty()) throw Refusal(400, "请填写工单标题。");
    // size() counts bytes, not characters: 200 Chinese characters of three UTF-8 bytes each
    // already fill the 600 of the subject.
    if (subject.size() > 600 || detail.size() > 20000) throw Refusal(400, "工单内容过长。");
    const QByteArray image = ticketImage(call);
    const auto submitted = TicketRepository(call.db()).submit(call.user().accountId, subject, detail, image);
    switch (submitted.outcome) {
    case TicketRepository::Submission::Created:
        return call.replyJson(201, {{"ticket_id", submitted.id}});
    case TicketRepository::Submission::TooManyOpen:
        throw Refusal(429, "你有 " + std::to_string(TicketRepository::mostOpenTickets) +
                               " 个工单尚待处理，请等待回复后再提交新工单。");
    case TicketRepository::Submission::TooFrequent:
        throw Refusal(429, "今天提交的工单已达上限，请明天再试。");
    }
}

// The account goes along with the ticket's id, and whenever nothing was deleted the answer is the
// same 404, whatever the cause.
void deleteOwn(Call& call) {
    if (!TicketRepository(call.db()).deleteOwn(call.user().accountId, ticketId(call)))
        throw Refusal(404, ticketMissing);
    call.replyJson(200, {{"ok", true}});
}

// Submitting is the one route here with a body limit of its own, as its request may carry an image
// besides the text.
const RouteRegistration ticketsRoutes([](RouteTable& routes) {
    routes.add({"GET", "/tickets/mine", Access::User, mine});
    routes.add({"POST", "/tickets", Access::User, submit, ticketBodyLimit});
    routes.add({"POST", "/tickets/delete", Access::User, deleteOwn});
});

} // namespace
