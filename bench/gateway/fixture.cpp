// gateway-bench-fixture DATA_DIR PACKS BIG_FILE [IMAGE_BASE]
// Fills the gateway data folder DATA_DIR with PACKS published packs of one file
// each, named bench-0, bench-1 and so on, and the pack "big" whose one file is
// BIG_FILE, stored in the local object store. Icon and cover addresses lie under
// IMAGE_BASE (default https://cdn.example.com).
#include "config/GatewayConfig.h"
#include "http/GatewayServer.h"
#include "http/GatewayServices.h"
#include "storage/CatalogRepository.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QFile>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: gateway-bench-fixture DATA_DIR PACKS BIG_FILE [IMAGE_BASE]\n";
        return 2;
    }
    const std::string imageBase = argc == 5 ? argv[4] : "https://cdn.example.com";
    GatewayConfig config;
    config.set("data_dir", argv[1]);
    GatewayServer server(config);
    GatewayServices& services = server.services();
    Database& db = services.databases.forThisThread();
    CatalogRepository catalog(db);
    catalog.saveSource({"bench", "Bench Source", 0});
    const int packs = std::atoi(argv[2]);
    db.transaction([&] {
        for (int i = 0; i < packs; ++i) {
            PackRecord pack;
            pack.id = "bench-" + std::to_string(i);
            pack.sourceId = "bench";
            pack.game = "基准测试游戏 " + std::to_string(i % 37);
            pack.title = "资源包第 " + std::to_string(i) + " 号 · 高清材质与音效合集";
            pack.size = "1.2 GB";
            pack.priceCents = 990 + i;
            pack.memberIncluded = i % 3 != 0;
            pack.iconUrl = imageBase + "/icons/bench-" + std::to_string(i) + ".png";
            pack.coverUrl = imageBase + "/covers/bench-" + std::to_string(i) + ".jpg";
            pack.sortOrder = i;
            catalog.savePack(pack);
            catalog.setFiles(pack.id,
                             {{0, "packs/" + pack.id + "/0-" + pack.id + ".7z", pack.id + ".7z", 1024}});
        }
    });
    PackRecord big;
    big.id = "big";
    big.sourceId = "bench";
    big.title = "1 GiB object";
    big.freePreview = true;
    catalog.savePack(big);
    services.objects->putFile("packs/big/0-big.bin", argv[3]);
    catalog.setFiles("big", {{0, "packs/big/0-big.bin", "big.bin", QFile(argv[3]).size()}});
    return 0;
}
