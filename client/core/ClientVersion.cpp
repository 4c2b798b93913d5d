/*
 * Compares two dotted versions as numbers, piece by piece from the left.
 */
#include "core/ClientVersion.h"

#include <QStringList>

namespace {
qlonglong versionPiece(const QStringList& pieces, int index) {
    if (index >= pieces.size()) return 0;
    bool ok = false;
    const qlonglong value = pieces[index].toLongLong(&ok, 10);
    return ok ? value : 0;
}
} // namespace

bool isNewerVersion(const QString& version, const QString& than) {
    const QStringList pieces = version.split(QLatin1Char('.'));
    const QStringList reference = than.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const qlonglong piece = versionPiece(pieces, i);
        const qlonglong referencePiece = versionPiece(reference, i);
        // The first difference decides: for 1.10.0 against 1.9.5 the second pieces give 10 > 9, so
        // true, where comparing texts would say false.
        if (piece != referencePiece) return piece > referencePiece;
    }
    return false;
}
