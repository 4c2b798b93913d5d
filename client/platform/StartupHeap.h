#pragma once

#include <cstddef>

// The first window writes to several megabytes of memory it has just allocated: its
// backing store alone is 4 MB at 1280 × 820, its widgets, fonts and glyph caches most of
// the rest; reading the catalog at the start writes as much on its own thread. Each 4 KiB
// page of it costs a page fault when first written, and on virtual machines a fault costs
// microseconds, so thousands of them are a good part of the time the window takes to appear.
//
// Called first thing in main(), and by a thread about to allocate much, this makes the
// allocator serve blocks of up to 16 MB, a window's backing store among them, from its heaps
// instead of mapping each one anew, and faults a reserve of `bytes` at the top of the calling
// thread's heap in at once, which costs a fraction of the faults it spares. Memory freed
// later goes back to the system once a heap's free top exceeds 32 MB (glibc's own threshold
// starts at 128 KiB and grows up to that figure as large blocks are freed).
//
// Does nothing where the C library is not glibc or the kernel cannot fault in a range
// ahead (Linux before 5.14); returns the number of bytes faulted in.
std::size_t prefaultStartupHeap(std::size_t bytes = 8u << 20);
