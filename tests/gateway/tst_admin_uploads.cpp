// Icon and cover images, signed upload addresses, PUT uploads streamed to the
// local store with their length enforced, and the completion of an upload.
#include "GatewayFixture.h"

#include "RawConnection.h"
#include "TestPeer.h"

#include "core/Clock.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <httplib.h>

#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Pads a real PNG with zero bytes up to the wanted size. A size below that of the image itself
// changes nothing: pngOfSize(10) gives the whole small image, which is longer than ten bytes.
QByteArray pngOfSize(qsizetype bytes) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Bytes after the image's end are kept as they are; the size is what counts.
    if (bytes > png.size()) png.append(QByteArray(bytes - png.size(), '\0'));
    return png;
}

// Drops scheme, host and port, which a connected client or a raw request line must not repeat. The
// rest stays percent-encoded, since a decoded character could break the request line or no longer
// match what was signed.
QString pathAndQuery(const std::string& url) {
    return QUrl(QString::fromStdString(url))
        .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
}

} // namespace

// Most tests share one gateway and keep apart by using a pack id of their own, such as p-len or
// p-once, so that file listings and row counts see only their own uploads. A new test on the
// shared gateway needs an unused id too. Tests that need other settings or a prepared data
// directory start a second gateway.
class TestAdminUploads : public QObject {
    Q_OBJECT

  private:
    // Held by pointer so that it is built in initTestCase(), after the database check, and not
    // together with the test object.
    std::unique_ptr<GatewayFixture> gateway;
    std::string admin;

    // Answers -1 when no HTTP answer came at all, which no expected status matches. The client is
    // made for each call, so several threads may call this at once.
    int put(const std::string& url, const std::string& body) {
        httplib::Client client(gateway->baseUrl());
        const auto result = client.Put(pathAndQuery(url).toStdString(), body, "application/octet-stream");
        return result ? result->status : -1;
    }

    // Throws instead of using QCOMPARE, whose bare return on failure does not compile in a
    // function that returns a value. The entries come back in the order asked for, each with
    // object_key, file_name, bytes and url.
    Json addresses(const std::string& packId, const Json& files) {
        const Answer answer =
            gateway->post("/admin/upload-urls", {{"pack_id", packId}, {"files", files}}, admin);
        if (answer.status != 200) throw std::runtime_error(answer.body);
        return answer.json()["files"];
    }

    // Files of the local store, with anything half-written.
    QStringList storedFiles(const QString& under) {
        // A folder that was never made yields an empty list, the same as an empty folder.
        // Temporaries are not filtered out, so comparing with an empty list also proves that no
        // partial upload is left.
        QStringList found;
        QDirIterator it(gateway->dataDir() + "/objects/" + under, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // Sends bytes as they are and answers whatever comes back before the gateway
    // closes the connection. With endWriting the gateway sees the stream end.
    std::string sendRaw(const std::string& request, bool endWriting) {
        // A plain socket, because an HTTP client library would not announce a longer body than it
        // sends.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(quint16(gateway->server().port()));
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 ||
            ::send(fd, request.data(), request.size(), 0) != ssize_t(request.size()))
            throw std::runtime_error("cannot reach the gateway");
        // Closes only the sending side: the gateway sees the body end early, while its answer can
        // still be read here. Without this it would go on waiting for the missing bytes.
        if (endWriting) ::shutdown(fd, SHUT_WR);
        // Limits each wait for data to ten seconds, so that a gateway which keeps the connection
        // open cannot hang the test.
        const timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string answer;
        char buffer[4096];
        // Ends on 0, when the gateway has closed, and on -1, after the time limit or an error.
        // Whatever came until then is returned.
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(got));
        ::close(fd);
        return answer;
    }

    // Copies just the three fields the completion needs and leaves the url out. It does not check
    // them, so a test can pass a list it has altered.
    Answer complete(const std::string& packId, const Json& issued) {
        Json files = Json::array();
        for (const Json& file : issued)
            files.push_back({{"object_key", file["object_key"]},
                             {"file_name", file["file_name"]},
                             {"bytes", file["bytes"]}});
        return gateway->post("/admin/complete-upload", {{"pack_id", packId}, {"files", files}}, admin);
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        gateway = std::make_unique<GatewayFixture>();
        admin = gateway->adminToken();
    }
    void cleanupTestCase() { gateway.reset(); }

