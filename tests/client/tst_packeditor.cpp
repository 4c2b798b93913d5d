/*
 * Drives the pack editor dialog through its widgets and checks the requests, the catalog and the
 * snack messages that follow. Editor builds a fresh console around the shared peer, opens the
 * page's editor and keeps a pointer to the dialog. A saving test scripts the peer's answers, fills
 * the form, clicks save and waits until the dialog closes or a snack appears, because saving goes
 * on after the click returns. Only then does it compare the order of requests and the packs in the
 * store. Waiting must come first, or the checks would read a half-finished save.
 */
#include "AdminConsoleFixture.h"
#include "admin/ui/AdminResourcesPage.h"
#include "admin/ui/PackEditor.h"
#include "admin/ui/PackEditorDialog.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

// The pack editor: its form, its pickers and saving in order.
class PackEditorTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // One open editor with its own console. Members are initialised in the order they are
    // declared, so console has to stay above page, which is looked up in it.
    struct Editor {
        AdminConsoleFixture console;
        AdminResourcesPage* page;
        PackEditorDialog* dialog = nullptr;

        // Without a pack the editor creates a new one; with a pack it edits that one.
        Editor(TestPeer& peer, std::optional<Pack> existing = std::nullopt)
            : console(peer), page(console.find<AdminResourcesPage>("adminResources")) {
            // The dialog must be open by the time launch returns, because the next line looks it
            // up without waiting.
            launch(page->_packEditor(std::move(existing)), "test");
            dialog = static_cast<PackEditorDialog*>(console.driver.dialog("packEditor"));
        }
        // Searches by caption inside this dialog. The name field of a picked file is found under
        // the file's original name, which is how the rename test reaches it.
        QLineEdit* field(const QString& caption) const { return console.driver.field(caption, dialog); }
        void fill(const QString& game, const QString& title, const QString& price) const {
            console.driver.type(field("游戏名称"), game);
            console.driver.type(field("资源包名称"), title);
            console.driver.type(field("单包价格（支持 9.99）"), price);
        }
        QPushButton* button(const QString& name) const { return dialog->findChild<QPushButton*>(name); }
        void save() const { button("saveButton")->click(); }
        // Asks the driver by name and leaves the stored pointer alone, since a closed dialog may
        // no longer exist.
        bool closed() const { return !console.driver.dialog("packEditor"); }
        // Writes size bytes below the console's platform root and returns the full path, the form
        // that setFiles and the pickers are given.
        QString writeFile(const QString& relative, qint64 size) const {
            console.platform->writeFile(relative, QByteArray(size, 'z'));
            return console.platform->root() + "/" + relative;
        }
        QString writeImage(const QString& relative, QColor color, QSize size) const {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(color);
            const QString path = console.platform->root() + "/" + relative;
            // QImage::save creates no folders, so the parent has to be there first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            // The format is named because a path such as pics/cover has no suffix to derive it
            // from.
            image.save(path, "PNG");
            return path;
        }
        // Scripts a whole direct upload for count files: the list of addresses, a PUT target for
        // each, and the completion call. A count of 2 hands out /bucket/o0 and /bucket/o1 with the
        // keys k0 and k1. The file name and size in the list are fixed, whatever files the test
        // picks. A test that wants a PUT to fail or to be slow scripts that path again afterwards.
        void issueAddresses(int count) const {
            Json files = Json::array();
            for (int i = 0; i < count; ++i) {
                files.push_back(
                    Json{{"url", (console.peer.baseUrl() + "/bucket/o" + QString::number(i)).toStdString()},
                         {"object_key", "k" + std::to_string(i)},
                         {"file_name", "f"},
                         {"bytes", 1}});
                console.peer.on("PUT", "/bucket/o" + QString::number(i), 200, "");
            }
            console.peer.on("POST", "/admin/upload-urls", 200,
                            QByteArray::fromStdString(Json{{"files", files}}.dump()));
            console.peer.on("POST", "/admin/complete-upload", 200,
                            QByteArray::fromStdString(Json{{"count", count}}.dump()));
        }
    };

  private Q_SLOTS:
    void init() { peer.clearRequests(); }

    void priceParsing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("price"); // -1: refused
        QTest::newRow("comma") << "9,99" << 9.99;
        QTest::newRow("spaces") << " 29 " << 29.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-1" << -1.0;
        QTest::newRow("letters") << "abc" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("not a number") << "nan" << -1.0;
        QTest::newRow("infinite") << "inf" << -1.0;
    }

    void priceParsing() {
        QFETCH(QString, typed);
        QFETCH(double, price);
        const std::optional<double> parsed = PackEditor::parsePrice(typed);
        // Folds a refusal into the -1 of the table. Zero is a valid price and so cannot stand for
        // a refusal.
        QCOMPARE(parsed.value_or(-1.0), price);
    }

    void formStartsFromThePackOrTheDefaults() {
        Editor creating(peer);
        QCOMPARE(creating.field("单包价格（支持 9.99）")->text(), QStringLiteral("29.00"));
        QCOMPARE(creating.field("资源体积")->text(), QStringLiteral("500 MB"));
        QCOMPARE(creating.dialog->findChild<QComboBox*>("sourceChoice")->currentData().toString(),
                 creating.console.store().sources[0].id);
        QCOMPARE(creating.button("saveButton")->text(), QStringLiteral("创建并上架"));
        // One entry for uploading new files plus the four packs of a fresh store. The editor of an
        // existing pack leaves that pack out, which gives 4 below.
        QCOMPARE(creating.dialog->findChild<QComboBox*>("reuseChoice")->count(), 5);

        const Pack edited = creating.console.store().packs[1]; // 29 yuan
        Editor editing(peer, edited);
        // A stored whole price is shown as 29, while a new pack starts from the text 29.00.
        QCOMPARE(editing.field("单包价格（支持 9.99）")->text(), QStringLiteral("29"));
        QCOMPARE(editing.field("游戏名称")->text(), edited.game);
        QCOMPARE(editing.button("saveButton")->text(), QStringLiteral("保存修改"));
        auto* reuse = editing.dialog->findChild<QComboBox*>("reuseChoice");
        QCOMPARE(reuse->count(), 4);
        QCOMPARE(reuse->itemText(0), QStringLiteral("独立上传新资源文件"));
        // A pack must not be offered as the source of its own files, so the edited id may not
        // appear in any entry.
        for (int i = 0; i < reuse->count(); ++i)
            QVERIFY(reuse->itemData(i).toString() != edited.id);
    }

    void creatingWithoutAnySourceIsRefused() {
        AdminConsoleFixture console(peer);
        // A fresh store has sources and packs, so both lists are emptied to reach the state in
        // which there is nothing to choose from.
        console.store().sources.clear();
        console.store().packs.clear();
        // Awaited to its end, so the missing dialog below means a refusal and not a dialog that is
        // still on its way.
        await(console.find<AdminResourcesPage>("adminResources")->_newPack());
        QCOMPARE(console.lastSnack(), QStringLiteral("请先新增来源平台，再新建资源包。"));
        QVERIFY(!console.driver.dialog("packEditor"));
    }

    void aSecondPickReplacesTheFilesAndTheirNames() {
        Editor editor(peer);
        // One set for each click on filesButton, in this order: two files, then a path with
        // backslashes, then an empty set, which stands for a cancelled picker.
        editor.console.pickers->fileSets = {
            {"/a/one.7z.001", "/a/two.7z.002"}, {"C:\\pack\\three.7z.001"}, {}};
        editor.button("filesButton")->click();
        AdminConsoleFixture::settle(50);
        // The spaces around the typed name are trimmed by the time form() returns it, and the
        // second file keeps the name it was picked with.
        editor.field("one.7z.001")->setText("  改名.7z.001 ");
        QCOMPARE(editor.dialog->form().fileNames, QStringList({"改名.7z.001", "two.7z.002"}));
        editor.button("filesButton")->click();
        AdminConsoleFixture::settle(50);
        QCOMPARE(editor.dialog->form().files, QStringList({"C:\\pack\\three.7z.001"}));
        // The rename belonged to the first pick and must not carry over to the file that takes its
        // place. The name is cut at backslashes too: C:\pack\three.7z.001 gives three.7z.001.
        QCOMPARE(editor.dialog->form().fileNames, QStringList({"three.7z.001"}));
        editor.button("filesButton")->click(); // cancelled: nothing changes
        AdminConsoleFixture::settle(50);
        QCOMPARE(editor.dialog->form().files.size(), 1);
        QCOMPARE(editor.dialog->findChild<QLabel*>("filesHint")->text(),
                 QStringLiteral("已选择 1 个资源文件；可修改下载文件名，但必须保留原后缀。"));
        // The field's object name holds the whole path as picked, so files of the same name from
        // different folders keep separate fields.
        QVERIFY(editor.dialog->findChild<QWidget*>("upload-name-C:\\pack\\three.7z.001"));
    }

    void invalidFormsAreRefusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("reuseWithFiles");
        QTest::addColumn<QString>("expected");
        const QString invalid = "请填写游戏名、资源包名和有效价格。";
        QTest::newRow("negative price") << "雾港"
                                        << "-1" << false << invalid;
        QTest::newRow("letters") << "雾港"
                                 << "abc" << false << invalid;
        // Two spaces count as an empty name, although the field is not empty.
        QTest::newRow("blank game") << "  "
                                    << "9" << false << invalid;
        // Game and price are valid in this row, so the clash between a reused pack and picked
        // files is the only reason left to refuse it.
        QTest::newRow("reuse with files") << "雾港"
                                          << "9" << true << "复用已有资源时无需选择新资源文件。";
    }

    void invalidFormsAreRefusedBeforeAnyRequest() {
        QFETCH(QString, game);
        QFETCH(QString, price);
        QFETCH(bool, reuseWithFiles);
        QFETCH(QString, expected);
        Editor editor(peer);
        editor.fill(game, "原声", price);
        if (reuseWithFiles) {
            // Entry 0 means uploading new files; entry 1 is the first pack that can be reused.
            editor.dialog->findChild<QComboBox*>("reuseChoice")->setCurrentIndex(1);
            editor.dialog->setFiles({editor.writeFile("f/a.7z", 3)});
        }
        editor.save();
        QVERIFY(editor.console.driver.waitFor([&] { return !editor.console.snacks().isEmpty(); }));
        QCOMPARE(editor.console.lastSnack(), expected);
        // The refusal has to come from the form itself: nothing reaches the peer, and the dialog
        // stays open so the input is not lost.
        QVERIFY(peer.requests().isEmpty());
        QVERIFY(!editor.closed());
    }

    void newPackWithACommaPriceGoesToTheTopPublished() {
        Editor editor(peer);
        peer.on("POST", "/admin/pack", 200, "");
        // Typed with spaces and a decimal comma; the store must end up with the trimmed name and
        // 9.99.
        editor.fill(" 星河 ", " 原声集 ", "9,99");
        editor.save();
        QVERIFY(editor.console.driver.waitFor([&] { return editor.closed(); }));
        // A reference into the store's list, taken only after the dialog has closed, when the new
        // pack is already at the top.
        const Pack& added = editor.console.store().packs[0];
        QCOMPARE(editor.console.store().packs.size(), 5);
        QCOMPARE(added.game, QStringLiteral("星河"));
        QCOMPARE(added.price, 9.99);
        QVERIFY(added.published && added.memberIncluded && !added.freePreview);
        // The comma at the end of the search text pins the end of the number: 9.990000000000001
        // would not match.
        QVERIFY(peer.requestsTo("/admin/pack")[0].body.contains("\"price\":9.99,"));
        // No files and no images were picked, so saving sends the record and nothing else.
        QCOMPARE(peer.requestLines(), QStringList({"POST /admin/pack"}));
    }

    void reusingAnotherPackSendsTheRecordThenTheAlias() {
        // Read from a separate fresh store. This works because fresh stores start with the same
        // packs, so findData below finds this id in the editor's list.
        const Pack reused = Store(std::make_shared<TempPlatform>()).packs[2];
        Editor editor(peer);
        peer.on("POST", "/admin/pack", 200, "");
        peer.on("POST", "/admin/pack/alias", 200, "");
        editor.fill("雾港日记", "合集", "0");
        auto* reuse = editor.dialog->findChild<QComboBox*>("reuseChoice");
        reuse->setCurrentIndex(reuse->findData(reused.id));
        editor.save();
        QVERIFY(editor.console.driver.waitFor([&] { return editor.closed(); }));
        // The alias refers to the new pack by its id, so the record goes out first.
        QCOMPARE(peer.requestLines(), QStringList({"POST /admin/pack", "POST /admin/pack/alias"}));
        // The test cannot know the new pack's id beforehand and reads it back from the top of the
        // list.
        const QString id = editor.console.store().packs[0].id;
        QCOMPARE(
            peer.requestsTo("/admin/pack/alias")[0].body,
            QByteArray::fromStdString(
                Json{{"pack_id", id.toStdString()}, {"source_pack_id", reused.id.toStdString()}}.dump()));
    }

    void savingUploadsFilesAndImagesThenSyncsAndShowsTheCode() {
        Editor editor(peer);
        editor.issueAddresses(2);
        peer.on("POST", "/admin/image", 200, "{\"url\":\"https://img.example/x.png\"}");
        peer.on("POST", "/admin/pack", 200, "");
        peer.on("POST", "/admin/fixed-cards/generate", 200, "{\"card\":{\"code\":\"QP-FIX-9\"}}");
        // The cover is saved as PNG under a name without a suffix, which the check on coverPath
        // below depends on.
        editor.console.pickers->images = {editor.writeImage("pics/icon.png", QColor(0x77F7E6), {128, 128}),
                                          editor.writeImage("pics/cover", QColor(0xA78BFA), {600, 256})};
        editor.console.pickers->fileSets = {
            {editor.writeFile("up/a.7z.001", 5), editor.writeFile("up/a.7z.002", 4)}};
        editor.button("iconButton")->click();
        editor.button("coverButton")->click();
        editor.button("filesButton")->click();
        // Gives the three picks time to be taken in before the form is filled and read.
        AdminConsoleFixture::settle(100);
        editor.fill("星河", "高清材质", "19.9");
        editor.dialog->findChild<Switch*>("fixedCardSwitch")->setChecked(true);
        const PackForm form = editor.dialog->form();
        // The form points into the data folder and no longer at the picked pics/icon.png. The
        // cover's path likewise gains the .png that the picked name lacked.
        QVERIFY(form.iconPath->contains("/Wendmoor/data/icons/icon-"));
        QVERIFY(form.coverPath->endsWith(".png"));
        editor.console.driver.screenshot("pack-editor");
        QScrollBar* scrolling = editor.dialog->findChild<QScrollArea*>()->verticalScrollBar();
        scrolling->setValue(scrolling->maximum());
        editor.console.driver.screenshot("pack-editor-files");

        editor.save();
        QVERIFY(editor.console.driver.waitFor(
            [&] { return editor.console.driver.dialog("fixedCardDialog") != nullptr; }));
        QVERIFY(editor.closed());
        // Files go first, then icon and cover, because the pack record carries the image addresses
        // and can only be sent once they are known. The card code is generated last, for a pack
        // that is already synced.
        QCOMPARE(
            peer.requestLines(),
            QStringList({"POST /admin/upload-urls", "PUT /bucket/o0", "PUT /bucket/o1",
                         "POST /admin/complete-upload", "POST /admin/image", "POST /admin/image",
                         "POST /admin/pack", "POST /admin/fixed-cards/generate", "GET /admin/fixed-cards"}));
        const Pack& added = editor.console.store().packs[0];
        QCOMPARE(added.iconUrl, std::optional<QString>("https://img.example/x.png"));
        // The brace at the end of the search text also pins cover_url as the last key of its
        // object.
        QVERIFY(
            peer.requestsTo("/admin/pack")[0].body.contains("\"cover_url\":\"https://img.example/x.png\"}"));
        // The upload message is due only after the code dialog has been dismissed, so the test
        // closes it before waiting for the snack.
        editor.console.driver.dialog("fixedCardDialog")->done(0);
        QVERIFY(editor.console.driver.waitFor(
            [&] { return editor.console.lastSnack() == "已安全直传 COS：2 个文件。"; }));
    }

    void failuresKeepTheDialogOpenAndNothingAdded() {
        Editor editor(peer);
        editor.issueAddresses(1);
        // Replaces the 200 that issueAddresses has just scripted for this path, so it has to come
        // after that call.
        peer.on("PUT", "/bucket/o0", 403, "");
        editor.dialog->setFiles({editor.writeFile("up/a.7z", 5)});
        editor.fill("星河", "高清材质", "1");
        editor.save();
        QVERIFY(editor.console.driver.waitFor([&] { return !editor.console.snacks().isEmpty(); }));
        QCOMPARE(editor.console.lastSnack(),
                 QStringLiteral("资源直传失败：HttpException: COS 直传返回 HTTP 403"));
        // A failed upload must leave the form ready for another try: no longer uploading, with the
        // button's usual caption back.
        QVERIFY(!editor.dialog->uploading());
        QCOMPARE(editor.button("saveButton")->text(), QStringLiteral("创建并上架"));

        // Without files the second save skips the upload and gets as far as the pack sync, which
        // then fails with 500.
        editor.dialog->setFiles({});
        peer.on("POST", "/admin/pack", 500, "坏了");
        editor.save();
        // The first snack is still in the list, so the test waits for a second one; a check for
        // any snack would pass at once.
        QVERIFY(editor.console.driver.waitFor([&] { return editor.console.snacks().size() == 2; }));
        QCOMPARE(
            editor.console.lastSnack(),
            QStringLiteral("资源文件已上传，但商品同步失败：HttpException: 云端商品同步返回 HTTP 500：坏了"));
        QCOMPARE(editor.console.store().packs.size(), 4);
        QVERIFY(!editor.closed());
        // Both saves failed and left the dialog open, so the test closes it before the console
        // goes away.
        editor.dialog->done(0);
    }

    void cancellingDuringTheUploadLeavesTheCatalogAlone() {
        const Pack edited = Store(std::make_shared<TempPlatform>()).packs[0];
        Editor editor(peer, edited);
        editor.issueAddresses(1);
        TestPeer::Reply slow;
        // Holds back the answer to the PUT long enough to see the busy state and to press cancel
        // while the upload is running.
        slow.delayMs = 700;
        peer.on("PUT", "/bucket/o0", slow);
        editor.dialog->setFiles({editor.writeFile("up/a.7z", 5)});
        editor.fill("改过的名字", "改过的标题", "1");
        editor.save();
        QVERIFY(editor.console.driver.waitFor([&] { return editor.dialog->uploading(); }));
        QCOMPARE(editor.button("saveButton")->text(), QStringLiteral("正在直传 COS，请稍候…"));
        QVERIFY(!editor.button("saveButton")->isEnabled() && !editor.button("filesButton")->isEnabled());
        editor.button("cancelButton")->click();
        // Cancelling does not stop an upload that is already running: it still reports its
        // completion once, and only what would follow is dropped.
        QVERIFY(editor.console.driver.waitFor(
            [&] { return peer.requestsTo("/admin/complete-upload").size() == 1; }));
        // Leaves time for a pack record that is sent by mistake to arrive; without this pause the
        // checks below could pass too early.
        AdminConsoleFixture::settle(300);
        QCOMPARE(editor.console.store().packs[0].game, edited.game);
        QVERIFY(peer.requestsTo("/admin/pack").isEmpty());
    }

    void aCoverDeletedMeanwhileIsNotUploadedAndKeepsItsAddress() {
        Pack edited = Store(std::make_shared<TempPlatform>()).packs[0];
        // Set up without Editor, because the pack needs a path below this console's root and must
        // be in its store before the dialog opens.
        AdminConsoleFixture probe(peer);
        // This file is never written, so the pack has a local path that leads nowhere next to an
        // address that is still valid.
        edited.coverPath = probe.platform->root() + "/gone.png";
        edited.coverUrl = QStringLiteral("https://img.example/old.png");
        probe.store().packs[0] = edited;
        launch(probe.find<AdminResourcesPage>("adminResources")->_packEditor(edited), "test");
        auto* dialog = static_cast<PackEditorDialog*>(probe.driver.dialog("packEditor"));
        peer.on("POST", "/admin/pack", 200, "");
        dialog->findChild<QPushButton*>("saveButton")->click();
        QVERIFY(probe.driver.waitFor([&] { return !probe.driver.dialog("packEditor"); }));
        // No POST /admin/image: a missing cover file is skipped without an error, and the record
        // is still sent.
        QCOMPARE(peer.requestLines(), QStringList({"POST /admin/pack"}));
        QCOMPARE(probe.store().packs[0].coverUrl, std::optional<QString>("https://img.example/old.png"));
    }
};

// Written out instead of QTEST_MAIN so that the theme is applied to the application before the
// first widget is built.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Theme::apply(application);
    PackEditorTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_packeditor.moc"
