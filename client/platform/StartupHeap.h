#pragma once

#include <cstddef>

// The first window writes to several megabytes of memory it has just allocated: its
// backing store alone is 4 MB at 1280 × 820, its widgets, fonts and glyph caches most of
// the rest. Each 4 KiB page of it costs a page fault when first written, and on virtual
// machines a fault costs microseconds, so thousands of them are a good part of the time the
// window takes to appear. Called first thing in main(), this makes the allocator serve
// blocks of up to 16 MB, the backing store's among them, from its heap instead of mapping
// each one anew, and faults a reserve of `bytes` at the heap's top in at once, which costs
// a fraction of the faults it spares. Memory freed later is handed back to the system as
// before, once the free top of the heap exceeds 32 MB.
//
// Does nothing where the C library is not glibc or the kernel cannot fault in a range
// ahead (Linux before 5.14), and returns the number of bytes faulted in.
std::size_t prefaultStartupHeap(std::size_t bytes = 8u << 20);
