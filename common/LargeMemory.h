#pragma once

#include <cstddef>

namespace kolvara {

// Large buffers (pictures, documents, HTML) are filled right after they are
// allocated. Faulting fresh memory in one small page at a time costs far more
// than filling it; huge pages cut the number of faults by 512.

// Asks the system to back the whole huge pages inside [p, p + n) with huge
// pages when they are first touched. Call it before writing the memory. Does
// nothing for ranges too small to hold one, or where the system has none.
void PreferHugePages(void* p, size_t n);

// n bytes, page-aligned, zero-filled on first touch and backed by huge pages
// where possible; nullptr when the system cannot give them. Free with FreeLarge.
void* AllocateLarge(size_t n);
void FreeLarge(void* p, size_t n);

}  // namespace kolvara
