// The local test service: off unless the operator turns it on, for loopback
// peers only and never through a proxy; staged uploads read only from inside
// the staging folder.
#include "GatewayFixture.h"

#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes the parent folders as well. A failed open marks the running test as failed but returns
// only from this helper, not from its caller.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Runs one gateway with the local test service on and a staging folder of its own. initTestCase
// lays out good files, links and a file outside the folder; the tests then upload through upload()
// and look at the answer, the recorded rows and the object folder. Only offUnlessTurnedOn uses a
// second gateway, with default settings.
class TestLocalTest : public QObject {
    Q_OBJECT

  private:
    // Parent of the staging folder, so that paths climbing out of it reach a real file. Declared
    // before the gateway and therefore removed after it.
    QTemporaryDir outside;
    QString staging;
    std::unique_ptr<GatewayFixture> gateway;

    // Names the files "part.0", "part.1" and so on, whatever their paths are, so a name in a later
    // answer shows which entry it came from.
    Answer upload(const std::string& packId, const Json& paths) {
        Json names = Json::array();
        for (std::size_t i = 0; i < paths.size(); ++i)
            names.push_back("part." + std::to_string(i));
        return gateway->post("/cos/upload", {{"pack_id", packId}, {"files", paths}, {"file_names", names}});
    }

    // COUNT(*) gives a row even when nothing matches, so the result can be used without a check.
    std::int64_t recordedFiles(const std::string& packId) {
        return gateway->db()
            .queryOne("SELECT COUNT(*) FROM pack_files WHERE pack_id = ?", {packId})
            ->integer(0);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        staging = outside.path() + "/staging";
        QDir().mkpath(staging);
        writeFile(outside.path() + "/sentinel.txt", "outside the staging folder");
        writeFile(staging + "/up-1/0000-a.7z.001", QByteArray(3000, 'a'));
        writeFile(staging + "/up-1/0001-a.7z.002", QByteArray(10, 'b'));
        // Three links for the refusal rows: one file link leading out, one that stays inside, and
        // one to the parent folder, through which the outside file can be reached by a path that
        // begins in staging.
        QVERIFY(QFile::link(outside.path() + "/sentinel.txt", staging + "/up-1/link-out"));
        QVERIFY(QFile::link(staging + "/up-1/0001-a.7z.002", staging + "/up-1/link-in"));
        QVERIFY(QFile::link(outside.path(), staging + "/folder-link"));
        // Started last, when the folder named in its settings exists with its contents.
        gateway = std::make_unique<GatewayFixture>(std::map<std::string, std::string>{
            {"local_test_service", "true"}, {"local_test_staging_dir", staging.toStdString()}});
    }
    void cleanupTestCase() { gateway.reset(); }

    void offUnlessTurnedOn() {
        GatewayFixture plain;
        for (const char* path : {"/cos/download-url", "/cos/upload"}) {
            const Answer answer = plain.post(path, {{"pack_id", "p"}, {"file_index", 0}});
            QCOMPARE(answer.status, 404);
            QCOMPARE(q(answer.body), QString("接口不存在。"));
        }
    }

