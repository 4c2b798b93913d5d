/*
 * Drives the sign-in, account, membership, checkout, payment and redemption screens of a real
 * window. Tests in local mode write the Store directly; those that call goCloud() first have the
 * test peer answer over HTTP. A test then clicks widgets found by object name and compares what is
 * left behind: label texts, the history of snack messages and the request bodies the peer
 * recorded. QTRY macros wait where an answer or a redraw comes later, while plain comparisons
 * demand the result at once.
 */
#include "AccountGateway.h"
#include "AsyncTest.h"
#include "WindowDriver.h"
#include "app/AppAreas.h"
#include "core/Async.h"
#include "core/Store.h"
#include "pages/PaymentDialog.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <qrencode.h>

namespace {
// A real payment QR code as PNG bytes, drawn at 4 pixels a module with a white margin.
QByteArray qrPng(const QByteArray& text, int moduleSize = 4) {
    // Version 0 lets libqrencode take the smallest symbol that holds the text, and the last
    // argument keeps upper and lower case apart.
    QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    const int margin = 4;
    // The margin counts on both sides: a symbol 29 modules wide gives (29 + 8) * 4 = 148 pixels.
    const int side = (code->width + 2 * margin) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The lowest bit of a module's byte is its colour, 1 for black. The other bits tell what part
    // of the symbol it belongs to, hence the mask.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + margin) * moduleSize, (y + margin) * moduleSize, moduleSize, moduleSize,
                                 Qt::black);
    // Painting ends before the image is saved below, and the symbol is freed only after its last
    // module has been read.
    painter.end();
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
} // namespace

// The account screens with real widgets, off screen: sign-in, account page, membership
// page, checkout, payment and redemption dialogs.
class AccountScreensTest : public QObject {
    Q_OBJECT

    TestPeer peer;
    // Made anew for each test together with the window, so files and settings of one test do not
    // reach the next.
    std::shared_ptr<TempPlatform> platform;
    std::unique_ptr<PelkoAppState> app;
    WindowDriver driver{nullptr};

    Store& store() { return *app->store; }

    // Ends the whole run when the widget is missing, so callers use the result without a null
    // check. Where a widget may rightly be absent, a test calls findChild itself.
    template <typename T> T* in(QWidget* parent, const QString& name) {
        T* found = parent->findChild<T*>(name);
        if (!found) qFatal("no widget named %s", qPrintable(name));
        return found;
    }

    // With no message yet the index is -1, for which QList::value gives an empty string instead of
    // failing.
    QString lastMessage() const {
        return app->messengerKey->history().value(app->messengerKey->history().size() - 1);
    }

    // Goes to a page without its navigation button: the index is set first, since build() draws
    // the page it names.
    void showPage(PageIndex index) {
        app->pageIndex = index;
        app->build();
        QCoreApplication::processEvents();
    }

    // launch() comes back while the dialog is still open, so the test can go on to work it. A
    // dialog that did not open stops the run here rather than at a null pointer later.
    OverlayDialog* openSignIn() {
        launch(app->areas().purchases._login(), "sign-in dialog");
        OverlayDialog* dialog = driver.dialog("signInDialog");
        if (!dialog) qFatal("the sign-in dialog did not open");
        return dialog;
    }

    // The confirmation is filled in sign-in mode too, though its field is hidden there. The row
    // with "other99" needs this to show that its content is ignored.
    void fillSignIn(OverlayDialog* dialog, const QString& name, const QString& password,
                    const QString& confirmation) {
        driver.type(in<QLineEdit>(dialog, "signInName"), name);
        driver.type(in<QLineEdit>(dialog, "signInPassword"), password);
        driver.type(in<QLineEdit>(dialog, "signInConfirmation"), confirmation);
    }

    // Called when the window already exists, so the tests count on the configuration taking effect
    // for the requests that follow.
    void goCloud() { useCloudGateway(*platform, peer); }

    // Writes name and token straight into the Store: no dialog opens, no request goes out and no
    // message is shown.
    void signInLocally() {
        store().username = QStringLiteral("qiro_user");
        store().accessToken = QStringLiteral("STUB-LOGIN-01");
    }

