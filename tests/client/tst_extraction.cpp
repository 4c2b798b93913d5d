/*
 * Runs the store's extraction with a real 7-Zip program and judges it by the files left on disk,
 * the failure text or the arguments recorded on the way. Before each case init() builds a new
 * temporary platform and Store; a case then prepares an archive below the work folder, awaits the
 * extraction and compares. Two helpers write and check the same source tree, so they must change
 * together. A hand-built zip supplies entry names that point out of the target folder, and a table
 * of texts checks how names are made fit for a path.
 */
#include "AsyncTest.h"
#include "SevenZipArchives.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using namespace SevenZipArchives;

namespace {

// Bitwise CRC-32 in the reflected form that zip uses. The mask 0u - (crc & 1) is all ones when the
// bit about to be shifted out is 1 and zero otherwise, so the polynomial is mixed in without a
// branch. Empty data gives 0.
quint32 crc32Of(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (char c : data) {
        // Without the cast a negative char such as 0x80 would be sign-extended and disturb the
        // upper 24 bits as well.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A zip whose entries are stored under exactly the given names, whatever they hold:
// 7-Zip itself would never write such names, so the test writes the bytes by hand.
QByteArray zipWithNames(const QList<QPair<QByteArray, QByteArray>>& entries) {
    // Both parts grow in the same loop: the local entries go into one buffer, the central
    // directory that indexes them into the other, which is appended at the end.
    QByteArray zip, directory;
    // Zip numbers are little-endian: 0x04034b50 comes out as the bytes 50 4B 03 04.
    auto le16 = [](QByteArray& out, quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& out, quint32 v) {
        le16(out, v & 0xFFFF);
        le16(out, v >> 16);
    };
    for (const auto& [name, content] : entries) {
        const quint32 crc = crc32Of(content);
        // Taken before the entry's header is written, because the directory must point at that
        // header. The first entry sits at 0; with a 15-byte name and 11 bytes of content the
        // second starts at 30 + 15 + 11 = 56.
        const quint32 offset = zip.size();
        le32(zip, 0x04034b50);
        le16(zip, 10);
        le16(zip, 0);
        // Method 0 means stored, which is why the compressed and uncompressed sizes below are the
        // same number.
        le16(zip, 0);
        le16(zip, 0);
        le16(zip, 0);
        le32(zip, crc);
        le32(zip, content.size());
        le32(zip, content.size());
        le16(zip, name.size());
        le16(zip, 0);
        // The name goes in raw, with no check or change of separators; that is the point of
        // building the file by hand.
        zip += name + content;
        le32(directory, 0x02014b50);
        le16(directory, 20);
        le16(directory, 10);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, crc);
        le32(directory, content.size());
        le32(directory, content.size());
        le16(directory, name.size());
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, 0);
        // Ties the directory record to its local entry; the CRC, sizes and name length above must
        // equal those of the local header.
        le32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended, or the end record would point past it.
    const quint32 directoryOffset = zip.size();
    zip += directory;
    le32(zip, 0x06054b50);
    le16(zip, 0);
    le16(zip, 0);
    le16(zip, entries.size());
    le16(zip, entries.size());
    le32(zip, directory.size());
    le32(zip, directoryOffset);
    le16(zip, 0);
    return zip;
}

// Gives sorted paths relative to the folder, so a whole tree compares with one list. Folders
// themselves are not reported, and an empty folder gives an empty list.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    // Hidden and system entries are included so that an unexpected dot file also breaks the
    // comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class ExtractionTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TempPlatform> platform;
    std::unique_ptr<Store> store;
    // Lies one level below the platform's root, so that an entry climbing two levels from a target
    // inside it still lands where a case can look.
    QString work;

    // A folder of two files, one of them big enough to span volumes of 100 KiB.
    QStringList makeSource() {
        // Returns the top-level names relative to the source folder; naming the folder is enough
        // to pack what it holds.
        writeFile(work + "/src/读我.txt", "第一卷的说明\n");
        writeFile(work + "/src/maps/terrain.bin", noise(300 * 1024, 7));
        return {"读我.txt", "maps"};
    }

    // QCOMPARE leaves only this helper when it fails, not the calling case, so the callers make it
    // their last step.
    void verifyExtracted(const QString& folder) {
        QCOMPARE(filesBelow(folder), QStringList({"maps/terrain.bin", "读我.txt"}));
        QCOMPARE(readFile(folder + "/读我.txt"), QByteArray("第一卷的说明\n"));
        QCOMPARE(readFile(folder + "/maps/terrain.bin"), noise(300 * 1024, 7));
    }

    // A script standing in for 7-Zip: records its arguments, one a line, then runs the real one.
    QString recordingSevenZip(const QString& relativePath) {
        const QString path = platform->root() + "/" + relativePath;
        // The exec hands the process over to the real program, so its exit code and output reach
        // the store unchanged. One argument a line makes a wrongly split argument visible as an
        // extra line.
        writeFile(path, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexec '%1' \"$@\"\n")
                            .arg(program())
                            .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

  private Q_SLOTS:
    void init() {
        platform = std::make_shared<TempPlatform>();
        store = std::make_unique<Store>(platform);
        work = platform->root() + "/work";
    }

    void multiVolumeEncryptedArchiveExtractsFromItsFirstVolume() {
        // With -mhe=on the file list is encrypted too, so nothing can be read without the
        // password. The blank and the Chinese characters show that the password arrives as one
        // unbroken argument.
        const QStringList volumes =
            make(work + "/pack.7z", work + "/src", makeSource(), {"-v100k", "-p秘密 pass", "-mhe=on"});
        // 300 KiB of noise hardly compresses, and 300 / 100 gives three volumes.
        QVERIFY2(volumes.size() >= 3, qPrintable(volumes.join(", ")));
        QVERIFY(volumes[0].endsWith("pack.7z.001"));

        // Only the first volume is named; 7-Zip finds the others by their names. The nested target
        // does not exist yet.
        await(store->_extractArchive(volumes[0], work + "/out/deep", "秘密 pass"));
        verifyExtracted(work + "/out/deep");
    }

    void wrongPasswordFailsWithTheExitCodeAndSevenZipsMessage() {
        const QStringList volumes =
            make(work + "/pack.7z", work + "/src", makeSource(), {"-v100k", "-pright", "-mhe=on"});
        const QString failure = failureText(store->_extractArchive(volumes[0], work + "/out", "wrong"));
        // The first group takes the exit code, the second the message, which may run over several
        // lines; hence the dot also matches line breaks.
        const auto match = QRegularExpression("^7-Zip 自动解压失败（退出码 (\\d+)）：(.+)$",
                                              QRegularExpression::DotMatchesEverythingOption)
                               .match(failure);
        QVERIFY2(match.hasMatch(), qPrintable(failure));
        QVERIFY(match.captured(1).toInt() != 0);
        QVERIFY2(match.captured(2).contains("Wrong password"), qPrintable(failure));
        // The message must already come without blanks or line breaks at either end.
        QCOMPARE(match.captured(2), match.captured(2).trimmed());
    }

    void unencryptedArchiveExtractsAlthoughAPasswordIsPassed() {
        const QStringList files = make(work + "/plain.7z", work + "/src", makeSource(), {});
        await(store->_extractArchive(files[0], work + "/out", "pirdu"));
        verifyExtracted(work + "/out");
    }

    void runsTheFirstCandidateThatExistsWithExactlyFiveArguments() {
        const QStringList files = make(work + "/plain.7z", work + "/src", makeSource(), {});
        const QString besideExecutable = recordingSevenZip("app/data/7zip/7z");
        const QString systemCopy = recordingSevenZip("programs/7-Zip/7z");
        const QString missing = platform->root() + "/nowhere/7z";

        // The missing path in the middle is passed over without failing, and the order of this
        // list decides which copy runs.
        platform->sevenZip = {besideExecutable, missing, systemCopy};
        QCOMPARE(store->_findSevenZip(), besideExecutable);
        await(store->_extractArchive(files[0], work + "/out one", "p w"));
        // The password "p w" becomes the single argument "-pp w", and the target with its blank
        // stays one argument after -o.
        QCOMPARE(readFile(besideExecutable + ".args"),
                 QString("x\n" + files[0] + "\n-pp w\n-o" + work + "/out one\n-y\n").toUtf8());
        QVERIFY(!QFile::exists(systemCopy + ".args"));

        // Searched anew at every extraction: once the first copy is gone the next one serves.
        platform->sevenZip = {missing, systemCopy};
        await(store->_extractArchive(files[0], work + "/out two", ""));
        QVERIFY(QFile::exists(systemCopy + ".args"));
        verifyExtracted(work + "/out two");
    }

    void withoutSevenZipNothingRunsAndNoFolderIsMade() {
        // The archive does not exist either, so the text checked here shows that the search for
        // 7-Zip comes first.
        platform->sevenZip = {platform->root() + "/nowhere/7z"};
        QCOMPARE(
            failureText(store->_extractArchive(work + "/pack.7z", work + "/out", "")),
            QStringLiteral("未检测到 7-Zip。请安装 7-Zip，或将 7z.exe 放到 D:\\Wendmoor\\tools\\7zip。"));
        QVERIFY(!QFileInfo::exists(work + "/out"));
    }

    void hostileEntryNamesStayInsideTheTargetFolder() {
        writeFile(work + "/sentinel.txt", "keep me");
        // Seen from the target, the first name hits the sentinel and the second lands beside the
        // work folder, in the platform's root.
        writeFile(work + "/hostile.zip", zipWithNames({{"../sentinel.txt", "overwritten"},
                                                       {"../../escaped.txt", "out"},
                                                       {"/tmp/absolute-escape.txt", "out"},
                                                       {"..\\backslash.txt", "out"},
                                                       {"safe.txt", "in"}}));
        const QString target = work + "/target";
        try {
            await(store->_extractArchive(work + "/hostile.zip", target, ""));
        } catch (const std::exception&) {
            // 7-Zip may refuse such names with a warning; all that matters is where bytes went.
        }
        QCOMPARE(readFile(work + "/sentinel.txt"), QByteArray("keep me"));
        // An exact listing also catches a file with an unforeseen name, such as one made from the
        // backslash entry.
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"hostile.zip", "sentinel.txt", "target"}));
        QVERIFY(!QFile::exists(platform->root() + "/escaped.txt"));
        QVERIFY(!QFile::exists("/tmp/absolute-escape.txt"));
        // The harmless entry must come out even if the extraction as a whole was reported as
        // failed.
        QCOMPARE(readFile(target + "/safe.txt"), QByteArray("in"));
    }

    void safePathName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("safe");
        QTest::newRow("blanks and a colon") << "  零点回声: 完整 "
                                            << "零点回声_ 完整";
        QTest::newRow("only forbidden characters") << "\\/:*?\"<>|"
                                                   << "_________";
        QTest::newRow("ordinary") << "雾港日记-原声与设定集-lumen-04"
                                  << "雾港日记-原声与设定集-lumen-04";
        // A name made only of dots would still mean a folder, so it gets an underscore in front.
        // Blanks are trimmed before that test, as the next row shows.
        QTest::newRow("parent folder") << ".."
                                       << "_..";
        QTest::newRow("current folder") << " . "
                                        << "_.";
        QTest::newRow("empty") << ""
                               << "_";
        QTest::newRow("device name") << "CON"
                                     << "_CON";
        // The extension and the letter case do not hide a reserved device name.
        QTest::newRow("device name with extension") << "nul.txt"
                                                    << "_nul.txt";
        // Joined from pieces, since a plain literal would end at the NUL.
        QTest::newRow("NUL character") << QString("a") + QChar(0) + "b"
                                       << "a_b";
        QTest::newRow("path") << "../../etc"
                              << ".._.._etc";
    }

    void safePathName() {
        QFETCH(QString, text);
        QFETCH(QString, safe);
        QCOMPARE(Store::_safePathName(text), safe);
    }
};

// Supplies main(); the moc output is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(ExtractionTest)
#include "tst_extraction.moc"
