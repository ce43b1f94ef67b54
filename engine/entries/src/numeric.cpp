#include "engine/entries/numeric.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "numeric_convert.h"

double snapToInteger(double x, double tolerance) {
    // 2^63 itself is out of the int64 range too; it is whole, so it comes back as it is.
    if (std::isnan(x) || x == 0 || x >= kTwoPow63 || x < -kTwoPow63) return x;
    const int64_t t = truncToInt64(x);
    const int64_t above = truncToInt64(x + tolerance);
    const int64_t below = truncToInt64(x - tolerance);
    if (x > 0) {
        if (above != t) return double(above);
        if (below != t) return double(t);
        return x < tolerance ? 0.0 : x;
    }
    if (above != t) return double(t);
    if (below != t) return double(below);
    return x > -tolerance ? 0.0 : x;
}

uint32_t ceilToUnsigned(double x) {
    // NaN has no integer to truncate to.
    if (std::isnan(x)) return 0;
    const uint32_t t = uint32_t(uint64_t(truncToInt64(x)));
    return double(t) != x ? t + 1 : t;
}

int64_t roundNonNegative(double x) { return x >= 0 ? truncToInt64(x + 0.5) : 0; }

int64_t normalizedToFrameIndex(double x, uint32_t count) {
    if (count == 0) return 0;
    const double v = double(count - 1) * x;
    return v >= 0 ? truncToInt64(v + 0.5) : 0;
}

TRStatus intersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                        double* x, double* y) {
    // A missing x output is refused as well, rather than written through.
    if (!x || !y) return kTRBadArgument;
    if ((x1 == x2 && y1 == y2) || (x3 == x4 && y3 == y4)) return kTRBadArgument;
    // A vertical line takes a large finite slope, as the stored edit lists expect.
    constexpr double kVerticalSlope = 2146435072.0;
    const double s1 = x1 == x2 ? kVerticalSlope : (y1 - y2) / (x1 - x2);
    const double s2 = x3 == x4 ? kVerticalSlope : (y3 - y4) / (x3 - x4);
    if (s1 == s2) return kTRFailed;
    const double ix = (s1 * x1 + (y3 - y1) - s2 * x3) / (s1 - s2);
    *x = ix;
    *y = (ix - x1) * s1 + y1;
    return kTROk;
}

double multiplyDouble(double a, double b) { return a * b; }

TRStatus rationalizeDouble64(double value, uint64_t* numerator, uint64_t* denominator) {
    // A missing numerator is refused as well rather than written through.
    if (!denominator || !numerator) return kTRBadArgument;
    if (!(value >= 0) || value >= kTwoPow64) return kTRBadArgument;  // negative, NaN, infinite, too large
    std::ostringstream text;
    text.precision(5);
    text << value;
    const std::string s = text.str();
    const size_t dot = s.find('.');
    if (dot == std::string::npos) {
        *numerator = uint64_t(value);
        *denominator = 1;
        return kTROk;
    }
    // The decimals (an exponent part included) decide the power of ten,
    // squared up in single precision; exact up to 10^10.
    unsigned decimals = unsigned(s.size() - dot - 1);
    float power = 1.0f, base = 10.0f;
    for (; decimals; decimals >>= 1, base *= base)
        if (decimals & 1) power *= base;
    const double scaled = value * double(power);
    if (!(scaled < kTwoPow64) || !(double(power) < kTwoPow64)) return kTRBadArgument;
    *numerator = uint64_t(scaled);
    *denominator = uint64_t(power);
    return kTROk;
}

TRStatus rationalizeDouble(double value, uint32_t* numerator, uint32_t* denominator) {
    if (!denominator || !numerator) return kTRBadArgument;
    uint64_t n = 0, d = 0;
    if (TRStatus s = rationalizeDouble64(value, &n, &d); s != kTROk) return s;
    while (n > 0xFFFFFFFFull || d > 0xFFFFFFFFull) {
        n >>= 1;
        d >>= 1;
    }
    *numerator = uint32_t(n);
    *denominator = uint32_t(d);
    return kTROk;
}