  private Q_SLOTS:
    // Runs once, because the theme is set on the application and not on a window that init()
    // replaces.
    void initTestCase() { Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    // Runs before each test and each data row, so every one begins with a new Store and an empty
    // message history. The peer lives as long as the test object, which is why its recorded
    // requests are cleared here.
    void init() {
        peer.clearRequests();
        platform = std::make_shared<TempPlatform>();
        app = std::make_unique<PelkoAppState>(platform);
        driver = WindowDriver(app.get());
        app->resize(1280, 820);
        app->show();
        app->initState();
        QCoreApplication::processEvents();
    }

    // Takes the window and its Store down right after the test, before init() puts another
    // platform in place.
    void cleanup() { app.reset(); }

    // Goes through one dialog in sign-in and registration mode, then through the two ways of
    // giving up, and checks that a new opening keeps nothing of the last.
    void signInDialogInBothModes() {
        OverlayDialog* dialog = openSignIn();
        auto* name = in<QLineEdit>(dialog, "signInName");
        QCOMPARE(dialog->focusWidget(), name);
        QCOMPARE(name->placeholderText(), QStringLiteral("例如 qiro_user"));
        QVERIFY(!in<QLineEdit>(dialog, "signInConfirmation")->isVisible());
        QCOMPARE(in<QPushButton>(dialog, "signInSwitch")->text(), QStringLiteral("注册账号"));
        QCOMPARE(in<QPushButton>(dialog, "signInSubmit")->text(), QStringLiteral("登录"));
        QVERIFY(dialog->findChild<QLabel*>() != nullptr);
        // Labels are filtered by visibility, since widgets of the other mode may exist in the
        // dialog and merely be hidden, as the confirmation field is.
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        QVERIFY(texts.contains("登录 QIRO PELKO"));
        QVERIFY(texts.contains("请输入已有账号和密码登录。没有账号？点击下方“注册账号”。"));
        QVERIFY(texts.contains("账号（3–32 位英文、数字或下划线）"));
        QVERIFY(texts.contains("密码（至少 6 位）"));
        QCOMPARE(in<QLineEdit>(dialog, "signInPassword")->echoMode(), QLineEdit::Password);
        name->setText("typed_name");
        driver.screenshot("signin-dialog-signin");

        QTest::mouseClick(in<QPushButton>(dialog, "signInSwitch"), Qt::LeftButton);
        // Gathered afresh after the switch; otherwise the texts of sign-in mode would still be in
        // the list.
        texts.clear();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        QVERIFY(texts.contains("注册账号 QIRO PELKO"));
        QVERIFY(texts.contains("创建账号后会立即登录。账号仅支持 3–32 位英文、数字或下划线。"));
        QVERIFY(texts.contains("确认密码（至少 6 位）"));
        QVERIFY(in<QLineEdit>(dialog, "signInConfirmation")->isVisible());
        QCOMPARE(in<QLineEdit>(dialog, "signInConfirmation")->echoMode(), QLineEdit::Password);
        QCOMPARE(in<QPushButton>(dialog, "signInSwitch")->text(), QStringLiteral("返回登录"));
        QCOMPARE(in<QPushButton>(dialog, "signInSubmit")->text(), QStringLiteral("注册并登录"));
        QCOMPARE(name->text(), QStringLiteral("typed_name")); // switching keeps what was typed
        driver.screenshot("signin-dialog-register");

        // Cancel closes; the next opening starts empty in sign-in mode.
        QTest::mouseClick(in<QPushButton>(dialog, "signInCancel"), Qt::LeftButton);
        QVERIFY(!driver.dialog("signInDialog"));
        OverlayDialog* again = openSignIn();
        QVERIFY(in<QLineEdit>(again, "signInName")->text().isEmpty());
        QCOMPARE(in<QPushButton>(again, "signInSubmit")->text(), QStringLiteral("登录"));
        // Escape in an input closes the dialog like the cancel button.
        QTest::keyClick(in<QLineEdit>(again, "signInName"), Qt::Key_Escape);
        QVERIFY(!driver.dialog("signInDialog"));
    }

    // One row is one attempt in a new window. An empty message means a silent sign-in, and the
    // registration success text means an accepted registration; other messages are refusals. The
    // lengths 2, 32 and 33 stand on both sides of the limits 3 and 32.
    void signInValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("message"); // empty: signs in
        const QString format = "账号格式不正确：请使用 3–32 位英文、数字或下划线。";
        QTest::newRow("2 characters") << "ab"
                                      << "secret1"
                                      << "" << false << format;
        QTest::newRow("33 characters") << QString(33, 'a') << "secret1"
                                       << "" << false << format;
        // The upper limit itself is still allowed.
        QTest::newRow("32 characters") << QString(32, 'a') << "secret1"
                                       << "" << false << "";
        QTest::newRow("hyphen") << "qiro-user"
                                << "secret1"
                                << "" << false << format;
        QTest::newRow("chinese character") << "qiro用户"
                                           << "secret1"
                                           << "" << false << format;
        // Name and password are both too short, so the message tells which of them is looked at
        // first.
        QTest::newRow("name checked before password") << "ab"
                                                      << "12345"
                                                      << "" << false << format;
        // Both entries are alike, which leaves the length as the one reason to refuse.
        QTest::newRow("5-character password") << "qiro_user"
                                              << "12345"
                                              << "12345" << true << "密码至少需要 6 位。";
        // Six characters with the space. Were the password trimmed, five would be left and it
        // would be refused.
        QTest::newRow("spaces count in the password") << "qiro_user"
                                                      << "12345 "
                                                      << "" << false << "";
        // The confirmation is not trimmed either: 8 characters against 7 count as different.
        QTest::newRow("confirmation with a trailing space") << "qiro_user"
                                                            << "secret1"
                                                            << "secret1 " << true << "两次输入的密码不一致。";
        QTest::newRow("confirmation ignored when signing in") << "qiro_user"
                                                              << "secret1"
                                                              << "other99" << false << "";
        // A space is not an allowed character, so this name passes only when it is trimmed before
        // the check.
        QTest::newRow("name trimmed first") << "  qiro_user  "
                                            << "secret1"
                                            << "secret1" << true << "账号创建成功，已自动登录。";
    }

