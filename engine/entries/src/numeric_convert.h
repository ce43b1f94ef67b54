#pragma once
// Float-to-integer conversions that never leave the target's range.
#include <cmath>
#include <cstdint>

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// x truncated towards zero, saturated to the int64 range; NaN gives 0.
inline int64_t truncToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwoPow63) return INT64_MAX;
    if (x < -kTwoPow63) return INT64_MIN;
    return int64_t(x);
}

// x truncated, limited to 0..UINT32_MAX; NaN gives 0.
inline uint32_t truncToUInt32Clamped(double x) {
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return UINT32_MAX;
    return uint32_t(x);
}
