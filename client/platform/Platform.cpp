#include "platform/Platform.h"

#include "platform/UnixRules.h"
#include "platform/WindowsRules.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

// The one choice left to the build: which system's rules the running program follows.
const PlatformRules& systemRules() {
#ifdef Q_OS_WIN
    static const WindowsRules rules;
#else
    static const UnixRules rules;
#endif
    return rules;
}

// Read anew at every question: a variable set while the program runs counts.
QProcessEnvironment environment() {
    return QProcessEnvironment::systemEnvironment();
}

} // namespace

QString Platform::executableDir() const {
    return QCoreApplication::applicationDirPath();
}

QString Platform::dataDir() const {
    return systemRules().dataDir(executableDir(), environment());
}

QString Platform::userProfileDir() const {
    return systemRules().userProfileDir(environment());
}

QString Platform::fixedRoot() const {
    return systemRules().fixedRoot(environment(), userProfileDir());
}

QStringList Platform::sevenZipCandidates() const {
    return systemRules().sevenZipCandidates(dataDir(), fixedRoot(), environment());
}

bool Platform::openFolder(const QString& path) const {
    return systemRules().openFolder(path);
}

bool Platform::openUrl(const QUrl& url) const {
    return systemRules().openUrl(url);
}

bool Platform::setSevenZipArguments(QProcess& process, const QStringList& arguments) const {
#ifdef Q_OS_WIN
    // QProcess would quote for the C runtime's rule, which 7-Zip does not follow.
    const std::optional<QString> commandLine = WindowsRules::sevenZipCommandLine(arguments);
    if (!commandLine) return false;
    process.setNativeArguments(*commandLine);
#else
    process.setArguments(arguments);
#endif
    return true;
}

std::shared_ptr<Platform> Platform::system() {
    static const auto platform = std::make_shared<Platform>();
    return platform;
}
