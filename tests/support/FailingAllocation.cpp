/*
 * Routes the replaced global allocation operators through one per-thread countdown, so a failure
 * armed on one thread leaves allocations on other threads alone.
 */
#include "support/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kolvara::test {
namespace {

// Allocations left before the failure; negative when disarmed.
thread_local long long countdown = -1;
thread_local bool failed = false;

void* Allocate(size_t size) {
    // Armed with 2, two allocations pass as the count goes 2, 1, 0; the third finds 0, fails and
    // leaves -1, so later ones succeed again.
    if (countdown >= 0 && countdown-- == 0) {
        failed = true;
        return nullptr;
    }
    // malloc(0) may return null, which the throwing operators would report as std::bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void FailAllocationAfter(size_t n) {
    failed = false;
    countdown = static_cast<long long>(n);
}

// The flag stays set until the next arming, so calling this twice gives the same answer.
bool StopFailingAllocations() {
    countdown = -1;
    return failed;
}

}  // namespace kolvara::test

void* operator new(size_t size) {
    if (void* p = kolvara::test::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = kolvara::test::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return kolvara::test::Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return kolvara::test::Allocate(size);
}
// Blocks come from malloc, so each replaced delete has to release them with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
