/*
 * Checks how Store reads its download history into the library, writes it back and deletes items
 * from disk. init() gives every test a fresh temporary platform and store and counts the store's
 * notifications. Load tests write the history file first and then inspect store->downloaded;
 * deletion tests fill that list by hand, lay out real files and look at what is left. The central
 * rule is that deleting removes what an item surely owns: whole folders if they are its own,
 * recorded files if the folder is shared.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <QTest>

namespace {

// The marker keeps a missing file apart from an empty one, so a comparison with an empty array
// cannot pass by accident.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY leaves only this function when it fails. The test is then marked as failed, but the
// caller goes on running.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Hidden entries count, because .qiro_cache would otherwise be missing from the listings on
// systems that hide dot names.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// The downloaded library, its history file and deletion.
class DownloadLibraryTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TempPlatform> platform;
    std::unique_ptr<Store> store;
    // Raised by the listener from init(). Tests compare the exact number, so a second notification
    // for one change would fail them.
    int notifications = 0;
    QString desk; // the program's desktop folder

    // Creates the folder too. Loading drops entries whose export folder does not exist, so a test
    // entry needs a real one to be kept.
    QString folder(const QString& name) {
        const QString path = platform->root() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    void writeHistory(const QByteArray& text) { writeFile(store->_downloadHistoryFile(), text); }

  private Q_SLOTS:
    // The counter is reset before the listener is added to the new store, so each test counts from
    // zero.
    void init() {
        platform = std::make_shared<TempPlatform>();
        store = std::make_unique<Store>(platform);
        notifications = 0;
        store->addListener([this] { ++notifications; });
        desk = platform->root() + "/profile/Desktop/Wendmoor";
    }

    void foldersLieInTheProfilesDesktop() {
        QCOMPARE(store->_desktopRoot(), desk);
        QCOMPARE(store->_exportRoot(), desk + "/已解压资源");
        QCOMPARE(store->_downloadHistoryFile(), desk + "/download_history.json");
    }

    void loadingKeepsUsableEntriesAndMakesUpUnknownPacks() {
        const QString a = folder("a"), b = folder("b"), c = folder("c"), d = folder("d"), e = folder("e");
        // Three of the eight entries must be dropped: %6 names a folder that was never created,
        // one has no export path and one has an empty path. All six paths are filled in by a
        // single arg() call, so a percent sign inside a path is not taken for another place
        // marker.
        writeHistory(QString(R"([
            {"pack_id":"nova-01","game":"改过的名字","title":"x","export_path":"%1","cache_path":"%1/cache"},
            {"pack_id":"gone","export_path":"%6"},
            {"game":"第一","title":"甲","export_path":"%2"},
            {"export_path":"%3","cache_path":null},
            {"pack_id":7,"game":3.0,"title":true,"export_path":"%4"},
            {"pack_id":"cloud-9","export_path":"%5","cache_path":"%5/v","files":["a.bin","../escape","",7]},
            {"pack_id":"no-path"},
            {"pack_id":"empty-path","export_path":""}
        ])")
                         .arg(a, b, c, d, e, platform->root() + "/vanished")
                         .toUtf8());
        await(store->loadDownloadedItems());
        QCOMPARE(notifications, 1);
        QCOMPARE(store->downloaded.size(), 5);

        const DownloadedItem& catalog = store->downloaded[0];
        QCOMPARE(catalog.pack.game, QStringLiteral("零点回声")); // the catalog's pack, not the entry's text
        QCOMPARE(catalog.cachePath, a + "/cache");

        struct Expected {
            QString id, game, title, exportPath, cachePath;
        };
        // Entries without an id are numbered, and dropped ones use up no number: the third entry
        // of the text becomes local-1 and the fourth local-2. Numbers and booleans are turned into
        // their JSON text, so 7, 3.0 and true are kept as strings. A missing or null cache path
        // falls back to the export path.
        const QList<Expected> madeUp = {
            {"local-1", "第一", "甲", b, b},
            {"local-2", "本地资源", "", c, c},
            {"7", "3.0", "true", d, d},
            {"cloud-9", "本地资源", "", e, e + "/v"},
        };
        // Item 0 is the catalogue's pack, so the made-up ones start at 1.
        for (int i = 0; i < madeUp.size(); ++i) {
            const DownloadedItem& item = store->downloaded[i + 1];
            QCOMPARE(item.pack.id, madeUp[i].id);
            QCOMPARE(item.pack.source, QStringLiteral("local"));
            QCOMPARE(item.pack.game, madeUp[i].game);
            QCOMPARE(item.pack.title, madeUp[i].title);
            QCOMPARE(item.exportPath, madeUp[i].exportPath);
            QCOMPARE(item.cachePath, madeUp[i].cachePath);
            QVERIFY(item.pack.memberIncluded && !item.pack.freePreview && item.pack.published);
            QCOMPARE(item.pack.price, 0.0);
            QVERIFY(item.pack.size.isEmpty() && !item.pack.iconPath && !item.pack.coverUrl);
        }
        // Only plain names survive from a recorded file list.
        QCOMPARE(store->downloaded[4].files, QStringList({"a.bin", "7"}));

        // The vanished entry is left out of the next save.
        await(store->_saveDownloadedItems());
        const Json saved = Json::parse(readFile(store->_downloadHistoryFile()).toStdString());
        QCOMPARE(saved.size(), size_t(5));
        // The game name is now the catalogue's, so saving corrects the changed text of the file.
        // An item without recorded names gets no "files" key.
        QCOMPARE(
            QString::fromStdString(saved[0].dump()),
            QString(
                R"({"pack_id":"nova-01","game":"零点回声","title":"完整资源档案","export_path":"%1","cache_path":"%1/cache"})")
                .arg(a));
        // The filtered list is what gets saved: "../escape" and the empty name are gone for good,
        // and the number 7 has become a string.
        QCOMPARE(QString::fromStdString(saved[4]["files"].dump()), QStringLiteral(R"(["a.bin","7"])"));
        QVERIFY(!readFile(store->_downloadHistoryFile()).contains('\n'));
        QCOMPARE(entries(desk), QStringList({"download_history.json"})); // nothing left beside it
    }

    void damagedHistoryEndsTheLoadQuietly_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("notified");
        // The columns kept and notified are the expected library size and number of notifications.
        // No row expects a notification, even where an entry was kept.
        QTest::newRow("not JSON") << QByteArray("[{\"export_path\":") << 0 << 0;
        QTest::newRow("not an array") << QByteArray(R"({"export_path":"FOLDER"})") << 0 << 0;
        // Loading stops at the first element that is not an object. The entry before the 3 stays
        // in the library, and the valid one after it is not read.
        QTest::newRow("element not an object")
            << QByteArray(R"([{"export_path":"FOLDER"},3,{"export_path":"FOLDER"}])") << 1 << 0;
        // The bytes 0xFF and 0xFE never occur in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\xfe\"]") << 0 << 0;
        QTest::newRow("empty file") << QByteArray() << 0 << 0;
    }

    void damagedHistoryEndsTheLoadQuietly() {
        QFETCH(QByteArray, text);
        QFETCH(int, kept);
        QFETCH(int, notified);
        // The data function runs before init(), when the temporary folder is not known yet, so the
        // rows carry the placeholder FOLDER.
        writeHistory(text.replace("FOLDER", folder("x").toUtf8()));
        await(store->loadDownloadedItems());
        QCOMPARE(store->downloaded.size(), kept);
        QCOMPARE(notifications, notified);
    }

    void missingHistoryLeavesTheLibraryAlone() {
        // The folder /a need not exist. With no history file the load ends before it touches the
        // library, so even such an item stays.
        store->downloaded = {{store->packs[0], "/a", "/a", {}}};
        await(store->loadDownloadedItems());
        QCOMPARE(store->downloaded.size(), 1);
        QCOMPARE(notifications, 0);
    }

    void deletingAnArchiveItemRemovesItsTwoFoldersOnly() {
        const QString target = folder("target");
        writeFile(target + "/sentinel.txt", "stay");
        writeFile(target + "/pack-a/content/file.txt", "x");
        writeFile(target + "/.qiro_cache/a/pack.7z.001", "x");
        writeFile(target + "/.qiro_cache/b/pack.7z.001", "other pack");
        // Export and cache path are separate folders, neither inside the other. That marks both as
        // the item's own, to be removed with all their content.
        const DownloadedItem item{store->packs[0], target + "/pack-a", target + "/.qiro_cache/a", {}};
        const DownloadedItem other{store->packs[1], target + "/pack-b", target + "/.qiro_cache/b", {}};
        store->downloaded = {item, other};

        await(store->deleteDownloaded(item));
        // The cache parent stays because pack b still has its folder there, and the file beside
        // the pack's folder was never part of the item.
        QCOMPARE(entries(target), QStringList({".qiro_cache", "sentinel.txt"}));
        QCOMPARE(entries(target + "/.qiro_cache"), QStringList({"b"}));
        QCOMPARE(store->downloaded.size(), 1);
        QCOMPARE(store->downloaded[0].pack.id, other.pack.id);
        QCOMPARE(notifications, 1);
        const Json saved = Json::parse(readFile(store->_downloadHistoryFile()).toStdString());
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved[0]["pack_id"].get<std::string>(), other.pack.id.toStdString());
    }

    // An item whose two paths are one folder shares it with content the download did not
    // write: only the files it recorded go, and the folder stays.
    void deletingAnItemOfASharedFolderKeepsTheFolder_data() {
        QTest::addColumn<QString>("exportPath");
        QTest::addColumn<QString>("cachePath");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("recorded files")
            << "shared"
            << "shared" << QStringList{"pack-0.bin", "pack-1.bin"} << QStringList{"mine.doc", "other-pack"};
        // With no names to go by, nothing is removed from disk; the item only leaves the library.
        QTest::newRow("older history without names")
            << "shared"
            << "shared" << QStringList{} << QStringList{"mine.doc", "other-pack", "pack-0.bin", "pack-1.bin"};
        // One path lies inside the other, which counts as shared just like two equal paths.
        // Removing the outer folder would take foreign files with it.
        QTest::newRow("cache path around the export path")
            << "shared/other-pack"
            << "shared" << QStringList{} << QStringList{"mine.doc", "other-pack", "pack-0.bin", "pack-1.bin"};
        // The paths must be compared in cleaned form. As plain text "shared/" and "shared/./"
        // differ, and the folder would be taken for the item's own and removed.
        QTest::newRow("same folder written two ways") << "shared/"
                                                      << "shared/./" << QStringList{"pack-0.bin"}
                                                      << QStringList{"mine.doc", "other-pack", "pack-1.bin"};
    }

    void deletingAnItemOfASharedFolderKeepsTheFolder() {
        QFETCH(QString, exportPath);
        QFETCH(QString, cachePath);
        QFETCH(QStringList, files);
        QFETCH(QStringList, left);
        const QString shared = folder("shared");
        for (const char* name : {"mine.doc", "pack-0.bin", "pack-1.bin", "other-pack/file.txt"})
            writeFile(shared + "/" + QString::fromUtf8(name), "x");
        const DownloadedItem item{store->packs[1], platform->root() + "/" + exportPath,
                                  platform->root() + "/" + cachePath, files};
        store->downloaded = {item};
        await(store->deleteDownloaded(item));
        QCOMPARE(entries(shared), left);
        // The subfolder must keep its content as well, not just its name.
        QCOMPARE(entries(shared + "/other-pack"), QStringList({"file.txt"}));
        QVERIFY(store->downloaded.isEmpty());
    }

    // Items of the library may overlap: a folder chosen inside another item's folder, two
    // packs that saved a file of one name into one folder. Deleting one item never removes
    // what another one holds.
    void deletingAnItemKeepsWhatOtherItemsHold() {
        const QString target = folder("target");
        writeFile(target + "/pack-a/content/file.txt", "a");
        writeFile(target + "/pack-a/chosen-for-b/b.bin", "b");        // b saved into a's folder
        writeFile(target + "/pack-a/chosen-for-c/pack-c/c.txt", "c"); // c extracted inside it
        writeFile(target + "/.qiro_cache/a/pack.7z.001", "x");
        writeFile(target + "/shared/readme.txt", "both wrote this name");
        // a is an archive item with folders of its own, but b and c have theirs inside its export
        // folder, so that folder cannot simply be removed as a whole.
        const DownloadedItem a{store->packs[0], target + "/pack-a", target + "/.qiro_cache/a", {}};
        const DownloadedItem b{
            store->packs[1], target + "/pack-a/chosen-for-b", target + "/pack-a/chosen-for-b", {"b.bin"}};
        const DownloadedItem c{
            store->packs[2], target + "/pack-a/chosen-for-c/pack-c", target + "/.qiro_cache/c", {}};
        const DownloadedItem d{store->packs[3], target + "/shared", target + "/shared", {"readme.txt"}};
        // A copy under a new id makes d and e items of two different packs that recorded the same
        // file name in the same folder.
        Pack fifth = store->packs[3];
        fifth.id = "fifth";
        const DownloadedItem e{fifth, target + "/shared", target + "/shared", {"readme.txt"}};
        store->downloaded = {a, b, c, d, e};

        await(store->deleteDownloaded(a));
        // The "content" folder was a's alone and is gone. pack-a itself remains because the
        // folders of b and c lie in it.
        QCOMPARE(entries(target + "/pack-a"), QStringList({"chosen-for-b", "chosen-for-c"}));
        QCOMPARE(readFile(target + "/pack-a/chosen-for-b/b.bin"), QByteArray("b"));
        QCOMPARE(readFile(target + "/pack-a/chosen-for-c/pack-c/c.txt"), QByteArray("c"));
        QVERIFY(!QFileInfo::exists(target + "/.qiro_cache/a"));

        // e still lists readme.txt, so the file outlives d. Once e goes too, nobody holds it and
        // it is removed.
        await(store->deleteDownloaded(d));
        QCOMPARE(readFile(target + "/shared/readme.txt"), QByteArray("both wrote this name"));
        await(store->deleteDownloaded(e));
        QVERIFY(!QFileInfo::exists(target + "/shared/readme.txt"));
        QCOMPARE(store->downloaded.size(), 2);
    }

    void hostileRecordedNamesNeverReachOutside() {
        const QString shared = folder("shared");
        writeFile(platform->root() + "/sentinel.txt", "stay");
        writeFile(shared + "/pack.bin", "x");
        // %2 makes one of the names an absolute path. The double backslash stands in a raw string
        // and is therefore JSON's escape for a single one.
        writeHistory(QString(R"([{"pack_id":"p","export_path":"%1","cache_path":"%1",
            "files":["../sentinel.txt","%2/sentinel.txt","..\\sentinel.txt","..","","pack.bin"]}])")
                         .arg(shared, platform->root())
                         .toUtf8());
        await(store->loadDownloadedItems());
        QCOMPARE(store->downloaded.size(), 1);
        await(store->deleteDownloaded(store->downloaded[0]));
        QCOMPARE(readFile(platform->root() + "/sentinel.txt"), QByteArray("stay"));
        QVERIFY(QFileInfo(shared).isDir());
        // pack.bin is gone, so the unusable names before it in the list did not keep the valid one
        // from being deleted.
        QVERIFY(entries(shared).isEmpty());
    }

    void openingShowsTheExportFolder() {
        // The two paths differ so that the check can tell which was opened. Neither exists: the
        // test platform merely records the request.
        store->openDownloaded({store->packs[0], "/export/here", "/cache/there", {}});
        QCOMPARE(platform->openedFolders, QStringList({"/export/here"}));
    }
};

// Defines a main() of its own, so this test has to be built as a separate program from the other
// one.
QTEST_MAIN(DownloadLibraryTest)
#include "tst_downloadlibrary.moc"
