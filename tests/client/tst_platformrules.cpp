/*
 * Checks the path, command and priority rules of the platforms. The Windows and Unix rules are
 * given their environment and folders as arguments, so both can be tried on whatever system runs
 * the test, and expected paths are compared as plain text. Two parts touch the real system: the
 * search for 7-Zip on the PATH, which uses files made in a temporary folder, and the priorities,
 * which are read back from Linux.
 */
#include "platform/BackgroundPriority.h"
#include "platform/UnixRules.h"
#include "platform/WindowsRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// An environment of "NAME=value" entries; nothing of the running program's leaks in.
QProcessEnvironment environmentOf(const QStringList& entries) {
    QProcessEnvironment environment;
    for (const QString& entry : entries) {
        // Splits at the first equals sign, so a value may contain more of them. "USERPROFILE="
        // gives a variable that is set but empty, which the rows for empty values depend on. An
        // entry must contain an equals sign.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

} // namespace

// The rules of every system, run here with the environments and folders of each.
class PlatformRulesTest : public QObject {
    Q_OBJECT

    const WindowsRules windowsRules;
    const UnixRules unixRules;

  private Q_SLOTS:
    // An empty variable is treated like an unset one, and both lead to the public profile.
    void windowsProfileComesFromUserProfile_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("profile");
        QTest::newRow("backslashes become slashes")
            << QStringList{"USERPROFILE=C:\\Users\\李 雷"} << QStringLiteral("C:/Users/李 雷");
        QTest::newRow("slashes kept") << QStringList{"USERPROFILE=D:/Profiles/lei"} << "D:/Profiles/lei";
        QTest::newRow("unset") << QStringList{} << "C:/Users/Public";
        QTest::newRow("empty") << QStringList{"USERPROFILE="} << "C:/Users/Public";
        QTest::newRow("other systems' variables ignored")
            << QStringList{"PELKO_PROFILE=/opt/profile", "HOME=/home/lei"} << "C:/Users/Public";
    }

    void windowsProfileComesFromUserProfile() {
        QFETCH(QStringList, environment);
        QFETCH(QString, profile);
        QCOMPARE(windowsRules.userProfileDir(environmentOf(environment)), profile);
    }

    // PELKO_ROOT and PATH are set here only to show that they change nothing: the root stays
    // fixed, and the candidates are the data folder, the root's tools and the two usual install
    // folders, in that order.
    void windowsRootAndSevenZipIgnoreTheEnvironment() {
        const QProcessEnvironment environment =
            environmentOf({"PELKO_ROOT=/srv/wendmoor", "PATH=C:\\Tools;C:\\Windows"});
        QCOMPARE(windowsRules.fixedRoot(environment, QStringLiteral("C:/Users/lei")),
                 QStringLiteral("D:/Wendmoor"));
        QCOMPARE(windowsRules.sevenZipCandidates(QStringLiteral("C:/Program Files/QIRO PELKO/data"),
                                                 QStringLiteral("D:/Wendmoor"), environment),
                 (QStringList{"C:/Program Files/QIRO PELKO/data/7zip/7z.exe", "D:/Wendmoor/tools/7zip/7z.exe",
                              "C:/Program Files/7-Zip/7z.exe", "C:/Program Files (x86)/7-Zip/7z.exe"}));
    }

    // Data lies beside the executable unless a Unix program runs from below /usr. In that case it
    // belongs in the user's configuration folder: XDG_CONFIG_HOME if that is an absolute path,
    // otherwise .config in HOME.
    void dataFolder_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("dataDir");
        const QStringList home = {"HOME=/home/lei"};
        QTest::newRow("windows: beside the executable in Program Files")
            << true << "C:/Program Files/QIRO PELKO" << QStringList{"XDG_CONFIG_HOME=/home/lei/.cfg"}
            << "C:/Program Files/QIRO PELKO/data";
        QTest::newRow("build tree") << false << "/home/lei/src/qiro-pelko/build/bin" << home
                                    << "/home/lei/src/qiro-pelko/build/bin/data";
        QTest::newRow("unpacked under /opt") << false << "/opt/qiro-pelko" << home << "/opt/qiro-pelko/data";
        // Shares its first four characters with /usr without lying below it, so comparing the bare
        // prefix would give the wrong folder.
        QTest::newRow("a folder merely named like /usr")
            << false << "/usrlocal/bin" << home << "/usrlocal/bin/data";
        QTest::newRow("package: XDG_CONFIG_HOME")
            << false << "/usr/bin" << QStringList{"HOME=/home/lei", "XDG_CONFIG_HOME=/home/lei/.cfg"}
            << "/home/lei/.cfg/qiro-pelko";
        QTest::newRow("package: ~/.config without XDG_CONFIG_HOME")
            << false << "/usr/bin" << home << "/home/lei/.config/qiro-pelko";
        QTest::newRow("package: a relative XDG_CONFIG_HOME is ignored")
            << false << "/usr/bin" << QStringList{"HOME=/home/李雷", "XDG_CONFIG_HOME=cfg"}
            << QStringLiteral("/home/李雷/.config/qiro-pelko");
        QTest::newRow("installed to /usr/local")
            << false << "/usr/local/bin" << home << "/home/lei/.config/qiro-pelko";
        // The configuration folder follows HOME even when the profile is moved.
        QTest::newRow("PELKO_PROFILE moves the profile, not the configuration folder")
            << false << "/usr/bin" << QStringList{"HOME=/home/lei", "PELKO_PROFILE=/srv/profile"}
            << "/home/lei/.config/qiro-pelko";
    }

    void dataFolder() {
        QFETCH(bool, windows);
        QFETCH(QString, executableDir);
        QFETCH(QStringList, environment);
        QFETCH(QString, dataDir);
        // The two rule classes do not convert to each other, so one branch is cast to their common
        // base. The other then converts by itself, and the reference binds to the member without a
        // copy.
        const PlatformRules& rules = windows ? static_cast<const PlatformRules&>(windowsRules) : unixRules;
        QCOMPARE(rules.dataDir(executableDir, environmentOf(environment)), dataDir);
    }

    // Folders are turned into backslash notation, whereas addresses must keep their slashes, their
    // query and their Chinese characters unchanged.
    void windowsOpensWithExplorer_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("argument");
        QTest::newRow("folder with spaces") << true << QStringLiteral("C:/Users/Jane Doe/Desktop/QIRO PELKO")
                                            << QStringLiteral("C:\\Users\\Jane Doe\\Desktop\\QIRO PELKO");
        QTest::newRow("folder with Chinese names")
            << true << QStringLiteral("D:/Wendmoor/下载/星轨-奥尔比特-02")
            << QStringLiteral("D:\\Wendmoor\\下载\\星轨-奥尔比特-02");
        QTest::newRow("native folder kept")
            << true << QStringLiteral("D:\\Wendmoor\\data") << QStringLiteral("D:\\Wendmoor\\data");
        QTest::newRow("address") << false
                                 << QStringLiteral("https://pay.example.com/order?id=QP-1&amount=29.00")
                                 << QStringLiteral("https://pay.example.com/order?id=QP-1&amount=29.00");
        QTest::newRow("address with Chinese path")
            << false << QStringLiteral("https://help.example.com/帮助/下载")
            << QStringLiteral("https://help.example.com/帮助/下载");
    }

    void windowsOpensWithExplorer() {
        QFETCH(bool, folder);
        QFETCH(QString, target);
        QFETCH(QString, argument);
        const OpenCommand command =
            folder ? WindowsRules::folderCommand(target) : WindowsRules::urlCommand(QUrl(target));
        QCOMPARE(command.program, QStringLiteral("explorer.exe"));
        // Comparing with a list of one shows that a path with blanks stays a single argument.
        QCOMPARE(command.arguments, QStringList{argument});
    }

    // 7-Zip drops every double quote and keeps backslashes as they are, so blanks are quoted
    // whole and nothing is escaped.
    void windowsSevenZipCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("plain") << QStringList{"x", "D:\\Wendmoor\\pack.7z.001", "-psecret", "-y"}
                               << "x D:\\Wendmoor\\pack.7z.001 -psecret -y";
        // A tab counts as a blank too, so the second argument is quoted although it has no space.
        QTest::newRow("blanks and Chinese quoted whole")
            << QStringList{"-oC:\\Users\\李 雷\\Desktop\\星轨 02", "-p秘密\tpass"}
            << QStringLiteral("\"-oC:\\Users\\李 雷\\Desktop\\星轨 02\" \"-p秘密\tpass\"");
        // The usual Windows convention would double a backslash before the closing quote. 7-Zip
        // would take both literally and the password or folder would be a different one.
        QTest::newRow("backslashes before the closing quote stay single")
            << QStringList{"-pa b\\", "-oD:\\out dir\\"} << "\"-pa b\\\" \"-oD:\\out dir\\\"";
        // Without its pair of quotes an empty argument would vanish from the line.
        QTest::newRow("empty argument kept") << QStringList{"-p", ""} << "-p \"\"";
    }

    void windowsSevenZipCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, commandLine);
        QCOMPARE(WindowsRules::sevenZipCommandLine(arguments), std::optional<QString>(commandLine));
    }

    void windowsSevenZipCannotTakeADoubleQuote() {
        // Since 7-Zip drops every double quote, -pab"c would arrive as -pabc. No quoting can
        // prevent that, so there is no command line at all rather than one with a changed
        // password.
        QCOMPARE(WindowsRules::sevenZipCommandLine({"x", "-pab\"c", "-y"}), std::nullopt);
    }

    // PELKO_PROFILE comes before HOME, and the root is the Wendmoor folder in that profile unless
    // PELKO_ROOT names another. Moving the root leaves the profile where it is.
    void unixProfileAndRootFollowTheEnvironment_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("root");
        QTest::newRow("PELKO_PROFILE before HOME")
            << QStringList{"PELKO_PROFILE=/opt/pelko/profile", "HOME=/home/lei"} << "/opt/pelko/profile"
            << "/opt/pelko/profile/Wendmoor";
        QTest::newRow("HOME") << QStringList{"HOME=/home/李雷"} << QStringLiteral("/home/李雷")
                              << QStringLiteral("/home/李雷/Wendmoor");
        QTest::newRow("PELKO_ROOT") << QStringList{"HOME=/home/lei", "PELKO_ROOT=/srv/wendmoor"}
                                    << "/home/lei"
                                    << "/srv/wendmoor";
        QTest::newRow("empty values count as unset")
            << QStringList{"PELKO_PROFILE=", "HOME=/home/lei", "PELKO_ROOT="} << "/home/lei"
            << "/home/lei/Wendmoor";
        QTest::newRow("USERPROFILE ignored")
            << QStringList{"USERPROFILE=C:\\Users\\lei", "HOME=/home/lei"} << "/home/lei"
            << "/home/lei/Wendmoor";
    }

    void unixProfileAndRootFollowTheEnvironment() {
        QFETCH(QStringList, environment);
        QFETCH(QString, profile);
        QFETCH(QString, root);
        const QProcessEnvironment values = environmentOf(environment);
        QCOMPARE(unixRules.userProfileDir(values), profile);
        QCOMPARE(unixRules.fixedRoot(values, profile), root);
    }

    // Folders "a" (7zz, and a 7z that may not run), "b" (7z), "c" (7z) and "d" (nothing), each
    // made for real; PATH names them relative to the temporary folder.
    void unixSevenZipComesAfterTheFixedPlacesFromThePath_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("found");
        // The whole PATH is searched for 7z before 7zz is considered. Here a/7z is passed over as
        // not executable, b/7z is found, and only then follows a/7zz, although "a" comes first on
        // the PATH.
        QTest::newRow("7z before 7zz, one that cannot run passed over")
            << QStringList{"a", "b"} << QStringList{"b/7z", "a/7zz"};
        // Each name gives one hit at most: b/7z exists as well but is not listed.
        QTest::newRow("first folder wins") << QStringList{"c", "b"} << QStringList{"c/7z"};
        QTest::newRow("nothing on the PATH") << QStringList{"d"} << QStringList{};
    }

    void unixSevenZipComesAfterTheFixedPlacesFromThePath() {
        QFETCH(QStringList, path);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        // Makes the parent folder first, since opening a file for writing does not create it. A
        // new file is not executable on Unix, so only the runnable ones get the owner's permission
        // added.
        const auto place = [&](const QString& relativePath, bool runnable) {
            QDir(dir.path()).mkpath(QFileInfo(relativePath).path());
            QFile file(dir.filePath(relativePath));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            if (runnable) file.setPermissions(file.permissions() | QFile::ExeOwner);
        };
        place(QStringLiteral("a/7zz"), true);
        place(QStringLiteral("a/7z"), false);
        place(QStringLiteral("b/7z"), true);
        place(QStringLiteral("c/7z"), true);
        QDir(dir.path()).mkpath(QStringLiteral("d"));

        QStringList folders;
        for (const QString& folder : path)
            folders << dir.filePath(folder);
        // The fixed places are expected although nothing was created there; only the finds on the
        // PATH depend on real files.
        QStringList expected = {QStringLiteral("/opt/pelko/data/7zip/7z"),
                                QStringLiteral("/srv/root/tools/7zip/7z")};
        for (const QString& file : found)
            expected << dir.filePath(file);
        // The separator is the system's own, a colon on Unix and a semicolon on Windows.
        const QProcessEnvironment environment =
            environmentOf({QStringLiteral("PATH=") + folders.join(QDir::listSeparator())});
        QCOMPARE(unixRules.sevenZipCandidates(QStringLiteral("/opt/pelko/data"), QStringLiteral("/srv/root"),
                                              environment),
                 expected);
    }

    // Extraction and transfers give way to the window when every core is busy.
    void backgroundWorkRunsBelowTheWindow() {
#ifdef Q_OS_LINUX
        // The starting point is read rather than taken as 0, because the test may itself have been
        // started at a lower priority. Linux keeps this value per thread, hence the thread id.
        const int window = ::getpriority(PRIO_PROCESS, id_t(gettid()));
        QProcess extraction;
        BackgroundPriority::lowerForProcess(extraction);
        // Run without a command, nice prints the niceness it was started with, so the child
        // reports its own value.
        extraction.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("nice")});
        QVERIFY(extraction.waitForFinished());
        // A start at 0 gives 10. A start at 12 would give 22, but Linux stops at 19.
        QCOMPARE(extraction.readAllStandardOutput().trimmed().toInt(), std::min(window + 10, 19));

        // Outside the range of nice values, so it cannot pass for a reading.
        int transferThreadNice = -100;
        std::thread transfer([&] {
            BackgroundPriority::lowerThisThread();
            transferThreadNice = ::getpriority(PRIO_PROCESS, id_t(gettid()));
        });
        // The value is written by the other thread and may be read only after the join.
        transfer.join();
        // Transfers are lowered by 5, half as much as extraction, with the same upper end of 19.
        QCOMPARE(transferThreadNice, std::min(window + 5, 19));
        // Lowering the transfer thread must leave the thread that started it as it was.
        QCOMPARE(::getpriority(PRIO_PROCESS, id_t(gettid())), window);
#else
        QSKIP("thread and process priorities are read here on Linux only");
#endif
    }
};

QTEST_MAIN(PlatformRulesTest)
#include "tst_platformrules.moc"
