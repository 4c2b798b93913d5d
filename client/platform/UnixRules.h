#pragma once

#include "platform/PlatformRules.h"

// Every system but Windows: the profile and the fixed root can be moved by environment
// variables for portable installs, 7-Zip may also come from the PATH, and the desktop's
// own handlers show folders and addresses.
class UnixRules : public PlatformRules {
  public:
    // $PELKO_PROFILE, then $HOME, then the home folder Qt knows.
    QString userProfileDir(const QProcessEnvironment& environment) const override;
    // $PELKO_ROOT, then "Wendmoor" in the profile folder.
    QString fixedRoot(const QProcessEnvironment& environment, const QString& userProfileDir) const override;
    // data/7zip/7z beside the executable, the root's tools/7zip/7z, then 7z and 7zz where
    // the PATH has them.
    QStringList sevenZipCandidates(const QString& executableDir, const QString& fixedRoot,
                                   const QProcessEnvironment& environment) const override;
    bool openFolder(const QString& path) const override;
    bool openUrl(const QUrl& url) const override;
};
