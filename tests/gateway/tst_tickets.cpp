// Tickets, user and administrator side.
#include "GatewayFixture.h"

#include "storage/SessionRepository.h"

#include <QtTest>

#include <thread>

// The tests share one gateway and its store, and Qt Test runs them in the order they are declared.
// Tickets left by one test are seen by the next, and they count towards the sender's limits of
// five open and ten a day.
class TestTickets : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string alice;
    std::string bob;
    std::string admin;

    // The size is that of the data before encoding. The text is longer, four characters for each
    // three bytes begun: 10 bytes give 16 characters.
    static std::string base64Of(std::size_t bytes) {
        return QByteArray(qsizetype(bytes), '\x89').toBase64().toStdString();
    }

    std::int64_t submit(const std::string& token, const std::string& subject) {
        const Answer answer = gateway->post("/tickets", {{"subject", subject}, {"detail", "详情"}}, token);
        // Throws instead of using a QVERIFY, which can only leave this helper and not the test
        // that called it. The gateway's own message becomes the error text.
        if (answer.status != 201) throw std::runtime_error(answer.body);
        return answer.json()["ticket_id"].get<std::int64_t>();
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        alice = gateway->registerUser("alice");
        bob = gateway->registerUser("bob_user");
        admin = gateway->adminToken();
    }
    void cleanupTestCase() { gateway.reset(); }

    void submitListReplyRoundTrip() {
        // 4194304 bytes become 5592408 characters of Base64, so the limit on the whole request has
        // to leave room for more than the image limit itself.
        const std::string image = base64Of(4194304); // exactly the limit
        const Answer created = gateway->post(
            "/tickets", {{"subject", "无法解压"}, {"detail", "提示密码错误"}, {"image_data", image}}, alice);
        QCOMPARE(created.status, 201);
        const Json id = created.json()["ticket_id"];

        Json tickets = gateway->get("/tickets/mine", alice).json()["tickets"];
        // Exactly one ticket is expected, so this test has to stay ahead of the others that submit
        // as alice. The empty list for bob below depends on the order in the same way.
        QCOMPARE(tickets.size(), std::size_t(1));
        QCOMPARE(q(tickets[0]["id"]), q(id));
        QCOMPARE(q(tickets[0]["subject"]), q(Json("无法解压")));
        QCOMPARE(q(tickets[0]["detail"]), q(Json("提示密码错误")));
        QCOMPARE(q(tickets[0]["state"]), q(Json("待处理")));
        // For this account the "phone" field carries the registered user name.
        QCOMPARE(q(tickets[0]["phone"]), q(Json("alice")));
        QCOMPARE(q(tickets[0]["messages"][0]["author_type"]), q(Json("user")));
        QVERIFY(tickets[0]["messages"][0]["image_data"] == image);
        QCOMPARE(gateway->get("/tickets/mine", bob).json()["tickets"].size(), std::size_t(0));

        // The ticket number is sent as text here, 7 as "7", and as a plain number in the second
        // reply below; the route takes both.
        const Answer replied =
            gateway->post("/admin/tickets/reply", {{"ticket_id", id.dump()}, {"body", "已重置"}}, admin);
        QCOMPARE(replied.status, 200);
        QVERIFY(replied.json().is_object());
        tickets = gateway->get("/tickets/mine", alice).json()["tickets"];
        QCOMPARE(q(tickets[0]["state"]), q(Json("已处理")));
        const Json reply = tickets[0]["messages"][1];
        QCOMPARE(q(reply["author_type"]), q(Json("admin")));
        QCOMPARE(q(reply["body"]), q(Json("已重置")));
        // A reply without an image leaves the field out altogether, so a client has to test for
        // its presence.
        QVERIFY(!reply.contains("image_data"));
        QVERIFY(reply["created_at"].get<std::string>().find('T') != std::string::npos);

        // An image alone is a reply too.
        QCOMPARE(
            gateway->post("/admin/tickets/reply", {{"ticket_id", id}, {"image_data", base64Of(10)}}, admin)
                .status,
            200);
    }

    void administratorsSeeEveryTicketNewestFirst() {
        submit(alice, "第一");
        submit(bob, "第二");
        const Json tickets = gateway->get("/admin/tickets", admin).json()["tickets"];
        // Not an exact count, because tickets from earlier tests are still in the store. Only the
        // newest one, at index 0, is certain.
        QVERIFY(tickets.size() >= 2);
        QCOMPARE(q(tickets[0]["subject"]), q(Json("第二")));
        QCOMPARE(q(tickets[0]["phone"]), q(Json("bob_user")));
    }

    void usersDeleteOnlyTheirOwnTickets() {
        const std::int64_t bobs = submit(bob, "鲍勃的工单");
        Answer answer = gateway->post("/tickets/delete", {{"ticket_id", std::to_string(bobs)}}, alice);
        // Another user's ticket is answered like one that does not exist. The ticket stays, which
        // the owner's successful deletion next confirms.
        QCOMPARE(answer.status, 404);
        QCOMPARE(q(answer.body), QString("工单不存在。"));
        answer = gateway->post("/tickets/delete", {{"ticket_id", std::to_string(bobs)}}, bob);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.json().is_object());
        QCOMPARE(gateway->post("/tickets/delete", {{"ticket_id", std::to_string(bobs)}}, bob).status, 404);
    }

    void administratorDeletes() {
        const std::int64_t id = submit(alice, "待删除");
        QCOMPARE(gateway->post("/admin/tickets/delete", {{"ticket_id", std::to_string(id)}}, admin).status,
                 200);
        // Kept in a named variable because the loop refers into it. Looping directly over a part
        // of a temporary would leave that reference dangling before C++23.
        const Json listed = gateway->get("/admin/tickets", admin).json();
        for (const Json& ticket : listed["tickets"])
            QVERIFY(ticket["id"] != id);
        QCOMPARE(gateway->post("/admin/tickets/delete", {{"ticket_id", std::to_string(id)}}, admin).status,
                 404);
    }

    void badSubmissionsAreRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        auto body = [](const Json& value) { return QString::fromStdString(value.dump()); };
        // 4194305 bytes encode to 5592408 characters, the same length as the allowed 4194304; only
        // the padding differs. The limit therefore has to be checked on the decoded size, not on
        // the length of the text.
        QTest::newRow("image one byte too large")
            << body({{"subject", "a"}, {"detail", "b"}, {"image_data", base64Of(4194305)}}) << 413
            << "图片不能超过 4 MB。";
        // The prefix of a data address contains characters outside the Base64 alphabet. The row
        // has no detail, yet the answer is about the image, since a ticket may be sent without
        // one.
        QTest::newRow("image not base64")
            << body({{"subject", "a"}, {"image_data", "data:image/png;base64,AAAA"}}) << 400
            << "图片数据不是有效的 Base64。";
        // Two spaces count as no subject.
        QTest::newRow("empty subject")
            << body({{"subject", "  "}, {"detail", "b"}}) << 400 << "请填写工单标题。";
        QTest::newRow("subject a number")
            << body({{"subject", 5}}) << 400 << "请求字段 subject 缺失或类型不正确。";
        // Written as raw text, because a cut-off object cannot be produced by dumping a Json
        // value.
        QTest::newRow("malformed") << QString("{\"subject\": ") << 400 << "请求内容不是有效的 JSON 对象。";
        // 7 MiB in the subject exceeds the limit for the whole request, so the general message
        // comes instead of one about a field.
        QTest::newRow("far too large")
            << body({{"subject", std::string(7 * 1024 * 1024, 'a')}}) << 413 << "请求内容过大。";
    }
    void badSubmissionsAreRefused() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Answer answer = gateway->postRaw("/tickets", body.toStdString(), alice);
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
    }

    // Five open tickets at most, submitted at once or one by one; an answer
    // frees a place. Ten a day at most, deleted ones included.
    void anAccountsTicketsAreBounded() {
        // A separate account, so tickets from other tests do not use up its places and the counts
        // below start from zero.
        const std::string carol = gateway->registerUser("ticket_flood");
        // Sized before the threads start and never resized, so each thread writes its own element
        // without a lock.
        std::vector<Answer> answers(8);
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < answers.size(); ++i)
            senders.emplace_back([&, i] {
                answers[i] = gateway->post("/tickets", {{"subject", "同时提交"}}, carol);
            });
        for (std::thread& sender : senders)
            sender.join();
        int created = 0;
        for (const Answer& answer : answers) {
            if (answer.status == 201) {
                ++created;
                continue;
            }
            QCOMPARE(answer.status, 429);
            QCOMPARE(q(answer.body), QString("你有 5 个工单尚待处理，请等待回复后再提交新工单。"));
        }
        // Which five of the eight succeed is left to chance, but the number is not: checking and
        // storing must hold together under simultaneous requests, or a sixth could slip in.
        QCOMPARE(created, 5);

        // Answering one of the five leaves four open, so the next submission, the sixth created
        // today, is accepted.
        const Json tickets = gateway->get("/tickets/mine", carol).json()["tickets"];
        QCOMPARE(
            gateway->post("/admin/tickets/reply", {{"ticket_id", tickets[0]["id"]}, {"body", "好"}}, admin)
                .status,
            200);
        std::int64_t latest = submit(carol, "回复之后");
        // Each round deletes the latest ticket to free a place and creates another, numbers 7 to
        // 10. The three refused in the burst do not count towards the ten.
        for (int i = 7; i <= 10; ++i) {
            QCOMPARE(gateway->post("/tickets/delete", {{"ticket_id", std::to_string(latest)}}, carol).status,
                     200);
            latest = submit(carol, "第 " + std::to_string(i) + " 个");
        }
        // Frees a place first, leaving four open, so the refusal that follows can come only from
        // the daily limit.
        QCOMPARE(gateway->post("/tickets/delete", {{"ticket_id", std::to_string(latest)}}, carol).status,
                 200);
        const Answer refused = gateway->post("/tickets", {{"subject", "第 11 个"}}, carol);
        QCOMPARE(refused.status, 429);
        QCOMPARE(q(refused.body), QString("今天提交的工单已达上限，请明天再试。"));
    }

    void routesCheckTheirKindOfSession() {
        // Written straight into the store with a lifetime of -1, so the session has already ended
        // when it is first used.
        const std::string expiredAdmin = SessionRepository(gateway->db()).startAdminSession(1, -1);
        // No token, a user's token and an ended administrator session are answered alike, with 401
        // and the same message.
        for (const std::string& token : {std::string(), alice, expiredAdmin}) {
            const Answer answer = gateway->get("/admin/tickets", token);
            QCOMPARE(answer.status, 401);
            QCOMPARE(q(answer.body), QString("管理员登录已失效，请重新登录。"));
            QCOMPARE(gateway->post("/admin/tickets/delete", {{"ticket_id", "1"}}, token).status, 401);
        }
        // The separation holds the other way too: a valid administrator token does not open the
        // routes meant for users.
        QCOMPARE(gateway->get("/tickets/mine", admin).status, 401);
        QCOMPARE(gateway->post("/tickets", {{"subject", "a"}}, "").status, 401);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTickets)
#include "tst_tickets.moc"
