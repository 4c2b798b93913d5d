#include "TempPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TempPlatform::TempPlatform()
{
    for (const char* dir : {"app", "profile", "Wendmoor"})
        QDir(_root.path()).mkpath(QString::fromLatin1(dir));
    for (const char* name : {"7z", "7zz"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            sevenZip << found;
    }
}

QStringList TempPlatform::sevenZipCandidates() const
{
    return sevenZip;
}

bool TempPlatform::openFolder(const QString& path) const
{
    openedFolders << path;
    return true;
}

bool TempPlatform::openUrl(const QUrl& url) const
{
    openedUrls << url;
    return true;
}

void TempPlatform::writeFile(const QString& relativePath, const QByteArray& content) const
{
    const QString path = _root.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}
