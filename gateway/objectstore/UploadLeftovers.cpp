/*
 * Finds and deletes temporary upload files that have been left behind. sweep() walks the store's
 * folder and removes a file only if its name marks it as temporary, its last change is old enough
 * and no Hold covers it. Hold and sweep() share the set of held paths under one mutex.
 */
#include "objectstore/UploadLeftovers.h"

#include "core/Log.h"
#include "objectstore/ObjectKeys.h"
#include "security/Crypto.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The temporary name of an upload. Nobody names a file like this.
bool isUploadTemporary(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\.upload-[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

// "<key>.part", the temporary name of earlier releases. A pack file may itself be
// called "….part": only a name that no object key can have is a leftover.
bool isEarlierTemporary(const std::string& key) {
    if (!key.ends_with(".part")) return false;
    if (ObjectKeys::isImage(key)) return false;
    const std::string packsPrefix = "packs/";
    if (!key.starts_with(packsPrefix)) return true;
    // Without a second slash find returns npos and substr takes the rest: packs/x.part gives
    // x.part, which is no plain pack id, so the file counts as a leftover.
    const std::string packId =
        key.substr(packsPrefix.size(), key.find('/', packsPrefix.size()) - packsPrefix.size());
    return !ObjectKeys::isPackFile(packId, key);
}

} // namespace

UploadLeftovers::UploadLeftovers(std::string root, std::chrono::seconds abandonedAfter)
    : _root(std::move(root)), _abandonedAfter(abandonedAfter) {}

std::string UploadLeftovers::temporaryPathFor(const std::string& finalPath) {
    return finalPath + ".upload-" + Crypto::randomHex(8);
}

UploadLeftovers::Hold::Hold(UploadLeftovers& leftovers, std::string path)
    : _leftovers(leftovers), _path(std::move(path)) {
    std::lock_guard lock(_leftovers._mutex);
    _leftovers._held.insert(_path);
}

UploadLeftovers::Hold::~Hold() {
    std::lock_guard lock(_leftovers._mutex);
    _leftovers._held.erase(_path);
}

int UploadLeftovers::sweep() {
    const QDir root(QString::fromStdString(_root));
    const QDateTime abandonedBefore =
        QDateTime::currentDateTimeUtc().addSecs(-std::int64_t(_abandonedAfter.count()));
    int removed = 0;
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        const std::string key = root.relativeFilePath(file.filePath()).toStdString();
        if (!isUploadTemporary(file.fileName()) && !isEarlierTemporary(key)) continue;
        if (file.lastModified().toUTC() >= abandonedBefore) continue;
        // The lock spans both check and removal, so a Hold cannot be taken in between. It is
        // released after each file, so a new upload need not wait for the entire walk.
        std::lock_guard lock(_mutex);
        // Paths are compared as text: a Hold protects its file only if its path is spelled as
        // root, slash and key.
        if (_held.count(_root + "/" + key)) continue;
        if (QFile::remove(file.filePath())) {
            Log::info("upload_leftover_removed", {{"file", key}});
            ++removed;
        }
    }
    return removed;
}
