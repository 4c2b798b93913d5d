#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// An ISO-8601 date ("2026-03-05") or date-time ("2026-03-05T10:00:00", optionally with
// seconds, a fraction and a zone "Z", "+08:00", "+0800" or "+08") as a local date-time.
// Without a zone the text is taken as local time. Anything else, including impossible
// dates such as February 30, gives nothing.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// The local date of a date-time as year-month-day, 2026-03-05 style.
QString localDateText(const QDateTime& dateTime);
