/*
 * Computes stereo and blend rows on the CPU, one pixel at a time, over four-byte pixels in B, G,
 * R, A order. The per-pixel combiners hand a small rule to one shared loop that checks the
 * arguments first, while the side-by-side, row-average and blend functions run their own loops.
 * Nothing is kept between calls, so rows may be processed in any order. Refused arguments give 2
 * with the output untouched, and success gives 0. Where whole groups and leftover pixels round
 * differently, both formulas are kept and the pixel's index chooses between them.
 */
#include <algorithm>
#include <cstring>

#include "engine/render/stereo_kernels.h"
#include "stereo_kernels_scalar.h"

namespace trkernel_scalar {

namespace {

// Halving each operand before adding keeps a sum of two within a byte, at the cost of both low
// bits: 255 and 255 give 254, and 1 and 1 give 0.
inline uint8_t half(uint8_t v) { return uint8_t(v >> 1); }

// Coefficients of the optimised anaglyph, per output channel B, G, R: left
// B, G, R then right B, G, R.
const int32_t kOptimised[3][6] = {
    {-5, -22, -15, 1256, -116, -74},
    {-16, -39, -41, -18, 751, 387},
    {180, 513, 467, -2, -90, -44},
};

// Runs a per-pixel rule over the row after the argument checks.
template <class Rule>
int eachPixel(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count, Rule rule) {
    // A zero count is refused like a null pointer, so the rules themselves need no checks.
    if (!right || !left || !out || count == 0) return 2;
    for (uint32_t i = 0; i < count; ++i) rule(right + 4 * i, left + 4 * i, out + 4 * i);
    return 0;
}

// The result is as opaque as the more opaque eye, so a transparent pixel in one eye does not hide
// the other.
inline uint8_t maxAlpha(const uint8_t* a, const uint8_t* b) { return std::max(a[3], b[3]); }

}  // namespace

// The coefficients are in units of 1/1024 and each row of the table adds up to 1024, so equal
// greys in both eyes keep their value. The raw sum can leave the byte range either way and must be
// shifted and clamped by the caller.
int32_t optimisedSum(int channel, const uint8_t* left, const uint8_t* right) {
    const int32_t* c = kOptimised[channel];
    return c[0] * left[0] + c[1] * left[1] + c[2] * left[2] + c[3] * right[0] + c[4] * right[1] + c[5] * right[2];
}

// Byte 2 is red and comes from the left eye; blue and green come from the right.
int combineRedCyan(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        o[0] = r[0], o[1] = r[1], o[2] = l[2], o[3] = maxAlpha(r, l);
    });
}

int combineRedCyanGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        // Each eye is first reduced to one grey value, so the channels carry brightness only and
        // the source hue is lost.
        o[0] = o[1] = uint8_t(stereoGrey(r)), o[2] = uint8_t(stereoGrey(l)), o[3] = maxAlpha(r, l);
    });
}

int combineRedCyanOptimized(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        // The shift undoes the 1024 scale before clamping. With only the left eye white, blue sums
        // to -42 * 255 = -10710, which shifts to -11 and clamps to 0; with only right blue at 255
        // it reaches 312 and clamps to 255.
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp(optimisedSum(c, l, r) >> 10, 0, 255));
        o[3] = maxAlpha(r, l);
    });
}

int combineAmberBlue(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        o[0] = r[0], o[1] = l[1], o[2] = l[2], o[3] = maxAlpha(r, l);
    });
}

int combineAmberBlueGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        o[0] = uint8_t(stereoGrey(r)), o[1] = o[2] = uint8_t(stereoGrey(l)), o[3] = maxAlpha(r, l);
    });
}

int combineGreenMagenta(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        o[0] = r[0], o[1] = l[1], o[2] = r[2], o[3] = maxAlpha(r, l);
    });
}

int combineGreenMagentaGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        o[0] = o[2] = uint8_t(stereoGrey(r)), o[1] = uint8_t(stereoGrey(l)), o[3] = maxAlpha(r, l);
    });
}

int combineMix(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(half(l[c]) + half(r[c]));
        o[3] = maxAlpha(r, l);
    });
}

int combineDifference(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachPixel(right, left, out, count, [](const uint8_t* r, const uint8_t* l, uint8_t* o) {
        // The offset of 128 keeps the result between 1 and 255, so no clamp is needed; equal eyes
        // give mid grey, 128.
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(128 + half(r[c]) - half(l[c]));
        o[3] = maxAlpha(r, l);
    });
}

// Alpha is averaged here like the colour bytes, unlike in the per-pixel combiners, which take the
// larger one.
int averageRowPair(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t count) {
    if (!a || !b || !out || count == 0) return 2;
    for (uint32_t i = 0; i < 4 * count; ++i) out[i] = uint8_t(half(a[i]) + half(b[i]));
    return 0;
}

