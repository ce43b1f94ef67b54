#pragma once
// Layout helpers shared by the image's source files.
#include <cstdint>

namespace trimage_detail {

constexpr int64_t kImageAlignment = 16;

inline bool isInterleavedRgb(uint32_t format) { return format >= 2 && format <= 7; }
inline bool isYuv(uint32_t format) { return format >= 11 && format <= 14; }

// Bytes per sample: 1 at depth 8, 2 at 10, 12, 13 and 16, 0 for any other.
inline uint32_t bytesPerSample(uint32_t bitDepth) {
    switch (bitDepth) {
    case 8: return 1;
    case 10: case 12: case 13: case 16: return 2;
    default: return 0;
    }
}

inline bool positiveAspect(double x, double y) { return x > 0 && y > 0; }

// Positions of R, G, B and A within a pixel of formats 2 to 7; -1 where the
// format has none.
inline const int* channelPositions(uint32_t format) {
    static const int kPositions[6][4] = {{0, 1, 2, -1}, {0, 1, 2, 3}, {1, 2, 3, 0},
                                         {2, 1, 0, -1}, {2, 1, 0, 3}, {3, 2, 1, 0}};
    return kPositions[format - 2];
}

}  // namespace trimage_detail
