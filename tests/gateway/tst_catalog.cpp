// Public reads: catalog, custom texts, update notice and membership plans.
#include "GatewayFixture.h"

#include "storage/CatalogRepository.h"
#include "storage/ContentRepository.h"
#include "storage/Database.h"
#include "storage/PlanRepository.h"

#include <QtTest>

// Writes packs, plans, texts and update notices through the repositories or plain SQL, then reads
// them back from the gateway's public endpoints and compares the JSON. The slots share one gateway
// and one database, and Qt Test runs them in the order they are declared. The check of the empty
// store therefore has to stay ahead of the slots that write, and rows saved by one slot are still
// there for the next.
class TestCatalog : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;

    // Gives a published, member-included pack of source nova; callers change the returned copy
    // where a case needs something else. The id is worked into the title, so pack("nova-02", 2) is
    // titled "完整资源档案 nova-02" and a mixed-up row shows in the comparison.
    PackRecord pack(const std::string& id, std::int64_t sortOrder, bool published = true) {
        PackRecord p;
        p.id = id;
        p.sourceId = "nova";
        p.game = "零点回声";
        p.title = "完整资源档案 " + id;
        p.size = "1.8 GB";
        p.priceCents = 3990;
        p.memberIncluded = true;
        p.published = published;
        p.sortOrder = sortOrder;
        return p;
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        // The slots write and then read at once, so a catalog answer kept for some seconds could
        // still show the state before the write.
        gateway = std::make_unique<GatewayFixture>(
            std::map<std::string, std::string>{{"catalog_cache_seconds", "0"}});
    }
    void cleanupTestCase() { gateway.reset(); }

    // Has to run before any slot that saves something. Empty lists are expected as [] and empty
    // texts as {}, not null, so a client can walk them without a special case.
    void emptyStoreAnswersEmptyLists() {
        QCOMPARE(q(gateway->get("/catalog").json()), q(Json{{"packs", Json::array()}}));
        QCOMPARE(q(gateway->get("/membership/plans").json()), q(Json{{"plans", Json::array()}}));
        QCOMPARE(q(gateway->get("/content/texts").json()), q(Json{{"texts", Json::object()}}));
        // With no notice published the answer is still a JSON object, whose version is null.
        const Json update = gateway->get("/updates/latest").json();
        QVERIFY(update["version"].is_null());
    }

    void catalogListsPublishedPacksInOrder() {
        CatalogRepository catalog(gateway->db());
        catalog.saveSource({"nova", "Nova Archive", 0});
        // Saved before nova-01 although it sorts after it, so the order checked below comes from
        // the sort value and not from insertion.
        PackRecord second = pack("nova-02", 2);
        second.iconUrl = "https://cdn.example.com/icon.png";
        second.memberIncluded = false;
        catalog.savePack(second);
        catalog.savePack(pack("nova-01", 1));
        // Its sort value 0 would put it first if unpublished packs were listed; four packs are
        // saved and three are expected.
        catalog.savePack(pack("nova-hidden", 0, false));
        // No source row named "gone" is saved, which exercises the fallback for the source name.
        PackRecord orphan = pack("orphan-01", 3);
        orphan.sourceId = "gone";
        catalog.savePack(orphan);

        const Answer answer = gateway->get("/catalog");
        QCOMPARE(answer.status, 200);
        QCOMPARE(q(answer.contentType), QString("application/json; charset=utf-8"));
        const Json packs = answer.json()["packs"];
        QCOMPARE(packs.size(), std::size_t(3));
        QCOMPARE(q(packs[0]["id"]), q(Json("nova-01")));
        // The whole object is compared, so an added, missing or renamed field fails here.
        // priceCents appears as "price", and the cover that was never set appears as null.
        QCOMPARE(q(packs[1]), q(Json{{"id", "nova-02"},
                                     {"source", "nova"},
                                     {"source_name", "Nova Archive"},
                                     {"game", "零点回声"},
                                     {"title", "完整资源档案 nova-02"},
                                     {"size", "1.8 GB"},
                                     {"price", 3990},
                                     {"member_included", false},
                                     {"free_preview", false},
                                     {"icon_url", "https://cdn.example.com/icon.png"},
                                     {"cover_url", nullptr}}));
        // A pack whose source is gone still names one: its id.
        QCOMPARE(q(packs[2]["source_name"]), q(Json("gone")));
    }

    void catalogChangesReachEveryInstance() {
        // Another instance changes the database and bumps the revision; this one
        // notices without being told.
        QVERIFY(gateway->get("/catalog").body.find("nova-late") == std::string::npos);
        // Plain SQL instead of savePack stands in for a write made elsewhere, so nothing in this
        // process is told about it through the repository.
        gateway->db().execute(
            "INSERT INTO packs (id, source_id, created_at, updated_at) VALUES ('nova-late', 'nova', 0, 0)");
        // Bumped after the insert: in the other order, a reader between the two statements could
        // pair the new revision with the old rows.
        gateway->db().execute("UPDATE revisions SET value = value + 1 WHERE name = 'catalog'");
        QVERIFY(gateway->get("/catalog").body.find("nova-late") != std::string::npos);
    }

    void plansArePublishedOnesInSortOrder() {
        // Saved with sort values 2, 3, 1 and 0, and expected as month, year, forever. The plan
        // "old" would come first with its 0, but its published flag is false, so it must not
        // appear.
        PlanRepository plans(gateway->db());
        plans.savePlan({"year", "年卡", false, 365, 19900, "一年", true, 2});
        plans.savePlan({"forever", "永久", true, 0, 39900, "永久有效", true, 3});
        plans.savePlan({"month", "月卡", false, 30, 3900, "一个月", true, 1});
        plans.savePlan({"old", "旧卡", false, 7, 100, "", false, 0});

        const Json answer = gateway->get("/membership/plans").json();
        // A permanent plan keeps duration_days at 0, so clients have to look at "permanent" before
        // using the days. The published flag and the sort value are not part of the answer.
        QCOMPARE(q(answer["plans"]), q(Json::array({{{"id", "month"},
                                                     {"name", "月卡"},
                                                     {"permanent", false},
                                                     {"duration_days", 30},
                                                     {"price_cents", 3900},
                                                     {"description", "一个月"}},
                                                    {{"id", "year"},
                                                     {"name", "年卡"},
                                                     {"permanent", false},
                                                     {"duration_days", 365},
                                                     {"price_cents", 19900},
                                                     {"description", "一年"}},
                                                    {{"id", "forever"},
                                                     {"name", "永久"},
                                                     {"permanent", true},
                                                     {"duration_days", 0},
                                                     {"price_cents", 39900},
                                                     {"description", "永久有效"}}})));
    }

    void textsAndUpdateNotice() {
        ContentRepository content(gateway->db());
        content.setText("account.title", "我的空间");
        content.setText("membership.title", "钻石会员");
        // Setting a key a second time replaces its text: account.title must read "个人中心", with no
        // trace of the first value.
        content.setText("account.title", "个人中心");
        QCOMPARE(q(gateway->get("/content/texts").json()),
                 q(Json{{"texts", {{"account.title", "个人中心"}, {"membership.title", "钻石会员"}}}}));

        content.publishUpdate({"0.10.4", "https://example.com/0.10.4", "修复", 0});
        // Of the two notices just one is served, and 0.11.0 is both the later published and the
        // higher version.
        content.publishUpdate({"0.11.0", "https://example.com/0.11.0", "新功能", 0});
        const Json update = gateway->get("/updates/latest").json();
        QCOMPARE(q(update["version"]), q(Json("0.11.0")));
        QCOMPARE(q(update["release_url"]), q(Json("https://example.com/0.11.0")));
    }

    // A token that belongs to no session must not turn a public read into a refusal, so a client
    // with a stale login can still load the catalog.
    void publicReadsIgnoreTokens() { QCOMPARE(gateway->get("/catalog", "not-a-token").status, 200); }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
