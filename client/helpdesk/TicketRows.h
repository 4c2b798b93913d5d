#pragma once

#include "core/OrderedJson.h"

#include <QList>
#include <QString>

// How ticket rows and their message objects read, as the gateway sends them.

// The ticket number in its text form ("" when absent); it is also what deletion sends back.
QString ticketIdText(const Json& ticket);
// The text form of a key, "" when absent or null.
QString ticketField(const Json& row, const char* key);
// "已处理" marks a ticket the administrator answered; any other state counts as open.
bool ticketAnswered(const Json& ticket);
// The conversation in order; none when "messages" is absent or no array.
QList<Json> ticketMessages(const Json& ticket);
bool isAdminMessage(const Json& message);
// "created_at" with its first "T" made a blank and everything from its first "." dropped.
QString messageTimeText(const Json& message);