    // Submits one row and then takes one of two paths: a refusal leaves the dialog open and nobody
    // signed in, an accepted attempt closes it.
    void signInValidation() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, registering);
        QFETCH(QString, message);
        OverlayDialog* dialog = openSignIn();
        if (registering) QTest::mouseClick(in<QPushButton>(dialog, "signInSwitch"), Qt::LeftButton);
        fillSignIn(dialog, name, password, confirmation);
        QTest::mouseClick(in<QPushButton>(dialog, "signInSubmit"), Qt::LeftButton);
        // An empty message gives false, and so does the success text; the format message gives
        // true.
        const bool refused = !message.isEmpty() && !message.startsWith("账号创建成功");
        if (refused) {
            // Compared without waiting: the refusal has to come within the click, before anything
            // is sent off.
            QCOMPARE(lastMessage(), message);
            QVERIFY(!store().signedIn());
            QCOMPARE(driver.dialog("signInDialog"), dialog);
        } else {
            // Signing in finishes later, so this check waits where the refusal above does not.
            QTRY_VERIFY(store().signedIn()); // local mode: any valid name
            QCOMPARE(*store().username, name.trimmed());
            QTRY_VERIFY(!driver.dialog("signInDialog"));
            // Signing in shows no message at all, registering shows exactly one.
            QCOMPARE(app->messengerKey->history().size(), message.isEmpty() ? 0 : 1);
            if (!message.isEmpty()) QCOMPARE(lastMessage(), message);
        }
    }

    // Three failed or successful attempts in the same dialog: a refused login, a registration
    // answered without a token, and one that works. Name and password are typed once and have to
    // survive the failures.
    void cloudSignInFailureKeepsTheDialogAndItsInputs() {
        goCloud();
        peer.on("POST", "/auth/login", 401, "账号或密码错误。");
        OverlayDialog* dialog = openSignIn();
        fillSignIn(dialog, " qiro_user ", "wrong pw", "");
        QTest::mouseClick(in<QPushButton>(dialog, "signInSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(),
                     QStringLiteral("登录失败：HttpException: 登录服务返回 HTTP 401：账号或密码错误。"));
        QCOMPARE(driver.dialog("signInDialog"), dialog);
        // The field keeps the spaces as typed, while the request below carries the trimmed name.
        QCOMPARE(in<QLineEdit>(dialog, "signInName")->text(), QStringLiteral(" qiro_user "));
        // Compared as bytes, so the order of the keys matters as well as their values.
        QCOMPARE(peer.requestsTo("/auth/login")[0].body,
                 QByteArray(R"({"username":"qiro_user","password":"wrong pw","device_id":"VXG-OVJSJ-736"})"));

        QTest::mouseClick(in<QPushButton>(dialog, "signInSwitch"), Qt::LeftButton);
        // Status 200 alone is not enough: without an access_token the registration counts as
        // failed and the dialog stays.
        peer.on("POST", "/auth/register", 200, R"({"owned": []})");
        in<QLineEdit>(dialog, "signInConfirmation")->setText("wrong pw");
        QTest::mouseClick(in<QPushButton>(dialog, "signInSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("注册失败：Bad state: 登录服务未返回会话令牌。"));
        QVERIFY(!store().signedIn());

        // Replaces the answer above, so the same click now succeeds.
        peer.on("POST", "/auth/register", 201, R"({"access_token": "tok-n", "member_until": "2099-12-31"})");
        QTest::mouseClick(in<QPushButton>(dialog, "signInSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("账号创建成功，已自动登录。"));
        QVERIFY(!driver.dialog("signInDialog"));
        // This last day is shown as a membership without end, not as a date.
        QCOMPARE(store().memberExpiryText(), QStringLiteral("永久有效"));
    }

    // The page must stand on its own without an account: placeholder texts, zero rights, a hidden
    // logout button, and a redeem button that leads to signing in.
    void accountPageSignedOut() {
        showPage(PageIndex::Account);
        auto* page = in<QWidget>(app.get(), "accountPage");
        QCOMPARE(in<QLabel>(page, "pageTitle")->text(), QStringLiteral("我的账户"));
        QCOMPARE(in<QLabel>(page, "accountUserName")->text(), QStringLiteral("尚未登录"));
        QCOMPARE(in<QLabel>(page, "accountUserLine")->text(), QStringLiteral("登录后可恢复权益与下载记录"));
        QCOMPARE(in<QLabel>(page, "memberValue")->text(), QStringLiteral("未开通"));
        QCOMPARE(in<QLabel>(page, "ownedValue")->text(), QStringLiteral("0"));
        // The button exists while signed out and is just hidden, so in() finds it.
        QVERIFY(!in<QPushButton>(page, "accountLogout")->isVisible());
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        // The expected text is also the failure message, which names the one that is missing.
        for (const char* expected : {"ACCOUNT / ENTITLEMENTS", "订单与权益", "登录后查看记录",
                                     "订单、商品兑换与会员权益会保存在云端账户中。", "需要帮助？"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        driver.screenshot("account-signed-out");

        // The redeem button opens the sign-in dialog while signed out.
        QTest::mouseClick(in<QPushButton>(page, "accountRedeem"), Qt::LeftButton);
        QVERIFY(driver.dialog("signInDialog"));
        QVERIFY(!driver.dialog("redeemDialog"));
    }

    // Follows one signed-in account from the loaded history through a dismissed, a confirmed and a
    // failed deletion to signing out. The steps build on each other, so their order matters.
    void accountPageSignedInWithHistory() {
        goCloud();
        peer.on(
            "POST", "/auth/login", 200,
            R"({"access_token": "tok-a", "member_until": "2030-03-05T12:00:00", "owned": ["nova-01", "orbit-02"]})");
        // The four items differ on purpose: an unpaid and a paid order with number ids, a card
        // without a title, and a grant without a time.
        peer.on("GET", "/account/history", 200, R"({"items": [
            {"id": 11, "type": "order", "status": "pending", "amount_cents": 3990, "title": "钻石会员 · 季卡", "time": "2025-05-01T08:30:00.000Z"},
            {"id": 12, "type": "order", "status": "paid", "amount_cents": 4900, "title": "星港遗迹 · 高清材质包", "time": "2025-04-28T21:05:11Z"},
            {"id": "c-3", "type": "card", "months": 3, "time": "2025-04-20T10:00:00"},
            {"id": "g-1", "type": "grant", "permanent": true, "title": "管理员赠送"}]})");
        // Awaited before the page is built, because the name, rights and rows are compared below
        // without waiting.
        await(store().login("qiro_user", "secret1", false));
        showPage(PageIndex::Account);
        auto* page = in<QWidget>(app.get(), "accountPage");
        QCOMPARE(in<QLabel>(page, "accountUserName")->text(), QStringLiteral("qiro_user"));
        QCOMPARE(in<QLabel>(page, "accountUserLine")->text(), QStringLiteral("单设备会话：VXG-OVJSJ-736"));
        QCOMPARE(in<QLabel>(page, "ownedValue")->text(), QStringLiteral("2"));
        // Only the day of member_until is shown; its time of 12:00:00 is dropped.
        QCOMPARE(in<QLabel>(page, "memberValue")->text(), QStringLiteral("2030-03-05 到期"));
        QVERIFY(in<QPushButton>(page, "accountLogout")->isVisible());

        const QList<QFrame*> rows = page->findChildren<QFrame*>("historyRow");
        QCOMPARE(rows.size(), 4);
        QStringList subtitles;
        for (QFrame* row : rows)
            subtitles << in<QLabel>(row, "historySubtitle")->text();
        // Amounts turn from cents into yuan, 3990 into ¥39.90. In times the T becomes a space and
        // the part from the dot on is cut, so "08:30:00.000Z" ends as "08:30:00" while "21:05:11Z"
        // keeps its Z. The grant has no time, so its line ends after the state.
        QCOMPARE(subtitles, QStringList({"待支付 · ¥39.90 · 2025-05-01 08:30:00",
                                         "已支付 · ¥49.00 · 2025-04-28 21:05:11Z",
                                         "3个月 · 已兑换 · 2025-04-20 10:00:00", "永久有效 · 已兑换"}));
        // The card came without a title and gets this general one.
        QCOMPARE(in<QLabel>(rows[2], "historyTitle")->text(), QStringLiteral("权益记录"));
        QCOMPARE(in<QLabel>(rows[0], "historyIcon")->property("pending").toBool(), true);
        QCOMPARE(in<QLabel>(rows[1], "historyIcon")->property("pending").toBool(), false);
        QCOMPARE(in<QPushButton>(rows[0], "historyDelete")->toolTip(), QStringLiteral("从我的记录中删除"));
        driver.screenshot("account-signed-in-history");
        app->resize(800, 900);
        QCoreApplication::processEvents();
        driver.screenshot("account-signed-in-history-narrow");
        // Back to the usual width: the narrow one was wanted just for the screenshot.
        app->resize(1280, 820);

        // Dismissing the confirmation sends nothing.
        peer.clearRequests();
        QTest::mouseClick(in<QPushButton>(rows[2], "historyDelete"), Qt::LeftButton);
        OverlayDialog* confirm = driver.dialog("confirmDialog");
        QVERIFY(confirm);
        // Closes the dialog with result 0, without pressing its confirm button.
        confirm->done(0);
        // Gives a request sent by mistake the time to reach the peer; checking at once would prove
        // nothing.
        QTest::qWait(50);
        QVERIFY(peer.requestsTo("/account/history/delete").isEmpty());

        // Confirmed: the text forms of type and id go out, the list reloads.
        peer.on("POST", "/account/history/delete", 200, "{}");
        QTest::mouseClick(in<QPushButton>(rows[2], "historyDelete"), Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>(driver.dialog("confirmDialog"), "confirmButton"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("记录已从当前账户历史中删除。"));
        QCOMPARE(peer.requestsTo("/account/history/delete")[0].body,
                 QByteArray(R"({"type":"card","id":"c-3"})"));

        peer.on("POST", "/account/history/delete", 500, "数据库不可用。");
        // Looked up again instead of taken from rows, since the reload after the deletion may have
        // replaced those widgets. The peer still answers with the same four items, so the first
        // one is order 11 again.
        QTest::mouseClick(in<QPushButton>(page->findChildren<QFrame*>("historyRow")[0], "historyDelete"),
                          Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>(driver.dialog("confirmDialog"), "confirmButton"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("删除记录失败：删除记录失败：数据库不可用。"));
        // The second request since the log was cleared. The id came as the number 11 and goes out
        // as the text "11".
        QCOMPARE(peer.requestsTo("/account/history/delete")[1].body,
                 QByteArray(R"({"type":"order","id":"11"})"));

        // Signing out empties the page again.
        QTest::mouseClick(in<QPushButton>(page, "accountLogout"), Qt::LeftButton);
        QCOMPARE(lastMessage(), QStringLiteral("已安全退出账户。"));
        // The message is there at once but the page is redrawn later. This check waits for the
        // redraw, and the plain ones below rely on it.
        QTRY_COMPARE(in<QLabel>(page, "accountUserName")->text(), QStringLiteral("尚未登录"));
        QCOMPARE(in<QLabel>(page, "ownedValue")->text(), QStringLiteral("0"));
        QCOMPARE(in<QLabel>(page, "memberValue")->text(), QStringLiteral("未开通"));
        QVERIFY(page->findChildren<QFrame*>("historyRow").isEmpty());
        QVERIFY(!in<QPushButton>(page, "accountLogout")->isVisible());
    }

    // The title is replaced by a custom text while the line below it keeps its default, so an
    // override reaches just the text whose key it names.
    void signedInWithoutHistoryShowsTheOverridableEmptyPanel() {
        signInLocally();
        // Inserted before the page is built, which is when the text is looked up.
        store().customTexts.insert("account.empty_title", "暂无记录");
        showPage(PageIndex::Account);
        QStringList texts;
        for (QLabel* label : app->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        QVERIFY(texts.contains("暂无记录"));
        QVERIFY(texts.contains("购买资源、兑换商品卡密或开通会员后会在此显示。"));
    }

    void helpLinkOpensTheHelpPageWithoutARefresh() {
        goCloud();
        signInLocally();
        showPage(PageIndex::Account);
        // Cleared after the account page is up, so that the list compared at the end holds nothing
        // from before the click.
        peer.clearRequests();
        // Several buttons may share this object name, so the right one is picked by its text.
        const QList<QPushButton*> header = app->findChildren<QPushButton*>("headerAction");
        QPushButton* help = nullptr;
        for (QPushButton* button : header)
            if (button->text() == "打开自助帮助") help = button;
        QVERIFY(help);
        QTest::mouseClick(help, Qt::LeftButton);
        QCOMPARE(app->pageIndex, PageIndex::Help);
        // The help page loads the user's tickets when first shown; nothing else is asked. The
        // test ends only once that load has, so its answer never reaches a store already gone.
        QSignalSpy loaded(&store(), &Store::changed);
        QTRY_VERIFY(!loaded.isEmpty());
        // The whole list is compared, not just one path: an additional request of any kind would
        // fail here.
        QCOMPARE(peer.requestLines(), QStringList({"GET /tickets/mine"}));
    }

    // No plans have been loaded into the Store, so the page shows its fixed advantages and the
    // notice that nothing is on offer.
    void membershipPageWithoutPlans() {
        showPage(PageIndex::Membership);
        auto* page = in<QWidget>(app.get(), "membershipPage");
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        for (const char* expected :
             {"DIAMOND MEMBERSHIP / ALL ACCESS", "钻石会员", "全站资源免费下", "更新内容持续解锁",
              "稀缺授权资源优先收录", "下载记录可恢复", "暂未开放会员规格", "请稍后刷新或联系管理员。"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    }

    // Follows a plan from its card to the payment dialog: the card texts, the detour over signing
    // in, a failed order that can be tried again, and the order that goes through.
    void membershipPlansAndCheckout() {
        goCloud();
        // The values are uneven on purpose: a fractional number of days, permanent given as 1 and
        // as a string, and a last plan without id, duration or price.
        peer.on("GET", "/membership/plans", 200, R"({"plans": [
            {"id": 1, "name": "月卡", "duration_days": 30.7, "price_cents": 3990, "description": "30 天内全站资源免费下载。"},
            {"id": 2, "name": "年卡", "duration_days": 365, "price_cents": 19900, "description": "一年不限次数下载。"},
            {"id": 3, "name": "永久会员", "permanent": 1, "price_cents": 3900, "description": "一次开通，长期有效。"},
            {"name": "体验", "permanent": "yes"}]})");
        await(store().loadMembershipPlans());
        showPage(PageIndex::Membership);
        auto* page = in<QWidget>(app.get(), "membershipPage");
        const QList<QFrame*> cards = page->findChildren<QFrame*>("planCard");
        QCOMPARE(cards.size(), 4);
        QStringList titles, prices;
        QList<bool> permanent;
        for (QFrame* card : cards) {
            titles << in<QLabel>(card, "planTitle")->text();
            prices << in<QLabel>(card, "planPrice")->text();
            permanent << card->property("permanent").toBool();
        }
        // 30.7 days are cut to 30. The number 1 makes a plan permanent but the string "yes" does
        // not, so the last one falls back to its missing duration, 0 days.
        QCOMPARE(titles,
                 QStringList({"月卡 · 30 天", "年卡 · 365 天", "永久会员 · 永久有效", "体验 · 0 天"}));
        // Cents are shown only where there are any: 3990 gives ¥39.90 but 19900 gives ¥199. A
        // missing price counts as 0.
        QCOMPARE(prices, QStringList({"¥39.90", "¥199", "¥39", "¥0"}));
        QCOMPARE(permanent, QList<bool>({false, false, true, false}));
        // The third card is the permanent plan, which is set off by the membership colour.
        QVERIFY(cards[2]->styleSheet().contains(Theme::css(Theme::membership)));
        driver.screenshot("membership-plans");

        // Signed out: the sign-in dialog instead of the checkout.
        QTest::mouseClick(in<QPushButton>(cards[2], "planCheckout"), Qt::LeftButton);
        QVERIFY(driver.dialog("signInDialog"));
        QVERIFY(!driver.dialog("checkoutDialog"));
        // Closed here so that the next dialog is looked for in a window without one.
        driver.dialog("signInDialog")->done(0);

        // Signed in through the Store, since the dialog has tests of its own.
        store().username = QStringLiteral("qiro_user");
        store().accessToken = QStringLiteral("tok-m");
        QTest::mouseClick(in<QPushButton>(cards[0], "planCheckout"), Qt::LeftButton);
        OverlayDialog* checkout = driver.dialog("checkoutDialog");
        QVERIFY(checkout);
        QCOMPARE(in<QLabel>(checkout, "checkoutItem")->text(), QStringLiteral("月卡 · 30 天"));
        QCOMPARE(in<QLabel>(checkout, "checkoutPrice")->text(), QStringLiteral("¥39.90"));
        driver.screenshot("membership-checkout");

        peer.on("POST", "/orders/create", 500, "支付通道未配置。");
        QTest::mouseClick(in<QPushButton>(checkout, "checkoutPay"), Qt::LeftButton);
        QTRY_COMPARE(
            lastMessage(),
            QStringLiteral("会员订单创建失败：HttpException: 订单服务返回 HTTP 500：支付通道未配置。"));
        // The same object as before: the dialog stayed open and was not opened a second time, so
        // paying can be tried again.
        QCOMPARE(driver.dialog("checkoutDialog"), checkout);

        // Set up before the order is made, because the payment dialog asks for the picture on its
        // own once it opens.
        peer.on("GET", "/qr/ORD-7.png", {200, qrPng("weixin://wxpay/bizpayurl?pr=ORD7"), "image/png"});
        // Qt's arg() puts the peer's address into the answer, as it is not known before the run.
        peer.on("POST", "/orders/create", 201,
                QStringLiteral(
                    R"({"id": "ORD-7", "amount_cents": 3990, "payment": {"qrcode_url": "%1/qr/ORD-7.png"}})")
                    .arg(peer.baseUrl())
                    .toUtf8());
        QTest::mouseClick(in<QPushButton>(checkout, "checkoutPay"), Qt::LeftButton);
        QTRY_VERIFY(driver.dialog("paymentDialog"));
        QVERIFY(!driver.dialog("checkoutDialog"));
        // The refused attempt was recorded too, so the last request is the one that counts. The
        // plan's id was the number 1 and is sent as text.
        QCOMPARE(peer.requestsTo("/orders/create").last().body,
                 QByteArray(R"({"kind":"membership","plan_id":"1"})"));
        OverlayDialog* payment = driver.dialog("paymentDialog");
        QCOMPARE(in<QLabel>(payment, "paymentOrder")->text(), QStringLiteral("订单 ORD-7 · ¥39.90"));
        // The picture is fetched after the dialog has opened, so it has to be waited for.
        QTRY_VERIFY(!in<QLabel>(payment, "paymentQr")->pixmap().isNull());
        QCOMPARE(in<QLabel>(payment, "paymentQr")->size(), QSize(230, 230));
        driver.screenshot("payment-image");

        QTest::mouseClick(in<QPushButton>(payment, "paymentPaid"), Qt::LeftButton);
        // Pressing the button shows this message and closes the dialog.
        QCOMPARE(lastMessage(), QStringLiteral("支付状态会自动同步到账户与资源权限。"));
        QVERIFY(!driver.dialog("paymentDialog"));
    }

    // The rows fix which source the QR place uses. A non-empty address comes before the inline
    // picture, an empty address counts as none, and a payment text is shown as text. With none of
    // these a notice appears instead.
    void paymentQrChoice_data() {
        QTest::addColumn<QString>("payment"); // %1: the peer's address
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("text"); // what stands in the QR place otherwise
        // Differs from the picture served at /qr.png, and is drawn with smaller modules.
        const QString png = QString::fromLatin1(qrPng("weixin://pay/png").toBase64());
        // Replaces both placeholders in one pass and puts "%1" in for itself, so the place for the
        // peer's address is still there when the test fills it.
        QTest::newRow("address and png: the address only")
            << QStringLiteral(R"({"qrcode_url": "%1/qr.png", "qrcode_png": "%2"})").arg("%1", png) << true
            << "";
        QTest::newRow("address that fails") << R"({"qrcode_url": "%1/missing.png", "qrcode_png": "AAAA"})"
                                            << false << "二维码加载失败，请关闭后重新创建订单。";
        // The peer calls this answer image/png, yet its bytes are no picture: what decides is
        // whether it can be decoded, not the declared type.
        QTest::newRow("address that is no image")
            << R"({"qrcode_url": "%1/text.png"})" << false << "二维码加载失败，请关闭后重新创建订单。";
        QTest::newRow("png") << QStringLiteral(R"({"qrcode_url": "", "qrcode_png": "%1"})").arg(png) << true
                             << "";
        QTest::newRow("broken base64")
            << R"({"qrcode_png": "%%%not base64"})" << false << "二维码加载失败，请关闭后重新创建订单。";
        QTest::newRow("payment text")
            << R"({"qrcode": "weixin-pay-link-ORD-9"})" << false << "weixin-pay-link-ORD-9";
        QTest::newRow("nothing") << "{}" << false << "易支付未返回二维码图片。";
        // The payment is a plain JSON string here. It is treated like an empty object and not like
        // a payment text.
        QTest::newRow("payment not an object") << R"("qr")" << false << "易支付未返回二维码图片。";
    }

    // Opens the payment dialog straight from an order's JSON, without placing an order, and checks
    // one of three outcomes: a picture, a failure text in the picture's place, or a text label
    // instead of it.
    void paymentQrChoice() {
        QFETCH(QString, payment);
        QFETCH(bool, image);
        QFETCH(QString, text);
        peer.on("GET", "/qr.png", {200, qrPng("weixin://pay/url", 6), "image/png"});
        peer.on("GET", "/text.png", {200, "not an image", "image/png"});
        // arg() is called only when the placeholder is there, because on a text without one it
        // changes nothing and prints a warning.
        const QString orderText = QStringLiteral(R"({"id": 9, "amount_cents": 3900, "payment": %1})")
                                      .arg(payment.contains("%1") ? payment.arg(peer.baseUrl()) : payment);
        launch(app->areas().purchases._showPayment(Json::parse(orderText.toStdString())), "payment dialog");
        OverlayDialog* dialog = driver.dialog("paymentDialog");
        QVERIFY(dialog);
        // Unlike a plan's price, an order's amount keeps its decimals: 3900 gives ¥39.00.
        QCOMPARE(in<QLabel>(dialog, "paymentOrder")->text(), QStringLiteral("订单 9 · ¥39.00"));
        // Searched without in(), because rows without a picture have no such label and in() would
        // end the run.
        auto* qr = dialog->findChild<QLabel*>("paymentQr");
        if (image) {
            QTRY_VERIFY(!qr->pixmap().isNull());
            // Scaled to a fixed size: the served picture is 198 pixels a side, (25 + 8) * 6, and
            // the inline one 132, (25 + 8) * 4.
            QCOMPARE(qr->pixmap().size(), QSize(230, 230));
            // One fetch when the address is given and none for the inline picture, so the two
            // sources are never both used.
            QCOMPARE(peer.requestsTo("/qr.png").size(), payment.contains("/qr.png") ? 1 : 0);
        } else if (qr) {
            // The label stays and its picture gives way to the failure text, which for an address
            // comes only after the peer has answered.
            QTRY_COMPARE(qr->text(), text);
            QVERIFY(qr->pixmap().isNull());
        } else {
            auto* shown = in<QLabel>(dialog, "paymentText");
            QCOMPARE(shown->text(), text);
            // Selectable, so that a payment link can be copied out of the dialog.
            QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
            if (text == "weixin-pay-link-ORD-9") driver.screenshot("payment-text");
        }
        QTest::mouseClick(in<QPushButton>(dialog, "paymentLater"), Qt::LeftButton);
        QVERIFY(!driver.dialog("paymentDialog"));
        // Putting the payment off closes the dialog without a message, unlike the button that says
        // it is paid.
        QVERIFY(app->messengerKey->history().isEmpty());
    }

    // Without a gateway the purchase still runs through checkout and payment, with an order made
    // on the spot.
    void localPurchaseShowsTheLocalOrder() {
        signInLocally();
        const Pack pack = store().packs[3];
        launch(app->areas().purchases._purchase(pack), "purchase");
        OverlayDialog* checkout = driver.dialog("checkoutDialog");
        QVERIFY(checkout);
        // The pack is copied out of the Store above, so these texts are compared with the very one
        // that was bought.
        QCOMPARE(in<QLabel>(checkout, "checkoutItem")->text(), pack.game + " · " + pack.title);
        QCOMPARE(in<QLabel>(checkout, "checkoutPrice")->text(),
                 "应付金额：¥" + PelkoAppState::_money(pack.price));
        driver.screenshot("purchase-dialog");
        QTest::mouseClick(in<QPushButton>(checkout, "checkoutPay"), Qt::LeftButton);
        QTRY_VERIFY(driver.dialog("paymentDialog"));
        OverlayDialog* payment = driver.dialog("paymentDialog");
        // The order number differs from run to run, so a pattern stands in for it. The amount is
        // ¥0.00 even though the pack has a price.
        QVERIFY(QRegularExpression("^订单 LOCAL-\\d+ · ¥0\\.00$")
                    .match(in<QLabel>(payment, "paymentOrder")->text())
                    .hasMatch());
        // A local order carries no payment data and so ends in the same notice as an empty payment
        // object.
        QCOMPARE(in<QLabel>(payment, "paymentText")->text(), QStringLiteral("易支付未返回二维码图片。"));
        driver.screenshot("payment-local");
    }

    // A failed order must leave the checkout open for another try and must not lead on to paying.
    void purchaseFailureKeepsTheDialog() {
        goCloud();
        store().username = QStringLiteral("qiro_user");
        store().accessToken = QStringLiteral("tok-p");
        // Status 200 instead of 201: even with an id in the body this does not count as a created
        // order, and the body is quoted in the message.
        peer.on("POST", "/orders/create", 200, R"({"id": "too-early"})");
        launch(app->areas().purchases._purchase(store().packs[0]), "purchase");
        OverlayDialog* checkout = driver.dialog("checkoutDialog");
        QTest::mouseClick(in<QPushButton>(checkout, "checkoutPay"), Qt::LeftButton);
        QTRY_COMPARE(
            lastMessage(),
            QStringLiteral(R"(订单创建失败：HttpException: 订单服务返回 HTTP 200：{"id": "too-early"})"));
        QCOMPARE(driver.dialog("checkoutDialog"), checkout);
        QVERIFY(!driver.dialog("paymentDialog"));
        // A pack is ordered by kind and pack_id, where a membership sends plan_id.
        QCOMPARE(peer.requestsTo("/orders/create")[0].body,
                 QByteArray(R"({"kind":"pack","pack_id":"nova-01"})"));
    }

    // Buying a pack has the same gate as a plan's checkout: without an account the sign-in dialog
    // opens in its place.
    void purchaseSignedOutOpensTheSignIn() {
        launch(app->areas().purchases._purchase(store().packs[0]), "purchase");
        QVERIFY(driver.dialog("signInDialog"));
        QVERIFY(!driver.dialog("checkoutDialog"));
    }

    // Redeems one code that works and one that does not. Both close the dialog, since in both
    // cases the question of the code is settled.
    void redeemDialogLocal() {
        signInLocally();
        launch(app->areas().purchases._redeem(), "redeem");
        OverlayDialog* dialog = driver.dialog("redeemDialog");
        QVERIFY(dialog);
        auto* code = in<QLineEdit>(dialog, "redeemCode");
        QCOMPARE(dialog->focusWidget(), code);
        QCOMPARE(code->placeholderText(), QStringLiteral("QP-XXXXX-XXXXX-XXXXX-XXXXX"));
        // Lower case with spaces around it, and accepted all the same.
        code->setText(" qp-4h8n2-packd-9zl5t-lum04 ");
        driver.screenshot("redeem-dialog");
        QTest::mouseClick(in<QPushButton>(dialog, "redeemSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("永久资源包已加入账户。"));
        QVERIFY(!driver.dialog("redeemDialog"));
        QVERIFY(store().owned.contains("lumen-04"));

        // A refused code closes the dialog too; the next opening is empty.
        launch(app->areas().purchases._redeem(), "redeem");
        // The first dialog has closed, so the pointer is set to the new one before it is used
        // again.
        dialog = driver.dialog("redeemDialog");
        QVERIFY(in<QLineEdit>(dialog, "redeemCode")->text().isEmpty());
        in<QLineEdit>(dialog, "redeemCode")->setText("QP-WRONG");
        QTest::mouseClick(in<QPushButton>(dialog, "redeemSubmit"), Qt::LeftButton);
        // Only the beginning is compared, because the message goes on with codes to try.
        QTRY_VERIFY(lastMessage().startsWith("兑换码无效。可测试："));
        QVERIFY(!driver.dialog("redeemDialog"));
    }

    // Tells two failures apart: an answer that cannot be read leaves the dialog and its code in
    // place, while a refusal by the gateway closes it with a message.
    void redeemTransportFailureLeavesTheDialogOpen() {
        goCloud();
        store().username = QStringLiteral("qiro_user");
        store().accessToken = QStringLiteral("tok-r");
        peer.on("POST", "/cards/redeem", 200, "<html>gateway error</html>");
        launch(app->areas().purchases._redeem(), "redeem");
        OverlayDialog* dialog = driver.dialog("redeemDialog");
        in<QLineEdit>(dialog, "redeemCode")->setText("QP-1");
        // Announced before the click that causes it. The test also fails if this warning never
        // comes, so it checks the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^redemption failed: FormatException"));
        QTest::mouseClick(in<QPushButton>(dialog, "redeemSubmit"), Qt::LeftButton);
        QTRY_COMPARE(peer.requestsTo("/cards/redeem").size(), 1);
        // The check above passes as soon as the request has arrived. The pause lets the answer be
        // handled before the test looks at what did not change.
        QTest::qWait(200);
        QCOMPARE(driver.dialog("redeemDialog"), dialog);
        QVERIFY(app->messengerKey->history().isEmpty());

        // The same code again with a readable refusal; the gateway's own words end up in the
        // message.
        peer.on("POST", "/cards/redeem", 410, "卡密已过期。");
        QTest::mouseClick(in<QPushButton>(dialog, "redeemSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastMessage(), QStringLiteral("云端激活失败：卡密已过期。"));
        QVERIFY(!driver.dialog("redeemDialog"));
    }
};

// Makes the QApplication and runs the slots. The .moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(AccountScreensTest)
#include "tst_accountscreens.moc"
