/*
 * Cuts and cleans path texts by their characters alone, without touching the disk.
 */
#include "admin/PackFileNames.h"

QString baseNameOf(const QString& path) {
    // With no separator both searches give -1, so the whole text is kept.
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString folderComponent(const QString& text) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString component = text;
    for (QChar& c : component) {
        if (refused.contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    }
    return component;
}
