/*
 * Drives the help page inside a complete application shell and checks both what it shows and what
 * it sends to a local peer. HelpShell signs in, opens the page and offers shortcuts for filling,
 * submitting and finding rows or dialogs. Loading, submitting and deleting run asynchronously, so
 * cases wait for a visible result or a recorded request; where nothing may happen they let the
 * event loop run for a while and then look. The peer outlives the single cases, and init()
 * therefore restores its usual answers before each one.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "TicketFixtures.h"
#include "core/Store.h"
#include "helpdesk/ui/FittedImage.h"
#include "helpdesk/ui/HelpPage.h"
#include "helpdesk/ui/ImageChoice.h"
#include "helpdesk/ui/TicketRow.h"
#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace TicketFixtures;

// The help page inside a real shell, shown off screen.
struct HelpShell : ShellFixture {
    // Not owned; the shell holds the page. It is looked up once and used even after leaving the
    // page and coming back, so these cases depend on the page object outliving navigation.
    HelpPage* page = nullptr;

    explicit HelpShell(std::shared_ptr<TempPlatform> platform_, bool signedIn = true)
        : ShellFixture(std::move(platform_)) {
        // The account is set before the page is opened, so that the first load already has a
        // token. Passing false leaves the store signed out.
        if (signedIn) {
            app->store->username = QStringLiteral("13800001234");
            app->store->accessToken = QStringLiteral("user-tok");
        }
        app->initState();
        app->show();
        app->_navigateTo(PageIndex::Help);
        app->build();
        // Valid only after navigation and build(); the cast gives null if another page is showing.
        page = dynamic_cast<HelpPage*>(app->_page());
    }

    // Returns null when no such dialog exists, which is also how a case recognises that one has
    // closed.
    OverlayDialog* dialog(const char* name) const {
        return app->findChild<OverlayDialog*>(QString::fromLatin1(name));
    }
    // Looked up anew on each call, because a reload may replace the rows. The cases read the
    // result in the order of the tickets in the answer.
    QList<TicketRow*> rows() const { return page->findChildren<TicketRow*>(); }
    void fill(const QString& subject, const QString& detail) {
        // Sets the fields directly instead of typing, so blanks and line breaks arrive exactly as
        // given.
        page->subjectController->setText(subject);
        page->detailController->setPlainText(detail);
    }
    void submit() { page->findChild<QPushButton*>("submitTicket")->click(); }
    // For checks that something did not happen: there is no condition to wait for, so the event
    // loop gets 50 ms to bring up anything late.
    void settle() { QTest::qWait(50); }
};

class HelpPageTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // The two tickets differ on purpose: one number is an integer, the other a string, and the
    // times come with and without fraction and zone. The picture is 900 pixels wide, more than the
    // conversation can show at full size.
    static Json twoTickets() {
        return Json{
            {"tickets",
             {ticket(7, "第二卷解压失败", "提示密码错误，已经重新下载过一次。", "已处理",
                     {message("user", "解压到一半提示密码错误。", "2024-05-01T10:20:30.123Z",
                              pngBase64(900, 420, QColor(0x3A, 0x5F, 0xC8))),
                      message("admin", "分卷已重新上传，请删除缓存后重新下载。", "2024-05-01T11:02:00Z")}),
              ticket("B-12", "会员权益没有到账", "付款成功后账户仍显示未开通。", "待处理",
                     {message("user", "订单号 20240501-88。", "2024-05-02T09:00:00")})}}};
    }

  private Q_SLOTS:
    // Applied once, before any case creates a widget.
    void initTestCase() { Theme::apply(*qApp); }

    void init() {
        peer.clearRequests();
        // Registered anew for each case, since some cases replace these answers with failures or
        // slow replies that must not carry over.
        peer.on("GET", "/tickets/mine", 200, QByteArray::fromStdString(twoTickets().dump()));
        peer.on("POST", "/tickets", 201, R"({"ticket_id":"T-31"})");
        peer.on("POST", "/tickets/delete", 200, "{}");
    }

    void showingThePageLoadsTheListAndDrawsEachTicket() {
        HelpShell shell(cloudPlatform(peer));
        // No button is pressed: opening the page alone has to start the load.
        QVERIFY(QTest::qWaitFor([&] { return shell.rows().size() == 2; }, 10000));
        QVERIFY(shell.page->findChild<QWidget*>("myTickets")->isVisible());
        shell.driver.screenshot("help-with-tickets");
    }

    void aFailedLoadIsNotShownAndKeepsTheRows() {
        HelpShell shell(cloudPlatform(peer));
        QVERIFY(QTest::qWaitFor([&] { return shell.rows().size() == 2; }, 10000));
        peer.on("GET", "/tickets/mine", 500, "坏了");
        // Forgets the first load, so that the wait below can only be satisfied by the reload.
        peer.clearRequests();
        shell.page->findChild<QPushButton*>("reloadTickets")->click();
        QVERIFY(QTest::qWaitFor([&] { return !peer.requestsTo("/tickets/mine").isEmpty(); }, 10000));
        // The request has arrived at the peer, but its answer still has to travel back and be
        // handled before the unchanged rows mean anything.
        shell.settle();
        QCOMPARE(shell.rows().size(), 2);
        QVERIFY(shell.snacks().isEmpty());
    }

    void blankFieldsAreRefused_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("detail");
        QTest::newRow("both empty") << ""
                                    << "";
        QTest::newRow("blank title") << "   "
                                     << "解压失败";
        QTest::newRow("blank description") << "解压失败"
                                           << "\n\t ";
    }

    void blankFieldsAreRefused() {
        QFETCH(QString, subject);
        QFETCH(QString, detail);
        HelpShell shell(cloudPlatform(peer));
        shell.fill(subject, detail);
        shell.submit();
        // Compared straight after the click, without waiting: the refusal has to come from the
        // page itself and not from an answer.
        QCOMPARE(shell.snacks(), QStringList{"请填写问题标题和问题描述。"});
        // Gives a request sent by mistake the time to show up.
        shell.settle();
        QVERIFY(peer.requestsTo("/tickets").isEmpty());
    }

    void aRefusedSubmissionKeepsTheForm() {
        HelpShell shell(cloudPlatform(peer), false);
        shell.platform->writeFile("shot.png", "png bytes");
        shell.pickers->images = {shell.platform->root() + "/shot.png"};
        shell.page->screenshotChoice()->findChild<QPushButton*>("chooseImage")->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.page->screenshot().has_value(); }));
        shell.fill("  解压失败 ", "第二卷");
        shell.submit();
        QVERIFY(shell.waitForSnack("提交失败：Bad state: 请先登录后提交工单。"));
        // The text stays exactly as typed, blanks included; trimming belongs to what is sent, not
        // to what the form shows.
        QCOMPARE(shell.page->subjectController->text(), QStringLiteral("  解压失败 "));
        QCOMPARE(shell.page->detailController->toPlainText(), QStringLiteral("第二卷"));
        QCOMPARE(shell.page->screenshot(), std::optional<QString>(shell.platform->root() + "/shot.png"));
        QVERIFY(peer.requestsTo("/tickets").isEmpty());
    }

    void aSubmissionSendsTrimmedTextAndEmptiesTheForm() {
        HelpShell shell(cloudPlatform(peer));
        shell.platform->writeFile("shot.png", "png bytes");
        // Sets the file directly, since choosing through the button has its own case.
        shell.page->screenshotChoice()->setFile(shell.platform->root() + "/shot.png");
        shell.fill("  解压失败 ", "\n第二卷\n");
        shell.submit();
        QVERIFY(shell.waitForSnack("工单已提交，编号：T-31"));
        // Safe to read without another wait, because the message with the ticket number appears
        // only after the peer has answered.
        const Json sent = Json::parse(peer.requestsTo("/tickets").first().body.toStdString());
        QCOMPARE(sent["subject"], Json("解压失败"));
        QCOMPARE(sent["detail"], Json("第二卷"));
        // The file's bytes travel inside the JSON as Base64, not as a separate upload.
        QCOMPARE(sent["image_data"], Json(QByteArray("png bytes").toBase64().toStdString()));
        // The form is emptied after success; the refused submission above keeps all three inputs.
        QVERIFY(shell.page->subjectController->text().isEmpty());
        QVERIFY(shell.page->detailController->toPlainText().isEmpty());
        QVERIFY(!shell.page->screenshot());
    }

    void aLocalSubmissionIsNumberedAndListsNothing() {
        // A platform without a gateway configuration keeps tickets locally, so the number is made
        // by the client and starts with DX-.
        HelpShell shell(std::make_shared<TempPlatform>());
        shell.fill("解压失败", "第二卷");
        shell.submit();
        QVERIFY(QTest::qWaitFor([&] { return !shell.snacks().isEmpty(); }));
        QVERIFY2(shell.snacks().last().startsWith("工单已提交，编号：DX-"),
                 qPrintable(shell.snacks().last()));
        QCOMPARE(shell.app->store->localTickets.size(), 1);
        shell.settle();
        // The ticket exists in the store, yet the list stays hidden in this mode.
        QVERIFY(shell.page->findChild<QWidget*>("myTickets")->isHidden());
        shell.driver.screenshot("help-empty");
    }

    void thePickerKeepsTheChoiceOnCancel() {
        HelpShell shell(std::make_shared<TempPlatform>());
        ImageChoice* choice = shell.page->screenshotChoice();
        auto* choose = choice->findChild<QPushButton*>("chooseImage");
        auto* remove = choice->findChild<QToolButton*>("removeImage");
        // Only the end of the label is compared, so something may stand before the words.
        QVERIFY(choose->text().endsWith("上传问题截图"));
        QVERIFY(remove->isHidden());

        // Three answers in turn: a file, a cancelled dialog and an empty path. The last two must
        // both leave the first choice in place.
        shell.pickers->images = {QStringLiteral("/pics/a.png"), std::nullopt, QString()};
        for (int pick = 0; pick < 3; ++pick) {
            // Called directly rather than by a click, so that the case can await the end of each
            // pick.
            await(choice->choose());
            QCOMPARE(shell.page->screenshot(), std::optional<QString>("/pics/a.png"));
        }
        QVERIFY(choose->text().endsWith("已选择图片"));
        QVERIFY(!remove->isHidden());
        QCOMPARE(remove->toolTip(), QStringLiteral("移除图片"));
        remove->click();
        QVERIFY(!shell.page->screenshot());
        QVERIFY(choose->text().endsWith("上传问题截图"));
        QVERIFY(remove->isHidden());
    }

    void inputLivesWhileShownAndGoesWithThePage() {
        HelpShell shell(std::make_shared<TempPlatform>());
        shell.fill("标题", "描述");
        shell.page->screenshotChoice()->setFile("/pics/a.png");
        // Each notification may rebuild the page, and a rebuild must not cost the user any input.
        for (int i = 0; i < 5; ++i)
            shell.app->store->notifyListeners();
        shell.settle();
        QCOMPARE(shell.page->subjectController->text(), QStringLiteral("标题"));
        QCOMPARE(shell.page->detailController->toPlainText(), QStringLiteral("描述"));
        QVERIFY(shell.page->screenshot());

        shell.app->_navigateTo(PageIndex::Home);
        // Lets the change of page take effect before going back; without it both navigations would
        // fall into one turn of the event loop.
        shell.settle();
        shell.app->_navigateTo(PageIndex::Help);
        shell.settle();
        // Leaving is what empties the form, in contrast to the notifications above.
        QVERIFY(shell.page->subjectController->text().isEmpty());
        QVERIFY(shell.page->detailController->toPlainText().isEmpty());
        QVERIFY(!shell.page->screenshot());
    }

    void anAnswerAfterLeavingThePageIsDropped() {
        TestPeer::Reply slow;
        slow.status = 201;
        slow.body = R"({"ticket_id":"T-40"})";
        // Long enough for the case to leave the page while the answer is still pending.
        slow.delayMs = 400;
        peer.on("POST", "/tickets", slow);
        HelpShell shell(cloudPlatform(peer));
        shell.fill("标题", "描述");
        shell.submit();
        shell.app->_navigateTo(PageIndex::Home);
        // Makes sure that the submission really went out; otherwise the missing message would
        // prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return !peer.requestsTo("/tickets").isEmpty(); }, 10000));
        // Twice the peer's delay, so the answer has had time to arrive by the check.
        QTest::qWait(800);
        QVERIFY(!shell.snacks().contains("工单已提交，编号：T-40"));
    }

    void rowsShowTheStateAtAGlance() {
        peer.on("GET", "/tickets/mine", 200,
                QByteArray::fromStdString(Json{
                    {"tickets",
                     {ticket(1, "甲", "d", "已处理"), ticket(2, "乙", "d", "待处理"),
                      ticket(3, "丙", "d",
                             "挂起中")}}}.dump()));
        HelpShell shell(cloudPlatform(peer));
        QVERIFY(QTest::qWaitFor([&] { return shell.rows().size() == 3; }, 10000));
        // Expected look per row, in the order of the peer's tickets. Only the finished state gets
        // the open envelope; the third state is one the page does not know, so it is drawn like a
        // waiting ticket but keeps its own text.
        const struct {
            QString envelope;
            quint32 envelopeColor;
            quint32 tagColor;
        } expected[] = {{Icons::mailOpen, 0xFF77F7E6, 0xFF77F7E6},
                        {Icons::ticket, 0xFFFFC107, 0xFFA78BFA},
                        {Icons::ticket, 0xFFFFC107, 0xFFA78BFA}};
        const QStringList states = {"已处理", "待处理", "挂起中"};
        for (int i = 0; i < 3; ++i) {
            TicketRow* row = shell.rows()[i];
            auto* envelope = row->findChild<QLabel*>("ticketEnvelope");
            // Glyph and colour are read from the label's text and its "color" property, so no
            // pixels need to be compared. The colours are written as alpha, red, green, blue.
            QCOMPARE(envelope->text(), expected[i].envelope);
            QCOMPARE(envelope->property("color").value<quint32>(), expected[i].envelopeColor);
            // The cast is unchecked and relies on the frame named "tag" being a Tag.
            auto* tag = static_cast<Tag*>(row->findChild<QFrame*>("tag"));
            QCOMPARE(tag->text(), states[i]);
            QCOMPARE(tag->property("color").value<quint32>(), expected[i].tagColor);
            // Number and description joined by a dot: the first row reads "1 · d".
            QCOMPARE(row->findChild<QLabel*>("ticketSubtitle")->text(), QString::number(i + 1) + " · d");
            QCOMPARE(row->findChild<QToolButton*>("deleteTicket")->toolTip(), QStringLiteral("删除工单"));
        }
    }

    void theConversationShowsEveryMessage() {
        HelpShell shell(cloudPlatform(peer));
        QVERIFY(QTest::qWaitFor([&] { return shell.rows().size() == 2; }, 10000));
        TicketRow* first = shell.rows().first();
        // A click on the row itself, near its left edge, opens the conversation; the delete button
        // is a separate child.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 20));
        OverlayDialog* dialog = shell.dialog("ticketConversation");
        QVERIFY(dialog);
        // The number 7 is an integer in the answer and must be shown as plain text.
        QCOMPARE(dialog->findChild<QLabel*>("ticketNumber")->text(), QStringLiteral("工单编号：7"));
        const auto panels = dialog->findChildren<QFrame*>("messagePanel");
        QCOMPARE(panels.size(), 2);
        QCOMPARE(panels[0]->findChild<QLabel*>("messageHeading")->text(), QStringLiteral("我的提交内容"));
        QCOMPARE(panels[1]->findChild<QLabel*>("messageHeading")->text(), QStringLiteral("管理员处理结果"));
        auto* picture = panels[0]->findChild<FittedImage*>("messageImage");
        QVERIFY(picture);
        // The picture gets its final size from the layout, so it is measured only after the event
        // loop has run.
        shell.settle();
        // Scaled down to fit, with the proportions kept within rounding: at a width of 540 the
        // height should be 252, and 252 * 900 / 540 - 420 is 0.
        QVERIFY(picture->width() < 560 && picture->height() * 900 / picture->width() - 420 <= 2);
        QCOMPARE(dialog->findChild<QScrollArea*>("conversation")->size(), QSize(560, 460));
        shell.driver.screenshot("help-conversation");
        dialog->findChild<QPushButton*>("closeConversation")->click();
        // Leaves time for the closed dialog to disappear from the widget tree, where the lookup
        // below would otherwise still find it.
        shell.settle();
        QVERIFY(!shell.dialog("ticketConversation"));
    }

    void messagePanels_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("image"); // "picture", "unreadable" or ""
        QTest::addColumn<bool>("hasBody");
        // The message is stored as JSON text and parsed again in the test, so the table needs no
        // column of a JSON type.
        auto row = [](const char* name, const Json& m, const char* heading, const char* author,
                      const char* time, const char* image, bool body) {
            QTest::newRow(name) << QByteArray::fromStdString(m.dump()) << heading << author << time << image
                                << body;
        };
        // The T becomes a blank and the time is cut at the fraction, which takes the Z with it.
        // Without a fraction the Z stays: "2024-05-01T10:20:30Z" becomes "2024-05-01 10:20:30Z",
        // as the row with the picture alone shows.
        row("administrator", message("admin", "已处理", "2024-05-01T10:20:30.123Z"), "管理员处理结果",
            "admin", "2024-05-01 10:20:30", "", true);
        row("user", message("user", "打不开", "2024-05-01T10:20:30"), "我的提交内容", "user",
            "2024-05-01 10:20:30", "", true);
        // An author other than "admin" is treated as the user, in the heading as well as in the
        // property.
        row("unknown author", message("robot", "打不开", nullptr), "我的提交内容", "user", "", "", true);
        row("no time", message("admin", "好", nullptr), "管理员处理结果", "admin", "", "", true);
        // With no text there is no body label at all, rather than an empty one.
        row("image alone", message("admin", "", "2024-05-01T10:20:30Z", pngBase64(10, 10, Qt::red)),
            "管理员处理结果", "admin", "2024-05-01 10:20:30Z", "picture", false);
        // Proper Base64 that decodes to bytes which are no picture; the next row fails one step
        // earlier, at the decoding. Both must end in the same notice.
        row("no image in the bytes",
            message("user", "图", nullptr, QByteArray("not an image").toBase64().toStdString()),
            "我的提交内容", "user", "", "unreadable", true);
        row("no Base64 at all", message("user", "图", nullptr, "%%%"), "我的提交内容", "user", "",
            "unreadable", true);
    }

    void messagePanels() {
        QFETCH(QByteArray, message);
        QFETCH(QString, heading);
        QFETCH(QString, author);
        QFETCH(QString, time);
        QFETCH(QString, image);
        QFETCH(bool, hasBody);
        HelpShell shell(std::make_shared<TempPlatform>());
        // The panel is built on its own, outside any conversation, so the test owns it. Declared
        // after the shell, it is destroyed before it.
        std::unique_ptr<QWidget> panel(shell.page->_message(Json::parse(message.toStdString())));
        QCOMPARE(panel->property("author").toString(), author);
        QCOMPARE(panel->findChild<QLabel*>("messageHeading")->text(), heading);
        QCOMPARE(panel->findChild<QLabel*>("messageTime")->text(), time);
        QCOMPARE(panel->findChild<QLabel*>("messageBody") != nullptr, hasBody);
        // Picture and notice exclude each other, and a message without image data has neither of
        // them.
        QCOMPARE(panel->findChild<FittedImage*>("messageImage") != nullptr, image == "picture");
        auto* unreadable = panel->findChild<QLabel*>("messageImageUnreadable");
        QCOMPARE(unreadable != nullptr, image == "unreadable");
        if (unreadable) QCOMPARE(unreadable->text(), QStringLiteral("图片无法读取"));
    }

    void deletionAsksFirst() {
        HelpShell shell(cloudPlatform(peer));
        QVERIFY(QTest::qWaitFor([&] { return shell.rows().size() == 2; }, 10000));
        // Finds the first row again at each press, because the list is reloaded in between.
        auto pressDelete = [&] { shell.rows().first()->findChild<QToolButton*>("deleteTicket")->click(); };

        pressDelete();
        OverlayDialog* question = shell.dialog("deleteTicketDialog");
        QVERIFY(question);
        // Dismissing the question by a click beside it has to count as no.
        QTest::mouseClick(question, Qt::LeftButton, {}, QPoint(3, 3)); // outside the panel: no
        shell.settle();
        QVERIFY(peer.requestsTo("/tickets/delete").isEmpty());

        // Starts an empty record, so that the positions compared below belong to this deletion.
        peer.clearRequests();
        pressDelete();
        shell.dialog("deleteTicketDialog")->findChild<QPushButton*>("confirmDelete")->click();
        // The list is asked for again after the deletion; the shell's own refresh may ask for it
        // at any moment too, so only a request after the deletion counts.
        auto reloadedAfterDeletion = [&] {
            // Order matters, not mere presence. With GET, POST, GET the deletion is at 1 and the
            // next load at 2, which passes; with GET, POST alone the second search gives -1 and
            // the wait goes on.
            const QStringList lines = peer.requestLines();
            const qsizetype deleted = lines.indexOf(QStringLiteral("POST /tickets/delete"));
            return deleted >= 0 && lines.indexOf(QStringLiteral("GET /tickets/mine"), deleted) > deleted;
        };
        QVERIFY(QTest::qWaitFor(reloadedAfterDeletion, 10000));
        // The ticket number is sent as the string "7", although the list delivered it as an
        // integer.
        QCOMPARE(Json::parse(peer.requestsTo("/tickets/delete").first().body.toStdString()),
                 Json({{"ticket_id", "7"}}));

        // The peer still lists both tickets after the successful deletion, so there is a first row
        // to press again.
        peer.on("POST", "/tickets/delete", 403, "无权删除");
        pressDelete();
        shell.dialog("deleteTicketDialog")->findChild<QPushButton*>("confirmDelete")->click();
        // The whole chain in one text: the page's prefix, the exception with the service's name
        // and status, and the peer's own words.
        QVERIFY(shell.waitForSnack("删除失败：HttpException: 工单服务返回 HTTP 403：无权删除"));
    }
};

QTEST_MAIN(HelpPageTest)
#include "tst_helppage.moc"
