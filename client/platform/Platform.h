#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QProcess;

// Answers every question whose answer differs between Windows and other systems, by the
// rules of the running system (WindowsRules, UnixRules) applied to its environment.
// Paths use "/" separators; Qt accepts them on Windows too.
class Platform {
  public:
    virtual ~Platform() = default;

    // Folder holding the running executable.
    virtual QString executableDir() const;
    // The data folder beside the executable: its configuration and settings files and a
    // 7-Zip of its own. executableDir()'s "data" on Windows and for a copy run from where it
    // was built or unpacked; the user's configuration folder for the program when it is
    // installed as a system program (see UnixRules::dataDir).
    virtual QString dataDir() const;
    // The user's profile folder: USERPROFILE on Windows ("C:/Users/Public" when unset);
    // elsewhere $PELKO_PROFILE, then $HOME.
    virtual QString userProfileDir() const;
    // The fixed data root: "D:/Wendmoor" on Windows; elsewhere $PELKO_ROOT, then ~/Wendmoor.
    virtual QString fixedRoot() const;
    // Where 7-Zip is looked for, in order.
    virtual QStringList sevenZipCandidates() const;
    // Shows a folder in the system's file manager. False when nothing could be started.
    virtual bool openFolder(const QString& path) const;
    // Hands a web address to the default browser. False when nothing could be started.
    virtual bool openUrl(const QUrl& url) const;
    // Gives process, which runs 7-Zip, its arguments in the form the running system's 7-Zip
    // reads them. False, and nothing given, when one of them cannot be passed to it at all.
    bool setSevenZipArguments(QProcess& process, const QStringList& arguments) const;

    // The platform of the running program.
    static std::shared_ptr<Platform> system();
};
