#pragma once
// Small numeric helpers shared by the entries, the play list and the
// edit-list reader. All are pure and thread-safe. No conversion here turns an
// out-of-range or NaN double into an integer.
#include <cstdint>

#include "engine/render/image/engine_status.h"

// A value within tolerance of a whole number becomes that number; any other
// value (and 0, NaN, magnitudes beyond 2^63) is returned unchanged.
double snapToInteger(double x, double tolerance);

// The ceiling of x for 0 <= x < 2^32 - 1 (x truncated to 64 bits, its low 32
// bits, plus one unless whole). NaN gives 0.
uint32_t ceilToUnsigned(double x);

// x + 0.5 truncated for x >= 0; 0 otherwise (NaN too).
int64_t roundNonNegative(double x);

// The index of the frame at normalised position x among count frames:
// position 0 is frame 0, position 1 frame count - 1; 0 for no frames.
int64_t normalizedToFrameIndex(double x, uint32_t count);

// Where the line through (x1, y1), (x2, y2) meets the line through
// (x3, y3), (x4, y4). 2 for a missing output or a line given by two equal
// points, 5 for parallel lines (nothing written).
TRStatus intersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                        double* x, double* y);

double multiplyDouble(double a, double b);

// The value truncated after as many decimals as its text with 5 significant
// digits shows ("29.97" gives 2997/100; the fraction is not reduced). 2 for a
// missing output and for values it cannot express: negative, NaN, infinite,
// or a numerator beyond 64 bits.
TRStatus rationalizeDouble64(double value, uint64_t* numerator, uint64_t* denominator);
// As rationalizeDouble64, both halved together until they fit 32 bits.
TRStatus rationalizeDouble(double value, uint32_t* numerator, uint32_t* denominator);
