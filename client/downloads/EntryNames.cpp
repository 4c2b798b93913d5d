/*
 * Turns names from outside into names for one folder entry. savedFileName replaces forbidden
 * characters, tests the result with isUsableEntryName and falls back to a generated name;
 * unusedEntryName then checks a chosen name against the folder on disk and numbers it if it is
 * taken. Nothing is kept between calls except the compiled patterns.
 */
#include "downloads/EntryNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool isReservedDeviceName(const QString& name) {
    // Windows resolves these to devices whatever the extension or trailing blanks.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[0-9]|LPT[0-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    // The cut at the first dot comes before the trim, so "con .tar.gz" gives "con " and then
    // "con", which matches.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return device.match(stem).hasMatch();
}

bool hasControlCharacter(const QString& name) {
    return std::any_of(name.begin(), name.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QString replaceForbiddenCharacters(const QString& name) {
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return QString(name).replace(forbidden, QStringLiteral("_"));
}

QString replaceControlCharacters(const QString& name) {
    QString result = name;
    for (QChar& c : result) {
        if (c.category() == QChar::Other_Control) c = QLatin1Char('_');
    }
    return result;
}

bool isUsableEntryName(const QString& name) {
    // The star also matches no characters at all, so the empty name is refused together with ".."
    // and " . ".
    static const QRegularExpression dotsAndBlanks(QStringLiteral("^[.\\s]*$"));
    return !dotsAndBlanks.match(name).hasMatch() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !hasControlCharacter(name) && !isReservedDeviceName(name);
}

QString savedFileName(const std::optional<QString>& fileName, const QString& packId, int index) {
    if (fileName) {
        // Separators are replaced before the test, so "a/b.zip" is kept as "a_b.zip"; a control
        // character is not, and sends the name to the fallback.
        const QString given = replaceForbiddenCharacters(*fileName);
        if (isUsableEntryName(given)) return given;
    }
    return replaceControlCharacters(
        replaceForbiddenCharacters(packId + QStringLiteral("-%1.bin").arg(index)));
}

bool isArchiveName(const QString& savedName) {
    static const QRegularExpression archive(QStringLiteral("\\.(7z(\\.\\d+)?|zip|rar)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return archive.match(savedName).hasMatch();
}

QString unusedEntryName(const QString& folder, const QString& name, const QSet<QString>& replaceable) {
    const QDir dir(folder);
    const auto usable = [&](const QString& candidate) {
        return replaceable.contains(candidate) ||
               (!QFileInfo::exists(dir.filePath(candidate)) &&
                !QFileInfo::exists(dir.filePath(candidate + QStringLiteral(".downloading"))));
    };
    if (usable(name)) return name;
    // "a.tar.gz" becomes "a (1).tar.gz"; a name that begins with its only dot keeps it whole.
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    // The search from index 1 skips a leading dot: ".a.txt" splits into ".a" and ".txt", while
    // ".profile" gets no suffix and becomes ".profile (1)".
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (usable(candidate)) return candidate;
    }
}
