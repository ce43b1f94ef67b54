/*
 * Replaces global operator new with one that tests three per-thread triggers before calling
 * malloc.
 */
#include "testsupport/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace kztest {
thread_local size_t failingAllocationsFrom = 0;
thread_local size_t failingAllocationsOfSize = 0;
thread_local size_t failingAllocationNumber = 0;
}  // namespace kztest

// malloc underneath, so free in operator delete matches it.
void* operator new(std::size_t size) {
    if (kztest::failingAllocationsFrom && size >= kztest::failingAllocationsFrom) throw std::bad_alloc();
    if (kztest::failingAllocationsOfSize && size == kztest::failingAllocationsOfSize) throw std::bad_alloc();
    // Reaching 0 also disarms the counter: from 2, one allocation passes, the next throws, later
    // ones pass.
    if (kztest::failingAllocationNumber && --kztest::failingAllocationNumber == 0) throw std::bad_alloc();
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
