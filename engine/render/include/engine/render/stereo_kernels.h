#pragma once
// The render pipeline's CPU pixel kernels on rows of 8-bit B, G, R, A pixels:
// the stereo combinations the finisher makes from a left and a right eye, and
// the row blend the compositor lays layers with. Each works four pixels at a
// time with SSE2 (the blend eight with AVX2 where the CPU has it, giving the
// same bytes) and the rest one at a time, answers 0, or 2 for a missing
// row or a count of 0, and allocates nothing. Halves (x/2) truncate; in the
// anaglyph, mix and difference outputs alpha is the larger input alpha.
#include <cstdint>

// Members of a finished image set: the two eyes and the combined outputs.
enum StereoImageKey : uint32_t {
    LeftEye = 8,
    RightEye = 16,
    AnaglyphRedCyan = 32,
    AnaglyphRedCyanGray = 64,
    AnaglyphRedCyanOptimized = 128,
    AnaglyphAmberBlue = 256,
    AnaglyphAmberBlueGray = 512,
    AnaglyphGreenMagenta = 1024,
    AnaglyphGreenMagentaGray = 2048,
    RowInterleaved = 4096,
    Mix = 8192,
    Difference = 16384,
    OverUnder = 32768,
    SideBySide = 65536,
    SideBySideLetterbox = 131072,
};

// Grey value of a pixel: (B + 10 G + 5 R) >> 4.
inline uint32_t stereoGrey(const uint8_t* bgra) { return (bgra[0] + 10u * bgra[1] + 5u * bgra[2]) >> 4; }

// Right row first, then left. Red/cyan: B, G of the right eye, R of the left.
int combineRedCyan(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineRedCyanGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
// Least-squares red/cyan matrices scaled by 1024, clamped to 0..255.
int combineRedCyanOptimized(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineAmberBlue(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineAmberBlueGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineGreenMagenta(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
int combineGreenMagentaGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
// Each colour byte left/2 + right/2.
int combineMix(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
// Each colour byte 128 + right/2 - left/2.
int combineDifference(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
// Every byte a/2 + b/2, alpha included (the over/under rows).
int averageRowPair(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t count);
// count output pixels (even, else 2): the left eye's pixel pairs averaged into the
// first half, the right eye's into the second.
int combineSideBySide(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
// As side by side from two rows of each eye, 2x2 blocks averaged: groups of
// eight input pixels as (a/2 + c/2)/2 + (b/2 + d/2)/2, the rest of each half
// row as a/4 + b/4 + c/4 + d/4 (a, c the upper and lower pixel of the first
// column, b, d of the second).
int combineSideBySideLetterbox(const uint8_t* left0, const uint8_t* left1, const uint8_t* right0,
                               const uint8_t* right1, uint8_t* out, uint32_t count);
// Lays a source row over a destination row at xOffset (a negative offset
// skips source pixels) with an opacity of 0..1, and with useSourceAlpha the
// source alpha times the opacity as weight (alpha then the larger of the
// two; a pixel of source alpha 0 stays). Whole groups of four blend in 8.8
// fixed point, the rest in doubles rounded; opacity 1 without source alpha
// copies. 2 for a null row, a zero width or an opacity outside 0..1.
int blendRowOver(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t destinationWidth,
                 double opacity, int32_t xOffset, bool useSourceAlpha);

// The row kernel of a stereo rendering whose rows are one call each (the
// anaglyphs, mix, difference and side by side); null for the others (row
// interleave copies rows, over/under and the centred half size pick their
// source rows first) and for keys that are no rendering.
using TRStereoRowKernel = int (*)(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count);
TRStereoRowKernel stereoRowKernel(uint32_t viewKey);
