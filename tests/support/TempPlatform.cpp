/*
 * Builds a throwaway platform on disk: the constructor lays out three folders below a
 * QTemporaryDir and looks for 7-Zip, and the writers then place files relative to that root. The
 * JSON and PNG helpers both end in writeFile, so they share its making of missing folders and its
 * abort when a file cannot be opened. The root and what lies in it go when the object is
 * destroyed.
 */
#include "TempPlatform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFloat16> // complete before QImage, which only declares it
#include <QImage>
#include <QStandardPaths>

TempPlatform::TempPlatform() {
    executableFolder = _root.path() + QStringLiteral("/app"); // _root is made after the public members
    for (const char* dir : {"app", "profile", "Wendmoor"})
        QDir(_root.path()).mkpath(QString::fromLatin1(dir));
    // Both names are tried, so sevenZip ends up with zero, one or two paths, 7z ahead of 7zz.
    for (const char* name : {"7z", "7zz"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) sevenZip << found;
    }
}

QStringList TempPlatform::sevenZipCandidates() const {
    return sevenZip;
}

bool TempPlatform::openFolder(const QString& path) const {
    // The list is mutable because the overridden method is const.
    openedFolders << path;
    return true;
}

bool TempPlatform::openUrl(const QUrl& url) const {
    openedUrls << url;
    return true;
}

void TempPlatform::writeFile(const QString& relativePath, const QByteArray& content) const {
    const QString path = _root.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

void TempPlatform::writeJson(const QString& relativePath, const Json& document) const {
    writeFile(relativePath, QByteArray::fromStdString(document.dump()));
}

QByteArray TempPlatform::png(QColor color) {
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString TempPlatform::writePng(const QString& relativePath, QColor color) const {
    writeFile(relativePath, png(color));
    return _root.path() + QLatin1Char('/') + relativePath;
}
