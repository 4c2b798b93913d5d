#include "core/Store.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTextStream>

// The running program's own platform on Windows, with the real 7z.exe of the ready folder.
// scripts/windows-test sets USERPROFILE, maps drive D: to a folder of its own holding
// D:\Wendmoor, puts a second 7z.exe into D:\Wendmoor\tools\7zip, and afterwards looks for the
// Explorer window the last check opens. Prints one line a check; the exit code is the number of
// failed checks.
namespace {

const QString work = QStringLiteral("D:/Wendmoor/work");
int failures = 0;

void check(bool passed, const QString& what, const QString& detail = {}) {
    QTextStream(stdout) << (passed ? "PASS " : "FAIL ") << what << (detail.isEmpty() ? "" : ": " + detail)
                        << Qt::endl;
    if (!passed) ++failures;
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Bytes that do not compress, so that the archive really spans several 100 KiB volumes.
QByteArray noise() {
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    quint32 state = 7;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// Packs a small source folder with the 7z.exe beside the executable; answers the first volume.
// The switches come as 7-Zip's own command line, written out by hand, so that the archive
// does not depend on the client's quoting that the extraction checks.
QString makeArchive(const QString& name, const QString& switches) {
    writeFile(work + "/src/读我.txt", "第一卷的说明\n");
    writeFile(work + "/src/maps/terrain.bin", noise());
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(work + "/src");
    sevenZip.setProgram(QCoreApplication::applicationDirPath() + "/data/7zip/7z.exe");
    const QString commandLine =
        "a -bd " + QDir::toNativeSeparators(work + "/" + name) + " " + switches + " -- 读我.txt maps";
#ifdef Q_OS_WIN
    sevenZip.setNativeArguments(commandLine);
#else
    sevenZip.setArguments(QProcess::splitCommand(commandLine));
#endif
    sevenZip.start();
    sevenZip.waitForFinished(120000);
    const QStringList volumes = QDir(work).entryList({name + "*"}, QDir::Files, QDir::Name);
    return volumes.isEmpty() ? QString() : work + "/" + volumes.first();
}

// Runs the task to its end in an event loop of its own. (QCoro 0.8's waitFor never returns for
// a task that throws: its exception ends the coroutine that was to stop the loop.)
QString failureOf(QCoro::Task<> task) {
    QEventLoop loop;
    bool finished = false;
    QString failure = QStringLiteral("<no failure>");
    const auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        finished = true;
        loop.quit();
    };
    runner();
    if (!finished) loop.exec();
    return failure;
}

QString foundSevenZip(const Store& store) {
    try {
        return store._findSevenZip();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void checkRules(const Platform& platform, const Store& store) {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    check(!profile.isEmpty() && platform.userProfileDir() == QDir::fromNativeSeparators(profile),
          "the profile folder is USERPROFILE", platform.userProfileDir() + " vs " + profile);
    check(platform.fixedRoot() == "D:/Wendmoor" && QFileInfo(platform.fixedRoot()).isDir(),
          "the fixed root is D:\\Wendmoor, on drive D:", platform.fixedRoot());
    const QString sevenZip = foundSevenZip(store);
    check(QFileInfo::exists("D:/Wendmoor/tools/7zip/7z.exe") &&
              sevenZip == QCoreApplication::applicationDirPath() + "/data/7zip/7z.exe",
          "7-Zip beside the executable comes before D:\\Wendmoor\\tools\\7zip", sevenZip);
}

// Each password and folder reaches 7z.exe as it is: a multi-volume encrypted archive opens.
void checkExtraction(Store& store) {
    struct Case {
        QString password;
        QString quotedPassword; // as 7-Zip's command line carries it
        QString folder;
    };
    const QList<Case> cases = {
        {QStringLiteral("秘密 pass"), QStringLiteral("\"-p秘密 pass\""), QStringLiteral("星轨 02/深 处")},
        {QStringLiteral("pass word\\"), QStringLiteral("\"-ppass word\\\""), QStringLiteral("out dir")},
        {QStringLiteral("a&b|c^d%PATH%<e>"), QStringLiteral("-pa&b|c^d%PATH%<e>"), QStringLiteral("a&b (1)")},
    };
    for (const Case& one : cases) {
        QDir(work).removeRecursively();
        const QString archive = makeArchive("pack.7z", "-v100k " + one.quotedPassword + " -mhe=on");
        const QString target = work + "/" + one.folder;
        const QString failure = failureOf(store._extractArchive(archive, target, one.password));
        check(archive.endsWith(".001") && failure == "<no failure>" &&
                  readFile(target + "/读我.txt") == "第一卷的说明\n" &&
                  readFile(target + "/maps/terrain.bin") == noise(),
              "extraction with password [" + one.password + "] into [" + one.folder + "]", failure);
    }

    QDir(work).removeRecursively();
    const QString plain = makeArchive("plain.7z", QString());
    const QString failure = failureOf(store._extractArchive(plain, work + "/out", "say \"hi\""));
    check(failure == QStringLiteral("解压密码含有双引号（\"），Windows 上的 7-Zip 无法接收这样的密码。") &&
              !QFileInfo::exists(work + "/out"),
          "a password with a double quote is refused before anything runs", failure);
}

// Explorer is started on a folder whose name holds a blank and Chinese; scripts/windows-test
// then looks for Explorer's window, which bears the folder's name.
void checkOpenFolder(const Platform& platform) {
    const QString folder = QStringLiteral("D:/Wendmoor/opened/星轨 02");
    QDir().mkpath(folder);
    check(platform.openFolder(folder), "explorer.exe starts on " + QDir::toNativeSeparators(folder));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Store store;
    checkRules(*Platform::system(), store);
    checkExtraction(store);
    QDir(work).removeRecursively();
    checkOpenFolder(*Platform::system());
    QTextStream(stdout) << (failures ? "FAILED " : "PASSED ") << failures << " failed" << Qt::endl;
    return failures;
}
