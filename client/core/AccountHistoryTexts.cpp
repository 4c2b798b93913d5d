/*
 * Turns a raw account history row into display texts, with fallbacks where optional fields are
 * missing. subtitle joins the results of status and time.
 */
#include "core/AccountHistoryTexts.h"

#include "core/JsonText.h"

namespace AccountHistoryTexts {

bool pending(const Json& row) {
    return jsonTextOrAbsent(row, "status") == QStringLiteral("pending");
}

QString title(const Json& row) {
    return jsonTextOrAbsent(row, "title").value_or(QStringLiteral("权益记录"));
}

// "2024-05-01T08:30:00.125Z" becomes "2024-05-01 08:30:00"; without a fraction, a trailing "Z"
// stays.
QString time(const Json& row) {
    QString text = jsonTextOrAbsent(row, "time").value_or(QString());
    const qsizetype separator = text.indexOf(u'T');
    if (separator >= 0) text[separator] = u' ';
    const qsizetype fraction = text.indexOf(u'.');
    if (fraction >= 0) text.truncate(fraction);
    return text;
}

QString status(const Json& row) {
    if (jsonTextOrAbsent(row, "type") == QStringLiteral("order")) {
        QString text = pending(row) ? QStringLiteral("待支付") : QStringLiteral("已支付");
        auto amount = row.find("amount_cents");
        // Amounts are in cents: 1990 reads "¥19.90". A missing or non-numeric amount leaves just
        // the paid state.
        if (amount != row.end() && amount->is_number())
            text += QStringLiteral(" · ¥") + QString::number(amount->get<double>() / 100, 'f', 2);
        return text;
    }
    auto permanent = row.find("permanent");
    // Only a JSON true counts as permanent here; a number 1 falls through to the months.
    if (permanent != row.end() && *permanent == true) return QStringLiteral("永久有效 · 已兑换");
    return jsonTextOrAbsent(row, "months").value_or(QString()) + QStringLiteral("个月 · 已兑换");
}

QString subtitle(const Json& row) {
    const QString when = time(row);
    return when.isEmpty() ? status(row) : status(row) + QStringLiteral(" · ") + when;
}

} // namespace AccountHistoryTexts
