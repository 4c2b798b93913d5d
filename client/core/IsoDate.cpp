/*
 * Reads ISO 8601 style date text into local time and prints a date as local yyyy-MM-dd. The
 * pattern settles the shape and which parts are present; the date, time and offset are then
 * checked for range, so 2024-02-30 matches the pattern yet yields nullopt.
 */
#include "core/IsoDate.h"

#include <QRegularExpression>
#include <QTimeZone>

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}))"                               // date
                       R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)" // time
                       R"((?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));          // zone
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;

    QTime time(0, 0);
    if (match.hasCaptured(4)) {
        // The fraction is padded or cut to three digits, not rounded: .5 gives 500, .1239 gives
        // 123.
        const int milliseconds =
            match.hasCaptured(7) ? match.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     milliseconds);
        if (!time.isValid()) return std::nullopt;
    }

    QDateTime result;
    if (match.hasCaptured(8)) {
        result = QDateTime(date, time, QTimeZone::utc());
    } else if (match.hasCaptured(9)) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.hasCaptured(11) ? match.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
        // The sign covers hours and minutes together: -05:30 gives -(18000 + 1800) = -19800
        // seconds.
        result = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    } else {
        result = QDateTime(date, time, Qt::LocalTime);
    }
    if (!result.isValid()) return std::nullopt;
    return result.toLocalTime();
}

// The day can differ from the one in the parsed text: 23:30Z is already the next day at UTC+2.
QString localDateText(const QDateTime& dateTime) {
    return dateTime.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}
