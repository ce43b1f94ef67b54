#pragma once
// The kernels one pixel at a time, following the SIMD path's group rule for
// whole groups and its remainder rule for the rest, so both give the same
// bytes; the tests hold them against each other.
#include <cstdint>

namespace trkernel_scalar {

int combineRedCyan(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineRedCyanGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineRedCyanOptimized(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineAmberBlue(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineAmberBlueGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineGreenMagenta(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineGreenMagentaGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineMix(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineDifference(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int averageRowPair(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t count);
int combineSideBySide(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineSideBySideLetterbox(const uint8_t* left0, const uint8_t* left1, const uint8_t* right0,
                               const uint8_t* right1, uint8_t* out, uint32_t count);
int blendRowOver(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t destinationWidth,
                 double opacity, int32_t xOffset, bool useSourceAlpha);

// Shared by both paths: the overlap of a source row placed at xOffset.
struct BlendSpan {
    uint32_t sourceStart = 0;
    uint32_t destinationStart = 0;
    int64_t count = 0;
};
BlendSpan blendSpan(uint32_t sourceWidth, uint32_t destinationWidth, int32_t xOffset);

// Each of the three colour bytes of the optimised red/cyan anaglyph, before
// clamping; left and right are B, G, R, A pixels.
int32_t optimisedSum(int channel, const uint8_t* left, const uint8_t* right);

// The row blend takes eight pixels at a time with AVX2 where the CPU has it;
// false keeps it to the four-pixel SSE2 form (tests run both). Answers
// whether AVX2 is there at all.
bool useAvx2Blend(bool use);

}  // namespace trkernel_scalar
