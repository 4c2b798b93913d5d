// Catalog administration: sources, product records, deletion and reused files.
#include "GatewayFixture.h"
#include "RefusalTable.h"

#include "core/Money.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"

#include <QtTest>

namespace {

// Builds a record that /admin/pack accepts when the price is valid, so a test can copy it and
// overwrite one field to get a single known difference. The price is taken as Json, not as a
// number, because the price table also sends text and out-of-range values through here. The record
// carries source_name beside the source id, which lets a pack arrive together with a source that
// was not saved before.
Json productRecord(const std::string& id, const std::string& source, const Json& price) {
    return {{"id", id},
            {"source", source},
            {"game", "星穹远航"},
            {"title", "高清材质"},
            {"source_name", "蒸汽平台"},
            {"size", "1.8 GB"},
            {"price", price},
            {"member_included", true},
            {"published", true},
            {"icon_url", nullptr},
            {"cover_url", "https://img.example.com/c.png"}};
}

} // namespace

// The tests write through the administrators' endpoints and read back through the public catalog,
// going to the database or CatalogRepository for columns and files. All of them share one gateway,
// and nothing is cleared between them, so packs from earlier tests stay listed. Checks on list
// positions therefore rely on new packs going to the front, and other checks look a pack up by id.
class TestAdminCatalog : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;

    // Looks the pack up as a visitor without a token would. A pack that is not listed gives a null
    // Json, so is_null() is how the tests ask whether a pack is hidden or gone.
    Json catalogPack(const std::string& id) {
        // The array is copied into a local because the answer is a temporary, and the loop must
        // not walk into a document that has already ended.
        const Json packsList = gateway->get("/catalog").json()["packs"];
        for (const Json& pack : packsList)
            if (pack["id"] == id) return pack;
        return nullptr;
    }

    // Throws instead of using QCOMPARE, which on failure only returns from the function it stands
    // in: the calling test would go on with a pack that was never saved.
    void savePack(const Json& record) {
        const Answer answer = gateway->post("/admin/pack", record, admin);
        if (answer.status != 200) throw std::runtime_error(answer.body);
    }

    // Reads the stored link from the repository. The pack must exist, because the lookup result is
    // dereferenced; an empty optional means the pack has no link to another pack's files.
    std::optional<std::string> filesFrom(const std::string& packId) {
        return CatalogRepository(gateway->db()).pack(packId)->filesFromPackId;
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        admin = gateway->adminToken();
    }
    // Ends the fixture while the test run is still active instead of leaving it to the destruction
    // of the test object.
    void cleanupTestCase() { gateway.reset(); }

    // The price column holds JSON source text, so the parser decides the type: 29 becomes an
    // integer, 29.0 a floating-point number and "9.9" in quotes a string. In the cents column -1
    // means refused, which cannot clash with a real result because negative prices are refused
    // too.
    void yuanBecomeCentsExactly_data() {
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("whole as decimal") << "29.0" << qint64(2900);
        QTest::newRow("whole as integer") << "29" << qint64(2900);
        QTest::newRow("one decimal") << "9.9" << qint64(990);
        // In double arithmetic 0.29 * 100 is 28.999999999999996, so cutting off the fraction would
        // give 28 cents.
        QTest::newRow("binary fraction below") << "0.29" << qint64(29);
        QTest::newRow("binary fraction above") << "19.99" << qint64(1999);
        // The double nearest to 1.005 lies slightly below it, so multiplying by 100 and rounding
        // gives 100. The expected 101 needs rounding by the decimal digits as written.
        QTest::newRow("a third decimal rounds half up") << "1.005" << qint64(101);
        QTest::newRow("a third decimal below half") << "2.994" << qint64(299);
        QTest::newRow("free") << "0.0" << qint64(0);
        QTest::newRow("negative") << "-1.0" << qint64(-1);
        QTest::newRow("text") << "\"9.9\"" << qint64(-1);
        QTest::newRow("absurd") << "1e12" << qint64(-1);
    }
    void yuanBecomeCentsExactly() {
        QFETCH(QString, price);
        QFETCH(qint64, cents);
        const Json value = Json::parse(price.toStdString());
        const auto converted = Money::centsFromYuan(value);
        QCOMPARE(converted.value_or(-1), cents);

        // The same value now goes through the endpoint, which must agree with the direct
        // conversion. Each row reuses the id price-probe, so an accepted row overwrites the pack
        // left by the row before.
        const Answer answer =
            gateway->post("/admin/pack", productRecord("price-probe", "s-price", value), admin);
        // Zero belongs to the accepted side: a free pack is stored with price 0.
        if (cents < 0) {
            QCOMPARE(answer.status, 400);
            QCOMPARE(q(answer.body), QString("价格无效：请填写不小于 0 的金额。"));
        } else {
            QCOMPARE(answer.status, 200);
            QCOMPARE(catalogPack("price-probe")["price"].get<std::int64_t>(), std::int64_t(cents));
        }
    }

    // Saving a known id replaces the fields in the record and must leave other columns of the row
    // alone.
    void productRecordUpsertKeepsWhatItDoesNotCarry() {
        QCOMPARE(gateway->post("/admin/source", {{"id", "s1"}, {"name", "蒸汽"}}, admin).status, 200);
        // The same id again renames the source, and the spaces around the new name must not be
        // stored.
        QCOMPARE(gateway->post("/admin/source", {{"id", "s1"}, {"name", " 蒸汽平台 "}}, admin).status, 200);
        savePack(productRecord("p1", "s1", 29.0));
        Json pack = catalogPack("p1");
        QCOMPARE(q(pack["source_name"]), q(Json("蒸汽平台")));
        QCOMPARE(q(pack["cover_url"]), q(Json("https://img.example.com/c.png")));
        QVERIFY(pack["icon_url"].is_null());
        // A new pack goes before the packs already listed.
        QCOMPARE(q(gateway->get("/catalog").json()["packs"][0]["id"]), q(Json("p1")));

        // Neither column is part of a product record, so they are set in the database. If the save
        // below rewrote the whole row, both would fall back and the checks after it would fail.
        gateway->db().execute(
            "UPDATE packs SET free_preview = 1, files_from_pack_id = 'other' WHERE id = 'p1'");
        Json edited = productRecord("p1", "s1", 9.9);
        edited["title"] = "改名";
        savePack(edited);
        pack = catalogPack("p1");
        QCOMPARE(q(pack["title"]), q(Json("改名")));
        QCOMPARE(pack["price"].get<int>(), 990);
        QCOMPARE(pack["free_preview"].get<bool>(), true);
        QCOMPARE(q(filesFrom("p1").value_or("")), QString("other"));

        // The edited record is reused, so published is the only field that changes in this save.
        edited["published"] = false;
        savePack(edited);
        QVERIFY(catalogPack("p1").is_null());

        // A source the gateway has not heard of comes with its name.
        savePack(productRecord("p2", "s-new", 1.0));
        QCOMPARE(q(catalogPack("p2")["source_name"]), q(Json("蒸汽平台")));
    }

    // The console edits every pack: a withdrawn one leaves the public catalog but stays in the
    // administrators' catalog, flagged, in the same order, until it is published again.
    void administratorsSeeWithdrawnPacks() {
        // Saved first, so it is expected at index 1: the withdrawn pack comes later and takes
        // index 0.
        savePack(productRecord("shown", "s-whole", 1.0));
        Json withdrawn = productRecord("withdrawn", "s-whole", 2.0);
        withdrawn["published"] = false;
        savePack(withdrawn);
        QVERIFY(catalogPack("withdrawn").is_null());

        const Json whole = gateway->get("/admin/catalog", admin).json()["packs"];
        QCOMPARE(q(whole[0]["id"]), q(Json("withdrawn")));
        QCOMPARE(whole[0]["published"].get<bool>(), false);
        QCOMPARE(q(whole[0]["source_name"]), q(Json("蒸汽平台")));
        QCOMPARE(whole[0]["price"].get<int>(), 200);
        QCOMPARE(q(whole[1]["id"]), q(Json("shown")));
        QCOMPARE(whole[1]["published"].get<bool>(), true);
        // Counting the published packs in the full list and comparing with the public list holds
        // whatever earlier tests left behind, so no fixed number is needed.
        std::size_t published = 0;
        for (const Json& pack : whole)
            published += pack["published"].get<bool>() ? 1 : 0;
        QCOMPARE(published, gateway->get("/catalog").json()["packs"].size());

        withdrawn["published"] = true;
        savePack(withdrawn);
        QVERIFY(!catalogPack("withdrawn").is_null());
    }

    // Each pack record here differs from an accepted one in a single field, so the expected text
    // can only come from that field. Bodies are passed as text, which is what allows the last row
    // to send JSON that breaks off in the middle.
    void badRecordsAreRefused_data() {
        addRefusalColumns();
        Json noTitle = productRecord("px", "s1", 1.0);
        // Spaces alone count as no title, so the check has to look at the trimmed text.
        noTitle["title"] = "  ";
        Json badFlag = productRecord("px", "s1", 1.0);
        badFlag["published"] = "true";
        QTest::newRow("empty title") << "/admin/pack" << q(noTitle) << 400 << "请填写资源包名称。";
        QTest::newRow("published as text")
            << "/admin/pack" << q(badFlag) << 400 << "请求字段 published 缺失或类型不正确。";
        QTest::newRow("source without name")
            << "/admin/source" << q(Json{{"id", "s9"}, {"name", ""}}) << 400 << "请填写平台名称。";
        QTest::newRow("unknown source")
            << "/admin/source/delete" << q(Json{{"id", "nope"}}) << 404 << "来源平台不存在。";
        QTest::newRow("unknown pack")
            << "/admin/pack/delete" << q(Json{{"pack_id", "nope"}}) << 404 << "资源包不存在。";
        QTest::newRow("malformed") << "/admin/pack"
                                   << "{\"id\":" << 400 << "请求内容不是有效的 JSON 对象。";
    }
    void badRecordsAreRefused() { checkRefusal(*gateway, admin); }

    void deletingASourceTakesItsPacksOutOfTheCatalog() {
        savePack(productRecord("gone-1", "s-gone", 1.0));
        savePack(productRecord("gone-2", "s-gone", 1.0));
        // The pack of another source shows that the deletion stops at the packs of s-gone.
        savePack(productRecord("stays", "s-stays", 1.0));
        QCOMPARE(gateway->post("/admin/source/delete", {{"id", "s-gone"}}, admin).status, 200);
        QVERIFY(catalogPack("gone-1").is_null());
        QVERIFY(catalogPack("gone-2").is_null());
        QVERIFY(!catalogPack("stays").is_null());
        QCOMPARE(gateway->post("/admin/pack/delete", {{"pack_id", "stays"}}, admin).status, 200);
        QVERIFY(catalogPack("stays").is_null());
    }

    void aliasesPointAtTheFilesOwner() {
        for (const char* id : {"a", "b", "c"})
            savePack(productRecord(id, "s1", 1.0));
        // Only a gets a file of its own, so whatever b or c serves later must come from a.
        CatalogRepository(gateway->db()).setFiles("a", {{0, "packs/a/x.7z.001", "x.7z.001", 10}});

        QCOMPARE(
            gateway->post("/admin/pack/alias", {{"pack_id", "b"}, {"source_pack_id", "a"}}, admin).status,
            200);
        // b is itself an alias of a. The link stored for c must name a, the owner of the files, so
        // that one step is enough to find them.
        QCOMPARE(
            gateway->post("/admin/pack/alias", {{"pack_id", "c"}, {"source_pack_id", "b"}}, admin).status,
            200);
        QCOMPARE(q(filesFrom("c").value_or("")), QString("a"));
        const auto served =
            CatalogRepository(gateway->db()).filesOf(*CatalogRepository(gateway->db()).pack("c"));
        QCOMPARE(served.size(), std::size_t(1));

        // c already leads to a, so this request would make a reuse its own files. Comparing the
        // two ids alone would not catch it, as they differ.
        Answer answer =
            gateway->post("/admin/pack/alias", {{"pack_id", "a"}, {"source_pack_id", "c"}}, admin);
        QCOMPARE(answer.status, 400);
        QCOMPARE(q(answer.body), QString("资源包不能复用自身的资源文件。"));
        answer = gateway->post("/admin/pack/alias", {{"pack_id", "b"}, {"source_pack_id", "zz"}}, admin);
        QCOMPARE(answer.status, 404);

        // The owner's files stay while others reuse them.
        QCOMPARE(gateway->post("/admin/pack/delete", {{"pack_id", "a"}}, admin).status, 200);
        // b still finds the one file through its link although the owner was deleted.
        QCOMPARE(CatalogRepository(gateway->db()).filesOf(*CatalogRepository(gateway->db()).pack("b")).size(),
                 std::size_t(1));
    }
};

// Runs the slots with a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAdminCatalog)
#include "tst_admin_catalog.moc"
