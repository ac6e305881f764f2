#include "common/LargeMemory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kolvara {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void PreferHugePages(void* p, size_t n) {
#if defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + n) & ~(kHugePage - 1);
    if (p == nullptr || last <= first) return;
    // Only advice: without it the memory works the same, just slower.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    static_cast<void>(p);
    static_cast<void>(n);
#endif
}

void* AllocateLarge(size_t n) {
    if (n == 0) n = 1;
#if defined(__linux__)
    // Map one huge page more than asked, so that the block can start on a
    // huge-page boundary, and give back what lies outside it.
    const size_t length = n + kHugePage;
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t end = aligned + n;
    const uintptr_t mappedEnd = start + length;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t pageEnd = (end + page - 1) & ~(page - 1);
    if (mappedEnd > pageEnd) ::munmap(reinterpret_cast<void*>(pageEnd), mappedEnd - pageEnd);
    PreferHugePages(reinterpret_cast<void*>(aligned), n);
    return reinterpret_cast<void*>(aligned);
#else
    return std::calloc(n, 1);
#endif
}

void FreeLarge(void* p, size_t n) {
    if (p == nullptr) return;
#if defined(__linux__)
    ::munmap(p, n == 0 ? 1 : n);
#else
    static_cast<void>(n);
    std::free(p);
#endif
}

}  // namespace kolvara
