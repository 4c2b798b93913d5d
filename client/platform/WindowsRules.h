#pragma once

#include "platform/OpenCommand.h"
#include "platform/PlatformRules.h"

#include <optional>

// Windows: the data folder beside the executable wherever it is installed, the profile from
// USERPROFILE, the fixed root "D:/Wendmoor", 7-Zip in the data folder, under the root or in
// Program Files, and Explorer to show folders and addresses. Paths are answered with "/"
// separators and handed to Explorer with "\".
class WindowsRules : public PlatformRules {
  public:
    // "data" in executableDir.
    QString dataDir(const QString& executableDir, const QProcessEnvironment& environment) const override;
    // USERPROFILE; "C:/Users/Public" when it is unset or empty.
    QString userProfileDir(const QProcessEnvironment& environment) const override;
    QString fixedRoot(const QProcessEnvironment& environment, const QString& userProfileDir) const override;
    QStringList sevenZipCandidates(const QString& dataDir, const QString& fixedRoot,
                                   const QProcessEnvironment& environment) const override;
    bool openFolder(const QString& path) const override;
    bool openUrl(const QUrl& url) const override;

    // The commands openFolder and openUrl start.
    static OpenCommand folderCommand(const QString& path);
    static OpenCommand urlCommand(const QUrl& url);

    // The command line that hands 7z.exe these arguments. 7-Zip splits its Windows command
    // line by a rule of its own, not the C runtime's: a double quote only opens or closes a
    // quoted stretch and is itself dropped, a backslash is an ordinary character. So an
    // argument with blanks is quoted whole, and one holding a double quote cannot be passed at
    // all (nullopt): escaped the usual way it would swallow the arguments after it.
    static std::optional<QString> sevenZipCommandLine(const QStringList& arguments);
};
