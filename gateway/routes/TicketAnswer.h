#pragma once

#include "core/Json.h"
#include "storage/TicketRepository.h"

#include <QByteArray>

class Call;

// Ticket rows as both sides of the help desk read them.
Json ticketsAnswer(const std::vector<TicketRecord>& tickets);

// The optional "image_data" of a body: standard Base64 of at most 4,194,304 bytes.
QByteArray ticketImage(Call& call);
// A "ticket_id" given as text or number.
std::int64_t ticketId(Call& call);

constexpr std::size_t ticketBodyLimit = 6 * 1024 * 1024; // a 4 MiB image as Base64, and text
inline const char* const ticketMissing = "工单不存在。";
