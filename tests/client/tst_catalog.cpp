/*
 * Checks how the store loads its catalog, custom texts and update notice, and how catalog answers
 * are read. A local test peer plays the gateway: a test registers answers, writes a client
 * configuration pointing at the peer, runs a load to its end, then compares the store's lists and
 * the requests the peer recorded. The reader that follows the parser is compared with the reader
 * of the parsed document, answer by answer. Further tests cover the catalog requested at program
 * start, which is handed to the store before its first load. A store begins with a demonstration
 * catalog of three sources and four packs, which many expectations build on.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/CatalogPrefetch.h"
#include "core/CatalogReader.h"
#include "core/ClientVersion.h"
#include "core/Store.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

// moc cannot read raw strings holding "//", so the fixtures are built as JSON values.
static QByteArray json(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// Keeps the store's order, which the tests compare along with the ids themselves.
static QStringList sourceIds(const Store& store) {
    QStringList ids;
    for (const Source& s : store.sources)
        ids << s.id;
    return ids;
}

static QStringList packIds(const Store& store) {
    QStringList ids;
    for (const Pack& p : store.packs)
        ids << p.id;
    return ids;
}

using Texts = QMap<QString, QString>;

// Everything a catalog reader took from an answer, one line per pack, and whether it read all.
static QStringList described(const ReadCatalog& read) {
    // Makes an absent address differ from an empty one in the joined line; both would otherwise
    // read as nothing.
    auto optional = [](const std::optional<QString>& text) {
        return text ? *text : QStringLiteral("<absent>");
    };
    QStringList lines;
    for (const CatalogEntry& entry : read.entries) {
        const Pack& p = entry.pack;
        // Only fields a catalog answer can supply are joined. The price is written with 17
        // significant digits, enough to tell any two different doubles apart, so a small
        // difference between the readers cannot be lost in rounding.
        lines << QStringList{p.id,
                             p.source,
                             entry.sourceName,
                             p.game,
                             p.title,
                             p.size,
                             QString::number(p.price, 'g', 17),
                             QString::number(p.memberIncluded),
                             QString::number(p.published),
                             optional(p.iconUrl),
                             optional(p.coverUrl)}
                     .join(QLatin1Char('|'));
    }
    // The last line records whether reading got to the end, so two results with the same packs
    // still differ if only one of them stopped early.
    lines << (read.complete ? QStringLiteral("complete") : QStringLiteral("incomplete"));
    return lines;
}

// One peer serves all tests of the class. init() clears its recorded requests before each test and
// data row, so the counts below refer to the current one alone.
class CatalogTest : public QObject {
    Q_OBJECT

    TestPeer peer;

    // A platform whose client configuration is in cloud mode against the test peer;
    // gateway_url carries a path that must be dropped.
    std::shared_ptr<TempPlatform> cloudPlatform(Json extra = Json::object()) {
        // Keys in extra are merged last and so add to the configuration or replace a value in it.
        // The platform is returned and not just a store, because the start tests hand the same
        // platform to both CatalogPrefetch and Store.
        auto platform = std::make_shared<TempPlatform>();
        Json config = {{"api_mode", "cloud"}, {"gateway_url", (peer.baseUrl() + "/api").toStdString()}};
        config.update(extra);
        platform->writeFile("app/data/client_config.json", json(config));
        return platform;
    }

    std::unique_ptr<Store> cloudStore(Json extra = Json::object()) {
        return std::make_unique<Store>(cloudPlatform(std::move(extra)));
    }

  private Q_SLOTS:
    void init() { peer.clearRequests(); }

    void onePackOverTheDemonstrationCatalogKeepsItsSourceColour() {
        // The extra pair of braces around the pack makes a list with one object in it. With one
        // level less, the pairs themselves would become the value of "packs".
        peer.on("GET", "/catalog", 200,
                json({{"packs",
                       {{{"id", "n1"},
                         {"source", "nova"},
                         {"source_name", "Nova"},
                         {"game", "G"},
                         {"title", "T"},
                         {"size", "1 GB"},
                         {"price", 1990},
                         {"icon_url", "http://img/icon.png"}}}}}));
        // The console flag is set but nobody is signed in, so the load still has to use the public
        // path and send no authorization header.
        auto store = cloudStore({{"admin_enabled", true}});
        // Records the flag as listeners see it: one notification when the load begins, with the
        // flag set, and one when it ends, with the flag cleared.
        QList<bool> loadingAtEachNotification;
        store->addListener([&] { loadingAtEachNotification << store->catalogLoading; });

        await(store->loadCloudCatalog());

        // The demonstration sources that no pack of the answer names are gone, and so are the four
        // demonstration packs.
        QCOMPARE(sourceIds(*store), QStringList{"nova"});
        QCOMPARE(store->sources[0].name, QStringLiteral("Nova"));
        // The name comes from the answer while the colour stays that of the demonstration source
        // with the same id.
        QCOMPARE(store->sources[0].color, 0xFF77F7E6u);
        QCOMPARE(packIds(*store), QStringList{"n1"});
        const Pack& pack = store->packs[0];
        // The answer counts in hundredths: 1990 becomes 19.9.
        QCOMPARE(pack.price, 19.9);
        QCOMPARE(pack.iconUrl, std::optional<QString>("http://img/icon.png"));
        QVERIFY(!pack.coverUrl && !pack.iconPath && !pack.coverPath);
        QVERIFY(pack.published && !pack.freePreview);
        QVERIFY(store->adminEnabled);
        QCOMPARE(loadingAtEachNotification, (QList<bool>{true, false}));

        const auto requests = peer.requestsTo("/catalog");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QVERIFY(!requests[0].headers.contains("authorization"));
    }

    // A signed-in administrator of a console reads the whole catalog with the session token and
    // keeps withdrawn packs; the console's own flag alone, or a session alone, does not.
    void administratorsReadTheWholeCatalog_data() {
        // Only the row with both conditions uses the administrator path; each condition alone
        // falls back to the public one.
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("path");
        QTest::newRow("administrator of a console") << true << true << "/admin/catalog";
        QTest::newRow("console, nobody signed in") << true << false << "/catalog";
        QTest::newRow("session without a console") << false << true << "/catalog";
    }

    void administratorsReadTheWholeCatalog() {
        QFETCH(bool, console);
        QFETCH(bool, signedIn);
        QFETCH(QString, path);
        // One pack withdrawn, one published and one without the flag. The missing flag must read
        // as published.
        const Json packs = {{"packs",
                             {{{"id", "out"}, {"source", "nova"}, {"published", false}},
                              {{"id", "in"}, {"source", "nova"}, {"published", true}},
                              {{"id", "unflagged"}, {"source", "nova"}}}}};
        peer.on("GET", "/admin/catalog", 200, json(packs));
        // The public path answers with a single pack, so a load that took the wrong path shows up
        // in the packs as well as in the request line.
        peer.on("GET", "/catalog", 200, json({{"packs", {{{"id", "in"}, {"source", "nova"}}}}}));
        auto store = cloudStore({{"admin_enabled", console}});
        if (signedIn) store->adminToken = QStringLiteral("adm-1");
        await(store->loadCloudCatalog());

        // The complete list of requests: the other path must not be tried as well.
        QCOMPARE(peer.requestLines(), QStringList{"GET " + path});
        if (path == "/admin/catalog") {
            QCOMPARE(peer.requests()[0].header("authorization"), QStringLiteral("Bearer adm-1"));
            QCOMPARE(packIds(*store), QStringList({"out", "in", "unflagged"}));
            // The withdrawn pack is kept with its flag, so that the administrator can see it;
            // filtering it out is left to the screens that show packs.
            QCOMPARE(store->packs[0].published, false);
            QVERIFY(store->packs[1].published && store->packs[2].published);
        } else {
            QCOMPARE(packIds(*store), QStringList{"in"});
        }
    }

    void packFieldsAreTakenAsText() {
        // A number, a null, a decimal and a truth value stand where text is expected. They become
        // "7", an empty text, "7.0" and "true", and the missing price becomes 0.
        peer.on("GET", "/catalog", 200,
                json({{"packs", {{{"id", 7}, {"game", nullptr}, {"size", 7.0}, {"title", true}}}}}));
        auto store = cloudStore();
        await(store->loadCloudCatalog());
        // value(0) yields a default pack if the list is empty, so a failed load shows as a failed
        // comparison.
        const Pack& pack = store->packs.value(0);
        QCOMPARE(pack.id, QStringLiteral("7"));
        QCOMPARE(pack.game, QString());
        QCOMPARE(pack.size, QStringLiteral("7.0"));
        QCOMPARE(pack.title, QStringLiteral("true"));
        QCOMPARE(pack.price, 0.0);
        // Without a source the pack belongs to a new source named after its id.
        QCOMPARE(pack.source, QStringLiteral("other"));
        QCOMPARE(sourceIds(*store), QStringList{"other"});
        QCOMPARE(store->sources[0].name, QStringLiteral("other"));
        // A source unknown to the store gets this default colour, unlike nova, which keeps its
        // own.
        QCOMPARE(store->sources[0].color, 0xFF63A8FFu);
    }

    // Only the number 1 and true count as included. The text "1" does not, although it looks the
    // same when printed.
    void memberIncluded_data() {
        QTest::addColumn<QByteArray>("pack");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number 1") << json({{"id", "a"}, {"member_included", 1}}) << true;
        QTest::newRow("true") << json({{"id", "a"}, {"member_included", true}}) << true;
        QTest::newRow("number 0") << json({{"id", "a"}, {"member_included", 0}}) << false;
        QTest::newRow("false") << json({{"id", "a"}, {"member_included", false}}) << false;
        QTest::newRow("text 1") << json({{"id", "a"}, {"member_included", "1"}}) << false;
        QTest::newRow("absent") << json({{"id", "a"}}) << false;
    }

    void memberIncluded() {
        QFETCH(QByteArray, pack);
        QFETCH(bool, expected);
        // The pack is already JSON text here, so it is set into the list as it stands.
        peer.on("GET", "/catalog", 200, "{\"packs\":[" + pack + "]}");
        auto store = cloudStore();
        await(store->loadCloudCatalog());
        QCOMPARE(store->packs.size(), 1);
        QCOMPARE(store->packs[0].memberIncluded, expected);
    }

    // The reader that follows the parser must take from every answer what the reader of the
    // parsed document takes, or leave the answer to it.
    void streamedReaderAgreesWithTheDocumentReader_data() {
        QTest::addColumn<QByteArray>("answer");
        // True where the streamed reader has to give up and return nothing, so that the document
        // reader decides; false where it must produce a result itself.
        QTest::addColumn<bool>("leftToTheDocumentReader");
        const auto row = [](const char* name, const char* answer, bool left = false) {
            QTest::newRow(name) << QByteArray(answer) << left;
        };
        row("every field",
            "{\"packs\":[{\"id\":\"a\",\"source\":\"s\",\"source_name\":\"S\",\"game\":\"g\",\"title\":\"t\","
            "\"size\":\"1 GB\",\"price\":1990,\"member_included\":true,\"published\":false,"
            "\"icon_url\":\"i\",\"cover_url\":null}]}");
        row("absent fields fall back", "{\"packs\":[{},{\"source\":\"nova\"}]}");
        // The first price is a text and would stop the packs on its own, but the later 5 replaces
        // it. A streamed reader therefore may not judge a value before the whole object has been
        // seen.
        row("a key given twice keeps its last value",
            "{\"packs\":[{\"id\":\"a\",\"price\":\"x\",\"price\":5,\"title\":\"one\",\"title\":\"two\","
            "\"title\":null}]}");
        // The second list replaces the first, so packs already collected from the first have to be
        // dropped when the key comes again.
        row("packs given twice keep the last",
            "{\"packs\":[{\"id\":\"a\"}],\"packs\":[{\"id\":\"b\"},{\"id\":\"c\"}]}");
        row("packs then null", "{\"packs\":[{\"id\":\"a\"}],\"packs\":null}");
        row("null packs", "{\"packs\":null}");
        // Only a "packs" key at the top level counts. The same key inside "meta" and objects in
        // other lists must not yield packs.
        row("no packs, nested look-alikes",
            "{\"meta\":{\"packs\":[{\"id\":\"x\"}]},\"list\":[1,[{\"id\":\"y\"}]]}");
        row("packs not an array", "{\"packs\":{\"id\":\"a\"}}");
        row("packs a text", "{\"packs\":\"a\"}");
        row("a pack that is a text stops the packs", "{\"packs\":[{\"id\":\"a\"},\"b\",{\"id\":\"c\"}]}");
        row("a pack that is an array stops the packs",
            "{\"packs\":[{\"id\":\"a\"},[{\"id\":\"x\"}],{\"id\":\"c\"}]}");
        row("a pack that is null stops the packs", "{\"packs\":[null,{\"id\":\"c\"}]}");
        row("a price that is text stops the packs",
            "{\"packs\":[{\"id\":\"a\"},{\"id\":\"b\",\"price\":\"9\"},{\"id\":\"c\"}]}");
        row("a price that is a structure stops the packs",
            "{\"packs\":[{\"id\":\"a\",\"price\":[1]},{\"id\":\"c\"}]}");
        // 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed
        // one, so both readers must turn it into the same double.
        row("prices", "{\"packs\":[{\"price\":12.5},{\"price\":-3},{\"price\":18446744073709551615},{"
                      "\"price\":null}]}");
        row("member flags",
            "{\"packs\":[{\"member_included\":1},{\"member_included\":1.0},{\"member_included\":2},"
            "{\"member_included\":\"true\"},{\"member_included\":false},{\"member_included\":true}]}");
        row("published flags", "{\"packs\":[{\"published\":0},{\"published\":null},{\"published\":{\"x\":1}},"
                               "{\"published\":false},{\"published\":true}]}");
        // The inner "id" and "packs" belong to an unknown field and must not overwrite those of
        // the pack, and "title" after the structures must still be read.
        row("unknown fields with structures",
            "{\"packs\":[{\"id\":\"a\",\"extra\":{\"id\":\"no\",\"packs\":[1]},"
            "\"more\":[{\"title\":\"x\"}],\"title\":\"kept\"}]}");
        // The face takes four bytes in UTF-8 but two units in a QString, so positions counted in
        // one form do not fit the other.
        row("characters beyond the basic plane", "{\"packs\":[{\"id\":\"a😀\",\"title\":\"中文 · 资源\"}]}");
        row("whole and signed zeros", "{\"packs\":[{\"price\":-0},{\"price\":-0.0},{\"price\":0e5}]}");
        row("escapes", "{\"packs\":[{\"id\":\"a\\\"b\\\\\\u00e9\\ud83d\\ude00\"}]}", true);
        // The largest double is about 1.8e308, so 1e400 cannot be held.
        row("a number beyond a double", "{\"packs\":[{\"price\":1e400}]}", true);
        row("a leading zero", "{\"packs\":[{\"price\":01}]}", true);
        row("a trailing comma", "{\"packs\":[{\"id\":\"a\"},]}", true);
        // The first element has stopped the packs, so the number in "title" no longer matters. The
        // next row has the same kind of number in a pack that is read, and there it is left to the
        // document reader.
        row("text fields after a stop are not read", "{\"packs\":[\"x\",{\"title\":7}]}");
        row("a number in a text field", "{\"packs\":[{\"id\":\"a\",\"title\":7}]}", true);
        row("a decimal in a text field", "{\"packs\":[{\"id\":7.0}]}", true);
        row("a truth value in a text field", "{\"packs\":[{\"game\":true}]}", true);
        row("a structure in a text field", "{\"packs\":[{\"size\":{\"gb\":1}}]}", true);
        // Broken JSON is left to the document reader whether it ends too early, as here, or goes
        // on after its end, as in the next row.
        row("cut short", "{\"packs\":[{\"id\":\"a\"}", true);
        row("text after the answer", "{\"packs\":[]} x", true);
        // Valid JSON that is not an object is still handled by the streamed reader, which must
        // agree with the other that there is nothing to take.
        row("an array", "[{\"packs\":[]}]");
        row("a text", "\"packs\"");
        row("nothing", "", true);
    }

    void streamedReaderAgreesWithTheDocumentReader() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, leftToTheDocumentReader);
        // Both ways of reading are tried for each answer, since withdrawn packs are treated
        // differently for the whole catalog.
        for (const bool wholeCatalog : {false, true}) {
            const std::optional<ReadCatalog> streamed =
                catalog_reading::streamed(QString::fromUtf8(answer), wholeCatalog);
            // Checked in both directions: a reader that gives up more often than the table says
            // fails as well, even though the final result would still be right.
            QCOMPARE(!streamed.has_value(), leftToTheDocumentReader);
            const ReadCatalog document = catalog_reading::whole(QString::fromUtf8(answer), wholeCatalog);
            if (streamed) QCOMPARE(described(*streamed), described(document));
            // The function the loads go through has to give the document reader's result no matter
            // which of the two did the work.
            QCOMPARE(described(readCatalog(QString::fromUtf8(answer), wholeCatalog)), described(document));
        }
    }

    void emptyCatalogEmptiesPacksAndSources_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("packs empty") << QByteArray("{\"packs\":[]}");
        // A missing list is treated like an empty one and not as a failure.
        QTest::newRow("packs absent") << QByteArray("{\"total\":0}");
    }

    void emptyCatalogEmptiesPacksAndSources() {
        QFETCH(QByteArray, body);
        peer.on("GET", "/catalog", 200, body);
        auto store = cloudStore();
        await(store->loadCloudCatalog());
        QVERIFY(store->packs.isEmpty());
        // No pack names a source any more, so the demonstration sources go too.
        QVERIFY(store->sources.isEmpty());
    }

    // Failures are absorbed: the packs stay, the flag is cleared, and sources merged before
    // the failing element remain (every pack still names a known source).
    void failedLoadKeepsThePacks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("sources");
        const QStringList demo = {"nova", "orbit", "lumen"};
        QTest::newRow("500") << 500 << QByteArray("维护中") << demo;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << demo;
        QTest::newRow("an array") << 200 << QByteArray("[]") << demo;
        QTest::newRow("packs not an array") << 200 << QByteArray("{\"packs\":{\"id\":\"x\"}}") << demo;
        // The first element is fine and brings in its source before the 5 stops the reading. So
        // "zeta" joins the three demonstration sources, while pack z1 itself is not taken over.
        QTest::newRow("element not an object")
            << 200 << json({{"packs", {{{"id", "z1"}, {"source", "zeta"}}, 5}}})
            << (demo + QStringList{"zeta"});
        // The price is text, so the only pack cannot be read and the sources stay as they were.
        QTest::newRow("price not a number")
            << 200
            << json({{"packs",
                      {{{"id", "o1"}, {"source", "orbit"}, {"source_name", "轨道"}, {"price", "29"}}}}})
            << demo;
    }

    void failedLoadKeepsThePacks() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, sources);
        peer.on("GET", "/catalog", status, body);
        auto store = cloudStore();
        int notifications = 0;
        store->addListener([&] { ++notifications; });
        await(store->loadCloudCatalog());
        // The four demonstration packs, untouched in each row, including the one where part of the
        // answer could be read.
        QCOMPARE(packIds(*store), QStringList({"nova-01", "orbit-02", "lumen-03", "lumen-04"}));
        QCOMPARE(sourceIds(*store), sources);
        QVERIFY(!store->catalogLoading);
        // A failed load also announces its beginning and its end, so that a view showing progress
        // is drawn again once the flag is cleared.
        QCOMPARE(notifications, 2);
    }

    void sourcesKeepTheirPlaceAndNewOnesFollow() {
        peer.on("GET", "/catalog", 200,
                json({{"packs",
                       {{{"id", "1"}, {"source", "new-b"}},
                        {{"id", "2"}, {"source", "lumen"}},
                        {{"id", "3"}, {"source", "new-a"}},
                        {{"id", "4"}, {"source", "nova"}, {"source_name", "N"}}}}}));
        auto store = cloudStore();
        await(store->loadCloudCatalog());
        // Known sources stand first in the order they had, here nova before lumen with orbit
        // dropped. New ones follow in the order the packs name them, so new-b comes before new-a.
        QCOMPARE(sourceIds(*store), QStringList({"nova", "lumen", "new-b", "new-a"}));
        // Without a source_name the id serves as the name, even for a source that had a name
        // before.
        QCOMPARE(store->source("lumen").name, QStringLiteral("lumen"));
        QCOMPARE(store->source("nova").name, QStringLiteral("N"));
    }

    void flagIsSetWhileTheLoadIsInFlight() {
        TestPeer::Reply slow;
        slow.body = "{\"packs\":[]}";
        // Long enough for the test to observe the flag while the answer is still pending.
        slow.delayMs = 400;
        peer.on("GET", "/catalog", slow);
        auto store = cloudStore();
        bool finished = false;
        // The coroutine uses the captures of this lambda after it has been suspended, so the
        // lambda is kept in a variable that lives until the load is done. A temporary one would be
        // gone by then.
        auto runner = [&]() -> QCoro::Task<> {
            co_await store->loadCloudCatalog();
            finished = true;
        };
        runner();
        QVERIFY(QTest::qWaitFor([&] { return store->catalogLoading; }, 5000));
        QVERIFY(!finished);
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
        QVERIFY(!store->catalogLoading);
    }

    // The catalog asked for at start is read before the window needs it: the first load then
    // completes at once, without a turn of the event loop, and asks for nothing more.
    void startCatalogServesTheFirstLoadAlone() {
        peer.on("GET", "/catalog", 200,
                json({{"packs", {{{"id", "s1"}, {"source", "nova"}, {"price", 100}}}}}));
        auto platform = cloudPlatform();
        Store store(platform);
        // Reads the configuration from the platform and sends its request at once, before any load
        // is called.
        std::unique_ptr<CatalogPrefetch> prefetch = CatalogPrefetch::start(*platform);
        // In before the load starts, however slow the machine.
        QVERIFY(prefetch->waitFor(std::chrono::seconds(10)));
        // Hands the prefetch over to the store, which is its owner from here on.
        store.offerStartCatalog(std::move(prefetch));
        QList<bool> loadingAtEachNotification;
        store.addListener([&] { loadingAtEachNotification << store.catalogLoading; });

        QCoro::Task<> first = store.loadCloudCatalog();
        // Ready before the event loop has run, so the answer was taken over within the call.
        // Listeners still get the same two notifications as for any other load.
        QVERIFY(first.isReady());
        QCOMPARE(packIds(store), QStringList{"s1"});
        QCOMPARE(loadingAtEachNotification, (QList<bool>{true, false}));
        // The one request is that of the prefetch; the load has sent none itself.
        QCOMPARE(peer.requestsTo("/catalog").size(), 1);

        // Later loads ask the gateway as usual.
        peer.on("GET", "/catalog", 200, json({{"packs", {{{"id", "s2"}, {"source", "nova"}}}}}));
        await(store.loadCloudCatalog());
        QCOMPARE(packIds(store), QStringList{"s2"});
        // The prefetch is used up by the first load: the second asks again and gets the new answer
        // instead of s1.
        QCOMPARE(peer.requestsTo("/catalog").size(), 2);
    }

    // The start's catalog is whatever a load would have read from the answer; a failed or
    // refused request leaves nothing, for the first load to ask again and report.
    void startCatalogIsTheAnswerAsALoadReadsIt_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reachable");
        // The ids that were read followed by "complete" or "incomplete", or "nothing" when the
        // prefetch has no catalog to give.
        QTest::addColumn<QString>("expected");
        const QByteArray onePack = json({{"packs", {{{"id", "s1"}, {"source", "nova"}}}}});
        QTest::newRow("read") << 200 << onePack << true << "s1 complete";
        // An answer with status 200 that cannot be read still counts as an answer: it yields a
        // result without packs, marked incomplete.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << true << "incomplete";
        // The body is a good catalog, so it is the status alone that makes this "nothing".
        QTest::newRow("refused") << 500 << onePack << true << "nothing";
        QTest::newRow("nobody listening") << 200 << onePack << false << "nothing";
    }

    void startCatalogIsTheAnswerAsALoadReadsIt() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reachable);
        QFETCH(QString, expected);
        peer.on("GET", "/catalog", status, body);
        auto platform = cloudPlatform();
        if (!reachable) {
            // Listening without naming a port makes the system pick a free one. Closing the server
            // again leaves an address where the connection should be refused at once.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
            closed.close();
            // Replaces the configuration before start() reads it; later it would have no effect on
            // the request.
            platform->writeFile("app/data/client_config.json",
                                json({{"api_mode", "cloud"}, {"gateway_url", address.toStdString()}}));
        }
        std::unique_ptr<CatalogPrefetch> prefetch = CatalogPrefetch::start(*platform);
        QVERIFY(prefetch);
        // Returns true for failed requests too: it tells that the request has ended, not that it
        // succeeded.
        QVERIFY(prefetch->waitFor(std::chrono::seconds(10)));
        const std::optional<ReadCatalog> read = await(prefetch->catalog());
        QString got = QStringLiteral("nothing");
        if (read) {
            QStringList parts;
            for (const CatalogEntry& entry : read->entries)
                parts << entry.pack.id;
            parts << (read->complete ? QStringLiteral("complete") : QStringLiteral("incomplete"));
            got = parts.join(QLatin1Char(' '));
        }
        QCOMPARE(got, expected);
        // With nobody listening, the test peer must not have been reached by the old address.
        QCOMPARE(peer.requestsTo("/catalog").size(), reachable ? 1 : 0);
    }

    // An answer later than the window waits for is taken when it comes, without asking again.
    void aLateStartCatalogIsTakenWhenItComes() {
        TestPeer::Reply late;
        late.body = json({{"packs", {{{"id", "late"}, {"source", "nova"}}}}});
        // 1500 ms beyond the time that startCatalogWait allows, so the answer is certain to miss
        // it even if the limit is changed.
        late.delayMs = int(startCatalogWait.count()) + 1500;
        peer.on("GET", "/catalog", late);
        auto platform = cloudPlatform();
        Store store(platform);
        store.offerStartCatalog(CatalogPrefetch::start(*platform));
        QCoro::Task<> first = store.loadCloudCatalog();
        // The load has given up waiting in place and goes on from the event loop, with the flag
        // showing it as running.
        QVERIFY(!first.isReady());
        QVERIFY(store.catalogLoading);
        // A task can be moved but not copied, so it is handed over to be awaited.
        await(std::move(first));
        QCOMPARE(packIds(store), QStringList{"late"});
        QCOMPARE(peer.requestsTo("/catalog").size(), 1);
    }

    // A failed start request is asked again by the first load, which reports as any load.
    void firstLoadAsksAgainAfterAFailedStartCatalog() {
        peer.on("GET", "/catalog", 500, "维护中");
        auto platform = cloudPlatform();
        Store store(platform);
        store.offerStartCatalog(CatalogPrefetch::start(*platform));
        await(store.loadCloudCatalog());
        QVERIFY(store.catalogLoadFailed);
        QCOMPARE(packIds(store), QStringList({"nova-01", "orbit-02", "lumen-03", "lumen-04"}));
        // One request from the prefetch and one from the load itself, both answered with 500.
        QCOMPARE(peer.requestsTo("/catalog").size(), 2);
    }

    // A program closed while the start's answer is still awaited does not wait for it.
    void anAbandonedStartCatalogEndsAtOnce() {
        TestPeer::Reply slow;
        slow.body = "{\"packs\":[]}";
        // Far above the limit of 2000 ms checked below, so a destructor that waited for the answer
        // would be noticed.
        slow.delayMs = 5000;
        peer.on("GET", "/catalog", slow);
        auto platform = cloudPlatform();
        std::unique_ptr<CatalogPrefetch> prefetch = CatalogPrefetch::start(*platform);
        QVERIFY(prefetch);
        // The request has to have reached the peer first. Otherwise the prefetch could be dropped
        // before it had anything to wait for.
        QVERIFY(QTest::qWaitFor([&] { return !peer.requestsTo("/catalog").isEmpty(); }, 5000));
        QElapsedTimer ended;
        ended.start();
        prefetch.reset();
        QVERIFY2(ended.elapsed() < 2000, qPrintable(QString::number(ended.elapsed())));
    }

    void noStartCatalogOutsideCloudMode() {
        auto local = std::make_shared<TempPlatform>();
        // A fresh platform without a configuration file is in local mode, where there is no
        // gateway to ask.
        QVERIFY(!CatalogPrefetch::start(*local));
        auto broken = std::make_shared<TempPlatform>();
        // A configuration cut off in the middle. start() answers with null here and leaves it to
        // the later load to report the failure.
        broken->writeFile("app/data/client_config.json", "{\"api_mode\":");
        QVERIFY(!CatalogPrefetch::start(*broken));
        QVERIFY(peer.requests().isEmpty());
    }

    // Each of the three operations ends without a request and without a notification, so the
    // demonstration packs stay and no version is known.
    void localModeSendsNothingAndChangesNothing() {
        Store store(std::make_shared<TempPlatform>());
        int notifications = 0;
        store.addListener([&] { ++notifications; });
        await(store.loadCloudCatalog());
        await(store.loadCustomTexts());
        await(store.checkForUpdate());
        QCOMPARE(notifications, 0);
        QCOMPARE(store.packs.size(), 4);
        QVERIFY(!store.latestVersion);
        QVERIFY(peer.requests().isEmpty());
    }

    void brokenConfigurationFailsBeforeAnyRequest() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json", "{\"api_mode\":");
        Store store(platform);
        // failureText() gives "<no failure>" when the task ends normally. Unlike a failed request,
        // which the load absorbs, an unreadable configuration is passed on to the caller, and the
        // flag must not stay set.
        QVERIFY(failureText(store.loadCloudCatalog()) != QStringLiteral("<no failure>"));
        QVERIFY(failureText(store.checkForUpdate()) != QStringLiteral("<no failure>"));
        QVERIFY(!store.catalogLoading);
        QVERIFY(peer.requests().isEmpty());
    }

    void customTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Texts>("expected");
        QTest::addColumn<bool>("fails");
        // The same text the test puts into the store before the load, so a row expecting this map
        // expects no change.
        const Texts before = {{"nav.home", "旧首页"}};
        // A null is stored as the word "null" here, unlike in a pack, where it becomes an empty
        // text.
        QTest::newRow("texts stored by their text form")
            << 200 << json({{"texts", {{"nav.home", "主页"}, {"nav.help", nullptr}, {"n", 7}}}})
            << Texts{{"nav.home", "主页"}, {"nav.help", "null"}, {"n", "7"}} << false;
        // The answer replaces the whole map and is not merged into it, so "nav.home" disappears
        // although nothing mentions it.
        QTest::newRow("no texts removes every override") << 200 << QByteArray("{}") << Texts{} << false;
        QTest::newRow("404 keeps the overrides") << 404 << QByteArray("{}") << before << false;
        // The old texts are already cleared when the wrong type is found, so this failure leaves
        // an empty map. In the next row the body itself is refused earlier and the texts stay.
        QTest::newRow("texts not an object leaves none")
            << 200 << QByteArray("{\"texts\":[1]}") << Texts{} << true;
        QTest::newRow("body not an object keeps them") << 200 << QByteArray("[]") << before << true;
    }

    void customTexts() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Texts, expected);
        QFETCH(bool, fails);
        peer.on("GET", "/content/texts", status, body);
        auto store = cloudStore();
        store->customTexts = {{"nav.home", "旧首页"}};
        const QString failure = failureText(store->loadCustomTexts());
        QCOMPARE(failure != QStringLiteral("<no failure>"), fails);
        QCOMPARE(store->customTexts, expected);
        QVERIFY(!peer.requestsTo("/content/texts").value(0).headers.contains("authorization"));
    }

    void unreachableTextsServiceFailsToTheCaller() {
        auto platform = std::make_shared<TempPlatform>();
        platform->writeFile("app/data/client_config.json",
                            json({{"api_mode", "cloud"}, {"gateway_url", "http://127.0.0.1:1"}}));
        Store store(platform);
        store.customTexts = {{"nav.home", "旧首页"}};
        // Loading texts passes a connection failure on to the caller, while the update check
        // against the same address below must end normally.
        QVERIFY(failureText(store.loadCustomTexts()) != QStringLiteral("<no failure>"));
        QCOMPARE(store.customTexts.value("nav.home"), QStringLiteral("旧首页"));
        await(store.checkForUpdate()); // absorbed
    }

    void updateNotice_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version"); // "-" for absent
        QTest::addColumn<QString>("releaseUrl");
        QTest::newRow("read")
            << 200 << json({{"version", "0.11.0"}, {"release_url", "https://dl/0.11"}, {"notes", "x"}})
            << "0.11.0"
            << "https://dl/0.11";
        // The number 1 is taken as the text "1", and the null removes the earlier address instead
        // of keeping it.
        QTest::newRow("numbers and null") << 200 << json({{"version", 1}, {"release_url", nullptr}}) << "1"
                                          << "-";
        QTest::newRow("500 keeps the earlier notice") << 500 << QByteArray("{}") << "0.10.9"
                                                      << "https://old";
        QTest::newRow("garbage keeps it too") << 200 << QByteArray("oops") << "0.10.9"
                                              << "https://old";
    }

    void updateNotice() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, releaseUrl);
        peer.on("GET", "/updates/latest", status, body);
        auto store = cloudStore();
        // An earlier notice to start from, so the rows can tell values that were kept from values
        // that were cleared.
        store->latestVersion = QStringLiteral("0.10.9");
        store->releaseUrl = QStringLiteral("https://old");
        await(store->checkForUpdate());
        QCOMPARE(store->latestVersion.value_or("-"), version);
        QCOMPARE(store->releaseUrl.value_or("-"), releaseUrl);
    }

    void updateAvailable_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        // All are newer than 0.10.3, also when shorter: "0.11" is decided at its second number, 11
        // against 10, and "1" at its first.
        for (const char* v : {"0.10.4", "0.11", "1", "1.0.0"})
            QTest::newRow(v) << QString::fromLatin1(v) << true;
        for (const char* v : {"0.10.3", "0.10.3.9", "0.10", "0.9.9", "v1.0", ""})
            QTest::newRow(*v ? v : "empty") << QString::fromLatin1(v) << false;
    }

    void updateAvailable() {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        Store store(std::make_shared<TempPlatform>());
        // No version known yet means no update.
        QVERIFY(!store.updateAvailable());
        store.latestVersion = version;
        QCOMPARE(store.updateAvailable(), newer);
        // Pins the version the two lists above are written against. When the client's version
        // changes, this fails and the lists have to be adapted with it.
        QCOMPARE(clientVersion, QStringLiteral("0.10.3"));
    }
};

QTEST_MAIN(CatalogTest)
#include "tst_catalog.moc"
