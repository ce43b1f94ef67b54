#pragma once
// The arithmetic of an edit list's timing keys that stands on its own:
// lengths in frames and the handling of an out point past the source's end.
#include <cstdint>

namespace kz::story {

// Seconds as frames of (rate, scale), halves up; 0 for a negative value,
// and at most 2^32 - 1.
uint32_t framesOfSeconds(double seconds, uint32_t rate, uint32_t scale);

// How a visual entry's out point past 1 is handled: the edge behaviour's
// new in and out and the undefined-source-frame handling (1 or 2).
void applyEdgeBehavior(int32_t behavior, double* in, double* out, int32_t* handling);

}  // namespace kz::story
