/*
 * Checks the ticket calls of Store without any window: what goes out over HTTP, how answers and
 * errors are read, and what happens in local mode. The peer's requests and answers are reset by
 * init() before each test and each data row, and most tests take a store from signedInStore(). A
 * call is run to its end with await(), or with failureText(), which turns its exception into text
 * to compare. Several tests end by checking that the peer saw no request, which shows that a
 * refusal came before any traffic.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "TicketFixtures.h"
#include "core/Store.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using TicketFixtures::cloudPlatform;

class TicketServiceTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // Signs in as user and administrator at once, so one store can make both kinds of call and the
    // token that arrives shows which sign-in was used.
    std::unique_ptr<Store> signedInStore(std::shared_ptr<TempPlatform> platform) {
        auto store = std::make_unique<Store>(std::move(platform));
        store->username = QStringLiteral("13800001234");
        store->accessToken = QStringLiteral("user-tok");
        store->adminToken = QStringLiteral("admin-tok");
        return store;
    }

    // Returns the keys in the order the parsed object keeps them. The expected lists are compared
    // as lists, so "subject" before "detail" is part of the check.
    static QStringList bodyKeys(const QByteArray& body) {
        QStringList keys;
        const Json parsed = Json::parse(body.toStdString());
        for (const auto& item : parsed.items())
            keys << QString::fromStdString(item.key());
        return keys;
    }

  private Q_SLOTS:
    void init() {
        peer.clearRequests();
        peer.on("GET", "/tickets/mine", 200, R"({"tickets":[]})");
        peer.on("POST", "/tickets", 201, R"({"ticket_id":"T-1"})");
        peer.on("POST", "/tickets/delete", 200, "{}");
        peer.on("GET", "/admin/tickets", 200, R"({"tickets":[]})");
        peer.on("POST", "/admin/tickets/reply", 200, "{}");
        peer.on("POST", "/admin/tickets/delete", 200, "{}");
    }

    // Runs one table of calls through the same checks, so a new ticket request needs only a new
    // row.
    void everyRequestHasItsMethodPathTokenAndBodyKeys() {
        auto platform = cloudPlatform(peer);
        // The length is given because the data holds a zero byte, where a C string would end: 1
        // byte, 15 characters of text and 2 bytes make 18.
        const QByteArray image("\x89PNG fake bytes \x00\xff", 18);
        platform->writeFile("shot.png", image);
        const QString shot = platform->root() + "/shot.png";
        auto store = signedInStore(platform);

        struct Case {
            const char* name;
            // Held as a function so that the request starts only in the loop, after the peer was
            // cleared. Calls that return a value are wrapped in a coroutine that drops it, to fit
            // this type.
            std::function<QCoro::Task<>()> call;
            const char* method;
            const char* path;
            const char* token;
            // An empty list means that the request must have no body at all.
            QStringList keys;
        };
        Store* s = store.get();
        // Some of these lambdas are coroutines and use their captures after a suspension. The
        // array outlives the loop that awaits them, so the captures stay valid.
        const Case cases[] = {
            {"list mine", [s] { return s->loadTickets(); }, "GET", "/tickets/mine", "user-tok", {}},
            {"submit",
             [s]() -> QCoro::Task<> { co_await s->submitTicketRemote("标题", "描述", std::nullopt); },
             "POST",
             "/tickets",
             "user-tok",
             {"subject", "detail"}},
            {"submit with screenshot",
             [s, shot]() -> QCoro::Task<> { co_await s->submitTicketRemote("标题", "描述", shot); },
             "POST",
             "/tickets",
             "user-tok",
             {"subject", "detail", "image_data"}},
            {"delete mine",
             [s] { return s->deleteMyTicket("7"); },
             "POST",
             "/tickets/delete",
             "user-tok",
             {"ticket_id"}},
            {"list all",
             [s]() -> QCoro::Task<> { co_await s->adminTickets(); },
             "GET",
             "/admin/tickets",
             "admin-tok",
             {}},
            {"reply",
             [s] { return s->replyAdminTicket("7", "已处理好", std::nullopt); },
             "POST",
             "/admin/tickets/reply",
             "admin-tok",
             {"ticket_id", "body"}},
            {"reply with image",
             [s, shot] { return s->replyAdminTicket("7", "", shot); },
             "POST",
             "/admin/tickets/reply",
             "admin-tok",
             {"ticket_id", "body", "image_data"}},
            {"delete as administrator",
             [s] { return s->deleteAdminTicket("7"); },
             "POST",
             "/admin/tickets/delete",
             "admin-tok",
             {"ticket_id"}},
        };
        for (const Case& c : cases) {
            // Several cases share a path, so without this first() would return the request of an
            // earlier case.
            peer.clearRequests();
            await(c.call());
            // Selecting by path leaves out the list refresh that follows a submission.
            const auto recorded = peer.requestsTo(QString::fromLatin1(c.path));
            QVERIFY2(!recorded.isEmpty(), c.name);
            const TestPeer::Recorded& r = recorded.first();
            QVERIFY2(r.method == QLatin1String(c.method), c.name);
            QVERIFY2(r.header("authorization") == QStringLiteral("Bearer ") + c.token, c.name);
            if (c.keys.isEmpty()) {
                QVERIFY2(r.body.isEmpty(), c.name);
                continue;
            }
            QVERIFY2(bodyKeys(r.body) == c.keys, c.name);
            QVERIFY2(r.header("content-type") == QStringLiteral("application/json; charset=utf-8"), c.name);
            // The length counts bytes, not characters: the two characters of the subject alone
            // take six bytes in UTF-8.
            QVERIFY2(r.header("content-length").toInt() == r.body.size(), c.name);
            const Json body = Json::parse(r.body.toStdString());
            // The values are checked only where the key is present; the key list above has already
            // settled which keys must be there.
            if (body.contains("ticket_id")) QVERIFY2(body["ticket_id"] == "7", c.name);
            if (body.contains("image_data"))
                QVERIFY2(body["image_data"] == image.toBase64().toStdString(), c.name);
        }
    }

    void imageLimitHoldsInBothModes_data() {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("cloud") << true;
        QTest::newRow("local") << false;
    }

    void imageLimitHoldsInBothModes() {
        QFETCH(bool, cloud);
        // A plain TempPlatform has no gateway configured, which puts the store in local mode.
        auto platform = cloud ? cloudPlatform(peer) : std::make_shared<TempPlatform>();
        // One file is exactly at the limit and must pass, the other is a single byte over and must
        // not, so the limit itself is allowed.
        platform->writeFile("limit.png", QByteArray(Store::ticketImageLimit, 'a'));
        platform->writeFile("over.png", QByteArray(Store::ticketImageLimit + 1, 'a'));
        auto store = signedInStore(platform);
        const QString limit = platform->root() + "/limit.png";
        const QString over = platform->root() + "/over.png";

        const QString number = await(store->submitTicketRemote("标题", "描述", limit));
        // Local numbers carry this prefix; in cloud mode the number is the one the gateway
        // answered, here T-1.
        QCOMPARE(number.startsWith("DX-"), !cloud);
        if (cloud) {
            const Json sent = Json::parse(peer.requestsTo("/tickets").first().body.toStdString());
            // 4 MB are 4194304 bytes. Base64 turns each started group of 3 into 4 characters:
            // 1398102 groups make 5592408.
            QCOMPARE(sent["image_data"].get<std::string>().size(), size_t(5592408)); // 4 MB in Base64
        }
        peer.clearRequests();
        const QString refused = QStringLiteral("Bad state: 图片不能超过 4 MB。");
        QCOMPARE(failureText(store->submitTicketRemote("标题", "描述", over)), refused);
        // The reply is refused in local mode as well, where a reply otherwise sends nothing, so
        // the size check does not depend on the mode.
        QCOMPARE(failureText(store->replyAdminTicket("7", "", over)), refused);
        QVERIFY(peer.requests().isEmpty());
        // The single local ticket is the accepted one; the refused submission left none behind. In
        // cloud mode the local list stays empty.
        QCOMPARE(store->localTickets.size(), cloud ? 0 : 1);
    }

    // The file is read before anything is sent, and the error names its path so that the user can
    // tell which file failed.
    void unreadableImageFailsBeforeAnyRequest() {
        auto store = signedInStore(cloudPlatform(peer));
        const QString text = failureText(store->submitTicketRemote("标题", "描述", "/nonexistent/shot.png"));
        QVERIFY2(text.contains("/nonexistent/shot.png"), qPrintable(text));
        QVERIFY(peer.requests().isEmpty());
    }

    // An expected text that starts with "failure: " stands for an exception; otherwise it is the
    // ticket number returned.
    void submissionAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text number") << 201 << QByteArray(R"({"ticket_id":"T-9"})") << "T-9";
        // A number in the answer is turned into text, so 42 becomes "42".
        QTest::newRow("numeric number") << 201 << QByteArray(R"({"ticket_id":42})") << "42";
        // A created ticket without a number is still a success and gets a fixed text in place of
        // the number.
        QTest::newRow("no number") << 201 << QByteArray(R"({"ok":true})") << "已提交";
        // Only the status differs from a good answer here: 200 is refused even though a ticket
        // number is present, and the body becomes part of the message.
        QTest::newRow("200 is not created") << 200 << QByteArray(R"({"ticket_id":1})")
                                            << QStringLiteral(R"(failure: 提交工单失败：{"ticket_id":1})");
        QTest::newRow("500 with its body")
            << 500 << QByteArray("网关内部错误") << QStringLiteral("failure: 提交工单失败：网关内部错误");
        // The status alone is not enough: the body of a 201 must also be a JSON object.
        QTest::newRow("created but no object") << 201 << QByteArray("[]") << "failure: FormatException";
    }

    void submissionAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        peer.on("POST", "/tickets", status, body);
        // The refresh after filing needs a row to fetch; with the default empty list the size
        // check at the end could not tell a refresh from none.
        peer.on("GET", "/tickets/mine", 200, R"({"tickets":[{"id":1,"subject":"新"}]})");
        auto store = signedInStore(cloudPlatform(peer));
        if (expected.startsWith("failure: ")) {
            // Cuts off the 9 characters of "failure: " and compares only the beginning, so a row
            // need not spell out the parser's details.
            QVERIFY(failureText(store->submitTicketRemote("标题", "描述", std::nullopt))
                        .startsWith(expected.mid(9)));
            return;
        }
        QCOMPARE(await(store->submitTicketRemote("标题", "描述", std::nullopt)), expected);
        QCOMPARE(store->myTickets.size(), 1); // refreshed after filing
    }

    // The ticket exists once the gateway took it; the failed refresh is reported on its own.
    void failedRefreshIsReportedAfterTheSubmission() {
        peer.on("GET", "/tickets/mine", 503, "维护中");
        auto store = signedInStore(cloudPlatform(peer));
        // Connected before the call, because a signal emitted earlier would not be recorded.
        QSignalSpy followUps(store.get(), &Store::followUpFailed);
        // This text is what failureText() gives for a call that ended without an exception.
        QCOMPARE(failureText(store->submitTicketRemote("标题", "描述", std::nullopt)),
                 QStringLiteral("<no failure>"));
        QCOMPARE(peer.requestsTo("/tickets").size(), 1);
        // The refresh may end after the submission has returned, so the test keeps trying until
        // the signal arrives.
        QTRY_VERIFY(!followUps.isEmpty());
        QCOMPARE(followUps[0][0].toString(),
                 QStringLiteral("工单列表刷新失败：HttpException: 工单服务返回 HTTP 503：维护中"));
    }

    // An empty expected text means that the call must succeed; any other is the beginning of the
    // failure.
    void ticketServiceAnswers_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Success needs a body that parses: an empty one fails even with status 200, and the next
        // row shows the same for 204.
        QTest::newRow("reply, empty body")
            << "/admin/tickets/reply" << 200 << QByteArray() << "FormatException";
        QTest::newRow("delete, empty 204")
            << "/admin/tickets/delete" << 204 << QByteArray() << "FormatException";
        QTest::newRow("my delete, empty body")
            << "/tickets/delete" << 200 << QByteArray() << "FormatException";
        QTest::newRow("reply refused") << "/admin/tickets/reply" << 404 << QByteArray("工单不存在")
                                       << QStringLiteral("HttpException: 工单服务返回 HTTP 404：工单不存在");
        QTest::newRow("list is an array") << "/admin/tickets" << 200 << QByteArray("[]") << "FormatException";
        QTest::newRow("tickets not a list")
            << "/admin/tickets" << 200 << QByteArray(R"({"tickets":{}})") << "FormatException";
        QTest::newRow("a row not an object")
            << "/admin/tickets" << 200 << QByteArray(R"({"tickets":[1]})") << "FormatException";
        // A missing key is read as an empty list, unlike a key of the wrong type, which fails in
        // the rows above.
        QTest::newRow("no tickets key") << "/admin/tickets" << 200 << QByteArray(R"({"ok":true})") << "";
        // The highest 2xx status still counts as success, unlike the submission, which refuses
        // even 200.
        QTest::newRow("accepted 299") << "/admin/tickets/delete" << 299 << QByteArray("{}") << "";
    }

    void ticketServiceAnswers() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // The list is the only GET among these paths, so the method follows from the path.
        peer.on(path == "/admin/tickets" ? "GET" : "POST", path, status, body);
        auto store = signedInStore(cloudPlatform(peer));
        // Captures by reference, which holds because the lambda and the row's values outlive the
        // await below.
        auto call = [&]() -> QCoro::Task<> {
            if (path == "/admin/tickets") {
                const QList<Json> rows = co_await store->adminTickets();
                // A list that is wrongly filled becomes a failure, so the row without the key
                // passes only with no rows.
                if (!rows.isEmpty()) throw std::runtime_error("rows from an answer without tickets");
            } else if (path == "/tickets/delete") {
                co_await store->deleteMyTicket("1");
            } else if (path == "/admin/tickets/reply") {
                co_await store->replyAdminTicket("1", "好的", std::nullopt);
            } else {
                co_await store->deleteAdminTicket("1");
            }
        };
        if (expected.isEmpty())
            await(call());
        else
            QVERIFY(failureText(call()).startsWith(expected));
    }

    void listReplacesMyTicketsAndAFailureKeepsThem() {
        peer.on("GET", "/tickets/mine", 200, R"({"tickets":[{"id":1,"state":"已处理"},{"id":"B2"}]})");
        auto store = signedInStore(cloudPlatform(peer));
        int notified = 0;
        // Counts notifications: one successful load must notify exactly once, after which the new
        // rows are in place.
        store->addListener([&] { ++notified; });
        await(store->loadTickets());
        QCOMPARE(store->myTickets.size(), 2);
        // Rows are kept as received, so a text id stays text beside the numeric one.
        QCOMPARE(store->myTickets[1]["id"], Json("B2"));
        QCOMPARE(notified, 1);

        peer.on("GET", "/tickets/mine", 500, "坏了");
        QCOMPARE(failureText(store->loadTickets()),
                 QStringLiteral("HttpException: 工单服务返回 HTTP 500：坏了"));
        // The rows of the earlier load survive the failure, so a passing outage does not empty the
        // user's list.
        QCOMPARE(store->myTickets.size(), 2);
    }

    // Signs in step by step and checks at each stage which calls are still refused. Loading is the
    // exception: it returns quietly when signed out, while the other calls throw.
    void signInIsCheckedBeforeAnyRequest() {
        Store store(cloudPlatform(peer));
        await(store.loadTickets()); // signed out: nothing to load
        const QString user = QStringLiteral("Bad state: 请先登录后提交工单。");
        const QString admin = QStringLiteral("Bad state: 请先登录管理员账号。");
        QCOMPARE(failureText(store.submitTicketRemote("标题", "描述", std::nullopt)), user);
        QCOMPARE(failureText(store.deleteMyTicket("1")), user);
        store.username = QStringLiteral("13800001234"); // a name without a token is no sign-in
        QCOMPARE(failureText(store.deleteMyTicket("1")), user);
        store.accessToken = QStringLiteral("user-tok"); // the user's token is not the administrator's
        QCOMPARE(failureText(store.adminTickets()), admin);
        QCOMPARE(failureText(store.replyAdminTicket("1", "好", std::nullopt)), admin);
        QCOMPARE(failureText(store.deleteAdminTicket("1")), admin);
        // The peer was not cleared in between, so this one check covers all the calls above.
        QVERIFY(peer.requests().isEmpty());
    }

    void cloudModeWithoutGatewayAddressSendsNothing() {
        auto platform = std::make_shared<TempPlatform>();
        // Selects cloud mode but leaves out the address. The file has to be there before the store
        // is made from this platform.
        platform->writeFile("Wendmoor/data/client_config.json", R"({"api_mode":"cloud"})");
        auto store = signedInStore(platform);
        // Only the start is compared: the kind of failure matters here, not its wording.
        QVERIFY(failureText(store->adminTickets()).startsWith("Bad state: "));
        QVERIFY(
            failureText(store->submitTicketRemote("标题", "描述", std::nullopt)).startsWith("Bad state: "));
        QVERIFY(peer.requests().isEmpty());
    }

    void localModeCountsTicketsAndSendsNothing() {
        Store store(std::make_shared<TempPlatform>());
        // The clock is read on both sides of the call, so the time inside the number can be
        // checked without knowing it exactly.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString number = await(store.submitTicketRemote("标题", "描述", std::nullopt));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(QRegularExpression("^DX-[0-9A-Z]+$").match(number).hasMatch(), qPrintable(number));
        bool ok = false;
        // Skips the three characters of "DX-" and reads the rest in base 36, where ZZ would be 35
        // * 36 + 35 = 1295. The result is the creation time in milliseconds.
        const qint64 stamp = number.mid(3).toLongLong(&ok, 36);
        QVERIFY(ok && stamp >= before && stamp <= after);
        await(store.submitTicketRemote("第二个", "描述", std::nullopt));
        QCOMPARE(store.localTickets.size(), 2);
        QCOMPARE(store.localTickets[0].status, QStringLiteral("待处理"));

        // Signed out and without an administrator, the rest quietly does nothing.
        await(store.loadTickets());
        await(store.deleteMyTicket("1"));
        QVERIFY(await(store.adminTickets()).isEmpty());
        await(store.replyAdminTicket("1", "好", std::nullopt));
        await(store.deleteAdminTicket("1"));
        // With a user signed in, loading still fetches nothing, so it is the mode that decides
        // here and not the missing sign-in.
        store.username = QStringLiteral("u");
        store.accessToken = QStringLiteral("t");
        await(store.loadTickets());
        QVERIFY(store.myTickets.isEmpty());
        QVERIFY(peer.requests().isEmpty());
    }
};

QTEST_MAIN(TicketServiceTest)
#include "tst_ticketservice.moc"
