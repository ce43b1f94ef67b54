#pragma once
// A list's normalised points and frames of its length, shared by the kinds
// whose source has a length of its own.
#include <cmath>
#include <cstdint>

namespace story_detail {

// x (n - 1) to the nearest frame, halves up; 0 for an empty list.
inline uint32_t pointToFrame(double point, uint32_t length) {
    return length ? uint32_t(std::floor(point * (double(length) - 1.0) + 0.5)) : 0u;
}

// frame / (n - 1); 0 for fewer than two frames.
inline double frameToPoint(uint32_t frame, uint32_t length) {
    return length < 2 ? 0.0 : double(frame) / double(length - 1);
}

}  // namespace story_detail