    void imagesAreStoredAndServedForGood() {
        // 5 × 1024 × 1024 bytes. As Base64 this grows to 6,990,508 characters, so the route has to
        // accept a request body well above the image limit itself.
        const QByteArray png = pngOfSize(5242880); // exactly the limit
        const Answer answer = gateway->post("/admin/image",
                                            {{"pack_id", "p1"},
                                             {"kind", "cover"},
                                             {"file_name", "cover.png"},
                                             {"data_base64", png.toBase64().toStdString()}},
                                            admin);
        QCOMPARE(answer.status, 200);
        const std::string url = answer.json()["url"].get<std::string>();
        // Compares the beginning only, since the part after "cover-" differs from image to image.
        QVERIFY(url.rfind(gateway->baseUrl() + "/media/images/p1/cover-", 0) == 0);
        const Answer served = gateway->fetch(url);
        QCOMPARE(served.status, 200);
        QCOMPARE(q(served.contentType), QString("image/png"));
        // The padding after the image's end must come back too: the file is served byte for byte,
        // not encoded anew.
        QVERIFY(served.body == png.toStdString());
        // A well-formed name that was never stored is a plain 404, and pack files cannot be
        // reached through /media at all.
        QCOMPARE(gateway->fetch(gateway->baseUrl() + "/media/images/p1/cover-0000000000000000.png").status,
                 404);
        QCOMPARE(gateway->fetch(gateway->baseUrl() + "/media/packs/p1/x").status, 404);
    }

