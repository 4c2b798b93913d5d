/*
 * Checks the contents a new Store starts with, how it looks up sources and texts, and how it tells
 * its listeners of changes. Each test builds a Store of its own over a fresh TempPlatform, so
 * edits to the public lists and maps stay within that test. The catalog tests rely on the order of
 * the demonstration packs, which the first test pins down. The listener tests collect calls in a
 * list, so both who was called and in what order is compared.
 */
#include "TempPlatform.h"
#include "core/Store.h"

#include <QTest>

class StoreTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void newStoreHoldsTheDemonstrationCatalog() {
        Store store(std::make_shared<TempPlatform>());
        QStringList sourceIds, packIds;
        for (const Source& s : store.sources)
            sourceIds << s.id;
        for (const Pack& p : store.packs)
            packIds << p.id;
        QCOMPARE(sourceIds, QStringList({"nova", "orbit", "lumen"}));
        QCOMPARE(packIds, QStringList({"nova-01", "orbit-02", "lumen-03", "lumen-04"}));
        QCOMPARE(store.sources[1].color, 0xFFA78BFAu);
        QCOMPARE(store.packs[2].freePreview, true);
        QCOMPARE(store.packs[3].memberIncluded, false);
        QCOMPARE(store.packs[1].price, 29.0);
        QVERIFY(!store.adminEnabled);
        QVERIFY(!store.catalogLoading);
        QCOMPARE(store.deviceId, QStringLiteral("VXG-OVJSJ-736"));
        QVERIFY(!store.username && !store.accessToken && !store.adminToken && !store.memberUntil);
    }

    void sourcePackCountCountsEveryPackOfTheSource() {
        Store store(std::make_shared<TempPlatform>());
        QCOMPARE(store.sourcePackCount(store.source("lumen")), 2);
        QCOMPARE(store.sourcePackCount(store.source("nova")), 1);
        // Index 3 is lumen-04, the second of the two lumen packs. Hiding it leaves the count at 2,
        // so the count covers unpublished packs as well.
        store.packs[3].published = false;
        QCOMPARE(store.sourcePackCount(store.source("lumen")), 2);
    }

    void sourceFollowsRenames() {
        Store store(std::make_shared<TempPlatform>());
        QCOMPARE(store.source("lumen").name, QStringLiteral("Lumen Works"));
        // The id stays "lumen" while the name changes, so the same lookup must now give the new
        // name.
        store.renameSource(store.source("lumen"), QStringLiteral("流明"));
        QCOMPARE(store.source("lumen").name, QStringLiteral("流明"));
    }

    void textPrefersAnOverrideEvenWhenEmpty() {
        Store store(std::make_shared<TempPlatform>());
        QCOMPARE(store.text("nav.home", "首页"), QStringLiteral("首页"));
        store.customTexts.insert("nav.home", "主页");
        QCOMPARE(store.text("nav.home", "首页"), QStringLiteral("主页"));
        // An empty override still counts as present: the result is "", not the fallback.
        store.customTexts.insert("nav.home", "");
        QCOMPARE(store.text("nav.home", "首页"), QString(""));
    }

    void listenersRunInRegistrationOrderUntilRemoved() {
        Store store(std::make_shared<TempPlatform>());
        QStringList calls;
        int signals_ = 0;
        connect(&store, &Store::changed, this, [&] { ++signals_; });
        const int first = store.addListener([&] { calls << "first"; });
        store.addListener([&] { calls << "second"; });
        store.notifyListeners();
        // Only the second listener hears the second notice, hence "first", "second", "second",
        // while the Qt signal counts both notices.
        store.removeListener(first);
        store.notifyListeners();
        QCOMPARE(calls, QStringList({"first", "second", "second"}));
        QCOMPARE(signals_, 2);
    }

    // A listener of some domains hears their notices and those that name no domain; one
    // registered without domains hears everything.
    void domainListenersHearTheirDomainsAndGeneralNotices() {
        Store store(std::make_shared<TempPlatform>());
        QStringList calls;
        QList<StoreDomain> announced;
        int signals_ = 0;
        connect(&store, &Store::domainChanged, this, [&](StoreDomain domain) { announced << domain; });
        connect(&store, &Store::changed, this, [&] { ++signals_; });
        store.addListener([&] { calls << "all"; });
        // The complement takes in every domain but DownloadProgress, so this listener misses the
        // first notice below and hears the Catalog one.
        store.addListener([&] { calls << "frame"; }, ~StoreDomains(StoreDomain::DownloadProgress));
        store.addListener([&] { calls << "queue"; }, StoreDomain::Downloads | StoreDomain::DownloadProgress);

        store.notifyListeners(StoreDomain::DownloadProgress);
        QCOMPARE(calls, QStringList({"all", "queue"}));
        calls.clear();
        store.notifyListeners(StoreDomain::Catalog);
        QCOMPARE(calls, QStringList({"all", "frame"}));
        calls.clear();
        // Without a domain all three listeners run and changed() is emitted, but domainChanged()
        // is not: three signals in all against two announced domains.
        store.notifyListeners();
        QCOMPARE(calls, QStringList({"all", "frame", "queue"}));
        QCOMPARE(announced, QList<StoreDomain>({StoreDomain::DownloadProgress, StoreDomain::Catalog}));
        QCOMPARE(signals_, 3);
    }
};

QTEST_MAIN(StoreTest)
#include "tst_store.moc"
