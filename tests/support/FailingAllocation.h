#pragma once

// Makes an allocation of this test program fail on purpose: armed with n, the
// n-th allocation from then on (counting from 0) throws std::bad_alloc, as
// when memory runs out part way through an operation. The test program that
// includes FailingAllocation.cpp replaces the global operator new for this.

#include <cstddef>

namespace kolvara::test {

// Arms the failure for the n-th allocation from now.
void FailAllocationAfter(size_t n);
// Disarms it; true when the armed failure happened.
bool StopFailingAllocations();

// Arms for the scope of the object.
class FailingAllocations {
  public:
    explicit FailingAllocations(size_t n) { FailAllocationAfter(n); }
    ~FailingAllocations() { StopFailingAllocations(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace kolvara::test
