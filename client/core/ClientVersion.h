#pragma once

#include <QString>

// The version of this client, shown in the build label; a newer published version is offered
// as an update. The build defines PELKO_VERSION from the project's version.
inline const QString clientVersion = QStringLiteral(PELKO_VERSION);

// Whether a dotted version is newer than another. Only the first three pieces count; a piece
// that is missing or not a decimal number counts as 0.
bool isNewerVersion(const QString& version, const QString& than);
