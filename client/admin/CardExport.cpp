#include "admin/CardExport.h"

#include "admin/AdminRows.h"
#include "core/JsonText.h"

#include <QStringList>
#include <algorithm>

namespace {

// A spreadsheet reads a cell that begins with one of these as a formula: such a field gets a
// leading apostrophe, which the spreadsheet shows as text and does not evaluate.
bool readAsFormula(const QString& value) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    return !value.isEmpty() && formulaStarts.contains(value.front());
}

// A field as written: as it is, unless a comma, a double quote or a line break in it would
// split the line; such a field is quoted the standard CSV way.
QString csvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    const QString value = readAsFormula(text) ? QLatin1Char('\'') + text : text;
    if (std::none_of(value.begin(), value.end(), [](QChar c) { return special.contains(c); })) return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString line(const QStringList& fields) {
    QStringList written;
    for (const QString& field : fields)
        written << csvField(field);
    return written.join(QLatin1Char(','));
}

} // namespace

QByteArray cardExportBytes(const QList<Json>& fixedCards, const QList<Json>& adminCards) {
    QStringList lines = {QStringLiteral("类型,资源,卡密,状态")};
    for (const Json& card : fixedCards) {
        lines << line({QStringLiteral("商品固定卡密"), textOf(card, "pack_id"), textOf(card, "code"),
                       textOf(card, "status")});
    }
    for (const Json& card : adminCards) {
        if (textOf(card, "scope") != QStringLiteral("membership")) continue;
        const QString code = jsonTextOrAbsent(card, "code").value_or(QStringLiteral("旧卡密不可恢复"));
        lines << line({QStringLiteral("会员卡密"), QString(), code, textOf(card, "status")});
    }
    return QByteArray("\xEF\xBB\xBF") + lines.join(QLatin1Char('\n')).toUtf8();
}
