/*
 * Runs the administrator's calls on Store against a scripted HTTP peer and compares what was sent
 * and what came back, down to the byte. In the table-driven tests a _data slot supplies callables
 * or inputs, and the slot of the same name runs once per row with a fresh Store. The peer is
 * shared by the whole class, so recorded requests are cleared before each run and answers are
 * registered before the call that needs them. The plan, price and export tests need no peer and
 * compare the results of plain functions, and the last test writes a real file into a temporary
 * profile.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "admin/CardExport.h"
#include "admin/MembershipPlanForm.h"
#include "core/Store.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

// QTest columns hold their values through Qt's metatype system, so each non-Qt type used with
// addColumn and QFETCH is declared here. Operation and Lister below are aliases of the first two
// types and need no declaration of their own.
Q_DECLARE_METATYPE(std::function<QCoro::Task<>(Store&)>)
Q_DECLARE_METATYPE(std::function<QCoro::Task<QList<Json>>(Store&)>)
Q_DECLARE_METATYPE(std::optional<Json>)
Q_DECLARE_METATYPE(MembershipPlanInputs)

// The administrator's operations on orders, users, plans, codes, texts and the update
// notice: what each sends, what it reads back, and the code export file.
class AdminOperationsTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // The configuration file has to exist before a Store is built on this platform, because its
    // mode and gateway address are what send the calls to the peer. The address is put into the
    // JSON without escaping, so it must hold no quotes or backslashes.
    std::shared_ptr<TempPlatform> cloudPlatform() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json",
                            QByteArray(R"({"api_mode":"cloud","gateway_url":")") + peer.baseUrl().toUtf8() +
                                "\"}");
        return platform;
    }

    using Operation = std::function<QCoro::Task<>(Store&)>;

  private Q_SLOTS:
    // QTest calls init before every data row as well as before every plain test, so a count of one
    // request refers to the current row alone.
    void init() { peer.clearRequests(); }

    void eachChangeSendsItsBody_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The expected body is kept as raw bytes, so key order, spacing and the UTF-8 form of
        // Chinese text all take part in the comparison.
        const auto row = [](const char* name, Operation op, const char* path, const char* body) {
            QTest::newRow(name) << op << QString(path) << QByteArray(body);
        };
        row(
            "fulfil", [](Store& s) { return s.fulfillOrder("o-7"); }, "/admin/orders/fulfill",
            R"({"order_id":"o-7"})");
        // An id made only of digits must still go out as the JSON string "7", not as the number 7.
        row(
            "revert", [](Store& s) { return s.revertOrder("7"); }, "/admin/orders/revert",
            R"({"order_id":"7"})");
        row(
            "delete order", [](Store& s) { return s.deleteOrder("7"); }, "/admin/orders/delete",
            R"({"order_id":"7"})");
        row(
            "delete orders",
            [](Store& s) {
                // The ids keep the caller's order: 3 goes before 1 and nothing is sorted.
                return s.deleteOrders({"3", "1"});
            },
            "/admin/orders/delete-batch", R"({"order_ids":["3","1"]})");
        // An empty selection still makes a request, with an empty array, instead of being skipped.
        row(
            "delete no orders", [](Store& s) { return s.deleteOrders({}); }, "/admin/orders/delete-batch",
            R"({"order_ids":[]})");
        row(
            "grant pack", [](Store& s) { return s.grantUserPack("小明", "nova-01"); },
            "/admin/users/grant-pack", R"({"username":"小明","pack_id":"nova-01"})");
        row(
            "grant membership", [](Store& s) { return s.setUserMembership("amy", "5"); },
            "/admin/users/member", R"({"username":"amy","plan_id":"5"})");
        row(
            "revoke membership", [](Store& s) { return s.revokeUserMembership("amy"); },
            "/admin/users/member/revoke", R"({"username":"amy"})");
        row(
            "delete user", [](Store& s) { return s.deleteUser("amy"); }, "/admin/users/delete",
            R"({"username":"amy"})");
        row(
            "save plan",
            [](Store& s) {
                // The plan object is the whole body, with no wrapper around it, and the empty id
                // of a new plan is sent too.
                return s.saveMembershipPlan(Json{{"id", ""}, {"name", "月卡"}});
            },
            "/admin/membership/plan/save", R"({"id":"","name":"月卡"})");
        row(
            "delete plan", [](Store& s) { return s.deleteMembershipPlan("5"); },
            "/admin/membership/plan/delete", R"({"id":"5"})");
        row(
            "revoke code", [](Store& s) { return s.revokeFixedProductCard("c1"); },
            "/admin/fixed-cards/revoke", R"({"card_id":"c1"})");
        row(
            "delete redemption", [](Store& s) { return s.deleteFixedRedemption("r9"); },
            "/admin/fixed-cards/redemptions/delete", R"({"redemption_id":"r9"})");
        row(
            "save texts",
            [](Store& s) {
                // An empty text is sent and not dropped. The entries also keep their given order,
                // since sorting by key would put admin.texts before nav.home.
                return s.saveCustomTexts({{"nav.home", "主页"}, {"admin.texts", ""}});
            },
            "/admin/content/texts", R"({"texts":{"nav.home":"主页","admin.texts":""}})");
        // The notes passed in contain a real line break, while the raw string on the expected side
        // contains a backslash and an n, which is how JSON has to write it.
        row(
            "publish update", [](Store& s) { return s.publishUpdate("0.11.0", "https://x/y", "一\n二"); },
            "/admin/update", R"({"version":"0.11.0","release_url":"https://x/y","notes":"一\n二"})");
    }

    // Each operation runs three times: accepted by the gateway, refused by it, and called on a
    // Store that is not in cloud mode.
    void eachChangeSendsItsBody() {
        QFETCH(Operation, operation);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        peer.on("POST", path, 200, R"({"ok":true})");
        Store store(cloudPlatform());
        store.adminToken = QStringLiteral("adm");
        await(operation(store));
        const auto recorded = peer.requestsTo(path);
        // QCOMPARE leaves the test when it fails, so this check also protects the index 0 used
        // below.
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].method, QStringLiteral("POST"));
        QCOMPARE(recorded[0].body, body);
        QCOMPARE(recorded[0].header("authorization"), QStringLiteral("Bearer adm"));

        // A refusal carries the gateway's sentence; outside cloud mode nothing is sent at all.
        peer.on("POST", path, 409, "有待支付订单");
        // The text after the full-width colon is the response body, unchanged, so the
        // administrator reads the gateway's own words.
        QCOMPARE(failureText(operation(store)),
                 QStringLiteral("HttpException: 卡密服务返回 HTTP 409：有待支付订单"));
        // This platform has no client configuration, so the Store is not in cloud mode. The token
        // is set all the same, so that a missing sign-in cannot be the cause of the failure.
        Store local(std::make_shared<TempPlatform>());
        local.adminToken = QStringLiteral("adm");
        // The two calls above have left requests in the peer, and the check for none would fail
        // without clearing them.
        peer.clearRequests();
        QCOMPARE(failureText(operation(local)), QStringLiteral("Bad state: 卡密管理仅在云端模式可用。"));
        QVERIFY(peer.requests().isEmpty());
    }

    void listsAreReadFromTheirKey_data() {
        using Lister = std::function<QCoro::Task<QList<Json>>(Store&)>;
        QTest::addColumn<Lister>("list");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("orders") << Lister([](Store& s) { return s.adminOrders(); }) << "/admin/orders"
                                << "orders";
        QTest::newRow("users") << Lister([](Store& s) { return s.adminUsers(); }) << "/admin/users"
                               << "users";
        QTest::newRow("plans") << Lister([](Store& s) { return s.adminMembershipPlans(); })
                               << "/admin/membership/plans"
                               << "plans";
        // Both kinds of codes arrive under the key "cards", so the path is what tells them apart.
        QTest::newRow("fixed codes") << Lister([](Store& s) { return s.fixedProductCards(); })
                                     << "/admin/fixed-cards"
                                     << "cards";
        QTest::newRow("older codes") << Lister([](Store& s) { return s.adminCards(); }) << "/admin/cards"
                                     << "cards";
    }

    void listsAreReadFromTheirKey() {
        using Lister = std::function<QCoro::Task<QList<Json>>(Store&)>;
        QFETCH(Lister, list);
        QFETCH(QString, path);
        QFETCH(QString, key);
        Store store(cloudPlatform());
        store.adminToken = QStringLiteral("adm");

        // The key is put in place of %1, so the orders row gets {"orders":[...]}. One id is a
        // number and the other a string, and both must be accepted.
        peer.on("GET", path, 200,
                QStringLiteral(R"({"%1":[{"id":2,"b":1.0},{"id":"1"}]})").arg(key).toUtf8());
        const QList<Json> rows = await(list(store));
        QCOMPARE(rows.size(), 2);
        // Comparing the dumped text shows that a row is passed on untouched: id stays ahead of b,
        // and 1.0 does not turn into 1.
        QCOMPARE(rows[0].dump(), std::string(R"({"id":2,"b":1.0})"));
        QCOMPARE(peer.requestsTo(path).last().method, QStringLiteral("GET"));
        QVERIFY(peer.requestsTo(path).last().body.isEmpty());

        // An answer without the expected key counts as an empty list, not as an error.
        peer.on("GET", path, 200, R"({"other":[]})");
        QVERIFY(await(list(store)).isEmpty());
        // A malformed answer fails instead of producing rows of nothing.
        peer.on("GET", path, 200, QStringLiteral(R"({"%1":[1,2]})").arg(key).toUtf8());
        QVERIFY(failureText(list(store)).startsWith("FormatException: "));
        // Here the key is present but holds an object instead of an array. That is a failure,
        // unlike a key that is absent.
        peer.on("GET", path, 200, QStringLiteral(R"({"%1":{"a":{}}})").arg(key).toUtf8());
        QVERIFY(failureText(list(store)).startsWith("FormatException: "));
        peer.on("GET", path, 500, "数据库不可用");
        QCOMPARE(failureText(list(store)),
                 QStringLiteral("HttpException: 卡密服务返回 HTTP 500：数据库不可用"));
    }

    // Values become strings by their text form, so the number 7 reads as "7", while a null entry
    // is left out of the map. An answer without "texts" gives an empty map.
    void customTextsAreReadByTheirTextForm() {
        Store store(cloudPlatform());
        store.adminToken = QStringLiteral("adm");
        peer.on("GET", "/admin/content/texts", 200, R"({"texts":{"nav.home":"主页","n":7,"gone":null}})");
        const QMap<QString, QString> texts = await(store.adminCustomTexts());
        QCOMPARE(texts.value("nav.home"), QStringLiteral("主页"));
        QCOMPARE(texts.value("n"), QStringLiteral("7"));
        QVERIFY(!texts.contains("gone"));
        peer.on("GET", "/admin/content/texts", 200, R"({})");
        QVERIFY(await(store.adminCustomTexts()).isEmpty());
        // The peer would still answer this path, so the failure comes from the missing token, and
        // its message asks the administrator to sign in.
        store.adminToken.reset();
        QCOMPARE(failureText(store.adminCustomTexts()), QStringLiteral("Bad state: 请先登录管理员账号。"));
    }

    // The rows column is the count given to membershipPlanObject for placing a new plan: the sort
    // order is ten times one more than the count, so 0 rows give 10 and 3 rows give 40.
    void planObjectFollowsTheEditorInputs_data() {
        QTest::addColumn<std::optional<Json>>("edited");
        QTest::addColumn<MembershipPlanInputs>("inputs");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("sent");
        const MembershipPlanInputs defaults;
        // Starts from default inputs and changes only what a row is about, so the other expected
        // values are the defaults, such as 30 days and a price of 0.
        const auto with = [](std::function<void(MembershipPlanInputs&)> change) {
            MembershipPlanInputs inputs;
            change(inputs);
            return inputs;
        };
        QTest::newRow("new, no rows")
            << std::optional<Json>() << defaults << 0
            << QByteArray(
                   R"({"id":"","name":"","permanent":false,"duration_days":30,"price_cents":0,"description":"","published":true,"sort_order":10})");
        QTest::newRow("new, three rows")
            << std::optional<Json>() << defaults << 3
            << QByteArray(
                   R"({"id":"","name":"","permanent":false,"duration_days":30,"price_cents":0,"description":"","published":true,"sort_order":40})");
        // Surrounding spaces and line breaks are removed before use, in numbers as well as in
        // texts. The price is typed in yuan and sent in cents, so " 39.9 " becomes 3990.
        QTest::newRow("typed and trimmed")
            << std::optional<Json>() << with([](auto& i) {
                   i.name = " 月卡 ";
                   i.days = " 31 ";
                   i.price = " 39.9 ";
                   i.description = "\n说明 ";
                   i.published = false;
               })
            << 1
            << QByteArray(
                   R"({"id":"","name":"月卡","permanent":false,"duration_days":31,"price_cents":3990,"description":"说明","published":false,"sort_order":20})");
        // Text that is not a whole number of days gives 0. "30.5" is neither cut to 30 nor
        // replaced by the default, and a price of "abc" gives 0 as well.
        QTest::newRow("not numbers")
            << std::optional<Json>() << with([](auto& i) {
                   i.days = "30.5";
                   i.price = "abc";
               })
            << 0
            << QByteArray(
                   R"({"id":"","name":"","permanent":false,"duration_days":0,"price_cents":0,"description":"","published":true,"sort_order":10})");
        // The typed 90 is still in the inputs, but a permanent plan sends a duration of 0.
        QTest::newRow("permanent ignores days")
            << std::optional<Json>() << with([](auto& i) {
                   i.permanent = true;
                   i.days = "90";
               })
            << 0
            << QByteArray(
                   R"({"id":"","name":"","permanent":true,"duration_days":0,"price_cents":0,"description":"","published":true,"sort_order":10})");
        // The stored sort order 25 wins over the 40 that three rows would give, and the numeric id
        // 7 is sent as a string. The name comes from the inputs, so the old "x" is gone.
        QTest::newRow("edited keeps id and order")
            << std::optional<Json>(Json::parse(R"({"id":7,"sort_order":25,"name":"x"})"))
            << with([](auto& i) {
                   i.name = "年卡";
                   i.price = "199";
               })
            << 3
            << QByteArray(
                   R"({"id":"7","name":"年卡","permanent":false,"duration_days":30,"price_cents":19900,"description":"","published":true,"sort_order":25})");
        // Null fields in the edited plan are treated like those of a new one: the id is empty and
        // the order is (2 + 1) * 10 = 30.
        QTest::newRow("edited without id or order")
            << std::optional<Json>(Json::parse(R"({"id":null,"sort_order":null})")) << defaults << 2
            << QByteArray(
                   R"({"id":"","name":"","permanent":false,"duration_days":30,"price_cents":0,"description":"","published":true,"sort_order":30})");
    }

    void planObjectFollowsTheEditorInputs() {
        QFETCH(std::optional<Json>, edited);
        QFETCH(MembershipPlanInputs, inputs);
        QFETCH(int, rows);
        QFETCH(QByteArray, sent);
        QCOMPARE(QByteArray::fromStdString(membershipPlanObject(edited, inputs, rows).dump()), sent);
    }

    // 0.125 yuan is exactly 12.5 cents and must become 13, and its negative -13. In binary
    // floating point 0.29 * 100 falls just under 29, so cutting off the fraction would give 28.
    // Infinite, not-a-number, oversized and unreadable input all give 0, and a comma is not
    // accepted as a decimal point.
    void pricesRoundHalvesAwayFromZero() {
        const QList<QPair<QString, qint64>> cases = {
            {"0.125", 13}, {"-0.125", -13}, {"0.994", 99}, {"19.99", 1999}, {"0.29", 29}, {"1e2", 10000},
            {"inf", 0},    {"nan", 0},      {"1e300", 0},  {"", 0},         {"12,5", 0},
        };
        for (const auto& [typed, cents] : cases)
            QVERIFY2(priceCentsFromYuan(typed) == cents, qPrintable(typed));
    }

    // The file starts with the UTF-8 byte order mark, and lines are joined by a line feed with
    // none after the last, so an export without cards is the mark and the header alone.
    void exportBytesAreExact() {
        QCOMPARE(cardExportBytes({}, {}),
                 QByteArray("\xEF\xBB\xBF") + QStringLiteral("类型,资源,卡密,状态").toUtf8());

        // The second card has a numeric pack id and no code. The number is written as 7 and the
        // absent code as the word null.
        const QList<Json> fixed = {
            Json::parse(
                R"({"id":"c1","pack_id":"nova-01","code":"QP-AAAA","status":"active","redemptions":[]})"),
            Json::parse(R"({"pack_id":7,"status":"revoked"})"),
        };
        // Only older codes with the scope "membership" are exported, so P-1 does not appear below.
        // A null or absent code gets a fixed Chinese phrase here, not the word null, while an
        // absent status is still written as null.
        const QList<Json> older = {
            Json::parse(R"({"scope":"membership","code":"M-1","status":"used"})"),
            Json::parse(R"({"scope":"pack","code":"P-1","status":"active"})"),
            Json::parse(R"({"scope":"membership","code":null,"status":"active"})"),
            Json::parse(R"({"scope":"membership"})"),
        };
        // Fixed codes come first, then the older ones, each in the order given. Older codes have
        // no resource, hence the two commas in a row.
        const QString expected = QStringLiteral("类型,资源,卡密,状态\n"
                                                "商品固定卡密,nova-01,QP-AAAA,active\n"
                                                "商品固定卡密,7,null,revoked\n"
                                                "会员卡密,,M-1,used\n"
                                                "会员卡密,,旧卡密不可恢复,active\n"
                                                "会员卡密,,旧卡密不可恢复,null");
        QCOMPARE(cardExportBytes(fixed, older), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    }

    // A comma, double quote, line feed or carriage return puts the field in double quotes, and
    // quotes inside it are doubled: say "hi" becomes "say ""hi""". Spaces and single quotes do not
    // trigger this.
    void exportQuotesOnlyFieldsThatWouldSplitALine() {
        const QList<Json> fixed = {
            Json::parse(R"({"pack_id":"a,b","code":"say \"hi\"","status":"x\ny"})"),
            Json::parse(R"({"pack_id":"plain 'q'","code":"CR\rhere","status":"active"})"),
        };
        const QString expected = QStringLiteral("类型,资源,卡密,状态\n"
                                                "商品固定卡密,\"a,b\",\"say \"\"hi\"\"\",\"x\ny\"\n"
                                                "商品固定卡密,plain 'q',\"CR\rhere\",active");
        QCOMPARE(cardExportBytes(fixed, {}), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    }

    // Codes and pack ids come from the gateway: none may reach a spreadsheet as a formula.
    void exportNeutralisesFieldsReadAsFormulas_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("written");
        // Both rules apply here: the apostrophe is put in front first, then the field is quoted
        // because it contains double quotes, so the apostrophe ends up inside the quotes.
        QTest::newRow("equals") << "=HYPERLINK(\"http://x\")"
                                << "\"'=HYPERLINK(\"\"http://x\"\")\"";
        QTest::newRow("plus") << "+1+1"
                              << "'+1+1";
        QTest::newRow("minus") << "-2"
                               << "'-2";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tcmd"
                             << "'\tcmd";
        // A leading carriage return gets the apostrophe and also forces quoting, whereas the tab
        // above gets only the apostrophe.
        QTest::newRow("carriage return") << "\rcmd"
                                         << "\"'\rcmd\"";
        // Only the first character decides, so an equals sign further inside leaves the code as it
        // is.
        QTest::newRow("inside is harmless") << "QP-=1"
                                            << "QP-=1";
        QTest::newRow("empty") << ""
                               << "";
    }

    void exportNeutralisesFieldsReadAsFormulas() {
        QFETCH(QString, code);
        QFETCH(QString, written);
        // The pack id starts with an equals sign in every row, which checks that the resource
        // column is covered as well as the code.
        Json card = Json::parse(R"({"pack_id":"=1+2","status":"active"})");
        // Setting the code on the parsed object avoids escaping tabs, returns and quotes by hand
        // in the JSON text.
        card["code"] = code.toStdString();
        const QString expected =
            QStringLiteral("类型,资源,卡密,状态\n商品固定卡密,'=1+2,") + written + ",active";
        QCOMPARE(cardExportBytes({card}, {}), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    }

    void exportReplacesTheFileOnTheDesktop() {
        auto platform = std::make_shared<TempPlatform>();
        Store store(platform);
        // No desktop folder: the export fails and leaves nothing behind.
        const QString expectedPath = platform->root() + "/profile/Desktop/QIRO-PELKO-卡密导出.csv";
        // exportCards throws directly and returns no task, so it is caught here instead of going
        // through failureText.
        try {
            store.exportCards({}, {});
            QFAIL("export without a desktop folder succeeded");
        } catch (const std::exception& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith("FileSystemException: "));
        }
        QVERIFY(!QFile::exists(expectedPath));

        QVERIFY(QDir().mkpath(platform->root() + "/profile/Desktop"));
        const QList<Json> fixed = {Json::parse(R"({"pack_id":"p","code":"C","status":"active"})")};
        QCOMPARE(store.exportCards(fixed, {}), QDir::toNativeSeparators(expectedPath));
        // The second export is shorter than the first, so any bytes left from the earlier file
        // would show up in the comparison below.
        store.exportCards({}, {});
        QFile file(expectedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cardExportBytes({}, {}));
        // One file in the folder means the second export replaced the first and left no numbered
        // copy or visible temporary file beside it.
        QCOMPARE(QDir(platform->root() + "/profile/Desktop").entryList(QDir::Files).size(), 1);
    }
};

QTEST_MAIN(AdminOperationsTest)
#include "tst_adminoperations.moc"
