/*
 * Reads ticket and message objects from their JSON without ever failing on a missing key: absent
 * text becomes "", an absent conversation an empty list.
 */
#include "helpdesk/TicketRows.h"

#include "core/JsonText.h"

QString ticketField(const Json& row, const char* key) {
    return jsonTextOrAbsent(row, key).value_or(QString());
}

QString ticketIdText(const Json& ticket) {
    return ticketField(ticket, "id");
}

bool ticketAnswered(const Json& ticket) {
    return ticketField(ticket, "state") == QStringLiteral("已处理");
}

QList<Json> ticketMessages(const Json& ticket) {
    QList<Json> messages;
    auto it = ticket.find("messages");
    if (it != ticket.end() && it->is_array()) {
        for (const Json& message : *it)
            messages << message;
    }
    return messages;
}

bool isAdminMessage(const Json& message) {
    return ticketField(message, "author_type") == QStringLiteral("admin");
}

QString messageTimeText(const Json& message) {
    QString time = ticketField(message, "created_at");
    // Gives "2024-05-01 08:30:00" for "2024-05-01T08:30:00.123Z". Without a "." nothing is cut, so
    // a zone suffix such as "Z" then stays in the text.
    const qsizetype t = time.indexOf(QLatin1Char('T'));
    if (t >= 0) time[t] = QLatin1Char(' ');
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    if (dot >= 0) time.truncate(dot);
    return time;
}
