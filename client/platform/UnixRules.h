#pragma once

#include "platform/PlatformRules.h"

// Every system but Windows: the profile and the fixed root can be moved by environment
// variables for portable installs, 7-Zip may also come from the PATH, and the desktop's
// own handlers show folders and addresses.
class UnixRules : public PlatformRules {
  public:
    // A program installed under /usr (by its package, or by an install to /usr/local) keeps
    // nothing beside its executable: its data folder is the user's configuration folder for
    // it, $XDG_CONFIG_HOME/qiro-pelko, ~/.config/qiro-pelko when that is unset or not an
    // absolute path. Anywhere else (a build tree, an unpacked copy) it is "data" beside the
    // executable.
    QString dataDir(const QString& executableDir, const QProcessEnvironment& environment) const override;
    // $PELKO_PROFILE, then $HOME, then the home folder Qt knows.
    QString userProfileDir(const QProcessEnvironment& environment) const override;
    // $PELKO_ROOT, then "Wendmoor" in the profile folder.
    QString fixedRoot(const QProcessEnvironment& environment, const QString& userProfileDir) const override;
    // 7zip/7z in the data folder, the root's tools/7zip/7z, then 7z and 7zz where
    // the PATH has them.
    QStringList sevenZipCandidates(const QString& dataDir, const QString& fixedRoot,
                                   const QProcessEnvironment& environment) const override;
    bool openFolder(const QString& path) const override;
    bool openUrl(const QUrl& url) const override;
};
