/*
 * Holds what ticket handlers share: turning ticket records into JSON, and reading an image or a
 * ticket number from a request body. Images are raw bytes in the records and Base64 in JSON, so
 * both directions are converted here.
 */
#include "routes/TicketAnswer.h"

#include "core/Clock.h"
#include "core/WholeNumber.h"
#include "http/Call.h"
#include "http/Refusal.h"

namespace {
// Counts decoded bytes. An image of exactly this size takes 5,592,408 Base64 characters, which
// still fits ticketBodyLimit of 6,291,456 bytes.
constexpr qsizetype imageLimit = 4194304;
}

Json ticketsAnswer(const std::vector<TicketRecord>& tickets) {
    Json rows = Json::array();
    for (const TicketRecord& ticket : tickets) {
        Json messages = Json::array();
        for (const TicketMessage& message : ticket.messages) {
            Json row = {{"author_type", message.authorType},
                        {"body", message.body},
                        {"created_at", Clock::isoTime(message.createdAtMs)}};
            // The key is left out for a message without an image, so readers must test for its
            // presence.
            if (!message.image.isEmpty()) row["image_data"] = message.image.toBase64().toStdString();
            messages.push_back(std::move(row));
        }
        // The account's username goes out under the key "phone".
        rows.push_back({{"id", ticket.id},
                        {"subject", ticket.subject},
                        {"detail", ticket.detail},
                        {"state", ticket.state},
                        {"phone", ticket.username},
                        {"created_at", Clock::isoTime(ticket.createdAtMs)},
                        {"messages", std::move(messages)}});
    }
    return {{"tickets", std::move(rows)}};
}

QByteArray ticketImage(Call& call) {
    const std::string encoded = call.optionalText("image_data").value_or("");
    if (encoded.empty()) return {};
    // Without the abort option Qt skips characters outside the alphabet and would return altered
    // bytes instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw Refusal(400, "图片数据不是有效的 Base64。");
    if (decoded.decoded.size() > imageLimit) throw Refusal(413, "图片不能超过 4 MB。");
    return decoded.decoded;
}

std::int64_t ticketId(Call& call) {
    // An id that is not a whole number cannot name a ticket, so it gets the same 404 as an unknown
    // one.
    if (const auto id = wholeNumber(call.identifier("ticket_id"))) return *id;
    throw Refusal(404, ticketMissing);
}
