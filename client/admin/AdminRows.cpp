/*
 * Reads administrator answers leniently where a value is missing and strictly where a list has the
 * wrong shape: rowsOf throws on it, while the readers of single values fall back to null, false or
 * 0.00.
 */
#include "admin/AdminRows.h"

#include "core/Failures.h"
#include "core/JsonText.h"

QList<Json> rowsOf(const Json& answer, const char* key) {
    QList<Json> rows;
    auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return rows;
    const auto malformed = [key] {
        return Failure(
            QStringLiteral("FormatException: 应答中的 %1 不是对象列表。").arg(QString::fromUtf8(key)));
    };
    if (!it->is_array()) throw malformed();
    for (const Json& row : *it) {
        if (!row.is_object()) throw malformed();
        rows.append(row);
    }
    return rows;
}

QString textOf(const Json& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? QStringLiteral("null") : jsonText(*it);
}

bool isTrueOrOne(const Json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // A number is compared as a double, so 1 and 1.0 both count, while the text "1" does not.
    return it->is_number() && it->get<double>() == 1;
}

QString twoDecimalYuan(const Json& row, const char* centsKey) {
    auto it = row.find(centsKey);
    const double cents = it != row.end() && it->is_number() ? it->get<double>() : 0;
    return QString::number(cents / 100, 'f', 2);
}