// Each eye is squeezed to half width by averaging neighbouring pixels, left eye first. With count
// 4, output pixel 3 has j = 1 and averages right pixels 2 and 3. An odd count cannot be split
// evenly and is refused. The output must not share memory with right, whose start would be
// overwritten before it is read.
int combineSideBySide(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    if (!right || !left || !out || count == 0 || count % 2) return 2;
    const uint32_t halfCount = count / 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* eye = i < halfCount ? left : right;
        const uint32_t j = i < halfCount ? i : i - halfCount;
        for (int c = 0; c < 4; ++c) out[4 * i + c] = uint8_t(half(eye[8 * j + c]) + half(eye[8 * j + 4 + c]));
    }
    return 0;
}

int combineSideBySideLetterbox(const uint8_t* left0, const uint8_t* left1, const uint8_t* right0,
                               const uint8_t* right1, uint8_t* out, uint32_t count) {
    if (!left0 || !left1 || !right0 || !right1 || !out || count == 0 || count % 2) return 2;
    const uint32_t halfCount = count / 2;
    // Whole groups of eight input pixels make four output pixels.
    const uint32_t grouped = halfCount / 4 * 4;
    for (uint32_t i = 0; i < count; ++i) {
        const bool leftHalf = i < halfCount;
        const uint32_t j = leftHalf ? i : i - halfCount;
        const uint8_t* upper = (leftHalf ? left0 : right0) + 8 * j;
        const uint8_t* lower = (leftHalf ? left1 : right1) + 8 * j;
        for (int c = 0; c < 4; ++c) {
            const uint8_t a = upper[c], b = upper[4 + c], cc = lower[c], d = lower[4 + c];
            // Grouped pixels average vertically, then horizontally, losing low bits at each
            // halving; the rest quarter each input once. Four inputs of 255 give 254 in a group
            // but 252 in the remainder. With count 12, j runs to 5 in each half and only 0 to 3
            // are grouped.
            out[4 * i + c] = j < grouped ? uint8_t(half(uint8_t(half(a) + half(cc))) + half(uint8_t(half(b) + half(d))))
                                         : uint8_t((a >> 2) + (b >> 2) + (cc >> 2) + (d >> 2));
        }
    }
    return 0;
}

// A positive offset skips destination pixels, a negative one skips source pixels. Widths 10 and 12
// at offset 5 overlap by 7, at -3 also by 7, and at 20 the count is -8, meaning no overlap.
// Negating in 64 bits keeps the smallest int32_t from overflowing.
BlendSpan blendSpan(uint32_t sourceWidth, uint32_t destinationWidth, int32_t xOffset) {
    BlendSpan span;
    if (xOffset > 0)
        span.destinationStart = uint32_t(xOffset);
    else
        span.sourceStart = uint32_t(-int64_t(xOffset));
    span.count = std::min(int64_t(sourceWidth) - span.sourceStart, int64_t(destinationWidth) - span.destinationStart);
    return span;
}

int blendRowOver(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t destinationWidth,
                 double opacity, int32_t xOffset, bool useSourceAlpha) {
    // Written as a negated range test so that a NaN opacity is refused too.
    if (!source || !destination || sourceWidth == 0 || destinationWidth == 0 || !(opacity >= 0.0 && opacity <= 1.0))
        return 2;
    if (opacity < 1e-9) return 0;
    const BlendSpan span = blendSpan(sourceWidth, destinationWidth, xOffset);
    // Must come before the pointers are formed, since the starts may lie beyond the rows when
    // nothing overlaps.
    if (span.count <= 0) return 0;
    const uint8_t* s = source + 4 * size_t(span.sourceStart);
    uint8_t* d = destination + 4 * size_t(span.destinationStart);
    const size_t count = size_t(span.count);
    if (!useSourceAlpha && opacity > 1.0 - 1e-9) {
        std::memcpy(d, s, 4 * count);
        return 0;
    }
    const int32_t p = int32_t(opacity * 255), q = int32_t((1.0 - opacity) * 255);
    // Groups count from the start of the overlap, not of the row, so a shifted source changes
    // which pixels use the integer formula.
    const size_t grouped = count / 4 * 4;
    for (size_t i = 0; i < count; ++i, s += 4, d += 4) {
        const bool group = i < grouped;
        // Without source alpha, all four bytes are blended, alpha included. At opacity 0.5, source
        // 200 over destination 100 gives 99 + 49 = 148 in a group and a rounded 150 in the
        // remainder.
        if (!useSourceAlpha) {
            for (int c = 0; c < 4; ++c)
                d[c] = group ? uint8_t(std::min(255, ((d[c] * q) >> 8) + ((s[c] * p) >> 8)))
                             : uint8_t(int(s[c] * opacity + d[c] * (1.0 - opacity) + 0.5));
            continue;
        }
        if (s[3] == 0) continue;
        if (group) {
            // Opacity and pixel alpha merge into one weight. At full opacity and alpha 255, k is
            // 254 and l is 1, so source 200 over 100 gives 198; the remainder formula gives 200.
            const int32_t k = (p * s[3]) >> 8, l = std::max(0, 255 - k);
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255, ((d[c] * l) >> 8) + ((s[c] * k) >> 8)));
        } else {
            const double a = s[3] / 255.0 * opacity;
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(int(s[c] * a + d[c] * (1.0 - a) + 0.5));
        }
        // Destination alpha can rise but never falls.
        d[3] = std::max(s[3], d[3]);
    }
    return 0;
}

}  // namespace trkernel_scalar
