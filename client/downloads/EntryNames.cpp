#include "downloads/EntryNames.h"

#include <QRegularExpression>

namespace {

bool isReservedDeviceName(const QString& name)
{
    // Windows resolves these to devices whatever the extension or trailing blanks.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return device.match(stem).hasMatch();
}

bool hasControlCharacter(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QString replaceForbiddenCharacters(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return QString(name).replace(forbidden, QStringLiteral("_"));
}

QString replaceControlCharacters(const QString& name)
{
    QString result = name;
    for (QChar& c : result) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return result;
}

bool isUsableEntryName(const QString& name)
{
    static const QRegularExpression dotsAndBlanks(QStringLiteral("^[.\\s]*$"));
    return !dotsAndBlanks.match(name).hasMatch() && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !hasControlCharacter(name) && !isReservedDeviceName(name);
}

QString savedFileName(const std::optional<QString>& fileName, const QString& packId, int index)
{
    if (fileName) {
        const QString given = replaceForbiddenCharacters(*fileName);
        if (isUsableEntryName(given))
            return given;
    }
    return replaceControlCharacters(replaceForbiddenCharacters(packId + QStringLiteral("-%1.bin").arg(index)));
}

bool isArchiveName(const QString& savedName)
{
    static const QRegularExpression archive(QStringLiteral("\\.(7z(\\.\\d+)?|zip|rar)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return archive.match(savedName).hasMatch();
}
