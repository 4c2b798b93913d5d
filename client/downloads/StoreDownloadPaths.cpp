#include "core/Store.h"
#include "downloads/EntryNames.h"

// The program's folders on the user's desktop. Paths use "/" inside the program; what is
// shown or stored uses the system's separators.

QString Store::_desktopRoot() const {
    return _platform->userProfileDir() + QStringLiteral("/Desktop/Wendmoor");
}

QString Store::_exportRoot() const {
    return _desktopRoot() + QStringLiteral("/已解压资源");
}

QString Store::_downloadHistoryFile() const {
    return _desktopRoot() + QStringLiteral("/download_history.json");
}

QString Store::_safePathName(const QString& text) {
    const QString safe = replaceControlCharacters(replaceForbiddenCharacters(text)).trimmed();
    // "", "." or ".." would name the parent folder itself, a device name no folder at all.
    return isUsableEntryName(safe) ? safe : QStringLiteral("_") + safe;
}
