/*
 * Answers with fixed places and USERPROFILE, and builds the command lines for Explorer and 7-Zip.
 * The builders are static and start nothing, so their results can be looked at without running a
 * program; openFolder and openUrl start what they return.
 */
#include "platform/WindowsRules.h"

namespace {

const QString explorer = QStringLiteral("explorer.exe");

// QDir converts separators only when built for Windows; these rules run everywhere.
QString withSlashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString withBackslashes(QString path) {
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

QString WindowsRules::dataDir(const QString& executableDir, const QProcessEnvironment&) const {
    return executableDir + QStringLiteral("/data");
}

QString WindowsRules::userProfileDir(const QProcessEnvironment& environment) const {
    const QString profile = environment.value(QStringLiteral("USERPROFILE"));
    // Both the variable and the fallback pass through the conversion, so callers get "/" whichever
    // is used.
    return withSlashes(profile.isEmpty() ? QStringLiteral("C:\\Users\\Public") : profile);
}

QString WindowsRules::fixedRoot(const QProcessEnvironment&, const QString&) const {
    return QStringLiteral("D:/Wendmoor");
}

QStringList WindowsRules::sevenZipCandidates(const QString& dataDir, const QString& fixedRoot,
                                             const QProcessEnvironment&) const {
    // Order is preference: the program's own copy comes before an installed one. Nothing here
    // checks that a file exists.
    return {
        dataDir + QStringLiteral("/7zip/7z.exe"),
        fixedRoot + QStringLiteral("/tools/7zip/7z.exe"),
        QStringLiteral("C:/Program Files/7-Zip/7z.exe"),
        QStringLiteral("C:/Program Files (x86)/7-Zip/7z.exe"),
    };
}

bool WindowsRules::openFolder(const QString& path) const {
    return folderCommand(path).startDetached();
}

bool WindowsRules::openUrl(const QUrl& url) const {
    return urlCommand(url).startDetached();
}

OpenCommand WindowsRules::folderCommand(const QString& path) {
    return {explorer, {withBackslashes(path)}};
}

OpenCommand WindowsRules::urlCommand(const QUrl& url) {
    return {explorer, {url.toString()}};
}

std::optional<QString> WindowsRules::sevenZipCommandLine(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments) {
        // One such argument voids the whole line, including those already quoted.
        if (argument.contains(QLatin1Char('"'))) return std::nullopt;
        // An empty argument needs quotes too, or it would vanish between the joining spaces: {"x",
        // "my file", ""} becomes x "my file" "".
        const bool blank =
            argument.isEmpty() || argument.contains(QLatin1Char(' ')) || argument.contains(QLatin1Char('\t'));
        quoted << (blank ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
    }
    return quoted.join(QLatin1Char(' '));
}