    // A proxy on this machine would make every client a loopback peer.
    void requestsPassedOnByAProxyAreRefused_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        // The values name loopback on purpose: the header being there is enough for a refusal,
        // even when it claims a local client.
        QTest::newRow("X-Forwarded-For") << "X-Forwarded-For"
                                         << "127.0.0.1";
        QTest::newRow("Forwarded") << "Forwarded"
                                   << "for=127.0.0.1";
        QTest::newRow("X-Real-IP") << "X-Real-IP"
                                   << "127.0.0.1";
        QTest::newRow("Via") << "Via"
                             << "1.1 proxy";
    }
    void requestsPassedOnByAProxyAreRefused() {
        QFETCH(QString, header);
        QFETCH(QString, value);
        for (const char* path : {"/cos/download-url", "/cos/upload"}) {
            // Sent with postRaw because the request needs an extra header.
            const Answer answer =
                gateway->postRaw(path, Json{{"pack_id", "p"}, {"file_index", 0}}.dump(), "",
                                 "application/json", {{header.toStdString(), value.toStdString()}});
            QCOMPARE(answer.status, 403);
            QCOMPARE(q(answer.body), QString("本地测试服务只接受本机请求。"));
        }
    }

    void stagedFilesUploadAndDownload() {
        const std::string first = (staging + "/up-1/0000-a.7z.001").toStdString();
        const std::string second = (staging + "/up-1/0001-a.7z.002").toStdString();
        // The files are uploaded before the pack itself has a row; the pack is added afterwards,
        // and the download address is then asked for.
        const Answer uploaded = upload("p-local", {first, second});
        QCOMPARE(uploaded.status, 201);
        QCOMPARE(uploaded.json()["count"].get<int>(), 2);

        // Any published pack, without a session.
        gateway->db().execute("INSERT INTO packs (id, source_id, price_cents, created_at, updated_at) "
                              "VALUES ('p-local', 's', 2900, 0, 0)");
        const Json address =
            gateway->post("/cos/download-url", {{"pack_id", "p-local"}, {"file_index", 0}}).json();
        QCOMPARE(address["file_count"].get<int>(), 2);
        QCOMPARE(q(address["file_name"]), q(Json("part.0")));
        // Index 0 is the first path of the upload. Its 3000 "a" bytes cannot be confused with the
        // second file's ten "b" bytes.
        QVERIFY(gateway->fetch(address["url"]).body == std::string(3000, 'a'));
    }

    void pathsOutsideTheStagingFolderAreRefused_data() {
        QTest::addColumn<QString>("path");
        // staging is already set here, since QtTest runs initTestCase before it asks for a test's
        // rows.
        const QString inside = staging + "/up-1/0000-a.7z.001";
        QTest::newRow("outside") << outside.path() + "/sentinel.txt";
        QTest::newRow("climbing out") << staging + "/up-1/../../sentinel.txt";
        // This path leads to a good file and is refused all the same, as is the link that stays
        // inside: what counts is the form of the path as well as where it ends.
        QTest::newRow("climbing and back") << staging + "/up-1/../up-1/0000-a.7z.001";
        QTest::newRow("link leading out") << staging + "/up-1/link-out";
        QTest::newRow("link staying in") << staging + "/up-1/link-in";
        QTest::newRow("through a linked folder") << staging + "/folder-link/sentinel.txt";
        QTest::newRow("relative") << "up-1/0000-a.7z.001";
        QTest::newRow("the folder itself") << staging + "/up-1";
        QTest::newRow("missing") << staging + "/up-1/none";
        QTest::newRow("backslashes") << QString(inside).replace("/up-1/", "\\up-1\\..\\");
        // Decoded, this would climb two folders from up-1 to the outside file.
        QTest::newRow("percent-encoded climb") << staging + "/up-1/%2e%2e/%2e%2e/sentinel.txt";
        // The twin folder's path starts with the very text of the staging path, so a comparison of
        // beginnings without the separator would let it in.
        QTest::newRow("prefix twin") << staging + "-twin/0000-a.7z.001";
    }
    void pathsOutsideTheStagingFolderAreRefused() {
        QFETCH(QString, path);
        // The twin file has to exist, or its row would be refused merely because the file is
        // missing.
        writeFile(staging + "-twin/0000-a.7z.001", "twin");
        // The good path goes first, so that a gateway storing files while still checking would
        // leave a trace for the two checks at the end, one in the database and one on disk.
        const std::string good = (staging + "/up-1/0000-a.7z.001").toStdString();
        // One bad path refuses the whole upload, before anything is stored.
        const Answer answer = upload("p-refused", {good, path.toStdString()});
        QCOMPARE(answer.status, 403);
        QCOMPARE(q(answer.body), "只能上传暂存目录中的文件：" + path);
        QCOMPARE(recordedFiles("p-refused"), std::int64_t(0));
        QVERIFY(!QDir(gateway->dataDir() + "/objects/packs/p-refused").exists());
    }

    void aNulInThePathIsRefused() {
        // The NUL is added as a counted string because a literal would end at it. Cut off there,
        // the path would name a good staged file, so a success would mean that the rest was
        // silently dropped.
        const std::string path = (staging + "/up-1/0000-a.7z.001").toStdString() + std::string(1, '\0') + "x";
        // Refused with the whole body, before any path is looked at.
        const Answer answer = upload("p-nul", {path});
        QCOMPARE(answer.status, 400);
        QCOMPARE(q(answer.body), QString("请求内容不能包含空字符。"));
        QCOMPARE(recordedFiles("p-nul"), std::int64_t(0));
    }
};

QTEST_GUILESS_MAIN(TestLocalTest)
#include "tst_local_test.moc"
