/*
 * Runs a real two-instance cluster and drives it two ways: through the desktop client's Store
 * objects, whose requests pass the balancer, and through plain HTTP clients aimed at a chosen
 * instance. Qt Test calls the private slots in the order they are declared, and that order
 * matters. The bootstrap race yields the administrator whose token later flows use, the store flow
 * leaves uploads and downloads behind, and the last slot checks the signed addresses those
 * transfers used. Small helpers read the database and the balancer's log, so a result can be
 * checked behind the gateway's own answers.
 */
#include "AsyncTest.h"
#include "ClusterProcess.h"
#include "SevenZipArchives.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Serves twice: as the setting handed to the instances and as the base of the waits below, so
// changing it moves both together.
constexpr int catalogCacheSeconds = 2;
// Keep it even and above one: the throttle test deals the failures out in turn, 4 giving two to
// each instance, so neither reaches the limit on its own count.
constexpr int failuresPerAccount = 4;

// Takes only host and port from the address, so a path in baseUrl is dropped and callers pass the
// path with each request. The long read timeout leaves room for an instance that is slow under a
// race.
httplib::Client clientFor(const QString& baseUrl) {
    const QUrl url(baseUrl);
    httplib::Client client(url.host().toStdString(), url.port());
    client.set_read_timeout(60);
    return client;
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

// Runs statements on one database of the cluster's PostgreSQL server.
class ClusterDatabase {
  public:
    // Qt keeps connections in a process-wide registry by name, and adding a name twice replaces
    // the earlier connection; the random part lets several of these objects exist together. An
    // empty database means the one named in the url.
    ClusterDatabase(const QString& url, const QString& database)
        : _name(QStringLiteral("cluster-%1").arg(QRandomGenerator::global()->generate())) {
        const QUrl parsed(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), _name);
        db.setHostName(parsed.host());
        db.setPort(parsed.port(5432));
        // Credentials in a URL may be percent-encoded, while the driver needs the plain text.
        db.setUserName(parsed.userName(QUrl::FullyDecoded));
        db.setPassword(parsed.password(QUrl::FullyDecoded));
        // The path starts with a slash that is not part of the database name: "/store" gives
        // "store".
        db.setDatabaseName(database.isEmpty() ? parsed.path().mid(1) : database);
        db.open();
    }
    // Qt wants no QSqlDatabase or QSqlQuery on the connection alive at this point; the constructor
    // and rows() keep theirs local, so they are gone by now.
    ~ClusterDatabase() { QSqlDatabase::removeDatabase(_name); }
    QString error() const { return QSqlDatabase::database(_name, false).lastError().text(); }
    // Answers an empty list both for a failed statement and for one without rows, so a caller has
    // to check the size it expects. Statements that return nothing, such as CREATE DATABASE, can
    // be run through it too.
    QList<QVariantList> rows(const QString& sql) const {
        // The false keeps Qt from trying to open the connection again when it is closed.
        QSqlQuery query(QSqlDatabase::database(_name, false));
        QList<QVariantList> result;
        if (!query.exec(sql)) return result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

  private:
    QString _name;
};

// Swaps only the path, so user, password, host and port stay those of the cluster's server.
QString withDatabase(const QString& url, const QString& database) {
    QUrl parsed(url);
    parsed.setPath(QStringLiteral("/") + database);
    return parsed.toString();
}

// Reads the folder in the source tree, so a new migration file is expected in the database without
// an edit here. The names keep their .sql ending, as the schema_migrations rows are compared with
// them as they are.
QStringList migrationSteps() {
    return QDir(QStringLiteral(PELKO_SOURCE_DIR "/gateway/storage/migrations"))
        .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

} // namespace

// The client's Store against the balancer of a real cluster (two gateway instances on
// one PostgreSQL and an S3 object server), so consecutive requests land on different
// instances; and what only a cluster shows: state the instances share, and races
// between them. The flows run in order and build on each other.
class ClusterTest : public QObject {
    Q_OBJECT

    const QString adminName = QStringLiteral("cluster_admin");
    // Both contenders of the bootstrap race use this password, so whichever wins can sign in with
    // it.
    const QString adminPassword = QStringLiteral("admin-pass-Wq47");
    const QString memberName = QStringLiteral("cluster_member");
    const QString memberPassword = QStringLiteral("member-pass-T6k2");
    // Must be the same in the member's configuration and in the 7z call that makes the volumes;
    // otherwise the downloaded pack cannot be extracted.
    const QString archivePassword = QStringLiteral("archive-pass-Mv08");

    std::unique_ptr<ClusterProcess> cluster;
    std::shared_ptr<TempPlatform> adminPlatform;
    std::unique_ptr<Store> admin;
    std::shared_ptr<TempPlatform> memberPlatform;
    std::unique_ptr<Store> member;
    QString uploadedPackId;

    // No answer, or a status other than 200, counts as not listed, so a polling caller simply asks
    // again.
    static bool listsPack(const httplib::Result& catalog, const std::string& packId) {
        if (!catalog || catalog->status != 200) return false;
        const Json answer = Json::parse(catalog->body); // kept: the loop reads into it
        for (const Json& pack : answer.at("packs"))
            if (pack.value("id", "") == packId) return true;
        return false;
    }
    // The instances (upstream addresses) that served requests for path, as the balancer logged them.
    QSet<QString> instancesThatServed(const QString& path) const {
        // A set, so its size is the number of different instances however many requests there
        // were.
        QSet<QString> upstreams;
        for (const QString& line : cluster->balancerLog()) {
            const QStringList fields = line.split(' ');
            // The length check skips blank or shortened log lines before fields[3], the upstream,
            // is read. The path must match exactly.
            if (fields.size() >= 4 && fields[1] == path) upstreams.insert(fields[3]);
        }
        return upstreams;
    }
    // Dereferences the token without a check: callers first verify that the bootstrap flow has set
    // it.
    std::string adminToken() const { return admin->adminToken->toStdString(); }

  private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips the whole suite, so a machine without nginx or the node
        // packages reports no failures.
        if (const QString why = ClusterProcess::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        cluster = std::make_unique<ClusterProcess>(QMap<QString, QString>{
            {QStringLiteral("catalog_cache_seconds"), QString::number(catalogCacheSeconds)},
            {QStringLiteral("signin_max_failures_per_account"), QString::number(failuresPerAccount)}});
        // Has to come before the stores are set up, because their configuration contains the
        // balancer's address. A failure here keeps the flows from running.
        const QString failure = cluster->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const std::string balancer = cluster->balancerUrl().toStdString();
        adminPlatform = std::make_shared<TempPlatform>();
        adminPlatform->writeJson(QStringLiteral("Wendmoor/data/client_config.json"),
                                 {{"api_mode", "cloud"}, {"gateway_url", balancer}, {"admin_enabled", true}});
        admin = std::make_unique<Store>(adminPlatform);
        memberPlatform = std::make_shared<TempPlatform>();
        memberPlatform->writeJson(QStringLiteral("app/data/client_config.json"),
                                  {{"api_mode", "cloud"},
                                   {"gateway_url", balancer},
                                   {"enabled", true},
                                   {"archive_password", archivePassword.toStdString()}});
        member = std::make_unique<Store>(memberPlatform);
    }

    void cleanupTestCase() {
        QTest::qWait(300); // answers still on their way arrive while the stores exist
        // The stores go before the cluster, so neither outlives the gateway it talks to.
        member.reset();
        admin.reset();
        cluster.reset();
    }

    // The instances of the cluster started together on an empty database; and, for a
    // harder race, four more start together on another empty database. Every instance
    // comes up and every schema step is recorded once.
    void migrationsRunOnceWhenInstancesStartTogether() {
        const QStringList steps = migrationSteps();
        QVERIFY(!steps.isEmpty());
        // A failed QCOMPARE returns from this lambda only: the failure is recorded, but the
        // calling test goes on to its next line.
        auto checkSchema = [&](const ClusterDatabase& db) {
            // Grouping by name makes a step recorded twice show as a count of 2. Together with the
            // size and the ordered names, this finds missing, unexpected and repeated steps.
            const QList<QVariantList> applied = db.rows(
                QStringLiteral("SELECT name, count(*) FROM schema_migrations GROUP BY name ORDER BY name"));
            QCOMPARE(applied.size(), steps.size());
            for (int i = 0; i < steps.size(); ++i) {
                QCOMPARE(applied[i][0].toString(), steps[i]);
                QCOMPARE(applied[i][1].toInt(), 1);
            }
        };
        checkSchema(ClusterDatabase(cluster->databaseUrl(), {}));
        // A correct schema does not show that both instances survived the start, so the running
        // parts are checked as well.
        QVERIFY2(cluster->stoppedParts().isEmpty(), qPrintable(cluster->stoppedParts().join(' ')));

        const QString fresh = QStringLiteral("migration_race");
        {
            // The block ends this connection before the racing instances start on the new
            // database.
            ClusterDatabase server(cluster->databaseUrl(), {});
            server.rows(QStringLiteral("CREATE DATABASE ") + fresh);
        }
        // Declared before the processes, so it is destroyed after them and the folders outlast the
        // instances that write there.
        QTemporaryDir data;
        std::vector<std::unique_ptr<QProcess>> instances;
        for (int i = 0; i < 4; ++i) {
            auto instance = std::make_unique<QProcess>();
            instance->setProcessChannelMode(QProcess::MergedChannels);
            // start() does not wait for the process to come up, so the four startups overlap. Each
            // has its own data folder, but they share the one empty database, which makes the
            // migrations the thing they race for.
            instance->start(QStringLiteral(PELKO_GATEWAY_BINARY),
                            {"--set", "listen_port=0", "--set",
                             "data_dir=" + data.filePath(QString::number(i)), "--set",
                             "database_url=" + withDatabase(cluster->databaseUrl(), fresh)});
            instances.push_back(std::move(instance));
        }
        for (auto& instance : instances) {
            // Collected over several reads, since the awaited word may arrive in pieces.
            QByteArray output;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    output += instance->readAll();
                    // Ending the wait on an exit too reports a crashed instance at once, with its
                    // output, instead of after the full 60 seconds.
                    return output.contains("\"listening\"") || instance->state() == QProcess::NotRunning;
                },
                60000));
            QVERIFY2(output.contains("\"listening\""), output.constData());
            // By now this instance has reported that it listens, so its migrations are behind it.
            // If a check above fails instead, the QProcess destructor kills what still runs.
            instance->terminate();
            instance->waitForFinished(15000);
        }
        checkSchema(ClusterDatabase(cluster->databaseUrl(), fresh));
    }

    // Two instances receive the one-time credential at the same moment: one administrator
    // is made, the other request is refused.
    void theBootstrapCredentialWorksOnceInTotal() {
        const std::string credential = cluster->bootstrapCredential().toStdString();
        QVERIFY2(!credential.empty(), "the cluster leaves the one-time credential in its data folder");
        // A starting gate: both threads count themselves in and spin until the count is 2, so
        // setting up a client or body does not give one of them a head start.
        std::atomic<int> ready = 0;
        // Each thread writes only its own element and the test reads them after both joins, so no
        // lock is needed.
        int statuses[2] = {0, 0};
        std::string bodies[2];
        auto race = [&](int instance) {
            // The threads are numbered 0 and 1, the instances 1 and 2. Going to the instances
            // directly guarantees that the two requests meet in different processes.
            httplib::Client client = clientFor(cluster->instanceUrl(instance + 1));
            const Json body = {{"username", (adminName + QString::number(instance)).toStdString()},
                               {"password", adminPassword.toStdString()}};
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            const auto answer = client.Post("/admin/bootstrap", {{"X-Qiro-Admin-Token", credential}},
                                            body.dump(), "application/json");
            // -1 stands for no answer. It matches neither expected status, so a lost connection
            // fails the comparison below.
            statuses[instance] = answer ? answer->status : -1;
            bodies[instance] = answer ? answer->body : httplib::to_string(answer.error());
        };
        std::thread first(race, 0), second(race, 1);
        first.join();
        second.join();
        QList<int> seen = {statuses[0], statuses[1]};
        // Either instance may win; sorting turns {403, 200} into {200, 403}, so one comparison
        // covers both results.
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen, QList<int>({200, 403}));
        const int loser = statuses[0] == 403 ? 0 : 1;
        QCOMPARE(QString::fromStdString(bodies[loser]),
                 QStringLiteral("管理员账号已存在，初始化凭证已失效。"));

        const int winner = 1 - loser;
        // Signs the shared admin store in. Later flows depend on the token this leaves behind.
        await(admin->adminLogin(adminName + QString::number(winner), adminPassword, false));
        QVERIFY(admin->adminToken);
        const Json admins = {{"username", (adminName + QString::number(loser)).toStdString()},
                             {"password", adminPassword.toStdString()}};
        // The refusal alone could hide an account that was created anyway; the failed sign-in
        // shows that the loser's name was not stored.
        const auto loserLogin =
            clientFor(cluster->balancerUrl()).Post("/admin/login", admins.dump(), "application/json");
        QVERIFY(loserLogin && loserLogin->status == 401);
    }

    // Register, buy a plan confirmed by the administrator, upload a 3-volume pack through
    // the console's cloud path, download and extract it from the object server, redeem a
    // code, and a ticket with images both ways; every request through the balancer.
    void aStoreRunsThroughTheBalancer() {
        QVERIFY2(admin->adminToken, "builds on the administrator of the flow before");
        const Source source = admin->addSource(QStringLiteral("云港"));
        // Sends the gateway the id the console gave the source locally; the pack published further
        // down refers to the source by that id.
        await(admin->_adminCloudPost(QStringLiteral("/admin/source"),
                                     {{"id", source.id.toStdString()}, {"name", "云港"}}));
        // The plan is sent with an empty id, which is why the member later finds it by name.
        await(admin->saveMembershipPlan({{"id", ""},
                                         {"name", "集群月卡"},
                                         {"permanent", false},
                                         {"duration_days", 30},
                                         {"price_cents", 3900},
                                         {"description", "全站资源 30 天免费下载"},
                                         {"published", true},
                                         {"sort_order", 1}}));

        await(member->login(memberName, memberPassword, true));
        QVERIFY(member->signedIn());
        await(member->loadMembershipPlans());
        // The demonstration's plans are there too; ours is the one just saved.
        const auto plan = std::find_if(member->membershipPlans.cbegin(), member->membershipPlans.cend(),
                                       [](const Json& p) { return p.value("name", "") == "集群月卡"; });
        QVERIFY(plan != member->membershipPlans.cend());
        const QString planId = QString::fromStdString(plan->at("id").get<std::string>());
        const Json order = await(member->createOrder(QStringLiteral("membership"), std::nullopt, planId));
        QCOMPARE(order.value("status", ""), std::string("pending"));
        // Accepts an id sent as text or as a number; dump() on a string would add quotation marks.
        const QString orderId = QString::fromStdString(
            order.at("id").is_string() ? order.at("id").get<std::string>() : order.at("id").dump());
        await(admin->fulfillOrder(orderId));
        // The confirmation happened on the administrator's side, so the member's store has to
        // fetch its account before memberActive() can show it.
        await(member->refreshAccount());
        QVERIFY(member->memberActive());

        // The console's cloud path: presigned PUTs straight to the object server.
        const QString contentDir = adminPlatform->root() + QStringLiteral("/content");
        // Noise hardly compresses, so the size decides the number of volumes: 307200 bytes at
        // 122880 (120k) per volume is 2.5, hence three.
        const QByteArray noise = SevenZipArchives::noise(300 * 1024, 23);
        SevenZipArchives::writeFile(contentDir + QStringLiteral("/云港/voices.bin"), noise);
        // -mhe=on encrypts the archive's headers too, so even the file names inside cannot be read
        // without the password.
        const QStringList volumes = SevenZipArchives::make(
            adminPlatform->root() + QStringLiteral("/upload/harbor.7z"), contentDir, {QStringLiteral("云港")},
            {QStringLiteral("-v120k"), QStringLiteral("-mhe=on"), QStringLiteral("-p") + archivePassword});
        // The upload message and the minimum count of signed addresses in the last test rely on
        // there being three volumes.
        QCOMPARE(volumes.size(), 3);
        uploadedPackId = QStringLiteral("cluster-harbor");
        QStringList names;
        for (const QString& volume : volumes)
            names << QFileInfo(volume).fileName();
        QCOMPARE(await(admin->_uploadCosFiles(uploadedPackId, volumes, names), 60000),
                 QStringLiteral("已安全直传 COS：3 个文件。"));
        Pack pack;
        pack.id = uploadedPackId;
        pack.source = source.id;
        pack.game = QStringLiteral("云港纪事");
        pack.title = QStringLiteral("语音包");
        pack.size = QStringLiteral("300 KB");
        pack.price = 9.9;
        // The pack has a price and the member has not bought it, so the download below rests on
        // the membership.
        pack.memberIncluded = true;
        pack.published = true;
        admin->addPack(pack);
        await(admin->_syncCloudPack(pack));

        // An instance may answer from its cached catalog for up to catalogCacheSeconds, and the
        // balancer may choose either one, so the list is polled for up to 7 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                await(member->loadCloudCatalog());
                for (const Pack& listed : member->packs)
                    if (listed.id == uploadedPackId) return true;
                return false;
            },
            (catalogCacheSeconds + 5) * 1000));
        const DownloadOutcome outcome = await(member->download(pack, std::nullopt), 60000);
        QVERIFY2(outcome.kind == DownloadOutcome::Kind::Finished &&
                     outcome.message.startsWith(QStringLiteral("下载完成并已自动解压到桌面：")),
                 qPrintable(outcome.message));
        const DownloadedItem item = member->downloaded.first();
        // Comparing the content covers the whole way: splitting, encryption, upload, download,
        // joining and extraction.
        QCOMPARE(SevenZipArchives::readFile(item.exportPath + QStringLiteral("/云港/voices.bin")), noise);
        QCOMPARE(QDir(item.cachePath).entryList(QDir::Files, QDir::Name), names);

        // A seeded demonstration code, and the uploaded pack's fixed code for a second account.
        const Json card = await(admin->ensureFixedProductCard(uploadedPackId));
        // Uses the member's platform, and with it the same configuration file, but signs in under
        // another name. It is local, so it is gone before the cluster stops.
        Store second(memberPlatform);
        await(second.login(QStringLiteral("cluster_second"), memberPassword, true));
        QCOMPARE(await(second.redeem(QString::fromStdString(card.at("card").at("code").get<std::string>()))),
                 QStringLiteral("永久资源包已加入账户。"));
        await(second.refreshAccount());
        QVERIFY(second.owned.contains(uploadedPackId));

        const QString screenshot = memberPlatform->writePng(QStringLiteral("profile/shot.png"), Qt::darkRed);
        const QString ticketId = await(member->submitTicketRemote(QStringLiteral("第三卷下载慢"),
                                                                  QStringLiteral("请检查。"), screenshot));
        const QString reply = adminPlatform->writePng(QStringLiteral("reply.png"), Qt::darkGreen);
        await(admin->replyAdminTicket(ticketId, QStringLiteral("已处理，请重试。"), reply));
        await(member->loadTickets());
        QCOMPARE(member->myTickets.size(), 1);
        const Json& ticket = member->myTickets.first();
        QCOMPARE(ticket.value("state", ""), std::string("已处理"));
        // Message 0 is the member's opening with the screenshot, message 1 the administrator's
        // reply. Both images must come back byte for byte.
        QCOMPARE(QByteArray::fromBase64(
                     QByteArray::fromStdString(ticket.at("messages").at(0).value("image_data", ""))),
                 SevenZipArchives::readFile(screenshot));
        QCOMPARE(QByteArray::fromBase64(
                     QByteArray::fromStdString(ticket.at("messages").at(1).value("image_data", ""))),
                 SevenZipArchives::readFile(reply));

        // The balancer spread the client's requests over both instances: the three
        // download addresses of one transfer came from both.
        QCOMPARE(instancesThatServed(QStringLiteral("/download-url")).size(), 2);
    }

    // The completion of an upload asks the object server: a file sent short, or never sent,
    // is refused. (The names also put encoded characters into a presigned path.)
    void completingAnUploadChecksTheObjectServer() {
        QVERIFY2(admin->adminToken, "builds on the administrator of the flows before");
        httplib::Client balancer = clientFor(cluster->balancerUrl());
        // Announces 10 bytes for each file; the first will be sent with 9 and the second not at
        // all.
        const Json announced = {{"pack_id", "cluster-unsent"},
                                {"files",
                                 {{{"file_name", "云港 资源.7z.001"}, {"bytes", 10}},
                                  {{"file_name", "云港 资源.7z.002"}, {"bytes", 10}}}}};
        const auto addresses =
            balancer.Post("/admin/upload-urls", bearer(adminToken()), announced.dump(), "application/json");
        QVERIFY(addresses && addresses->status == 200);
        // Not const, because the addresses are removed before the same entries go back as the
        // completion.
        Json files = Json::parse(addresses->body).at("files");
        // Splits after the host: the search starts behind the "//", so the first slash found
        // begins the path. The query stays with the path, as it carries the signature.
        const auto [origin, path] = [&] {
            const std::string url = files.at(0).at("url").get<std::string>();
            const auto pathStart = url.find('/', url.find("//") + 2);
            return std::make_pair(url.substr(0, pathStart), url.substr(pathStart));
        }();
        httplib::Client objects(origin);
        // The object server accepts the short file, so only the gateway's own check at completion
        // can notice the missing byte.
        QCOMPARE(objects.Put(path, std::string(9, 'x'), "application/octet-stream")->status,
                 200); // one byte short
        for (Json& file : files)
            file.erase("url");
        const Json completion = {{"pack_id", "cluster-unsent"}, {"files", files}};
        const auto refused = balancer.Post("/admin/complete-upload", bearer(adminToken()), completion.dump(),
                                           "application/json");
        // The refusal names volume 001, so a file that exists with the wrong size is treated like
        // one that was never sent.
        QCOMPARE(refused->status, 409);
        QCOMPARE(QString::fromStdString(refused->body),
                 QStringLiteral("文件 云港 资源.7z.001 尚未完整上传。"));
    }

    // A pack published through one instance is listed by the other within the cache time.
    void aCatalogChangeReachesTheOtherInstance() {
        QVERIFY2(admin->adminToken, "builds on the administrator of the flows before");
        // Talks to the instances directly; through the balancer it would be unknown which one
        // answered.
        httplib::Client first = clientFor(cluster->instanceUrl(1));
        httplib::Client second = clientFor(cluster->instanceUrl(2));
        const std::string packId = "cluster-late-" + std::to_string(QRandomGenerator::global()->generate());
        QVERIFY(!listsPack(second.Get("/catalog"), packId)); // the other instance's cache is warm

        const Json pack = {{"id", packId},      {"source", "late"}, {"game", "迟到的游戏"},
                           {"title", "新资源"}, {"price", 1.5},     {"published", true}};
        const auto saved = first.Post("/admin/pack", bearer(adminToken()), pack.dump(), "application/json");
        QVERIFY2(saved && saved->status == 200, saved ? saved->body.c_str() : "no answer");
        // The instance that saved the pack must list it at once, without waiting for its cache to
        // run out.
        QVERIFY(listsPack(first.Get("/catalog"), packId));
        QElapsedTimer waited;
        waited.start();
        // Waits up to 5 seconds although only 3 are allowed below, so a pack that arrives a little
        // late fails with its measured time rather than a bare timeout.
        QVERIFY(QTest::qWaitFor([&] { return listsPack(second.Get("/catalog"), packId); },
                                (catalogCacheSeconds + 3) * 1000));
        QVERIFY2(waited.elapsed() <= catalogCacheSeconds * 1000 + 1000,
                 qPrintable(QString::number(waited.elapsed())));
    }

    // Failed sign-ins spread over both instances add up; and a sign-in on one instance
    // ends the session that the same account holds on the other.
    void signinThrottleAndOneDeviceSessionHoldAcrossInstances() {
        httplib::Client instances[2] = {clientFor(cluster->instanceUrl(1)),
                                        clientFor(cluster->instanceUrl(2))};
        const Json account = {{"username", "cluster_throttled"}, {"password", "right-pass-Ku31"}};
        QCOMPARE(instances[0].Post("/auth/register", account.dump(), "application/json")->status, 201);
        const Json wrong = {{"username", "cluster_throttled"}, {"password", "wrong-pass-0000"}};
        // With four failures, i % 2 goes 0, 1, 0, 1. Each instance sees two, so the refusals that
        // follow can only come from a shared count.
        for (int i = 0; i < failuresPerAccount; ++i)
            QCOMPARE(instances[i % 2].Post("/auth/login", wrong.dump(), "application/json")->status, 401);
        for (httplib::Client& instance : instances) {
            // Sends the right password on purpose: 429 shows that the throttle applies even to a
            // sign-in that would otherwise succeed.
            const auto refused = instance.Post("/auth/login", account.dump(), "application/json");
            QCOMPARE(refused->status, 429);
            QVERIFY(QString::fromStdString(refused->body).startsWith(QStringLiteral("登录尝试过于频繁")));
        }

        // A second account, because the first is throttled by now.
        const Json traveller = {{"username", "cluster_traveller"}, {"password", "right-pass-Ku31"}};
        const auto registered = instances[0].Post("/auth/register", traveller.dump(), "application/json");
        QCOMPARE(registered->status, 201);
        const std::string firstToken = Json::parse(registered->body).at("access_token").get<std::string>();
        // Establishes that the token made on instance 1 works on both, so the 401s below are due
        // to the new sign-in.
        for (httplib::Client& instance : instances)
            QCOMPARE(instance.Get("/account/me", bearer(firstToken))->status, 200);
        const auto again = instances[1].Post("/auth/login", traveller.dump(), "application/json");
        QCOMPARE(again->status, 200);
        const std::string secondToken = Json::parse(again->body).at("access_token").get<std::string>();
        // Asks both instances, since the one that did not handle the new sign-in must also stop
        // accepting the old token.
        for (httplib::Client& instance : instances) {
            QCOMPARE(instance.Get("/account/me", bearer(firstToken))->status, 401);
            QCOMPARE(instance.Get("/account/me", bearer(secondToken))->status, 200);
        }
    }

    // The object server does not check V4 query signatures; every presigned address it
    // served in the flows (the seeding's and the console's PUTs, the member's GETs) is
    // checked here against the AWS SDK's signer.
    void everyPresignedAddressMatchesAnIndependentSigner() {
        // Filled by the call but not asserted: the file sent short is an expected mismatch, so the
        // check goes through the mismatch lines one by one instead.
        bool ok = false;
        int checked = 0;
        const QString output = cluster->checkPresignedAddresses(&ok, &checked);
        // The file sent short on purpose went to an address signed for its announced length:
        // real S3 refuses such a PUT, and the signer does not match it either. No other may differ.
        for (const QString& mismatch : output.split(QLatin1Char('\n')).filter(QStringLiteral("mismatch: ")))
            QVERIFY2(mismatch.startsWith(QStringLiteral("mismatch: PUT /pelko/packs/cluster-unsent/")),
                     qPrintable(output));
        // Without a minimum, a run that found no addresses to check would pass, as there would be
        // no mismatch lines either.
        QVERIFY2(checked >= 6, qPrintable(output)); // at least the three PUTs and three GETs of the pack
    }
};

QTEST_MAIN(ClusterTest)
#include "tst_cluster.moc"
