#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

// Real archives made with the 7-Zip found on the machine, for the extraction and transfer
// tests.
namespace SevenZipArchives {

inline QString program() {
    for (const char* name : {"7z", "7zz"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    qFatal("no 7-Zip (7z or 7zz) on the PATH");
}

// Bytes that do not compress, so an archive of them really spans several volumes.
inline QByteArray noise(int size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Packs the named files below sourceDir into archivePath ("a" with the given switches,
// such as -v100k or -ppassword). Answers the archive's files (its volumes), sorted.
inline QStringList make(const QString& archivePath, const QString& sourceDir, const QStringList& files,
                        const QStringList& switches) {
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(sourceDir);
    sevenZip.start(program(), QStringList{"a", "-bd", archivePath} + switches + QStringList{"--"} + files);
    if (!sevenZip.waitForFinished(60000) || sevenZip.exitCode() != 0)
        qFatal("7-Zip could not make %s: %s", qPrintable(archivePath),
               sevenZip.readAllStandardError().constData());
    const QFileInfo archive(archivePath);
    QStringList made;
    for (const QFileInfo& entry :
         QDir(archive.absolutePath()).entryInfoList({archive.fileName() + "*"}, QDir::Files, QDir::Name))
        made << entry.absoluteFilePath();
    return made;
}

} // namespace SevenZipArchives
