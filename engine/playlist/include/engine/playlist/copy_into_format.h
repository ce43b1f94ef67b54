#pragma once
// Small numeric helpers of the play list and its readers.
#include <cstdint>

struct TRStringAttributeColor;

// The value in 16.16 fixed point, truncated toward zero.
int64_t toFixed16(float value);
// a / b, or 0 when b is exactly 0.
double divideOrZero(double a, double b);
// All four components 1.0.
TRStringAttributeColor& setOpaqueWhite(TRStringAttributeColor& colour);
