/*
 * Runs a real Store's downloads against HTTP peers living in the test process, then checks the
 * outcome, the files on disk, the job queue, the library and the requests the peers recorded. Qt
 * Test calls init() before every test function and data row, so each starts with a fresh platform,
 * store and peer. A test then writes the client configuration, scripts the answers with serve() or
 * serveObject(), and awaits the transfer. The configuration has to come after the peer, whose
 * address it contains. Scripting a path again replaces its earlier answer, and several tests use
 * that to slow down or cut short one file set up by serve().
 */
#include "AsyncTest.h"
#include "ObjectPeer.h"
#include "SevenZipArchives.h"
#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Store.h"
#include "downloads/EntryNames.h"

#include <QTest>
#include <QTimer>
#include <httplib.h>

using namespace SevenZipArchives;

namespace {

// The position of an entry in the list given to serve() is both the file_index the client must
// send and the number in the storage path, so the second entry is index 1 and /storage/1.
struct StoredFile {
    std::optional<QString> name; // "file_name" of the address answer; none: left out
    QByteArray body;
};

} // namespace

// The object-storage transfer against a test peer that plays both the gateway (addresses)
// and the storage (file bodies).
class CosDownloadTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TempPlatform> platform;
    // Built from platform, so init() has to assign platform first.
    std::unique_ptr<Store> store;
    std::unique_ptr<TestPeer> peer;
    // Only a path until something is written there: init() does not create the folder.
    QString target;

    // The configuration is taken by value so that a missing gateway_url can be filled in. A
    // caller's own gateway_url wins, which the endpoint test uses to add a path to the address.
    void writeConfig(Json config) {
        if (!config.contains("gateway_url")) config["gateway_url"] = peer->baseUrl().toStdString();
        platform->writeFile("app/data/client_config.json", QByteArray::fromStdString(config.dump()));
    }

    // Scripts the address endpoint and one storage path per file. The first answer may
    // carry extra keys, such as "file_count".
    void serve(const QList<StoredFile>& files, Json firstExtras = {{"file_count", 0}},
               QString endpoint = "/cos/download-url") {
        // A file_count of 0 stands for "the real number": three volumes are announced as 3.
        // Passing Json::object() instead leaves the key out of the answer altogether, so the
        // client has to manage without a count.
        if (firstExtras.contains("file_count") && firstExtras["file_count"] == 0)
            firstExtras["file_count"] = files.size();
        // Copied into the handler together with the file list, because the handler runs long after
        // serve() has returned.
        const QString base = peer->baseUrl();
        peer->handle(
            "POST", endpoint,
            [files, firstExtras, base](const httplib::Request& request, httplib::Response& response) {
                // at() throws when the request has no file_index, so a malformed request cannot
                // pass for index 0. The handler expects an index below the number of files.
                const int index = Json::parse(request.body).at("file_index").get<int>();
                Json answer = {{"url", QString("%1/storage/%2?sign=abc").arg(base).arg(index).toStdString()}};
                if (files[index].name) answer["file_name"] = files[index].name->toStdString();
                // The count comes with index 0 alone, so the client has to remember it while it
                // asks for the later files.
                if (index == 0) answer.update(firstExtras);
                response.set_content(answer.dump(), "application/json");
            });
        // Registered without the "?sign=abc" part of the address, since the query does not belong
        // to the path that the peer matches and records.
        for (int i = 0; i < files.size(); ++i)
            peer->on("GET", QString("/storage/%1").arg(i),
                     TestPeer::Reply{200, files[i].body, "application/octet-stream"});
    }

    // For tests that call _downloadFromCos() directly and so skip download(), which otherwise does
    // the queueing. The returned pointer and the queue share one Job, so the test sees progress as
    // the transfer sets it.
    std::shared_ptr<Job> queuedJob(const Pack& pack) {
        auto job = std::make_shared<Job>(Job{pack, "DL-test"});
        store->jobs.prepend(job);
        return job;
    }

    // The id must be in the store's catalogue, as the search result is dereferenced unchecked. The
    // reference points into store->packs and holds only as long as that list is left unchanged.
    const Pack& pack(const QString& id) {
        return *std::find_if(store->packs.cbegin(), store->packs.cend(),
                             [&](const Pack& p) { return p.id == id; });
    }

    // Hidden entries are included so that .qiro_cache or a stray dot file shows up in a
    // comparison. Sorting by name gives a fixed order, and subfolders are listed but not entered.
    // A missing folder gives an empty list.
    QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // Volumes of a password-protected archive of two files, as (name, bytes) pairs.
    QList<StoredFile> archiveVolumes(const QString& password) {
        // Kept outside the target folder, so the source volumes never mix with what the download
        // writes.
        const QString work = platform->root() + "/archive";
        writeFile(work + "/src/readme.txt", "卷内说明");
        writeFile(work + "/src/data/core.bin", noise(240 * 1024, 3));
        QList<StoredFile> volumes;
        // -v100k cuts the archive every 100 KiB, so 240 KiB of noise, which hardly compresses,
        // gives two full volumes and a rest of about 40 KiB. -mhe=on encrypts the headers as well:
        // without the right password not even the file names can be listed.
        for (const QString& path : make(work + "/out/pack.7z", work + "/src", {"readme.txt", "data"},
                                        {"-v100k", "-p" + password, "-mhe=on"}))
            volumes.append({QFileInfo(path).fileName(), readFile(path)});
        return volumes;
    }

  private Q_SLOTS:
    // The user is signed in with a membership that runs for 30 more days, so a test about a
    // missing token has to take it away itself. The settings file is written after the store is
    // built, so the tests depend on the store reading it later than its construction.
    void init() {
        platform = std::make_shared<TempPlatform>();
        store = std::make_unique<Store>(platform);
        store->username = "lin";
        store->accessToken = "tok-user";
        store->memberUntil = QDateTime::currentDateTime().addDays(30);
        peer = std::make_unique<TestPeer>();
        target = platform->root() + "/chosen";
        // Broken transfers are tried again at once, and a stall is noticed within a second.
        platform->writeFile("app/data/client_settings.json",
                            R"({"transferRetryWaitMs": 10, "transferStallSeconds": 1})");
    }

    // The gateway names one file of the given size at the object peer.
    void serveObject(const ObjectPeer& storage, const QString& name, qint64 bytes) {
        // The handler captures copies and not the ObjectPeer, which is a local variable of the
        // test. It ignores file_index and gives one address for any request; the file_count of 1
        // ends the download after index 0. Because this helper takes arguments, Qt Test does not
        // run it as a test although it stands among the private slots.
        const std::string url = storage.url().toStdString();
        peer->handle("POST", "/cos/download-url",
                     [url, name, bytes](const httplib::Request&, httplib::Response& response) {
                         const Json answer = {{"url", url},
                                              {"file_name", name.toStdString()},
                                              {"file_count", 1},
                                              {"bytes", bytes}};
                         response.set_content(answer.dump(), "application/json");
                     });
    }

    // The whole path of an archive: volumes go to a cache folder named after the pack id, are
    // extracted with the configured password and stay there afterwards. The password holds a space
    // and non-ASCII characters, so it must survive the JSON file and the extraction unchanged.
    void archivePackIsFetchedInTurnExtractedAndRecorded() {
        writeConfig({{"enabled", true}, {"archive_password", "配置 密码"}});
        const QList<StoredFile> volumes = archiveVolumes("配置 密码");
        // Guards the setup: the request order and the cache listing below are written for exactly
        // three volumes.
        QCOMPARE(volumes.size(), 3);
        serve(volumes);

        const DownloadOutcome outcome = await(store->download(pack("nova-01"), target));
        // Made of the pack's game, title and id joined by hyphens.
        const QString exportFolder = target + "/零点回声-完整资源档案-nova-01";
        const QString cache = target + "/.qiro_cache/nova-01";
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Finished);
        QCOMPARE(outcome.message, "下载完成并已自动解压到桌面：" + exportFolder);

        QCOMPARE(entries(cache), QStringList({"pack.7z.001", "pack.7z.002", "pack.7z.003"}));
        for (const StoredFile& volume : volumes)
            QCOMPARE(readFile(cache + "/" + *volume.name), volume.body);
        QCOMPARE(readFile(exportFolder + "/readme.txt"), QByteArray("卷内说明"));
        QCOMPARE(readFile(exportFolder + "/data/core.bin"), noise(240 * 1024, 3));

        // Each address is asked for just before its file, never ahead.
        QStringList order;
        // Requests for addresses and for files go to the same peer, so one record shows how they
        // interleave. The body is added for POST because the file index appears only there.
        for (const TestPeer::Recorded& r : peer->requests())
            order << r.method + " " + r.path + (r.method == "POST" ? " " + QString::fromUtf8(r.body) : "");
        QCOMPARE(order,
                 QStringList(
                     {R"(POST /cos/download-url {"pack_id":"nova-01","file_index":0})", "GET /storage/0",
                      R"(POST /cos/download-url {"pack_id":"nova-01","file_index":1})", "GET /storage/1",
                      R"(POST /cos/download-url {"pack_id":"nova-01","file_index":2})", "GET /storage/2"}));

        // A finished job stays in the queue, marked done with full progress, whereas a failed or
        // cancelled one is removed.
        QCOMPARE(store->jobs.size(), 1);
        QVERIFY(store->jobs[0]->done);
        QCOMPARE(store->jobs[0]->progress, 1.0);
        QCOMPARE(store->downloaded.size(), 1);
        QCOMPARE(store->downloaded[0].exportPath, exportFolder);
        QCOMPARE(store->downloaded[0].cachePath, cache);
        // Compared as text, not as parsed JSON, so the key order and the compact form are checked
        // too. An archive item has no "files" key: its two folders belong to it as a whole.
        QCOMPARE(
            readFile(store->_downloadHistoryFile()),
            QString(
                R"([{"pack_id":"nova-01","game":"零点回声","title":"完整资源档案","export_path":"%1","cache_path":"%2"}])")
                .arg(exportFolder, cache)
                .toUtf8());
    }

    void archivePasswordComesFromTheConfigurationOrTheSetting_data() {
        QTest::addColumn<QByteArray>("settingsFile");
        QTest::addColumn<QString>("archivePassword");
        // The empty byte array means that the settings file from init() stays, which names no
        // password, so the built-in one has to open the archive.
        QTest::newRow("built-in default") << QByteArray() << "pirdu";
        QTest::newRow("settings file")
            << QByteArray(R"({"defaultArchivePassword":"站点口令"})") << "站点口令";
    }

    void archivePasswordComesFromTheConfigurationOrTheSetting() {
        QFETCH(QByteArray, settingsFile);
        QFETCH(QString, archivePassword);
        // Replaces the whole file from init(), so the short retry and stall times are gone for
        // this row. It can afford that because its transfer is not meant to break.
        if (!settingsFile.isEmpty()) platform->writeFile("app/data/client_settings.json", settingsFile);
        writeConfig({{"enabled", true}});
        serve(archiveVolumes(archivePassword));
        const DownloadOutcome outcome = await(store->download(pack("nova-01"), target));
        QVERIFY2(outcome.kind == DownloadOutcome::Kind::Finished &&
                     outcome.message.startsWith("下载完成并已自动解压到桌面："),
                 qPrintable(outcome.message));
    }

    void answerWithoutCountOrNameSavesOneFileUnderTheDefaultName() {
        writeConfig({{"enabled", true}});
        // Neither a name nor a count is sent. The client then takes the count as 1 and builds the
        // name from pack id, index and ".bin", giving orbit-02-0.bin.
        serve({{std::nullopt, "plain bytes"}}, Json::object());
        const DownloadOutcome outcome = await(store->download(pack("orbit-02"), target));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Finished);
        QCOMPARE(outcome.message, QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        QCOMPARE(entries(target), QStringList({"orbit-02-0.bin"}));
        QCOMPARE(readFile(target + "/orbit-02-0.bin"), QByteArray("plain bytes"));
        // Without an archive there is no cache or export folder of its own, so both paths of the
        // item are the chosen folder. Deletion later recognises a shared folder by this.
        QCOMPARE(store->downloaded[0].exportPath, target);
        QCOMPARE(store->downloaded[0].cachePath, target);
    }

    // A pack that is no archive lands among the user's own files: what it did not write stays,
    // and its files take the next free name, as a browser saves them; what an earlier download
    // of the same pack wrote there is replaced.
    void filesTheUserOwnsAreNeverReplaced() {
        writeConfig({{"enabled", true}});
        writeFile(target + "/notes.txt", "the user's notes");
        writeFile(target + "/notes (1).txt", "older notes");
        // The final name data.tar.gz is free, but its partial file is not the pack's own. That is
        // enough to pass the name over, or the unfinished file would be overwritten.
        writeFile(target + "/data.tar.gz.downloading", "someone else's unfinished file");
        // The first notes.txt finds the plain name and (1) taken and becomes (2); the second finds
        // (2) taken by the same download and becomes (3). The number goes before the whole
        // ".tar.gz", giving data (1).tar.gz.
        serve({{"notes.txt", "pack notes"}, {"data.tar.gz", "pack data"}, {"notes.txt", "second notes"}});
        QCOMPARE(await(store->download(pack("orbit-02"), target)).message,
                 QStringLiteral("腾讯云 COS 下载完成：共 3 个文件。"));
        QCOMPARE(readFile(target + "/notes.txt"), QByteArray("the user's notes"));
        QCOMPARE(readFile(target + "/notes (1).txt"), QByteArray("older notes"));
        QCOMPARE(readFile(target + "/notes (2).txt"), QByteArray("pack notes"));
        QCOMPARE(readFile(target + "/data (1).tar.gz"), QByteArray("pack data"));
        QCOMPARE(readFile(target + "/notes (3).txt"), QByteArray("second notes"));
        // The names as saved, not as the gateway sent them. The next download of the pack tells
        // its own files from the user's by this list.
        QCOMPARE(store->downloaded[0].files,
                 QStringList({"notes (2).txt", "data (1).tar.gz", "notes (3).txt"}));

        // The gateway again says notes.txt, which still belongs to the user. The recorded list
        // marks "notes (2).txt" as the pack's own, so that file is overwritten and no (4) appears.
        serve({{"notes.txt", "pack notes, again"}});
        await(store->download(pack("orbit-02"), target));
        QCOMPARE(readFile(target + "/notes.txt"), QByteArray("the user's notes"));
        QCOMPARE(readFile(target + "/notes (2).txt"), QByteArray("pack notes, again"));
        QCOMPARE(store->downloaded.size(), 1);
        // The list is that of the latest download and is not merged with the earlier one.
        QCOMPARE(store->downloaded[0].files, QStringList({"notes (2).txt"}));
    }

    void archiveNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("archive");
        // Case does not matter, and a .7z name may end in a volume number of two or three digits.
        for (const char* yes : {"pack.7z", "PACK.7Z.001", "a.7z.12", "b.zip", "c.RAR"})
            QTest::newRow(yes) << yes << true;
        // A volume number counts only at the very end and only as digits, so "pack.7z.001.bin" and
        // "pack.7z.part1" fail. A bare "7z" has no dot and is therefore a name, not an extension.
        for (const char* no : {"pack.7z.001.bin", "pack.tar.gz", "pack.7z.part1", "pack.bin", "7z"})
            QTest::newRow(no) << no << false;
    }

    void archiveNames() {
        QFETCH(QString, name);
        QFETCH(bool, archive);
        QCOMPARE(isArchiveName(name), archive);
    }

    // Names from the gateway never reach outside the target folder; unusable ones fall
    // back to the default name.
    void hostileFileNamesStayInTheTargetFolder_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("savedAs");
        // Separators and colons each become one underscore, and the rest of the name is kept.
        QTest::newRow("separators and colon") << "a/b:c"
                                              << "a_b_c";
        // The dots may stay: once the slashes are gone, ".._.._sentinel.txt" is an ordinary file
        // name.
        QTest::newRow("parent path") << "../../sentinel.txt"
                                     << ".._.._sentinel.txt";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "_etc_passwd";
        // Colon and backslash are replaced separately, hence the two underscores after the C.
        // Backslashes count as separators on every platform, not just on Windows.
        QTest::newRow("drive and backslashes") << "C:\\Windows\\evil.dll"
                                               << "C__Windows_evil.dll";
        QTest::newRow("blanks kept") << " spaced .bin"
                                     << " spaced .bin";
        QTest::newRow("empty") << ""
                               << "orbit-02-0.bin";
        QTest::newRow("dot") << "."
                             << "orbit-02-0.bin";
        QTest::newRow("dot dot") << ".."
                                 << "orbit-02-0.bin";
        // Joined from pieces because a plain literal would end at the NUL. A name with a NUL is
        // rejected as a whole, not shortened to "evil".
        QTest::newRow("NUL") << QString("evil") + QChar(0) + ".txt"
                             << "orbit-02-0.bin";
        // Windows reserves these names in any case and also with an extension, so "lpt1.bin" is as
        // unusable as "CON".
        QTest::newRow("device name") << "CON"
                                     << "orbit-02-0.bin";
        QTest::newRow("device name with extension") << "lpt1.bin"
                                                    << "orbit-02-0.bin";
    }

    void hostileFileNamesStayInTheTargetFolder() {
        QFETCH(QString, fileName);
        QFETCH(QString, savedAs);
        writeFile(platform->root() + "/sentinel.txt", "untouched");
        writeConfig({{"enabled", true}});
        serve({{fileName, "payload"}});
        QCOMPARE(await(store->download(pack("orbit-02"), target)).message,
                 QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        QCOMPARE(entries(target), QStringList({savedAs}));
        QCOMPARE(readFile(target + "/" + savedAs), QByteArray("payload"));
        QCOMPARE(readFile(platform->root() + "/sentinel.txt"), QByteArray("untouched"));
        // Nothing new may appear beside the target folder. The sort is case-sensitive, which puts
        // "Wendmoor" before the lower-case names.
        QCOMPARE(entries(platform->root()),
                 QStringList({"Wendmoor", "app", "chosen", "profile", "sentinel.txt"}));
    }

    // Each of the four files counts for a quarter whatever its size, so the 2000 bytes of file 2
    // weigh as much as the 4 bytes of the others. Halfway through file 2 the progress is (2 +
    // 1000/2000) / 4 = 0.625.
    void progressFollowsEveryChunkAcrossFiles() {
        writeConfig({{"enabled", true}});
        serve({{"a.bin", "1111"}, {"b.bin", "2222"}, {"c.bin", QByteArray(2000, 'c')}, {"d.bin", "4444"}});
        // File 2 arrives in two halves with a pause between them.
        peer->on("GET", "/storage/2",
                 TestPeer::Reply{200, QByteArray(2000, 'c'), "application/octet-stream", 0, -1, 1000, 400});
        const std::shared_ptr<Job> job = queuedJob(pack("orbit-02"));
        QList<double> seen;
        // The listener writes to a local list and job by reference, so no notification may come
        // after the test function has returned.
        store->addListener([&] { seen << job->progress; });

        // A QCoro task starts running when it is called, not when it is awaited. The test can
        // therefore watch the transfer midway and fetch its result afterwards.
        QCoro::Task<QString> transfer = store->_downloadFromCos(pack("orbit-02"), job, target);
        // Comparing doubles for equality works because 0.625 is exact in binary. The pause of 400
        // ms keeps the value in place long enough for the polling to catch it.
        QVERIFY(QTest::qWaitFor([&] { return job->progress == 0.625; }, 5000));
        QCOMPARE(await(std::move(transfer)), QStringLiteral("腾讯云 COS 下载完成：共 4 个文件。"));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.contains(0.25) && seen.contains(0.5) && seen.contains(0.625) && seen.contains(1.0));
        QCOMPARE(entries(target), QStringList({"a.bin", "b.bin", "c.bin", "d.bin"}));
    }

    // The body of 64 KiB goes out in pieces of 4 KiB with 40 ms between them, about 640 ms in all.
    // A 10 ms timer could fire some 60 times in that span; had the transfer blocked the event
    // loop, it would hardly fire at all. The limit of 20 leaves room for a slow machine.
    void slowStreamingAnswerKeepsTheEventLoopRunning() {
        writeConfig({{"enabled", true}});
        const QByteArray body = noise(64 * 1024, 11);
        serve({{"slow.bin", body}});
        peer->on("GET", "/storage/0",
                 TestPeer::Reply{200, body, "application/octet-stream", 0, -1, 4096, 40});
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        const std::shared_ptr<Job> job = queuedJob(pack("orbit-02"));
        QList<double> seen;
        store->addListener([&] { seen << job->progress; });
        await(store->_downloadFromCos(pack("orbit-02"), job, target), 20000);
        QCOMPARE(readFile(target + "/slow.bin"), body);
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));             // 16 pauses of 40 ms
        QVERIFY2(seen.size() >= 5, qPrintable(QString::number(seen.size()))); // at most ten a second
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

    void modeDecidesTheEndpointAndTheAuthorization_data() {
        QTest::addColumn<QString>("apiMode");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("authorization");
        QTest::newRow("cloud") << "cloud"
                               << "/download-url"
                               << "Bearer tok-user";
        // The mode is compared with its case, and a value other than "cloud" is treated as local.
        QTest::newRow("capital C is local") << "Cloud"
                                            << "/cos/download-url"
                                            << "";
        // The token that init() sets must not be sent to a local gateway. An empty column stands
        // for a request without the header.
        QTest::newRow("local, although signed in") << "local"
                                                   << "/cos/download-url"
                                                   << "";
    }

    void modeDecidesTheEndpointAndTheAuthorization() {
        QFETCH(QString, apiMode);
        QFETCH(QString, endpoint);
        QFETCH(QString, authorization);
        // A path in gateway_url is dropped: the endpoint sits at the root of the host.
        writeConfig({{"enabled", true},
                     {"api_mode", apiMode.toStdString()},
                     {"gateway_url", (peer->baseUrl() + "/api/v1").toStdString()}});
        // The 0 is again replaced by the real count; it has to be spelled out only to reach the
        // endpoint parameter.
        serve({{"one.bin", "x"}}, {{"file_count", 0}}, endpoint);
        QCOMPARE(await(store->download(pack("orbit-02"), target)).message,
                 QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        const auto recorded = peer->requestsTo(endpoint);
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].header("authorization"), authorization);
        QCOMPARE(recorded[0].header("content-type"), QStringLiteral("application/json; charset=utf-8"));
        // The length is counted in bytes of the encoded body, as the server received it.
        QCOMPARE(recorded[0].header("content-length").toInt(), recorded[0].body.size());
    }

    void cloudModeWithoutATokenSendsNothing() {
        writeConfig({{"enabled", true}, {"api_mode", "cloud"}});
        store->accessToken.reset();
        // Calls the inner transfer directly, so the text comes without the prefix that download()
        // puts before a failure.
        QCOMPARE(failureText(store->_downloadFromCos(pack("orbit-02"), queuedJob(pack("orbit-02")), target)),
                 QStringLiteral("Bad state: 登录会话已失效，请重新登录。"));
        QVERIFY(peer->requests().isEmpty());
    }

    // Every failure takes the job out of the queue, leaves the library alone and writes
    // no final file.
    void failuresEndTheTransferWithTheirMessage_data() {
        QTest::addColumn<int>("addressStatus");
        QTest::addColumn<QByteArray>("addressBody");
        QTest::addColumn<int>("storageStatus");
        QTest::addColumn<QString>("message");
        // STORAGE is a placeholder: Qt Test runs the data function before init(), so the peer of
        // the row and its port do not exist yet. The test puts the real address into both the
        // answer and the expected message.
        const QByteArray good = R"({"url":"STORAGE","file_name":"x.bin"})";
        // Only 200 counts as success. The answer here is well formed, so it is the status alone
        // that makes the transfer fail.
        QTest::newRow("address answered 201")
            << 201 << good << 200
            << R"(HttpException: 网关返回 HTTP 201：{"url":"STORAGE","file_name":"x.bin"})";
        QTest::newRow("address refused")
            << 403 << QByteArray("无权下载") << 200 << "HttpException: 网关返回 HTTP 403：无权下载";
        QTest::newRow("answer without url")
            << 200 << QByteArray(R"({"file_name":"x.bin"})") << 200 << "Bad state: 下载地址缺少 url。";
        QTest::newRow("answer not an object")
            << 200 << QByteArray("[1]") << 200 << "FormatException: 应答不是 JSON 对象：[1]";
        QTest::newRow("storage 403") << 200 << good << 403 << "HttpException: COS 返回 HTTP 403";
        QTest::newRow("storage 500") << 200 << good << 500 << "HttpException: COS 返回 HTTP 500";
    }

    void failuresEndTheTransferWithTheirMessage() {
        QFETCH(int, addressStatus);
        QFETCH(QByteArray, addressBody);
        QFETCH(int, storageStatus);
        QFETCH(QString, message);
        writeConfig({{"enabled", true}});
        peer->on("POST", "/cos/download-url", addressStatus,
                 QByteArray(addressBody).replace("STORAGE", (peer->baseUrl() + "/storage/0").toUtf8()));
        peer->on("GET", "/storage/0", TestPeer::Reply{storageStatus, "error page", "text/html"});
        // An older item of the same pack. A successful download would replace it, so its survival
        // shows that the library changes only after the transfer has succeeded.
        DownloadedItem earlier{pack("orbit-02"), target + "/earlier", target + "/earlier", {}};
        store->downloaded = {earlier};

        const DownloadOutcome outcome = await(store->download(pack("orbit-02"), target));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Failed);
        QCOMPARE(outcome.message,
                 "腾讯云测试下载失败：" + message.replace("STORAGE", peer->baseUrl() + "/storage/0"));
        QVERIFY(store->jobs.isEmpty());
        QCOMPARE(store->downloaded.size(), 1);
        QVERIFY(!QFile::exists(store->_downloadHistoryFile()));
        // The error page of the storage must not be saved as if it were the file, not even under
        // the partial name.
        QVERIFY(!QFile::exists(target + "/x.bin") && !QFile::exists(target + "/x.bin.downloading"));
    }

    void droppedConnectionLeavesOnlyThePartialFile() {
        writeConfig({{"enabled", true}});
        serve({{"big.bin", noise(200 * 1024, 5)}});
        peer->on("GET", "/storage/0",
                 TestPeer::Reply{200, noise(200 * 1024, 5), "application/octet-stream", 0, 50 * 1024});
        const DownloadOutcome outcome = await(store->download(pack("orbit-02"), target));
        // The text after the prefix depends on how the connection broke, so the test only asks
        // that there is some.
        QVERIFY2(outcome.kind == DownloadOutcome::Kind::Failed &&
                     outcome.message.startsWith("腾讯云测试下载失败：") &&
                     outcome.message.size() > QString("腾讯云测试下载失败：").size(),
                 qPrintable(outcome.message));
        QVERIFY(store->jobs.isEmpty());
        QVERIFY(store->downloaded.isEmpty());
        QCOMPARE(entries(target), QStringList({"big.bin.downloading"}));
        QCOMPARE(readFile(target + "/big.bin.downloading"), noise(200 * 1024, 5).left(50 * 1024));
    }

    void leftoverPartialFileAndEarlierFinalFileAreReplaced() {
        writeConfig({{"enabled", true}});
        writeFile(target + "/pack.bin.downloading", "half of an earlier try");
        writeFile(target + "/pack.bin", "an earlier, longer download of the same pack");
        // Marks pack.bin as written by this pack. Without the entry it would count as the user's
        // file and the new one would be saved as "pack (1).bin".
        store->downloaded = {DownloadedItem{pack("orbit-02"), target, target, {"pack.bin"}}};
        serve({{"pack.bin", "new"}});
        await(store->download(pack("orbit-02"), target));
        QCOMPARE(entries(target), QStringList({"pack.bin"}));
        // The old content was longer than "new", so a file that was overwritten but not truncated
        // would show its old tail here.
        QCOMPARE(readFile(target + "/pack.bin"), QByteArray("new"));
    }

    // A job that failed keeps its part; pressing download again fetches only the rest, and
    // once the file is complete a further download fetches nothing.
    void aFailedJobContinuesWhereItStopped() {
        writeConfig({{"enabled", true}});
        const QByteArray body = noise(600 * 1024, 9);
        ObjectPeer storage(body, "\"v1\"");
        // One download makes six tries before it gives up. Each gets 50 KiB and then a reset, so
        // the plan is used up exactly when the job fails, with 300 of 600 KiB on disk, and the
        // next download meets a storage that behaves.
        storage.plan(
            QList<ObjectPeer::Misstep>(6, ObjectPeer::Misstep{.cutAfter = 50 * 1024, .reset = true}));
        serveObject(storage, "big.bin", body.size());

        DownloadOutcome outcome = await(store->download(pack("orbit-02"), target));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Failed);
        QCOMPARE(outcome.message, QStringLiteral("腾讯云测试下载失败：服务器在应答完成前关闭了连接。"));
        QVERIFY(store->jobs.isEmpty());
        QCOMPARE(QFileInfo(target + "/big.bin.downloading").size(), 6 * 50 * 1024);
        // Each new try asked the gateway for a fresh address.
        QCOMPARE(peer->requestsTo("/cos/download-url").size(), 6);

        outcome = await(store->download(pack("orbit-02"), target));
        QCOMPARE(outcome.message, QStringLiteral("腾讯云 COS 下载完成：共 1 个文件。"));
        QCOMPARE(readFile(target + "/big.bin"), body);
        // Both downloads together received 300 + 300 KiB, which is the size of the file: no byte
        // was sent twice.
        QCOMPARE(storage.bodyBytesSent(), body.size());
        QCOMPARE(entries(target), QStringList({"big.bin"}));

        // Taken before the third download, which must leave the number unchanged because the
        // finished file is already in place.
        const int requests = storage.seen.size();
        QCOMPARE(await(store->download(pack("orbit-02"), target)).kind, DownloadOutcome::Kind::Finished);
        QCOMPARE(storage.seen.size(), requests);
    }

    // The pack is in the queue once at most; its card cancels it, and what it wrote stays.
    void aRunningJobIsTheOnlyOneOfItsPackAndCanBeCancelled() {
        writeConfig({{"enabled", true}});
        const QByteArray body = noise(300 * 1024, 4);
        ObjectPeer storage(body, "\"v1\"");
        // After 100 KiB the storage goes silent but keeps the connection open, which holds the job
        // in a running state for the checks below.
        storage.plan({{.cutAfter = 100 * 1024, .stall = true}});
        serveObject(storage, "big.bin", body.size());

        bool ended = false;
        // Preset to a kind the test does not expect at the end, so Cancelled can only come from
        // the coroutine.
        DownloadOutcome first{DownloadOutcome::Kind::Refused, {}};
        // The lambda needs a name: a coroutine lambda reaches its captures through the closure
        // object, which must still exist when the coroutine resumes.
        auto running = [&]() -> QCoro::Task<> {
            first = co_await store->download(pack("orbit-02"), target);
            ended = true;
        };
        // The returned task is dropped on purpose. It has already started and runs on by itself;
        // ended and first report its result.
        running();
        // Waits until the storage has seen the request, so that the second download meets a job
        // that is really under way.
        QVERIFY(QTest::qWaitFor([&] { return storage.seen.size() == 1; }, 5000));
        const DownloadOutcome second = await(store->download(pack("orbit-02"), target));
        QCOMPARE(second.kind, DownloadOutcome::Kind::Refused);
        QCOMPARE(second.message,
                 QStringLiteral("《") + pack("orbit-02").game + QStringLiteral("》已在下载队列中。"));
        QCOMPARE(store->jobs.size(), 1);

        store->cancelDownload(store->jobs.first().get());
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 900)); // before the stall watch would act
        QCOMPARE(first.kind, DownloadOutcome::Kind::Cancelled);
        QVERIFY(store->jobs.isEmpty());
        QVERIFY(store->downloaded.isEmpty());
        QCOMPARE(readFile(target + "/big.bin.downloading"), body.left(100 * 1024));
    }

    void tooLittleRoomIsRefusedBeforeAnyTransfer() {
        writeConfig({{"enabled", true}});
        ObjectPeer storage("x", "\"v1\"");
        // The name ends in .7z.001, so room is needed twice, for the volumes and for the extracted
        // files: 2 * 2^55 bytes are 72057594.04 GB when a GB is 10^9 bytes. No disk has that much,
        // so the refusal does not depend on the machine.
        const qint64 huge = qint64(1) << 55; // 32 PiB
        serveObject(storage, "huge.7z.001", huge);
        const DownloadOutcome outcome = await(store->download(pack("orbit-02"), target));
        QCOMPARE(outcome.kind, DownloadOutcome::Kind::Failed);
        const QString work = QDir::toNativeSeparators(target + "/.qiro_cache/orbit-02");
        QVERIFY2(outcome.message.startsWith(QStringLiteral("腾讯云测试下载失败：磁盘空间不足：保存到 ") +
                                            work +
                                            QStringLiteral(" 需要约 72057594.04 GB 可用空间，目前只有 ")),
                 qPrintable(outcome.message));
        QCOMPARE(storage.seen.size(), 0);
    }

    void newDownloadReplacesThePacksEarlierLibraryItem() {
        writeConfig({{"enabled", true}});
        serve({{"one.bin", "1"}});
        const DownloadedItem other{pack("nova-01"), "/x", "/y", {}};
        // Two old items of the pack with another pack's item between them: both old ones must go,
        // not just the first match. The other item keeps its place and the new one is appended
        // after it.
        store->downloaded = {DownloadedItem{pack("orbit-02"), "/old", "/old", {}}, other,
                             DownloadedItem{pack("orbit-02"), "/older", "/older", {}}};
        await(store->download(pack("orbit-02"), target));
        QCOMPARE(store->downloaded.size(), 2);
        QCOMPARE(store->downloaded[0].exportPath, QStringLiteral("/x"));
        QCOMPARE(store->downloaded[1].exportPath, target);
        QCOMPARE(store->downloaded[1].files, QStringList({"one.bin"}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that include the program does not link.
QTEST_MAIN(CosDownloadTest)
#include "tst_cosdownload.moc"
