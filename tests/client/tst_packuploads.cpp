/*
 * Drives a Store through its image and pack uploads while a local HTTP peer plays the gateway, the
 * object storage and the local upload service. A test writes the configuration files below a
 * temporary root, registers the peer's answers, starts the upload, and then compares the returned
 * text or failure with the requests the peer recorded. The configuration is written after the
 * Store has been built, so these tests rely on it being read when an upload starts. The peer
 * outlives the single test, whereas the platform and the Store are replaced before each one.
 */
#include "AsyncTest.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Store.h"

#ifndef Q_MOC_RUN
#include <httplib.h>
#endif

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Icons, covers and pack files on their way to the gateway and object storage.
class PackUploadsTest : public QObject {
    Q_OBJECT

    TestPeer peer;
    // Holds the temporary root that both the test and the Store work in, so a file written here by
    // the test is what the Store finds. It has to be set before the Store is constructed from it.
    std::shared_ptr<TempPlatform> platform;
    // Replaced for each test and data row, so a token that one test resets is back for the next.
    std::unique_ptr<Store> store;

    QString path(const QString& relative) const { return platform->root() + "/" + relative; }

    // Different fill characters let a test tell whose bytes arrived in which request. A size of 0
    // makes an empty file.
    QString writeSized(const QString& relative, qint64 size, char fill = 'x') {
        platform->writeFile(relative, QByteArray(size, fill));
        return path(relative);
    }

    // The address goes into the JSON text without escaping, so it must hold no quote or backslash.
    // It need not be a valid address: the refusal rows pass broken ones on purpose.
    void cloudConfig(const QByteArray& gatewayUrl) {
        platform->writeFile("Wendmoor/data/client_config.json",
                            "{\"api_mode\":\"cloud\",\"gateway_url\":\"" + gatewayUrl + "\"}");
    }

    // The gateway issues one address per file on the peer, object keys k0, k1, ...
    void issueAddresses(int count) {
        // Names and sizes are made up to differ from the uploaded files: entry 2 is k2, n2 and 2
        // bytes, whatever the real file is called. A completion request that repeats them
        // therefore shows that the gateway's entries were passed on, not the client's own.
        Json files = Json::array();
        for (int i = 0; i < count; ++i) {
            files.push_back(
                Json{{"url", (peer.baseUrl() + "/bucket/obj" + QString::number(i) + "?sig=1").toStdString()},
                     {"object_key", "k" + std::to_string(i)},
                     {"file_name", "n" + std::to_string(i)},
                     {"bytes", i}});
        }
        // The answer is fixed beforehand and does not look at the request, which lets a test issue
        // two addresses for three files.
        peer.on("POST", "/admin/upload-urls", 200, QByteArray::fromStdString(Json{{"files", files}}.dump()));
        peer.on("POST", "/admin/complete-upload", 200, "{\"count\":3}");
        // Registered without the "?sig=1" of the issued address, because the peer's recorded paths
        // carry no query either.
        for (int i = 0; i < count; ++i)
            peer.on("PUT", "/bucket/obj" + QString::number(i), 200, "");
    }

    // Reduces each request to "METHOD path" in the order of arrival, so a single comparison checks
    // the order and also that nothing was sent besides.
    QStringList paths(const QList<TestPeer::Recorded>& recorded) {
        QStringList out;
        for (const auto& r : recorded)
            out << r.method + " " + r.path;
        return out;
    }

  private Q_SLOTS:
    // QtTest calls this before every test function and every data row. Without clearing the peer,
    // requests of an earlier test would spoil the counts and the checks for an empty list.
    void init() {
        peer.clearRequests();
        platform = std::make_shared<TempPlatform>();
        store = std::make_unique<Store>(platform);
        store->adminToken = QStringLiteral("adm-7");
    }

    // The limit is inclusive: a file of exactly maxImageBytes goes out, and one byte more fails
    // with the message for the user.
    void imageAtTheLimitIsSentAndOneByteMoreIsRefused() {
        cloudConfig(peer.baseUrl().toUtf8());
        peer.on("POST", "/admin/image", 200, "{\"url\":\"https://img.example/icon.png\"}");
        // The folder and the second dot in the name are there to show that the file name is sent
        // whole, but without its path.
        const QString atLimit = writeSized("pics/icon.v2.png", Store::maxImageBytes, 'a');
        QCOMPARE(await(store->_uploadCloudImage("p1", "icon", atLimit)),
                 QStringLiteral("https://img.example/icon.png"));
        const auto sent = peer.requestsTo("/admin/image");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("authorization"), QStringLiteral("Bearer adm-7"));
        const Json body = Json::parse(sent[0].body.toStdString());
        // Comparing the dumped text pins the order of the members as well as their values. Only
        // the start is compared, since megabytes of Base64 follow.
        QVERIFY(QString::fromStdString(body.dump())
                    .startsWith(QStringLiteral("{\"pack_id\":\"p1\",\"kind\":\"icon\",\"file_name\":\"icon."
                                               "v2.png\",\"data_base64\":\"")));
        QCOMPARE(QByteArray::fromStdString(body["data_base64"].get<std::string>()),
                 QByteArray(Store::maxImageBytes, 'a').toBase64());

