/*
 * Derives the folders and the 7-Zip candidates from the environment handed in, with Qt's home
 * folder as the last resort, and leaves opening things to the desktop services. An empty variable
 * counts as unset throughout.
 */
#include "platform/UnixRules.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>

namespace {

// The folders of the PATH. Without a PATH the list is empty, and Qt searches as for the
// running program: its PATH, or the system's default folders.
QStringList pathFolders(const QProcessEnvironment& environment) {
    // Empty parts are dropped: "/usr/bin::/bin" gives two folders.
    return environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

} // namespace

QString UnixRules::dataDir(const QString& executableDir, const QProcessEnvironment& environment) const {
    // Cleaning first resolves "..", so "/opt/../usr/bin" counts as installed; the slash after
    // "usr" keeps "/usrdata/app" out.
    if (!QDir::cleanPath(executableDir).startsWith(QStringLiteral("/usr/")))
        return executableDir + QStringLiteral("/data");
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An empty value is not absolute either, so this one test covers unset, empty and relative.
    if (!QDir::isAbsolutePath(configHome)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        configHome = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/qiro-pelko");
}

QString UnixRules::userProfileDir(const QProcessEnvironment& environment) const {
    for (const char* name : {"PELKO_PROFILE", "HOME"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (!value.isEmpty()) return value;
    }
    return QDir::homePath();
}

QString UnixRules::fixedRoot(const QProcessEnvironment& environment, const QString& userProfileDir) const {
    const QString root = environment.value(QStringLiteral("PELKO_ROOT"));
    return root.isEmpty() ? userProfileDir + QStringLiteral("/Wendmoor") : root;
}

QStringList UnixRules::sevenZipCandidates(const QString& dataDir, const QString& fixedRoot,
                                          const QProcessEnvironment& environment) const {
    // These two are listed whether or not they exist, so the caller must still check them; the
    // PATH adds a name only when an executable was found.
    QStringList candidates = {
        dataDir + QStringLiteral("/7zip/7z"),
        fixedRoot + QStringLiteral("/tools/7zip/7z"),
    };
    const QStringList folders = pathFolders(environment);
    for (const char* name : {"7z", "7zz"}) {
        const QString onPath = QStandardPaths::findExecutable(QString::fromLatin1(name), folders);
        if (!onPath.isEmpty()) candidates << onPath;
    }
    return candidates;
}

bool UnixRules::openFolder(const QString& path) const {
    // fromLocalFile keeps characters such as "#" part of the path, where parsing the string as a
    // URL would cut it there.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool UnixRules::openUrl(const QUrl& url) const {
    return QDesktopServices::openUrl(url);
}
