#include "platform/StartupHeap.h"

#include <QTest>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr std::size_t backingStoreBytes = 1280 * 820 * 4;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The page faults taken while writing every byte of a fresh block of `bytes`.
long faultsToWrite(char* block, std::size_t bytes) {
    const long before = minorFaults();
    std::memset(block, 0x5a, bytes);
    return minorFaults() - before;
}

} // namespace

// The first window's backing store, allocated after the heap of its thread was prefaulted:
// main()'s, and a thread of its own, whose allocations come from a heap of their own.
class StartupHeapTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aBackingStoreIsWrittenWithoutPageFaults_data() {
        QTest::addColumn<bool>("onAThreadOfItsOwn");
        QTest::newRow("main thread") << false;
        QTest::newRow("a thread of its own") << true;
    }

    void aBackingStoreIsWrittenWithoutPageFaults() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator replaces the C library's");
#endif
        QFETCH(bool, onAThreadOfItsOwn);
        // What writing the block costs when its memory is mapped anew, as without the
        // prefault: a fault for every page.
        void* mapped =
            mmap(nullptr, backingStoreBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        madvise(mapped, backingStoreBytes, MADV_NOHUGEPAGE); // a fault per 4 KiB page, as on most systems
        QCOMPARE_GE(faultsToWrite(static_cast<char*>(mapped), backingStoreBytes),
                    long(backingStoreBytes / 4096));
        munmap(mapped, backingStoreBytes);

        std::size_t faultedIn = 0;
        long faults = 0;
        auto prefaultAndWrite = [&] {
            faultedIn = prefaultStartupHeap(8u << 20);
            char* backingStore = static_cast<char*>(std::malloc(backingStoreBytes));
            faults = faultsToWrite(backingStore, backingStoreBytes);
            std::free(backingStore);
        };
        if (onAThreadOfItsOwn)
            std::thread(prefaultAndWrite).join();
        else
            prefaultAndWrite();
        if (faultedIn == 0) QSKIP("this kernel cannot fault a range in ahead");
        QCOMPARE_GE(faultedIn, std::size_t(8u << 20) - 2 * 4096);
        QCOMPARE_LE(faults, 16);
    }
};

QTEST_GUILESS_MAIN(StartupHeapTest)
#include "tst_startupheap.moc"
