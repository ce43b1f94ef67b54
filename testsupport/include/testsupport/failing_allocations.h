#pragma once
// Allocations that fail as when memory runs out: while a test sets this (not 0), every
// allocation through operator new of at least this many bytes on the test's thread throws
// std::bad_alloc. Needs the kz_testsupport_failing_allocations objects in the test program.
#include <cstddef>
#include <new>

namespace kztest {
extern thread_local size_t failingAllocationsFrom;
// While set (not 0), an allocation of exactly this many bytes on the test's thread throws
// std::bad_alloc: one buffer of a known size fails while larger ones (a log line) are had.
extern thread_local size_t failingAllocationsOfSize;
// While set (not 0), counts the allocations on the test's thread down: the one that brings it
// to 0 throws std::bad_alloc (1: the next one), so a test can fail each allocation of a step in turn.
extern thread_local size_t failingAllocationNumber;

// Runs step once for each allocation it makes, that one failing, and then check(k, threw) (k
// from 1; threw: the std::bad_alloc came out of step). Ends with a run in which nothing failed
// and answers how many runs had a failure.
template <typename Step, typename Check>
size_t failEachAllocationInTurn(Step step, Check check) {
    for (size_t k = 1;; ++k) {
        failingAllocationNumber = k;
        bool threw = false;
        try {
            step();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = failingAllocationNumber == 0;
        failingAllocationNumber = 0;
        if (!failed) return k - 1;
        check(k, threw);
    }
}
}  // namespace kztest
