/*
 * Checks the folders that Platform::system() reports, which 7-Zip the Store picks, and extraction
 * with passwords and folder names that are hard to pass on a Windows command line. Archives are
 * packed by the helpers of SevenZipArchives, unpacked by the Store and compared with the source
 * content. The tests share one work folder, which init empties before each test function and each
 * data row, so nothing packed by one reaches the next.
 */
#include "AsyncTest.h"
#include "SevenZipArchives.h"
#include "core/Store.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace SevenZipArchives;

// The running program's own platform on Windows, with the real 7z.exe of the ready folder:
// scripts/windows-test sets USERPROFILE, maps drive D: to a folder of its own with D:\Wendmoor
// on it and puts 7z.exe's folder on the PATH, which archives are made with.
class WindowsPlatformTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Store> store;
    const QString work = QStringLiteral("D:/Wendmoor/work");

    QStringList makeSource() {
        writeFile(work + "/src/读我.txt", "第一卷的说明\n");
        // The same seed gives the same bytes, so a test can rebuild the expected content with
        // noise(300 * 1024, 7).
        writeFile(work + "/src/maps/terrain.bin", noise(300 * 1024, 7));
        // Relative to src, which make() sets as 7-Zip's working directory; "maps" takes in the
        // folder with its content.
        return {"读我.txt", "maps"};
    }

  private Q_SLOTS:
    void init() {
        // removeRecursively() also answers true when the folder does not exist, so a first run
        // passes.
        QVERIFY(QDir(work).removeRecursively());
        store = std::make_unique<Store>();
    }

    void theWindowsRulesHold() {
        const Platform& platform = *Platform::system();
        const QString profile = qEnvironmentVariable("USERPROFILE");
        QVERIFY2(!profile.isEmpty(), "USERPROFILE is not set");
        QCOMPARE(platform.userProfileDir(), QDir::fromNativeSeparators(profile));
        QCOMPARE(platform.fixedRoot(), QStringLiteral("D:/Wendmoor"));
        QVERIFY2(QFileInfo(QStringLiteral("D:/Wendmoor")).isDir(), "no D:\\Wendmoor");
        QCOMPARE(platform.executableDir(), QCoreApplication::applicationDirPath());
    }

    // The copy in D:\Wendmoor\tools\7zip that scripts/windows-test places comes second.
    void sevenZipBesideTheExecutableComesFirst() {
        QVERIFY(QFileInfo(QStringLiteral("D:/Wendmoor/tools/7zip/7z.exe")).isFile());
        QCOMPARE(store->_findSevenZip(), QCoreApplication::applicationDirPath() + "/data/7zip/7z.exe");
    }

    void extractionPassesPathsAndPasswordsIntact_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder");
        QTest::newRow("blanks and Chinese") << QStringLiteral("秘密 pass") << QStringLiteral("星轨 02/深 处");
        // The blank forces quotes around the argument, and a backslash right before the closing
        // quote would be read as escaping it unless it is doubled.
        QTest::newRow("backslash before the closing quote")
            << QStringLiteral("pass word\\") << QStringLiteral("out dir");
        // cmd.exe would act on &, |, ^, < and > and expand %PATH%.
        QTest::newRow("characters a shell would read")
            << QStringLiteral("a&b|c^d%PATH%<e>") << QStringLiteral("a&b (1)");
    }

    void extractionPassesPathsAndPasswordsIntact() {
        QFETCH(QString, password);
        QFETCH(QString, folder);
        // 300 KiB that do not compress, cut at 100 KiB, fill at least 300 / 100 = 3 volumes.
        // -mhe=on encrypts the file names too.
        const QStringList volumes =
            make(work + "/pack.7z", work + "/src", makeSource(), {"-v100k", "-p" + password, "-mhe=on"});
        QVERIFY2(volumes.size() >= 3, qPrintable(volumes.join(", ")));

        const QString target = work + "/" + folder;
        // The first volume stands for the set; 7-Zip finds the others beside it.
        await(store->_extractArchive(volumes[0], target, password), 60000);
        QCOMPARE(readFile(target + "/读我.txt"), QByteArray("第一卷的说明\n"));
        QCOMPARE(readFile(target + "/maps/terrain.bin"), noise(300 * 1024, 7));
    }

    void aPasswordWithADoubleQuoteIsRefusedBeforeAnythingRuns() {
        const QStringList files = make(work + "/plain.7z", work + "/src", makeSource(), {});
        QCOMPARE(failureText(store->_extractArchive(files[0], work + "/out", "say \"hi\"")),
                 QStringLiteral("解压密码含有双引号（\"），Windows 上的 7-Zip 无法接收这样的密码。"));
        QVERIFY(!QFileInfo::exists(work + "/out"));
    }
};

QTEST_MAIN(WindowsPlatformTest)
#include "tst_windowsplatform.moc"
