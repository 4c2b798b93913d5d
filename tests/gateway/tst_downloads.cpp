// Object storage: SigV4 presigning, the local store's signed addresses, and the
// download addresses of permitted packs.
#include "GatewayFixture.h"

#include "core/Clock.h"
#include "http/GatewayServices.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/S3ObjectStore.h"
#include "objectstore/SigV4.h"
#include "security/Crypto.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"
#include "storage/GrantLedger.h"

#include <QFile>
#include <QtTest>

namespace {

SigV4::Presign example(const std::string& method, const std::string& host, const std::string& path,
                       const std::string& region, const std::string& date, std::int64_t expires) {
    return {method, host,   path, region, "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
            date,   expires};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

class TestDownloads : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<GatewayFixture> gateway;
    QByteArray volume0;
    QByteArray volume1;

    void addPack(const std::string& id, bool published, bool freePreview,
                 std::optional<std::string> reuses = {}) {
        PackRecord pack;
        pack.id = id;
        pack.sourceId = "nova";
        pack.title = id;
        pack.priceCents = 3900;
        pack.published = published;
        pack.freePreview = freePreview;
        pack.filesFromPackId = reuses;
        CatalogRepository(gateway->db()).savePack(pack);
    }

    void storeFiles(const std::string& packId) {
        std::vector<PackFile> files;
        for (int i = 0; i < 2; ++i) {
            const QString local = gateway->dataDir() + "/upload.bin";
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(i == 0 ? volume0 : volume1);
            file.close();
            const std::string key =
                "packs/" + packId + "/" + std::to_string(i) + "-" + packId + ".7z.00" + std::to_string(i + 1);
            gateway->services().objects->putFile(key, local.toStdString());
            files.push_back(
                {i, key, packId + ".7z.00" + std::to_string(i + 1), (i == 0 ? volume0 : volume1).size()});
        }
        CatalogRepository(gateway->db()).setFiles(packId, files);
    }

    Answer address(const std::string& token, const Json& packId, const Json& index = 0,
                   const std::string& path = "/download-url") {
        return gateway->post(path, {{"pack_id", packId}, {"file_index", index}}, token);
    }

    std::int64_t downloads() { return CatalogRepository(gateway->db()).downloadCount(); }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        volume0 = QByteArray::fromStdString(Crypto::randomHex(300000)); // 600 kB
        volume1 = QByteArray("the second volume");
        addPack("paid", true, false);
        addPack("preview", true, true);
        addPack("withdrawn", false, true);
        addPack("alias", true, false, std::string("paid"));
        addPack("empty", true, true);
        storeFiles("paid");
        storeFiles("preview");
        storeFiles("withdrawn");
    }
    void cleanupTestCase() { gateway.reset(); }

    void sigV4ReproducesThePublishedVectors() {
        const auto aws = example("GET", "examplebucket.s3.amazonaws.com", "/test.txt", "us-east-1",
                                 "20130524T000000Z", 86400);
        QCOMPARE(q(SigV4::canonicalQuery(aws)),
                 QString("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%"
                         "2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-"
                         "Amz-SignedHeaders=host"));
        QCOMPARE(q(Crypto::sha256Hex(SigV4::canonicalRequest(aws))),
                 QString("3bfa292879f6447bbcda7001decf97f4a54dc650c8942174ae0a9121cf58ad04"));
        QCOMPARE(q(SigV4::signature(aws)),
                 QString("aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"));

        const auto put =
            example("PUT", "examplebucket.s3.amazonaws.com", "/" + SigV4::encode("uploads/a b+c.png", true),
                    "us-east-1", "20130524T000000Z", 900);
        QCOMPARE(q(put.path), QString("/uploads/a%20b%2Bc.png"));
        QCOMPARE(q(SigV4::signature(put)),
                 QString("48035c24bc485a0ac0ca78329429b3cbe4750140deeb2787ec137f85cc7ddb5a"));

        const auto cos = example("PUT", "examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com",
                                 "/" + SigV4::encode("tickets/1/img 1.png", true), "ap-guangzhou",
                                 "20240101T000000Z", 600);
        QCOMPARE(q(SigV4::signature(cos)),
                 QString("2a76584e6d71e61d5ddaa6359c1b247d2ccdeba8d25c4a3215afcd5ec0e3f908"));
    }

