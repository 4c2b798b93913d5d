/*
 * Keeps an unfinished download on disk so that a later try can go on from it. The state is the
 * part and its validator file; the object holds just the final path. A caller opens its QFile
 * through openAfresh or openToContinue, writes the body and hands that QFile to commit, or gives
 * up the part with discard.
 */
#include "downloads/PartFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool syncToDisk(QFile& file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// The rename itself reaches the disk only once its folder is synced (POSIX file systems).
void syncFolderOf(const QString& path) {
#ifndef Q_OS_WIN
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

PartFile::PartFile(QString finalPath) : _finalPath(std::move(finalPath)) {}

PartFile::Continuation PartFile::continuation() const {
    QFile validator(validatorPath());
    const QFileInfo part(path());
    if (!part.isFile() || part.size() == 0 || !validator.open(QIODevice::ReadOnly)) return {};
    const QByteArray value = validator.readAll().trimmed();
    // The value is sent as one header line, so an inner line break rules it out; trimmed() already
    // took off the one openAfresh appends.
    if (value.isEmpty() || value.contains('\n')) return {};
    return {part.size(), value};
}

QString PartFile::openToContinue(QFile& file, qint64 offset) const {
    file.setFileName(path());
    // ReadWrite keeps the bytes already there; resize() drops what lies past offset, and seek() is
    // needed because opening starts at 0.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.resize(offset) ||
        !file.seek(offset))
        return file.errorString();
    return QString();
}

QString PartFile::openAfresh(QFile& file, const QByteArray& validator) const {
    // The old validator goes before the part is emptied, and the new one is written before the
    // body, so a crash in between leaves a part that continuation() refuses.
    QFile::remove(validatorPath());
    file.setFileName(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    if (validator.isEmpty()) return QString();
    QSaveFile kept(validatorPath());
    if (!kept.open(QIODevice::WriteOnly) || kept.write(validator + '\n') != validator.size() + 1 ||
        !kept.commit())
        return kept.errorString();
    return QString();
}

QString PartFile::commit(QFile& file) const {
    // Syncing comes before the rename, so that the final name does not appear while the content is
    // still only in memory.
    if (!syncToDisk(file)) return file.errorString();
    file.close();
    std::error_code failure;
    std::filesystem::rename(QFileInfo(path()).filesystemAbsoluteFilePath(),
                            QFileInfo(_finalPath).filesystemAbsoluteFilePath(), failure);
    if (failure) return QString::fromStdString(failure.message());
    syncFolderOf(_finalPath);
    QFile::remove(validatorPath());
    return QString();
}

void PartFile::discard() const {
    QFile::remove(path());
    QFile::remove(validatorPath());
}