        // Forgets the accepted upload, so that the empty list below speaks for the refused one
        // alone.
        peer.clearRequests();
        const QString over = writeSized("pics/cover.png", Store::maxImageBytes + 1);
        QCOMPARE(failureText(store->_uploadCloudImage("p1", "cover", over)),
                 QStringLiteral("Bad state: 封面或图标不能超过 5 MB。"));
        // The size is checked before anything is sent, not left to the gateway.
        QVERIFY(peer.requests().isEmpty());
    }

    // A missing configuration and a missing administrator end in the same message, which is why
    // the first two rows expect equal texts. Their status and answer play no part in it.
    void imageFailures_data() {
        QTest::addColumn<bool>("config");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no configuration")
            << false << true << 200 << QByteArray() << "Bad state: 请先登录管理员账号后上传展示图片。";
        QTest::newRow("no administrator")
            << true << false << 200 << QByteArray() << "Bad state: 请先登录管理员账号后上传展示图片。";
        // The body of a refusal is shown to the user after the status, so the gateway's own reason
        // is not lost.
        QTest::newRow("rejected") << true << true << 413 << QByteArray("图片太大")
                                  << "HttpException: 展示图片同步返回 HTTP 413：图片太大";
        // A 200 alone is not success: the number 5 as "url" must be reported as a missing address,
        // not turned into text.
        QTest::newRow("address not a text")
            << true << true << 200 << QByteArray("{\"url\":5}") << "Bad state: 展示图片服务未返回图片地址。";
    }

    void imageFailures() {
        QFETCH(bool, config);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        // A row without configuration has no file left over from the row before, because init has
        // just made a new root.
        if (config) cloudConfig(peer.baseUrl().toUtf8());
        if (!signedIn) store->adminToken.reset();
        peer.on("POST", "/admin/image", status, answer);
        QCOMPARE(failureText(store->_uploadCloudImage("p1", "icon", writeSized("i.png", 10))), expected);
    }

    // The copy is named after the kind, a run of digits and the source's extension: shot.jpeg
    // becomes cover-<digits>.jpeg. A source without an extension gets .png. The digits vary
    // between runs, hence the patterns.
    void pickedImageIsCopiedUnderItsKindWithItsExtension() {
        const QString withDot = store->_keepPickedImage(writeSized("in/shot.jpeg", 5), "covers", "cover");
        QVERIFY2(QRegularExpression("/Wendmoor/data/covers/cover-\\d+\\.jpeg$").match(withDot).hasMatch(),
                 qPrintable(withDot));
        const QString noDot = store->_keepPickedImage(writeSized("in/shot", 5), "icons", "icon");
        QVERIFY2(QRegularExpression("/Wendmoor/data/icons/icon-\\d+\\.png$").match(noDot).hasMatch(),
                 qPrintable(noDot));
        QCOMPARE(QFileInfo(noDot).size(), 5);
    }

    void cloudUploadSendsAddressesFilesAndCompletionInOrder() {
        // The path in the configured address must be dropped: requests are still expected at
        // /admin/upload-urls, directly below the host.
        cloudConfig(peer.baseUrl().toUtf8() + "/ignored/path");
        // Both configurations are present here, and this one points away from the peer. The upload
        // reaches the peer only if the cloud mode of client_config.json takes precedence.
        platform->writeFile("Wendmoor/data/cloud_test.json", "{\"gateway_url\":\"http://127.0.0.1:9\"}");
        issueAddresses(3);
        // Sizes and fills differ so that swapped files would show, and the last file is empty. The
        // names on disk also differ from the names passed along with them.
        const QStringList files = {writeSized("f/a.7z.001", 1000, '1'), writeSized("f/a.7z.002", 700, '2'),
                                   writeSized("f/readme", 0)};
        const QString summary =
            await(store->_uploadCosFiles("p42", files, {"包.7z.001", "包.7z.002", "说明.txt"}));
        QCOMPARE(summary, QStringLiteral("已安全直传 COS：3 个文件。"));
        QCOMPARE(paths(peer.requests()),
                 QStringList({"POST /admin/upload-urls", "PUT /bucket/obj0", "PUT /bucket/obj1",
                              "PUT /bucket/obj2", "POST /admin/complete-upload"}));
        const auto all = peer.requests();
        // Names come from the passed list and sizes from the disk: f/a.7z.001 is announced as
        // 包.7z.001 with 1000 bytes.
        QCOMPARE(
            all[0].body,
            QByteArray(
                "{\"pack_id\":\"p42\",\"files\":[{\"file_name\":\"包.7z.001\",\"bytes\":1000},"
                "{\"file_name\":\"包.7z.002\",\"bytes\":700},{\"file_name\":\"说明.txt\",\"bytes\":0}]}"));
        QCOMPARE(all[0].header("authorization"), QStringLiteral("Bearer adm-7"));
        QCOMPARE(all[1].body, QByteArray(1000, '1'));
        QCOMPARE(all[1].header("content-length"), QStringLiteral("1000"));
        QCOMPARE(all[2].body, QByteArray(700, '2'));
        // An empty file is not skipped; it gets its own PUT with a stated length of 0.
        QCOMPARE(all[3].header("content-length"), QStringLiteral("0"));
        // The completion repeats the gateway's entries, so the second file is reported as n1 with
        // 1 byte although 700 bytes were sent.
        QCOMPARE(
            all[4].body,
            QByteArray(
                "{\"pack_id\":\"p42\",\"files\":[{\"object_key\":\"k0\",\"file_name\":\"n0\",\"bytes\":0},"
                "{\"object_key\":\"k1\",\"file_name\":\"n1\",\"bytes\":1},"
                "{\"object_key\":\"k2\",\"file_name\":\"n2\",\"bytes\":2}]}"));
    }

    void cloudUploadStopsAtTheFirstRefusedFile() {
        cloudConfig(peer.baseUrl().toUtf8());
        issueAddresses(3);
        // Has to follow issueAddresses, which registers a 200 for the same path; the later answer
        // is the one that counts.
        peer.on("PUT", "/bucket/obj1", 403, "<Error>AccessDenied</Error>");
        const QStringList files = {writeSized("a", 3), writeSized("b", 3), writeSized("c", 3)};
        QCOMPARE(failureText(store->_uploadCosFiles("p1", files, {"a", "b", "c"})),
                 QStringLiteral("HttpException: COS 直传返回 HTTP 403"));
        // After the 403 for the second file, the third is not sent and the upload is not reported
        // as complete.
        QCOMPARE(paths(peer.requests()),
                 QStringList({"POST /admin/upload-urls", "PUT /bucket/obj0", "PUT /bucket/obj1"}));
    }

    // The last column counts the requests the peer may see: 0 where the fault is found beforehand,
    // 1 where the gateway's answer to the address request reveals it.
    void cloudUploadRefusals_data() {
        QTest::addColumn<QByteArray>("gatewayUrl");
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        // A marker that the test body replaces with the peer's own address.
        const QByteArray good = "GOOD";
        QTest::newRow("no scheme") << QByteArray("127.0.0.1:8787") << 3 << 3
                                   << "Bad state: 云端网关地址无效。" << 0;
        QTest::newRow("no host") << QByteArray("http://") << 3 << 3 << "Bad state: 云端网关地址无效。" << 0;
        QTest::newRow("names short") << good << 2 << 3 << "Bad state: 资源文件名数量不匹配。" << 0;
        QTest::newRow("two addresses for three files")
            << good << 3 << 2 << "Bad state: 云端返回的上传地址数量不正确。" << 1;
    }

    void cloudUploadRefusals() {
        QFETCH(QByteArray, gatewayUrl);
        QFETCH(int, names);
        QFETCH(int, addresses);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        cloudConfig(gatewayUrl == "GOOD" ? peer.baseUrl().toUtf8() : gatewayUrl);
        issueAddresses(addresses);
        const QStringList files = {writeSized("a", 3), writeSized("b", 3), writeSized("c", 3)};
        // With names at 2, mid(0, 2) leaves "a" and "b" for three files. A mismatch like this must
        // stop the upload before the gateway is asked.
        QCOMPARE(failureText(store->_uploadCosFiles("p1", files, QStringList({"a", "b", "c"}).mid(0, names))),
                 expected);
        QCOMPARE(peer.requests().size(), requests);
    }

    void issuedAddressMustBeAWebAddress() {
        cloudConfig(peer.baseUrl().toUtf8());
        // Holds 4 bytes while the upload has 3, so an upload written over it would show in its
        // size.
        const QString victim = writeSized("victim.txt", 4, 'v');
        const Json files = Json::array({Json{{"url", QUrl::fromLocalFile(victim).toString().toStdString()},
                                             {"object_key", "k"},
                                             {"file_name", "a"},
                                             {"bytes", 3}}});
        peer.on("POST", "/admin/upload-urls", 200, QByteArray::fromStdString(Json{{"files", files}}.dump()));
        QCOMPARE(failureText(store->_uploadCosFiles("p1", {writeSized("a", 3)}, {"a"})),
                 QStringLiteral("Bad state: 云端返回的上传地址无效。"));
        QCOMPARE(QFile(victim).size(), 4);
    }

    void cloudUploadWithoutAdministratorSendsNothing() {
        cloudConfig(peer.baseUrl().toUtf8());
        // Configuration and file are in order, so the missing token is the only reason to fail.
        // Not even the request for addresses may go out.
        store->adminToken.reset();
        QCOMPARE(failureText(store->_uploadCosFiles("p1", {writeSized("a", 3)}, {"a"})),
                 QStringLiteral("Bad state: 请先登录管理员账号后上传。"));
        QVERIFY(peer.requests().isEmpty());
    }

    void localTestUploadStagesNumberedCopiesAndRemovesThem() {
        // The reverse of the cloud case: in local mode the address in this file is passed over and
        // the one in cloud_test.json is used.
        platform->writeFile("Wendmoor/data/client_config.json",
                            "{\"api_mode\":\"local\",\"gateway_url\":\"http://127.0.0.1:9\"}");
        platform->writeFile("Wendmoor/data/cloud_test.json",
                            "{\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        peer.on("POST", "/cos/upload", 201, "{\"count\":2}");
        // Both sources are called a.7z.001 in different folders. Only the number put before the
        // name keeps the second copy from replacing the first.
        const QStringList files = {writeSized("x/a.7z.001", 10, 'a'), writeSized("y/a.7z.001", 20, 'b')};
        const QString summary = await(store->_uploadCosFiles("p9", files, {"包.7z.001", "包.7z.002"}));
        QCOMPARE(summary, QStringLiteral("已直传 COS：2 个文件。"));
        const auto sent = peer.requestsTo("/cos/upload");
        QCOMPARE(sent.size(), 1);
        // The administrator's token is set, yet the local service must not receive it.
        QVERIFY(sent[0].header("authorization").isEmpty());
        const Json body = Json::parse(sent[0].body.toStdString());
        QCOMPARE(QString::fromStdString(body["pack_id"]), QStringLiteral("p9"));
        QCOMPARE(QString::fromStdString(body["file_names"].dump()),
                 QStringLiteral("[\"包.7z.001\",\"包.7z.002\"]"));
        const QString root = path("profile/Desktop/Wendmoor/_upload_staging/");
        // Paths are sent in the system's own notation; converting them back lets the same
        // comparisons hold on Windows and elsewhere.
        const QString first = QDir::fromNativeSeparators(QString::fromStdString(body["files"][0]));
        const QString second = QDir::fromNativeSeparators(QString::fromStdString(body["files"][1]));
        // The temporary root may contain characters with a meaning in patterns, so it is escaped.
        // The copy keeps the name on disk, while the display name travels in file_names.
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(root) + "p9-\\d+/0000-a\\.7z\\.001$")
                     .match(first)
                     .hasMatch(),
                 qPrintable(first));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("0001-a.7z.001"));
        // The folder made for this upload must be gone once the upload has returned.
        QVERIFY(!QFileInfo::exists(QFileInfo(first).absolutePath()));
    }

    // The service reads the copies from disk while it holds the request; they exist only then.
    void stagedCopiesExistWhileTheServiceReadsThem() {
        platform->writeFile("Wendmoor/data/cloud_test.json",
                            "{\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        // Filled by the handler while the upload still waits for its answer, and read after the
        // await. Copies removed too early would leave it empty and fail the comparison.
        QByteArray staged;
        peer.handle("POST", "/cos/upload", [&](const httplib::Request& req, httplib::Response& res) {
            const Json body = Json::parse(req.body);
            QFile copy(QString::fromStdString(body["files"][0]));
            if (copy.open(QIODevice::ReadOnly)) staged = copy.readAll();
            res.status = 201;
            res.set_content("{\"count\":1}", "application/json");
        });
        await(store->_uploadCosFiles("p9", {writeSized("a.bin", 6, 'q')}, {"a.bin"}));
        QCOMPARE(staged, QByteArray(6, 'q'));
    }

    // Hostile pack ids and file names stay inside the staging folder, and the sentinel beside
    // it survives the folder's removal after a refused upload.
    void hostileNamesStayInsideTheStagingFolder_data() {
        // The pack id goes into the name of the staging folder and the file name into that of the
        // copy; each row makes one of the two hostile.
        QTest::addColumn<QString>("packId");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("dots file") << "p1"
                                   << "...";
        QTest::newRow("backslash file") << "p1"
                                        << "evil\\..\\..\\sentinel.txt";
        // Joined as it stands to _upload_staging, the first three steps would already climb past
        // Wendmoor and Desktop to the profile.
        QTest::newRow("dot-dot pack id") << "../../../.."
                                         << "a.7z";
        QTest::newRow("absolute pack id") << "/tmp/x"
                                          << "a.7z";
        QTest::newRow("backslash pack id") << "..\\..\\..\\x"
                                           << "a.7z";
        // On Windows a name like this refers to a place on drive C rather than to a folder below
        // the current one.
        QTest::newRow("colon pack id") << "C:x"
                                       << "a.7z";
    }

    void hostileNamesStayInsideTheStagingFolder() {
        QFETCH(QString, packId);
        QFETCH(QString, fileName);
        platform->writeFile("Wendmoor/data/cloud_test.json",
                            "{\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        platform->writeFile("profile/Desktop/Wendmoor/sentinel.txt", "keep");
        // A second sentinel two levels further up catches a removal that climbs past the
        // application's folder.
        platform->writeFile("profile/sentinel.txt", "keep");
        QStringList stagedPaths;
        // The handler writes to a local list by reference, so it may run only while this function
        // does.
        peer.handle("POST", "/cos/upload", [&](const httplib::Request& req, httplib::Response& res) {
            const Json body = Json::parse(req.body);
            for (const auto& p : body["files"])
                stagedPaths << QDir::fromNativeSeparators(QString::fromStdString(p.get<std::string>()));
            res.status = 200; // refused: only 201 counts
            res.set_content("busy", "text/plain");
        });
        // The hostile name enters through the source path, since copies are named after the file
        // on disk; the display name passed below is harmless.
        const QString source = writeSized("src/" + fileName, 8);
        QCOMPARE(failureText(store->_uploadCosFiles(packId, {source}, {"n"})),
                 QStringLiteral("HttpException: 上传服务返回 HTTP 200：busy"));
        QCOMPARE(stagedPaths.size(), 1);
        const QString stagingRoot = path("profile/Desktop/Wendmoor/_upload_staging");
        const QString folder = QFileInfo(stagedPaths[0]).absolutePath();
        // The copy's folder must lie directly in the staging root. A pack id whose separators
        // survived would make nested folders or lead elsewhere, and this parent would differ.
        QCOMPARE(QFileInfo(folder).absolutePath(), stagingRoot);
        QVERIFY(!QFileInfo::exists(folder));
        // The staging root itself may remain or not, because a missing folder lists as empty too.
        QCOMPARE(QDir(stagingRoot).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // A missing file has size 0, so the 4 bytes of "keep" prove that it exists as well.
        QCOMPARE(QFileInfo(path("profile/Desktop/Wendmoor/sentinel.txt")).size(), 4);
        QCOMPARE(QFileInfo(path("profile/sentinel.txt")).size(), 4);
        // Clearing up takes the copy and leaves the user's own file.
        QCOMPARE(QFileInfo(source).size(), 8);
    }

    void missingConfigurationsAndBrokenOnes() {
        QCOMPARE(failureText(store->_uploadCosFiles("p1", {writeSized("a", 1)}, {"a"})),
                 QStringLiteral("Bad state: 未找到本地或云端上传配置。"));
        // Valid JSON, but a list where an object is needed. The usable cloud_test.json beside it
        // must not serve as a fallback: the upload fails and the peer hears nothing.
        platform->writeFile("Wendmoor/data/client_config.json", "[1]");
        platform->writeFile("Wendmoor/data/cloud_test.json",
                            "{\"gateway_url\":\"" + peer.baseUrl().toUtf8() + "\"}");
        QVERIFY(failureText(store->_uploadCosFiles("p1", {writeSized("a", 1)}, {"a"}))
                    .startsWith("FormatException"));
        QVERIFY(peer.requests().isEmpty());
    }
};

QTEST_MAIN(PackUploadsTest)
#include "tst_packuploads.moc"
