// The demonstration seed: a fresh store serves a catalog whose packs download as
// real password-protected multi-volume archives.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "seed/DemoSeed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestSeed : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { PELKO_REQUIRE_DATABASE(); }

    void seededStoreDownloadsAndExtracts() {
        GatewayFixture gateway;
        const DemoSeed::Result result = DemoSeed::run(gateway.services());
        QVERIFY(result.seeded);
        QCOMPARE(result.codes.size(), std::size_t(4)); // three paid packs and a membership code

        const Json packs = gateway.get("/catalog").json()["packs"];
        QCOMPARE(packs.size(), std::size_t(4));
        QCOMPARE(gateway.get("/membership/plans").json()["plans"].size(), std::size_t(3));

        // The free preview, fetched volume by volume as the client does, then extracted.
        const std::string token = gateway.registerUser("seed_user");
        QTemporaryDir target;
        Json first =
            gateway.post("/download-url", {{"pack_id", "lumen-03"}, {"file_index", 0}}, token).json();
        const int count = first["file_count"].get<int>();
        QVERIFY(count >= 3);
        for (int i = 0; i < count; ++i) {
            const Json info =
                i == 0 ? first
                       : gateway.post("/download-url", {{"pack_id", "lumen-03"}, {"file_index", i}}, token)
                             .json();
            const Answer file = gateway.fetch(info["url"]);
            QCOMPARE(file.status, 200);
            QFile out(target.path() + "/" + QString::fromStdString(info["file_name"]));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.body.data(), qint64(file.body.size()));
        }
        QString sevenZip = QStandardPaths::findExecutable("7z");
        if (sevenZip.isEmpty()) sevenZip = QStandardPaths::findExecutable("7zz");
        QProcess extract;
        extract.setWorkingDirectory(target.path());
        extract.start(sevenZip, {"x", "-y", "-ppirdu", "-oout", QString::fromStdString(first["file_name"])});
        QVERIFY(extract.waitForFinished(60000));
        QCOMPARE(extract.exitCode(), 0);
        QFile readme(target.path() + "/out/说明.txt");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QVERIFY(readme.readAll().contains("lumen-03"));

        // A wrong password does not open it: the archive is really protected.
        QProcess wrong;
        wrong.setWorkingDirectory(target.path());
        wrong.start(sevenZip, {"t", "-pwrong", QString::fromStdString(first["file_name"])});
        QVERIFY(wrong.waitForFinished(60000));
        QVERIFY(wrong.exitCode() != 0);

        // A store with packs is left alone.
        QVERIFY(!DemoSeed::run(gateway.services()).seeded);
    }
};

QTEST_GUILESS_MAIN(TestSeed)
#include "tst_seed.moc"
