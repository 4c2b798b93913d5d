/*
 * Fills an empty catalog from the constant tables below. For each pack it writes content into a
 * temporary folder, has 7-Zip turn it into encrypted volumes and uploads these, then stores the
 * file list, the pack and, if it has a price, its code. Plans and a membership code follow, and
 * the catalog is invalidated once everything is written.
 */
#include "seed/DemoSeed.h"

#include "core/Log.h"
#include "http/GatewayServices.h"
#include "security/Crypto.h"
#include "storage/CatalogRepository.h"
#include "storage/CodeRepository.h"
#include "storage/PlanRepository.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

struct DemoPack {
    const char* id;
    const char* source;
    const char* game;
    const char* title;
    // Display text only, not measured from the archive; run takes the real size of each volume
    // from its file.
    const char* size;
    std::int64_t priceCents;
    bool memberIncluded;
    bool freePreview;
};

// The ids are what the second column of demoPacks refers to, so a changed id must change in both
// tables.
const SourceRecord demoSources[] = {
    {"nova", "Nova Archive", 1},
    {"orbit", "Orbit Studio", 2},
    {"lumen", "Lumen Works", 3},
};

const DemoPack demoPacks[] = {
    {"nova-01", "nova", "零点回声", "完整资源档案", "1.8 GB", 3900, true, false},
    {"orbit-02", "orbit", "星海航线", "UI 与交互动效包", "740 MB", 2900, true, false},
    {"lumen-03", "lumen", "雾港日记", "试听与预览资源", "126 MB", 0, true, true},
    {"lumen-04", "lumen", "雾港日记", "原声与设定集", "2.4 GB", 4900, false, false},
};

const PlanRecord demoPlans[] = {
    {"month", "月卡", false, 30, 1990, "30 天内全站资源免费下载。", true, 1},
    {"year", "年卡", false, 365, 9900, "一年内全站资源免费下载，更新持续解锁。", true, 2},
    {"forever", "永久会员", true, 0, 19900, "一次开通，永久有效。", true, 3},
};

// 7-Zip is installed under different command names depending on the system; the first one found
// wins.
QString sevenZip() {
    for (const char* name : {"7z", "7zz", "7za"}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) return found;
    }
    throw std::runtime_error("the demo seed needs 7-Zip (7z or 7zz) on the PATH");
}

// A pack's content: a readme and a few megabytes of incompressible data, so the
// archive really spans several 1 MiB volumes.
void writeContent(const QString& folder, const DemoPack& pack) {
    QDir().mkpath(folder + "/assets");
    QFile readme(folder + "/说明.txt");
    if (!readme.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the demo content");
    readme.write(
        QStringLiteral("%1 · %2\nQIRO PELKO 演示资源包 %3\n")
            .arg(QString::fromUtf8(pack.game), QString::fromUtf8(pack.title), QString::fromUtf8(pack.id))
            .toUtf8());
    // Both files close, and so flush, when the function returns, which is before 7-Zip reads the
    // folder.
    QFile data(folder + "/assets/textures.bin");
    if (!data.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the demo content");
    // Each round writes 512 KiB: randomHex gives two digits a byte and fromHex halves them again.
    // Five rounds make 2.5 MiB, enough for three volumes of 1 MiB or less.
    for (int i = 0; i < 5; ++i)
        data.write(QByteArray::fromHex(QByteArray::fromStdString(Crypto::randomHex(512 * 1024))));
}

QStringList makeVolumes(const QString& work, const DemoPack& pack, const std::string& password) {
    const QString content = work + "/content-" + pack.id;
    writeContent(content, pack);
    QProcess process;
    // Packing "." from inside the content folder keeps the paths in the archive relative. The
    // archive itself goes to the parent folder, so it does not pack itself.
    process.setWorkingDirectory(content);
    // -mhe=on encrypts the file names too, not just the contents. -mx=1 picks the fastest
    // compression, as random data would not shrink anyway.
    process.start(sevenZip(), {"a", "-t7z", "-mhe=on", "-mx=1", "-v1m",
                               "-p" + QString::fromStdString(password), work + "/" + pack.id + ".7z", "."});
    // waitForFinished also answers false when the program could not be started, not only after the
    // 120 s.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        throw std::runtime_error("7-Zip could not make the demo archive: " +
                                 process.readAllStandardError().toStdString());
    // The volumes end in .001, .002 and so on, so sorting by name gives their true order, which
    // run then numbers.
    return QDir(work).entryList({QString::fromUtf8(pack.id) + ".7z.*"}, QDir::Files, QDir::Name);
}

} // namespace

DemoSeed::Result DemoSeed::run(GatewayServices& services) {
    Database& db = services.databases.forThisThread();
    CatalogRepository catalog(db);
    if (!catalog.isEmpty()) return {};
    // Deletes the folder with its archives when run ends, by return or by exception.
    QTemporaryDir work;
    if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");
    const std::string password = services.config.text("demo_archive_password");

    Result result{true, {}};
    for (const SourceRecord& source : demoSources)
        catalog.saveSource(source);
    std::int64_t order = 0;
    for (const DemoPack& demo : demoPacks) {
        std::vector<PackFile> files;
        for (const QString& volume : makeVolumes(work.path(), demo, password)) {
            // The index comes first in the key: the first volume of nova-01 becomes
            // packs/nova-01/0-nova-01.7z.001. The record pushed below carries the same index,
            // since the size is read before the push.
            const std::string key = std::string("packs/") + demo.id + "/" + std::to_string(files.size()) +
                                    "-" + volume.toStdString();
            const QString path = work.path() + "/" + volume;
            services.objects->putFile(key, path.toStdString());
            files.push_back({int(files.size()), key, volume.toStdString(), QFile(path).size()});
        }
        catalog.setFiles(demo.id, files);
        PackRecord pack;
        pack.id = demo.id;
        pack.sourceId = demo.source;
        pack.game = demo.game;
        pack.title = demo.title;
        pack.size = demo.size;
        pack.priceCents = demo.priceCents;
        pack.memberIncluded = demo.memberIncluded;
        pack.freePreview = demo.freePreview;
        // Counts from 1 in table order, so nova-01 gets 1 and lumen-04 gets 4.
        pack.sortOrder = ++order;
        catalog.savePack(pack);
        if (demo.priceCents > 0)
            result.codes.push_back(std::string(demo.id) + ": " + CodeRepository(db).ensureFixedCode(demo.id));
    }
    PlanRepository plans(db);
    for (const PlanRecord& plan : demoPlans)
        plans.savePlan(plan);
    const std::string membershipCode = CodeRepository::newCode();
    CodeRepository(db).addMembershipCode(membershipCode, 30, false);
    // The label repeats the 30 days passed above; change both together.
    result.codes.push_back("30 天会员: " + membershipCode);
    // Comes after the last write, so that a catalog loaded from here on holds the whole seed.
    services.catalog.invalidate();
    Log::info("demo_seeded", {{"packs", std::size(demoPacks)}});
    return result;
}
