#pragma once
// Allocations that fail as when memory runs out: while a test sets this (not 0), every
// allocation through operator new of at least this many bytes on the test's thread throws
// std::bad_alloc. Needs the kz_testsupport_failing_allocations objects in the test program.
#include <cstddef>

namespace kztest {
extern thread_local size_t failingAllocationsFrom;
// While set (not 0), an allocation of exactly this many bytes on the test's thread throws
// std::bad_alloc: one buffer of a known size fails while larger ones (a log line) are had.
extern thread_local size_t failingAllocationsOfSize;
// While set (not 0), counts the allocations on the test's thread down: the one that brings it
// to 0 throws std::bad_alloc (1: the next one), so a test can fail each allocation of a step in turn.
extern thread_local size_t failingAllocationNumber;
}  // namespace kztest
