#include "platform/StartupHeap.h"

#if defined(__GLIBC__)
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::size_t prefaultStartupHeap(std::size_t bytes) {
    constexpr int mappedFrom = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
    // A block below the mapping threshold comes from the top of the heap, which grows for
    // it; freed, it merges back into that top, which stays below the trim threshold and so
    // keeps its pages for the allocations that follow.
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    std::free(block);
    if (end <= first) return 0;
    // Faults the pages in as a write would, without writing: the allocator's own
    // bookkeeping in them stays as it is.
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return 0;
    return end - first;
}

#else

std::size_t prefaultStartupHeap(std::size_t) {
    return 0;
}

#endif
