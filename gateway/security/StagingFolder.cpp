#include "security/StagingFolder.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool hasParentStep(const QString& path) {
    const QStringList parts = QString(path).replace('\\', '/').split('/');
    return parts.contains(QStringLiteral(".."));
}

// The real path of an open file, as the kernel knows it.
QString realPathOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

} // namespace

std::unique_ptr<QFile> StagingFolder::open(const std::string& path) const {
    const QString given = QString::fromStdString(path);
    const QString root = QFileInfo(QString::fromStdString(_root)).canonicalFilePath();
    if (root.isEmpty() || path.find('\0') != std::string::npos || !QDir::isAbsolutePath(given) ||
        hasParentStep(given))
        return nullptr;
    const QString cleaned = QDir::cleanPath(given);
    // The folder as configured, or as it really is when links lead to it.
    const QString configured = QDir::cleanPath(QFileInfo(QString::fromStdString(_root)).absoluteFilePath());
    QString walked;
    if (cleaned.startsWith(root + '/'))
        walked = root;
    else if (cleaned.startsWith(configured + '/'))
        walked = configured;
    else
        return nullptr;
    // Every step below the folder must be a plain folder or, last, a plain file.
    for (const QString& part : cleaned.mid(walked.size() + 1).split('/')) {
        walked += '/' + part;
        struct stat info {};
        if (::lstat(walked.toLocal8Bit().constData(), &info) != 0 || S_ISLNK(info.st_mode)) return nullptr;
    }
    const int fd = ::open(cleaned.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !realPathOf(fd).startsWith(root + '/')) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}