    void badImagesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // One byte past the limit accepted above. Size has its own status, 413; the other rows
        // answer 400.
        QTest::newRow("one byte over")
            << "icon" << pngOfSize(5242881).toBase64() << 413 << "封面或图标不能超过 5 MB。";
        // The request names the file a.png in each row, so this refusal shows that the bytes
        // decide and not the extension.
        QTest::newRow("not an image") << "icon" << QByteArray("<html>hi</html>").toBase64() << 400
                                      << "无法识别的图片格式：请使用 PNG、JPG、GIF、BMP 或 WebP。";
        // A data URL as browsers produce it: the colon, semicolon and comma are outside the Base64
        // alphabet, so the prefix is not stripped but refused.
        QTest::newRow("not base64") << "icon" << QByteArray("data:image/png;base64,AAAA") << 400
                                    << "图片数据不是有效的 Base64。";
        // The image is valid here, which leaves the kind as the one reason to refuse.
        QTest::newRow("unknown kind")
            << "banner" << pngOfSize(10).toBase64() << 400 << "图片类型须为 icon 或 cover。";
    }
    void badImagesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, base64);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Answer answer = gateway->post("/admin/image",
                                            {{"pack_id", "p1"},
                                             {"kind", kind.toStdString()},
                                             {"file_name", "a.png"},
                                             {"data_base64", base64.toStdString()}},
                                            admin);
        QCOMPARE(answer.status, status);
        QCOMPARE(q(answer.body), message);
    }

    // Follows pack files through the whole path: addresses are issued, each file is PUT to its
    // own, the completion records them, and a user then asks for a download address and fetches
    // one.
    void packFilesUploadAndDownload() {
        // Sizes match the addresses asked for below by position. The empty file is a case of its
        // own: zero bytes is a complete upload, not a missing one.
        const std::vector<std::string> contents = {std::string(5000, 'a'), std::string(),
                                                   std::string(70000, 'c')};
        const Json issued = addresses("p-up", {{{"file_name", "包.7z.001"}, {"bytes", 5000}},
                                               {{"file_name", "empty.bin"}, {"bytes", 0}},
                                               {{"file_name", "../../c.7z.003"}, {"bytes", 70000}}});
        QCOMPARE(issued.size(), std::size_t(3));
        for (std::size_t i = 0; i < issued.size(); ++i) {
            QCOMPARE(issued[i]["bytes"].get<std::size_t>(), contents[i].size());
            const std::string key = issued[i]["object_key"].get<std::string>();
            // The third name tries to climb out of the pack's folder. The key must stay under
            // packs/p-up/ and hold no "..", whatever name was given.
            QVERIFY2(key.rfind("packs/p-up/", 0) == 0 && key.find("..") == std::string::npos, key.c_str());
            QCOMPARE(put(issued[i]["url"], contents[i]), 200);
        }
        QCOMPARE(q(issued[2]["file_name"]), q(Json("../../c.7z.003"))); // the download name stays as given

        const Answer completed = complete("p-up", issued);
        QCOMPARE(completed.status, 200);
        QCOMPARE(completed.json()["count"].get<int>(), 3);

        // The pack's row is added only now, so neither the uploads nor the completion needed it.
        // The user registered below has bought nothing, hence free_preview.
        gateway->db().execute("INSERT INTO packs (id, source_id, free_preview, created_at, updated_at) "
                              "VALUES ('p-up', 's', 1, 0, 0)");
        const std::string user = gateway->registerUser("downloader");
        // file_index counts from zero: 2 is the last of the three files, the one with 70000 bytes.
        const Json address =
            gateway->post("/download-url", {{"pack_id", "p-up"}, {"file_index", 2}}, user).json();
        QCOMPARE(address["file_count"].get<int>(), 3);
        QCOMPARE(q(address["file_name"]), q(Json("../../c.7z.003")));
        QVERIFY(gateway->fetch(address["url"]).body == contents[2]);
    }

    void uploadsOfAnotherLengthLeaveNothing() {
        const Json issued = addresses("p-len", {{{"file_name", "a.bin"}, {"bytes", 1000}}});
        const std::string url = issued[0]["url"];
        // One byte over and one byte under the announced 1000. The second answer is again about
        // the length, so the first failure did not spend the address.
        QCOMPARE(put(url, std::string(1001, 'x')), 400);
        QCOMPARE(put(url, std::string(999, 'x')), 400);

        // A body that stops short of its announced length, then the connection ends.
        sendRaw("PUT " + pathAndQuery(url).toStdString() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n" + std::string(300, 'x'),
                true);

        // sendRaw() has read until the gateway closed or its time ran out, so the cut-off upload
        // should be cleaned up by now. The list would show a temporary as well as a finished file.
        QCOMPARE(storedFiles("packs/p-len"), QStringList());
        // The client claims 1000 bytes, but the completion looks into the store and names the file
        // that is not there.
        const Answer refused = complete("p-len", issued);
        QCOMPARE(refused.status, 409);
        QCOMPARE(q(refused.body), QString("文件 a.bin 尚未完整上传。"));
        // A refused completion records nothing, not even part of the list.
        QCOMPARE(
            gateway->db().queryOne("SELECT COUNT(*) FROM pack_files WHERE pack_id = 'p-len'")->integer(0),
            std::int64_t(0));
    }

    // What crashed uploads left in the store goes at start once it is older than
    // the limit; fresh temporaries (maybe another instance's upload) and objects
    // whose own name ends in ".part" stay.
    void leftoversOfCrashedUploadsGoAtStart() {
        // Filled before a gateway exists, because the sweep under test belongs to its start.
        QTemporaryDir dataDir;
        // One file to place in the store: its key below objects/, how far in the past its
        // modification time is set, and whether it should survive the start.
        struct File {
            const char* key;
            qint64 ageSeconds;
            bool kept;
        };
        // The first two rows differ in age alone: 7200 seconds is past the default limit, 60 is
        // not. Rows three and four are equally old and both end in ".part", so there the form of
        // the name decides. The last two are finished objects, which no age removes.
        const File files[] = {
            {"packs/p/b1/0001-a.7z.upload-0123456789abcdef", 7200, false},
            {"packs/p/b1/0001-a.7z.upload-fedcba9876543210", 60, true},
            {"images/p/icon-0123456789abcdef.png.part", 7200, false},
            {"packs/p/b1/0002-disk.part", 7200, true}, // a pack file called so
            {"packs/p/b1/0003-a.7z", 7200, true},
            {"images/p/cover-0123456789abcdef.png", 7200, true},
        };
        for (const File& file : files) {
            const QString path = dataDir.path() + "/objects/" + file.key;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile made(path);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("bytes");
            // The bytes must reach the file before its time is set; a buffered write at closing
            // would make the modification time current again.
            QVERIFY(made.flush());
            QVERIFY(made.setFileTime(QDateTime::currentDateTime().addSecs(-file.ageSeconds),
                                     QFileDevice::FileModificationTime));
        }
        // The files are checked right after construction without waiting, so the sweep has to be
        // finished by the time the gateway is up.
        GatewayFixture started(
            std::map<std::string, std::string>{{"data_dir", dataDir.path().toStdString()}});
        for (const File& file : files)
            QVERIFY2(QFile::exists(dataDir.path() + "/objects/" + file.key) == file.kept, file.key);
    }

    // An upload running far longer than the limit (a stalled client) keeps its
    // file through every sweep and completes; one abandoned is swept while the
    // gateway runs.
    void aRunningUploadOutlivesTheAbandonmentLimit() {
        // A limit of one second lets both ageing and sweeping happen while the test waits.
        GatewayFixture patient(std::map<std::string, std::string>{{"upload_abandoned_seconds", "1"}});
        const std::string url =
            patient
                .post("/admin/upload-urls",
                      {{"pack_id", "p-slow"}, {"files", {{{"file_name", "slow.bin"}, {"bytes", 2000}}}}},
                      patient.adminToken())
                .json()["files"][0]["url"];
        const QString folder = patient.dataDir() + "/objects/packs/p-slow";
        // Looks afresh at each call, as QTRY_COMPARE needs while it polls, and lists only names of
        // the form used for uploads in progress.
        const auto temporaries = [&] {
            QStringList found;
            QDirIterator it(folder, {"*.upload-*"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            return found;
        };
        // Unlike sendRaw(), this connection stays open between two sends, which is what a stalled
        // client looks like.
        RawConnection client(patient.server().port());
        // Announces 2000 bytes and sends half, so the upload stays unfinished until the second
        // send below.
        QVERIFY(client.send("PUT " + pathAndQuery(url).toStdString() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000\r\n\r\n" +
                            std::string(1000, 'x')));
        // The gateway creates the temporary in its own time, so the test polls for it instead of
        // looking once.
        QTRY_COMPARE(temporaries().size(), 1);
        const QString running = temporaries().front();
        // Two hours back against a limit of one second: by its age alone this file would be swept.
        // Only the fact that its upload is still running can save it.
        QFile(running).setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                   QFileDevice::FileModificationTime);
        // Has the name of a temporary, but no upload behind it. It is new when created and passes
        // the limit within a second.
        const QString abandoned = folder + "/b/0001-gone.bin.upload-0123456789abcdef";
        QDir().mkpath(QFileInfo(abandoned).absolutePath());
        QFile(abandoned).open(QIODevice::WriteOnly);
        // This wait has to come before the check of the running file: only the disappearance of
        // the abandoned one proves that a sweep went by.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(abandoned), 10000);
        QVERIFY(QFile::exists(running));
        // The missing 1000 bytes complete the 2000 announced.
        QVERIFY(client.send(std::string(1000, 'y')));
        const std::vector<RawAnswer> answers =
            answersIn(client.receiveUntil(holdsAnswers(1), std::chrono::seconds(10)));
        QCOMPARE(answers.size(), std::size_t(1));
        QCOMPARE(answers.front().status, 200);
        // The temporary is gone although the upload succeeded; the lines below find its content as
        // the single file left in the folder, at full length.
        QCOMPARE(temporaries(), QStringList());
        QDirIterator stored(folder, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(stored.hasNext());
        QCOMPARE(QFileInfo(stored.next()).size(), qint64(2000));
        QVERIFY(!stored.hasNext());
    }

    // An address serves one upload: once its file is stored, a second PUT (sent
    // after it, or at the same moment) is refused and the file stays as it was.
    void aStoredFileIsNeverReplaced() {
        const Json issued = addresses("p-once", {{{"file_name", "a.bin"}, {"bytes", 4}}});
        const std::string url = issued[0]["url"];
        // Sized in advance and never grown: each thread writes its own element, so no lock is
        // needed, and the values are read only after all threads have been joined.
        std::vector<int> statuses(4);
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            senders.emplace_back([&, i] { statuses[i] = put(url, std::string(4, char('a' + i))); });
        for (std::thread& sender : senders)
            sender.join();
        // Which sender wins is open, but the split is not. A lost connection would put -1 in the
        // list and break one of the two counts.
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 200)), 1);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 409)), 3);
        const QStringList files = storedFiles("packs/p-once");
        // One file in all, so the three refused senders left no temporaries either.
        QCOMPARE(files.size(), qsizetype(1));
        QFile stored(files.front());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Any of "aaaa" to "dddd" may have won, so the content is remembered here instead of being
        // predicted.
        const QByteArray kept = stored.readAll();

        httplib::Client client(gateway->baseUrl());
        // Four bytes again, so the length is right and the refusal can only come from the file
        // already stored. The client is used directly because put() would drop the answer's text.
        const auto again = client.Put(pathAndQuery(url).toStdString(), "zzzz", "application/octet-stream");
        QCOMPARE(again->status, 409);
        QCOMPARE(q(again->body), QString("此上传地址的文件已上传完成，请重新申请上传地址。"));
        // The first readAll() left the position at the end of the file.
        stored.seek(0);
        QCOMPARE(stored.readAll(), kept);
    }

    // With S3 the completion asks the bucket for each object and its length.
    void s3CompletionChecksEachObject() {
        // Plays the bucket. It is declared before the gateway that talks to it, so it is destroyed
        // after it.
        TestPeer bucket;
        GatewayFixture s3(GatewayFixture::s3Settings("127.0.0.1:" + std::to_string(bucket.port())));
        const std::string token = s3.adminToken();
        const Answer issued =
            s3.post("/admin/upload-urls",
                    {{"pack_id", "p-s3"}, {"files", {{{"file_name", "a.7z"}, {"bytes", 10}}}}}, token);
        QCOMPARE(issued.status, 200);
        const Json files = issued.json()["files"];
        const QString objectPath = "/b/" + QString::fromStdString(files[0]["object_key"].get<std::string>());
        // Sends the issued entries unchanged each time; between the calls only the bucket's answer
        // differs, so that alone explains the change of status.
        const auto completion = [&] {
            return s3.post("/admin/complete-upload", {{"pack_id", "p-s3"}, {"files", files}}, token);
        };

        Answer answer = completion(); // nothing stored yet: the bucket answers 404
        QCOMPARE(answer.status, 409);
        QCOMPARE(q(answer.body), QString("文件 a.7z 尚未完整上传。"));
        // Nine bytes where ten were announced: the object exists, but the completion still counts
        // it as not fully uploaded.
        bucket.on("HEAD", objectPath, 200, QByteArray(9, 'x'));
        QCOMPARE(completion().status, 409);
        // Replaces the answer set above, now with the announced length.
        bucket.on("HEAD", objectPath, 200, QByteArray(10, 'x'));
        answer = completion();
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json()["count"].get<int>(), 1);
        // The last request for the object was a HEAD: the length is learnt without fetching the
        // content.
        const auto heads = bucket.requestsTo(objectPath);
        QVERIFY(!heads.isEmpty());
        QCOMPARE(heads.last().method, QString("HEAD"));
    }

    void addressesCannotBeBent() {
        const Json issued = addresses("p-sign", {{{"file_name", "a.bin"}, {"bytes", 4}}});
        const std::string url = issued[0]["url"];
        // The body sent has the five bytes that the altered address claims, so the length agrees
        // and only the signature can cause the 403.
        const std::string longer = QString::fromStdString(url).replace("length=4", "length=5").toStdString();
        QCOMPARE(put(longer, "abcde"), 403);
        // The same attempt on the path: an address issued for one pack must not write into
        // another.
        const std::string elsewhere = QString::fromStdString(url).replace("p-sign", "p-evil").toStdString();
        QCOMPARE(put(elsewhere, "abcd"), 403);
        // The untouched address still works after both refusals. This upload is also needed by the
        // last completion below, which would answer 409 without the file.
        QCOMPARE(put(url, "abcd"), 200);

        // Completion takes only keys issued for the pack.
        Json foreign = issued;
        // Formed like a real key but belonging to another pack. The 400, where a missing file
        // would give 409, shows that the key is judged before the store is asked.
        foreign[0]["object_key"] = "packs/p-other/0000000000000000/0000-a.bin";
        QCOMPARE(complete("p-sign", foreign).status, 400);
        // Begins with the right pack's prefix and then climbs out of it, so a check of the prefix
        // alone would let it pass.
        foreign[0]["object_key"] = "packs/p-sign/../../object-signing.key";
        QCOMPARE(complete("p-sign", foreign).status, 400);
        QCOMPARE(complete("p-sign", issued).status, 200);

        const Answer badPack =
            gateway->post("/admin/upload-urls",
                          {{"pack_id", "../x"}, {"files", {{{"file_name", "a"}, {"bytes", 1}}}}}, admin);
        QCOMPARE(badPack.status, 400);
        QCOMPARE(
            gateway->post("/admin/upload-urls", {{"pack_id", "p"}, {"files", Json::array()}}, admin).status,
            400);
        // A negative length is answered like one outside the permitted size, with 413, not as a
        // malformed field.
        QCOMPARE(gateway
                     ->post("/admin/upload-urls",
                            {{"pack_id", "p"}, {"files", {{{"file_name", "a"}, {"bytes", -1}}}}}, admin)
                     .status,
                 413);
    }

    // Announces 9 MB (9437184 bytes) and sends none of it, and the sending side stays open, so an
    // early end cannot be the reason for the refusal. "Connection: close" lets sendRaw() return as
    // soon as the answer is complete.
    void largeBodiesOnlyWhereTheyStream() {
        // A client that asks before sending is refused on the announced length alone.
        const std::string answer =
            sendRaw("POST /tickets HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Connection: close\r\nExpect: 100-continue\r\nContent-Length: 9437184\r\n\r\n",
                    false);
        // The answer must begin with 413: a "100 Continue" in front of it would mean that the
        // client had been told to send the body.
        QVERIFY2(answer.rfind("HTTP/1.1 413", 0) == 0, answer.c_str());
        QVERIFY(answer.find("请求内容过大。") != std::string::npos);
    }
};

// No GUI application is needed: QImage reads and writes images without a window system.
QTEST_GUILESS_MAIN(TestAdminUploads)
#include "tst_admin_uploads.moc"
