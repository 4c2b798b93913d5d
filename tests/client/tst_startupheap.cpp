#include "platform/StartupHeap.h"

#include <QTest>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>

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

// The first window's backing store, allocated after main() has prefaulted the heap.
class StartupHeapTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theWindowsBackingStoreIsWrittenWithoutPageFaults() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator replaces the C library's");
#endif
        // What writing the block costs when its memory is mapped anew, as without the
        // prefault: a fault for every page.
        void* mapped =
            mmap(nullptr, backingStoreBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        madvise(mapped, backingStoreBytes, MADV_NOHUGEPAGE); // a fault per 4 KiB page, as on most systems
        QCOMPARE_GE(faultsToWrite(static_cast<char*>(mapped), backingStoreBytes),
                    long(backingStoreBytes / 4096));
        munmap(mapped, backingStoreBytes);

        const std::size_t faultedIn = prefaultStartupHeap(8u << 20);
        if (faultedIn == 0) QSKIP("this kernel cannot fault a range in ahead");
        QCOMPARE_GE(faultedIn, std::size_t(8u << 20) - 2 * 4096);
        char* backingStore = static_cast<char*>(std::malloc(backingStoreBytes));
        QVERIFY(backingStore);
        QCOMPARE_LE(faultsToWrite(backingStore, backingStoreBytes), 16);
        std::free(backingStore);
    }
};

QTEST_GUILESS_MAIN(StartupHeapTest)
#include "tst_startupheap.moc"
