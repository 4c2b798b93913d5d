/*
 * Opens the pickers on a shown window and answers each dialog through WindowDriver, then checks
 * what the pick returned. A pick is a coroutine that is started without being awaited: collect
 * stores its answer while the test goes on to find the dialog, choose or cancel, and wait for
 * done. Translations and the switch to Qt's own dialogs have to be in place before the first
 * dialog opens.
 */
#include "AsyncTest.h"
#include "WindowDriver.h"
#include "platform/ui/Pickers.h"
#include "shell/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

// The real file and folder pickers: a real QFileDialog, answered through its own name field
// and buttons, as a person would.
class PickersTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Parent of the dialogs, made anew for each test; one test destroys it while a dialog is open.
    std::unique_ptr<QWidget> window;
    Pickers pickers;

    QString makeFile(const QString& name) const {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return QDir(dir.path()).filePath(name);
    }

    // Starts the pick and answers what it completed with, once done is true.
    template <typename T> struct Pick {
        // Empty until the pick completes. For picks that answer with an optional themselves, this
        // outer layer tells "not answered yet" from "answered with nothing".
        std::optional<T> result;
        bool done = false;
    };
    // The result is stored before done is set, so whoever sees done may read it. The Pick is held
    // by pointer and must live until then.
    template <typename T> static QCoro::Task<> collect(QCoro::Task<T> task, Pick<T>* pick) {
        pick->result = co_await std::move(task);
        pick->done = true;
    }

  private Q_SLOTS:
    void initTestCase() {
        // The system's own dialogs are not Qt widgets, so the driver could neither find nor
        // operate them.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(installQtTranslations(*qApp));
    }

    void init() {
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        window->show();
    }

    void cleanup() { window.reset(); }

    void choosingAFolderAnswersIt() {
        QDir(dir.path()).mkpath(QStringLiteral("保存位置"));
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("保存位置"));
        Pick<std::optional<QString>> pick;
        collect(pickers.pickFolder(window.get(), QStringLiteral("选择资源保存位置")), &pick);
        WindowDriver driver(window.get());
        QFileDialog* picker = driver.waitForPicker();
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), QStringLiteral("选择资源保存位置"));
        // Qt's own words are Chinese like the rest of the interface.
        QCOMPARE(WindowDriver::pickerButtonTexts(picker),
                 (QStringList{QStringLiteral("选择(&C)"), QStringLiteral("取消")}));
        driver.choose(picker, folder);
        QTRY_VERIFY(pick.done);
        QCOMPARE(pick.result->value_or(QString()), folder);
        QTRY_VERIFY(QApplication::topLevelWidgets().indexOf(picker) < 0); // deleted after its answer was read
    }

    void choosingFilesAnswersThem() {
        const QString one = makeFile(QStringLiteral("one.7z.001"));
        const QString two = makeFile(QStringLiteral("two.7z.002"));
        Pick<QStringList> pick;
        collect(pickers.pickFiles(window.get()), &pick);
        WindowDriver driver(window.get());
        QFileDialog* picker = driver.waitForPicker();
        QVERIFY(picker);
        // The names typed below are relative, so the dialog must already show their folder. Quoted
        // names separated by a blank are how QFileDialog's name field takes several files.
        picker->setDirectory(dir.path());
        driver.choose(picker, QStringLiteral("\"one.7z.001\" \"two.7z.002\""));
        QTRY_VERIFY(pick.done);
        QCOMPARE(*pick.result, (QStringList{one, two}));
    }

    void choosingAnImageAnswersIt() {
        const QString image = makeFile(QStringLiteral("shot.png"));
        Pick<std::optional<QString>> pick;
        collect(pickers.pickImageFile(window.get()), &pick);
        WindowDriver driver(window.get());
        QFileDialog* picker = driver.waitForPicker();
        QVERIFY(picker);
        driver.choose(picker, image);
        QTRY_VERIFY(pick.done);
        QCOMPARE(pick.result->value_or(QString()), image);
    }

    void cancellingAnswersNothing() {
        Pick<std::optional<QString>> pick;
        collect(pickers.pickImageFile(window.get()), &pick);
        WindowDriver driver(window.get());
        QFileDialog* picker = driver.waitForPicker();
        QVERIFY(picker);
        driver.cancel(picker);
        QTRY_VERIFY(pick.done);
        // The pick has completed, but the path inside is empty.
        QVERIFY(!pick.result->has_value());
    }

    void closingTheWindowWhileOpenAnswersNothing() {
        Pick<QStringList> pick;
        collect(pickers.pickFiles(window.get()), &pick);
        WindowDriver driver(window.get());
        QVERIFY(driver.waitForPicker());
        window.reset(); // the picker goes with its window
        // The pick must finish even though its dialog was destroyed unanswered; otherwise the
        // coroutine would wait for ever.
        QTRY_VERIFY(pick.done);
        QVERIFY(pick.result->isEmpty());
    }
};

QTEST_MAIN(PickersTest)
#include "tst_pickers.moc"
