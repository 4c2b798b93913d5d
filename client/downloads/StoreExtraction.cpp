#include "core/Failures.h"
#include "core/Store.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString Store::_findSevenZip() const {
    // Looked for at every extraction, so a 7-Zip installed while the program runs is found.
    for (const QString& candidate : _platform->sevenZipCandidates()) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    throw Failure(
        QStringLiteral("未检测到 7-Zip。请安装 7-Zip，或将 7z.exe 放到 D:\\Wendmoor\\tools\\7zip。"));
}

QCoro::Task<> Store::_extractArchive(QString archive, QString folder, QString password) {
    const QString sevenZip = _findSevenZip();
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(folder));

    // Run directly, never through a shell: the paths and the password are passed as they are.
    QProcess process;
    process.setProgram(sevenZip);
    process.setArguments({
        QStringLiteral("x"),
        QDir::toNativeSeparators(archive),
        QStringLiteral("-p") + password,
        QStringLiteral("-o") + QDir::toNativeSeparators(folder),
        QStringLiteral("-y"),
    });
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start()) throw Failure(process.errorString());
    co_await coProcess.waitForFinished(std::chrono::milliseconds(-1));

    // A crash has no meaningful exit code; it must never count as success.
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    const int exitCode = crashed ? -1 : process.exitCode();
    if (exitCode == 0) co_return;
    QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (detail.isEmpty()) detail = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    throw Failure(QStringLiteral("7-Zip 自动解压失败（退出码 %1）：").arg(exitCode) + detail);
}
