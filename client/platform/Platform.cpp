#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

QString Platform::executableDir() const {
    return QCoreApplication::applicationDirPath();
}

#ifdef Q_OS_WIN

QString Platform::userProfileDir() const {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return QDir::fromNativeSeparators(profile.isEmpty() ? QStringLiteral("C:\\Users\\Public") : profile);
}

QString Platform::fixedRoot() const {
    return QStringLiteral("D:/Wendmoor");
}

QStringList Platform::sevenZipCandidates() const {
    return {
        executableDir() + QStringLiteral("/data/7zip/7z.exe"),
        fixedRoot() + QStringLiteral("/tools/7zip/7z.exe"),
        QStringLiteral("C:/Program Files/7-Zip/7z.exe"),
        QStringLiteral("C:/Program Files (x86)/7-Zip/7z.exe"),
    };
}

bool Platform::openFolder(const QString& path) const {
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(path)});
}

bool Platform::openUrl(const QUrl& url) const {
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {url.toString()});
}

#else

QString Platform::userProfileDir() const {
    for (const char* name : {"PELKO_PROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QDir::homePath();
}

QString Platform::fixedRoot() const {
    const QString root = qEnvironmentVariable("PELKO_ROOT");
    return root.isEmpty() ? userProfileDir() + QStringLiteral("/Wendmoor") : root;
}

QStringList Platform::sevenZipCandidates() const {
    QStringList candidates = {
        executableDir() + QStringLiteral("/data/7zip/7z"),
        fixedRoot() + QStringLiteral("/tools/7zip/7z"),
    };
    for (const char* name : {"7z", "7zz"}) {
        const QString onPath = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!onPath.isEmpty()) candidates << onPath;
    }
    return candidates;
}

bool Platform::openFolder(const QString& path) const {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Platform::openUrl(const QUrl& url) const {
    return QDesktopServices::openUrl(url);
}

#endif

std::shared_ptr<Platform> Platform::system() {
    static const auto platform = std::make_shared<Platform>();
    return platform;
}
