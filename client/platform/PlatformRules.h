#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// One kind of system's answers to the questions Platform answers. Whatever a rule reads
// from the running program (its environment, its folders) is handed in, so the rules of
// every system are compiled and tested on every system; Platform only picks the set of
// the system it runs on.
class PlatformRules {
  public:
    virtual ~PlatformRules() = default;

    // The data folder of a program whose executable lies in executableDir.
    virtual QString dataDir(const QString& executableDir, const QProcessEnvironment& environment) const = 0;
    virtual QString userProfileDir(const QProcessEnvironment& environment) const = 0;
    virtual QString fixedRoot(const QProcessEnvironment& environment,
                              const QString& userProfileDir) const = 0;
    // Where 7-Zip is looked for, in order; a lookup on the PATH reads environment's PATH.
    virtual QStringList sevenZipCandidates(const QString& dataDir, const QString& fixedRoot,
                                           const QProcessEnvironment& environment) const = 0;
    // False when nothing could be started.
    virtual bool openFolder(const QString& path) const = 0;
    virtual bool openUrl(const QUrl& url) const = 0;
};
