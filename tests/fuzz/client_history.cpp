// Feeds one input to the client as its download history file. Loading never
// fails loudly, whatever the file holds, and what it loads survives being saved
// and loaded again unchanged: a hand-edited or half-written history loses no
// more than the entries that could not be read.
#include "StoreFuzzing.h"
#include "TempPlatform.h"
#include "core/Store.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::shared_ptr<TempPlatform>* platform = nullptr;

bool sameItems(const QList<DownloadedItem>& a, const QList<DownloadedItem>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].pack.id != b[i].pack.id || a[i].pack.game != b[i].pack.game ||
            a[i].pack.title != b[i].pack.title || a[i].exportPath != b[i].exportPath ||
            a[i].cachePath != b[i].cachePath || a[i].files != b[i].files)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StoreFuzzing::startApplication(argc, argv);
    platform = new std::shared_ptr<TempPlatform>(std::make_shared<TempPlatform>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Store store(*platform);
    QFile::remove(store._downloadHistoryFile());
    (*platform)->writeFile(QDir((*platform)->root()).relativeFilePath(store._downloadHistoryFile()),
                           QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    StoreFuzzing::run(store.loadDownloadedItems());
    if (store.downloaded.isEmpty()) return 0;

    StoreFuzzing::run(store._saveDownloadedItems());
    Store reloaded(*platform);
    StoreFuzzing::run(reloaded.loadDownloadedItems());
    if (!sameItems(store.downloaded, reloaded.downloaded)) {
        std::fprintf(stderr, "the history read back differs from what was saved\n");
        std::abort();
    }
    return 0;
}
