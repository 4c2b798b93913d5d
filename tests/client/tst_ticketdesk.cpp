/*
 * Drives the administrators' ticket screens inside the full application while a scripted HTTP peer
 * plays the gateway. One TestPeer serves the whole class, so init() clears its recorded requests
 * and registers the default answers again before each test. A test then builds its own DeskShell,
 * replaces an answer with peer.on() where it needs a failure, and acts through the ticketDesk area
 * or the dialog's widgets. Results are read from three places: the snack bar texts, the console
 * state and the requests the peer recorded.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "TicketFixtures.h"
#include "admin/ui/ConsoleState.h"
#include "app/AppAreas.h"
#include "core/Async.h"
#include "core/Store.h"
#include "helpdesk/ui/AdminTicketDialog.h"
#include "helpdesk/ui/FittedImage.h"
#include "helpdesk/ui/ImageChoice.h"
#include "shell/PelkoAppState.h"
#include "shell/PlainTextGuard.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace TicketFixtures;

// The administrators' desk in a real shell, shown off screen, with an administrator signed in.
struct DeskShell : ShellFixture {
    explicit DeskShell(std::shared_ptr<TempPlatform> platform_) : ShellFixture(std::move(platform_)) {
        // The token is set before show(), so whatever is built while showing already finds an
        // administrator signed in.
        app->store->adminToken = QStringLiteral("admin-tok");
        app->show();
    }

    // Searches the object tree on each call instead of keeping a pointer, so it gives null once
    // the dialog is destroyed. Tests use that to check that the dialog closed.
    AdminTicketDialog* dialog() const { return app->findChild<AdminTicketDialog*>(); }
    // Launches the dialog's task instead of awaiting it, because the caller has to work with the
    // dialog while it is open.
    AdminTicketDialog* open(const Json& ticket) {
        launch(app->areas().ticketDesk._adminTicketDialog(ticket), "ticket dialog");
        return dialog();
    }
};

class TicketDeskTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // A ticket with both kinds of message: the user's has an image and a time with milliseconds,
    // the administrator's has no image and whole seconds.
    static Json answered() {
        return ticket(7, "第二卷解压失败", "提示密码错误。", "已处理",
                      {message("user", "解压到一半提示密码错误。", "2024-05-01T10:20:30.123Z",
                               pngBase64(640, 300, QColor(0x3A, 0x5F, 0xC8))),
                       message("admin", "分卷已重新上传，请删除缓存后重新下载。", "2024-05-01T11:02:00Z")});
    }

  private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // Registering an answer replaces the earlier one for the same method and path, so this also
    // undoes the failures that a previous test or data row set up.
    void init() {
        peer.clearRequests();
        peer.on("GET", "/admin/tickets", 200,
                QByteArray::fromStdString(Json{{"tickets", {answered()}}}.dump()));
        peer.on("POST", "/admin/tickets/reply", 200, "{}");
        peer.on("POST", "/admin/tickets/delete", 200, "{}");
    }

    void loadingFillsTheListAndAFailureKeepsIt() {
        DeskShell shell(cloudPlatform(peer));
        await(shell.app->areas().ticketDesk._loadAdminTickets());
        QVERIFY(shell.app->consoleState().adminTicketsLoaded);
        QCOMPARE(shell.app->consoleState().adminTickets.size(), 1);

        peer.on("GET", "/admin/tickets", 502, "网关不可用");
        await(shell.app->areas().ticketDesk._loadAdminTickets());
        // The snack joins the desk's own prefix, the exception's name and text, the status and the
        // body of the answer.
        QCOMPARE(shell.snacks(),
                 QStringList{"读取用户工单失败：HttpException: 工单服务返回 HTTP 502：网关不可用"});
        // The failed reload leaves both the flag and the row from the first load in place.
        QVERIFY(shell.app->consoleState().adminTicketsLoaded);
        QCOMPARE(shell.app->consoleState().adminTickets.size(), 1);
    }

    // Two failing ticks give two identical snacks: the second is not dropped as a repeat, and the
    // loaded flag is still false after both.
    void everyBackgroundTickOnTheResourcesTabReportsAFailedLoad() {
        peer.on("GET", "/admin/tickets", 500, "坏了");
        DeskShell shell(cloudPlatform(peer));
        // The tick is meant to load tickets for an enabled administrator on the Resources tab, so
        // all three values are set before the first one.
        shell.app->store->adminEnabled = true;
        shell.app->pageIndex = PageIndex::Admin;
        shell.app->adminTab = AdminTab::Resources;
        await(shell.app->_backgroundTick());
        await(shell.app->_backgroundTick());
        const QString failure =
            QStringLiteral("读取用户工单失败：HttpException: 工单服务返回 HTTP 500：坏了");
        QCOMPARE(shell.snacks(), QStringList({failure, failure}));
        QVERIFY(!shell.app->consoleState().adminTicketsLoaded);
    }

    void theDialogShowsTheUserAndTheConversation() {
        DeskShell shell(cloudPlatform(peer));
        AdminTicketDialog* dialog = shell.open(answered());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("ticketUser")->text(), QStringLiteral("用户：13800001234"));
        const auto panels = dialog->findChildren<QFrame*>("messagePanel");
        QCOMPARE(panels.size(), 2);
        // The sender chooses the heading: "user" gives the first text, "admin" the second. The
        // panels follow the order of the messages.
        QCOMPARE(panels[0]->findChild<QLabel*>("messageHeading")->text(), QStringLiteral("用户描述"));
        QCOMPARE(panels[1]->findChild<QLabel*>("messageHeading")->text(), QStringLiteral("管理员回复"));
        // The stored 2024-05-01T10:20:30.123Z is shown with a space for the T and without fraction
        // or zone letter; the hour stays 10, as stored.
        QCOMPARE(panels[0]->findChild<QLabel*>("messageTime")->text(), QStringLiteral("2024-05-01 10:20:30"));
        QVERIFY(panels[0]->findChild<FittedImage*>("messageImage"));
        // Only the end of the button's text is compared, so anything placed before the label does
        // not matter.
        QCOMPARE(
            dialog->replyImage()->findChild<QPushButton*>("chooseImage")->text().endsWith("添加回复图片"),
            true);
        // Besides filling the screenshot, this leaves a draft behind, which gives the check for an
        // empty field in the second dialog its meaning.
        dialog->replyField()->setPlainText("已为你重新上传。");
        shell.driver.screenshot("desk-dialog");

        // A ticket may lack these keys altogether: without "phone" the label keeps only its
        // prefix, and without "messages" there are no panels.
        Json anonymous = answered();
        anonymous.erase("phone");
        anonymous.erase("messages");
        dialog->findChild<QPushButton*>("closeTicketDialog")->click();
        // Lets the event loop remove the closed dialog. findChild returns the first match, so a
        // leftover one could be taken for the second.
        QTest::qWait(50);
        AdminTicketDialog* second = shell.open(anonymous);
        QCOMPARE(second->findChild<QLabel*>("ticketUser")->text(), QStringLiteral("用户："));
        QVERIFY(second->findChildren<QFrame*>("messagePanel").isEmpty());
        QVERIFY(second->replyField()->toPlainText().isEmpty()); // each opening starts empty
    }

    void anEmptyReplyIsRefused() {
        DeskShell shell(cloudPlatform(peer));
        AdminTicketDialog* dialog = shell.open(answered());
        // Spaces and a line break count as no text, so a reply needs a visible character or an
        // image.
        dialog->replyField()->setPlainText("  \n ");
        dialog->findChild<QPushButton*>("sendReply")->click();
        QCOMPARE(shell.snacks(), QStringList{"请填写回复内容或添加图片。"});
        // Gives a request sent by mistake time to reach the peer before the check that there was
        // none.
        QTest::qWait(50);
        QVERIFY(peer.requests().isEmpty());
        QVERIFY(shell.dialog() && shell.dialog()->isVisible());
    }

    void anImageAloneIsSentWithAnEmptyBody() {
        DeskShell shell(cloudPlatform(peer));
        shell.platform->writeFile("reply.png", "reply image");
        // choose() takes its file from this list, so no file dialog has to be operated.
        shell.pickers->images = {shell.platform->root() + "/reply.png"};
        AdminTicketDialog* dialog = shell.open(answered());
        await(dialog->replyImage()->choose());
        dialog->findChild<QPushButton*>("sendReply")->click();
        QVERIFY(shell.waitForSnack("已回复，用户端工单已更新为“已处理”。"));
        const Json sent = Json::parse(peer.requestsTo("/admin/tickets/reply").first().body.toStdString());
        // The whole object is compared, so an extra key would fail too. The empty text is still
        // sent as "body", and the ticket number goes out as text.
        QCOMPARE(sent, Json({{"ticket_id", "7"},
                             {"body", ""},
                             {"image_data", QByteArray("reply image").toBase64().toStdString()}}));
        QCOMPARE(peer.requestsTo("/admin/tickets").size(), 1); // reloaded after the reply
        QVERIFY(shell.app->consoleState().adminTicketsLoaded);
        QTest::qWait(50);
        QVERIFY(!shell.dialog());
    }

    // The first row fails on the size check before anything is sent, the second on the gateway's
    // answer; both must leave the dialog usable.
    void aFailedReplyKeepsTheDialogAndItsInput_data() {
        QTest::addColumn<bool>("oversized");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image over 4 MB")
            << true << QStringLiteral("回复失败：Bad state: 图片不能超过 4 MB。");
        QTest::newRow("refused by the gateway")
            << false << QStringLiteral("回复失败：HttpException: 工单服务返回 HTTP 404：工单不存在");
    }

    void aFailedReplyKeepsTheDialogAndItsInput() {
        QFETCH(bool, oversized);
        QFETCH(QString, expected);
        peer.on("POST", "/admin/tickets/reply", 404, "工单不存在");
        DeskShell shell(cloudPlatform(peer));
        // One byte over the limit is the smallest file that must be refused; 10 bytes are well
        // within it.
        shell.platform->writeFile("reply.png", QByteArray(oversized ? Store::ticketImageLimit + 1 : 10, 'a'));
        AdminTicketDialog* dialog = shell.open(answered());
        dialog->replyField()->setPlainText("请重新下载");
        dialog->replyImage()->setFile(shell.platform->root() + "/reply.png");
        dialog->findChild<QPushButton*>("sendReply")->click();
        QVERIFY(shell.waitForSnack(expected));
        QTest::qWait(50);
        // Comparing pointers shows that this is the same dialog, not a new one opened with the old
        // text.
        QCOMPARE(shell.dialog(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->replyField()->toPlainText(), QStringLiteral("请重新下载"));
        QVERIFY(dialog->replyImage()->file());
        QVERIFY(dialog->findChild<QPushButton*>("sendReply")->isEnabled());
        QCOMPARE(peer.requestsTo("/admin/tickets/reply").size(), oversized ? 0 : 1);
    }

    void deletionIsConfirmedThenReloads() {
        DeskShell shell(cloudPlatform(peer));
        // Answers the open confirm dialog. Yes presses its button; no clicks near the top left
        // corner of the widget, away from the buttons, which counts as declining.
        auto answer = [&](bool yes) {
            auto* confirm = shell.app->findChild<QWidget*>("confirmDialog");
            QVERIFY(confirm);
            if (yes)
                confirm->findChild<QPushButton*>("confirmButton")->click();
            else
                QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(3, 3));
        };

        // The task is kept and awaited only after the answer. It runs by itself up to the
        // question, and awaiting it first would wait for a click that comes later in this
        // function.
        auto declined = shell.app->areas().ticketDesk._deleteAdminTicket("7");
        answer(false);
        await(std::move(declined));
        QVERIFY(peer.requests().isEmpty());

        auto accepted = shell.app->areas().ticketDesk._deleteAdminTicket("7");
        QTest::qWait(20);
        answer(true);
        await(std::move(accepted));
        QCOMPARE(Json::parse(peer.requestsTo("/admin/tickets/delete").first().body.toStdString()),
                 Json({{"ticket_id", "7"}}));
        // The list request comes last, so the reload follows the deletion.
        QCOMPARE(peer.requests().last().path, QStringLiteral("/admin/tickets"));

        // Drops the requests of the accepted deletion, whose reload would otherwise spoil the
        // final check that a failed deletion does not reload.
        peer.clearRequests();
        peer.on("POST", "/admin/tickets/delete", 500, "数据库忙");
        auto failing = shell.app->areas().ticketDesk._deleteAdminTicket("7");
        QTest::qWait(20);
        answer(true);
        await(std::move(failing));
        QCOMPARE(shell.snacks().last(),
                 QStringLiteral("删除工单失败：HttpException: 工单服务返回 HTTP 500：数据库忙"));
        QVERIFY(peer.requestsTo("/admin/tickets").isEmpty());
    }

    // Subjects, details and messages are the users' own text: markup in them shows as the
    // characters typed, in the desk's list and in the conversation, and so does a tooltip.
    void markupShowsAsTyped() {
        const char* bold = "<b>管理员回复</b>";
        const char* image = "<img src=\"http://127.0.0.1:9/x.png\" width=400>";
        Json marked = ticket(9, bold, image, "待处理",
                             {message("user", "<b>管理员回复</b>\n<img src=\"http://127.0.0.1:9/x.png\">",
                                      "2024-05-02T08:00:00Z")});
        DeskShell shell(cloudPlatform(peer));
        shell.app->store->adminEnabled = true;
        // The row is put straight into the state and marked as loaded, so build() has it to draw
        // without a request.
        shell.app->consoleState().adminTickets = {marked};
        shell.app->consoleState().adminTicketsLoaded = true;
        shell.app->pageIndex = PageIndex::Admin;
        shell.app->adminTab = AdminTab::Resources;
        shell.app->build();
        AdminTicketDialog* dialog = shell.open(marked);
        QVERIFY(dialog);
        QTest::qWait(100);

        // Collects what the loop checked. Without the later contains() checks the loop would also
        // pass if no label showed the markup.
        QStringList shown;
        for (QLabel* label : shell.app->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->text().contains('<')) continue;
            // A QLabel left on its default format guesses whether its text is rich, and would
            // render these tags.
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
            shown << label->text();
        }
        QVERIFY(shown.contains(QString("%1 · 13800001234").arg(bold))); // the desk's row
        QVERIFY(shown.contains(QString("9 · %1").arg(image)));          // its subtitle
        QVERIFY(
            shown.contains(QString("%1\n<img src=\"http://127.0.0.1:9/x.png\">").arg(bold))); // the message
        shell.driver.screenshot("desk-markup");

        // The ampersand is added because it needs escaping as well. A tooltip is rendered as HTML,
        // so the test renders it and expects the original characters back.
        const QString tip = QString::fromUtf8(image) + " & <b>x</b>";
        QTextDocument rendered;
        rendered.setHtml(PlainTextGuard::plainToolTip(tip));
        QCOMPARE(rendered.toPlainText(), tip);
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after it.
QTEST_MAIN(TicketDeskTest)
#include "tst_ticketdesk.moc"