    void s3AddressesNameBucketAndKey() {
        GatewayConfig config;
        config.set("object_store", "s3");
        config.set("s3_endpoint", "cos.ap-guangzhou.myqcloud.com");
        config.set("s3_region", "ap-guangzhou");
        config.set("s3_bucket", "packs-1250000000");
        config.set("s3_access_key", "AKID");
        config.set("s3_secret_key", "secret");
        const std::string virtualHost = S3ObjectStore(config).presign("GET", "packs/p1/0-a b.7z", 600, {});
        QVERIFY(
            virtualHost.rfind(
                "https://packs-1250000000.cos.ap-guangzhou.myqcloud.com/packs/p1/0-a%20b.7z?X-Amz-Algorithm=",
                0) == 0);
        QVERIFY(virtualHost.find("X-Amz-Expires=600&X-Amz-SignedHeaders=host&X-Amz-Signature=") !=
                std::string::npos);
        config.set("s3_path_style", "true");
        QVERIFY(S3ObjectStore(config)
                    .presign("GET", "k", 600, {})
                    .rfind("https://cos.ap-guangzhou.myqcloud.com/packs-1250000000/k?", 0) == 0);
        // An upload address signs its length: the store refuses any other.
        const std::string upload = S3ObjectStore(config).presignUpload("k", 1000, 600, {});
        QVERIFY(upload.find("X-Amz-SignedHeaders=content-length%3Bhost&") != std::string::npos);
        const auto signature = [](const std::string& url) {
            return url.substr(url.find("X-Amz-Signature="));
        };
        QVERIFY(signature(upload) != signature(S3ObjectStore(config).presignUpload("k", 1001, 600, {})));
        config.set("s3_secret_key", "");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, S3ObjectStore{config});
    }

    void ownersGetAddressesOfEveryFile() {
        const std::string token = gateway->registerUser("owner");
        GrantLedger(gateway->db())
            .grantPack(gateway->accountId("owner"), "paid", GrantLedger::Source::Console, "1");
        const std::int64_t before = downloads();

        Answer answer = address(token, "paid", 0);
        QCOMPARE(answer.status, 200);
        Json body = answer.json();
        QCOMPARE(q(body["file_name"]), q(Json("paid.7z.001")));
        QCOMPARE(q(body["file_count"]), q(Json(2)));
        const Answer first = gateway->fetch(body["url"]);
        QCOMPARE(first.status, 200);
        QVERIFY(first.body == volume0.toStdString());

        body = address(token, "paid", 1).json();
        QCOMPARE(q(body["file_name"]), q(Json("paid.7z.002")));
        QVERIFY(gateway->fetch(body["url"]).body == volume1.toStdString());
        // One download per pack, counted at its first file.
        QCOMPARE(downloads(), before + 1);

        const Answer outside = address(token, "paid", 2);
        QCOMPARE(outside.status, 400);
        QCOMPARE(q(outside.body), QString("文件序号超出范围。"));
        QCOMPARE(address(token, "paid", "0").status, 400);
    }

    void membersAndPreviewsArePermitted() {
        const std::string member = gateway->registerUser("member");
        const std::int64_t memberId = gateway->accountId("member");
        GrantLedger(gateway->db()).grantMembership(memberId, 30, false, GrantLedger::Source::Console, "1");
        QCOMPARE(address(member, "paid").status, 200);
        // A pack that reuses another pack's files serves those.
        const Json alias = address(member, "alias").json();
        QCOMPARE(q(alias["file_name"]), q(Json("paid.7z.001")));
        QVERIFY(gateway->fetch(alias["url"]).body == volume0.toStdString());

        gateway->db().execute("UPDATE accounts SET member_until = ? WHERE id = ?",
                              {Clock::nowMs() - 1000, memberId});
        const Answer lapsed = address(member, "paid");
        QCOMPARE(lapsed.status, 403);
        QCOMPARE(q(lapsed.body), QString("尚未获得此资源的下载权益。"));

        const std::string nobody = gateway->registerUser("nobody");
        QCOMPARE(address(nobody, "paid").status, 403);
        QCOMPARE(address(nobody, "preview").status, 200);
        QCOMPARE(address("", "preview").status, 401);
    }

    void unavailablePacksAreRefused() {
        const std::string token = gateway->registerUser("looker");
        for (const char* pack : {"withdrawn", "no-such-pack"}) {
            const Answer answer = address(token, pack);
            QCOMPARE(answer.status, 404);
            QCOMPARE(q(answer.body), QString("资源包不存在或已下架。"));
        }
        const Answer empty = address(token, "empty");
        QCOMPARE(empty.status, 404);
        QCOMPARE(q(empty.body), QString("此资源包暂无可下载的文件。"));
    }

    void signedAddressesRefuseTampering() {
        const std::string url = address(gateway->registerUser("tamperer"), "preview").json()["url"];
        QCOMPARE(gateway->fetch(url).status, 200);
        const auto* store = dynamic_cast<const LocalObjectStore*>(gateway->services().objects.get());
        const std::string base = gateway->baseUrl();
        const std::string expired = store->presign("GET", "packs/preview/0-preview.7z.001", -1, base);
        const std::string forPut = store->presign("PUT", "packs/preview/0-preview.7z.001", 600, base);
        const std::string expires = url.substr(url.find("expires=") + 8, 10);
        for (const std::string& bad :
             {replaced(url, "0-preview", "1-preview"), replaced(url, "/preview/", "/paid/"),
              replaced(url, "expires=" + expires, "expires=" + std::to_string(std::stoll(expires) + 60)),
              replaced(url, "&signature=", "&signature=0"), url.substr(0, url.find('?')), expired, forPut}) {
            const Answer answer = gateway->fetch(bad);
            QCOMPARE(answer.status, 403);
            QCOMPARE(q(answer.body), QString("下载地址无效或已过期。"));
        }
    }

    void objectsAnswerRanges() {
        const std::string url = address(gateway->registerUser("ranger"), "preview").json()["url"];
        const Answer part = gateway->fetch(url, {{"Range", "bytes=100-199"}});
        QCOMPARE(part.status, 206);
        QVERIFY(part.body == volume0.mid(100, 100).toStdString());
        QVERIFY(part.headers.find("Content-Range") != part.headers.end());
        const Answer tail = gateway->fetch(url, {{"Range", "bytes=-10"}});
        QVERIFY(tail.body == volume0.right(10).toStdString());
    }

    void objectKeysCannotLeaveTheStore() {
        LocalObjectStore store(gateway->dataDir().toStdString() + "/objects", "key");
        for (const char* key : {"../outside", "a/../../b", "/etc/passwd", "a//b", "a\\b", "", "a/./b", "a/"})
            QVERIFY2(!store.pathOf(key), key);
        QVERIFY(store.pathOf("packs/p/0-a.7z.001"));
    }
};

QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
