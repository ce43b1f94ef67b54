/*
 * Converts a 4:2:0 picture between two colour matrices, eight chroma or sixteen luma samples at a
 * time with SSE2 and the remainder in scalar code that follows the same arithmetic. For each
 * chroma row it works out how much luma must change, blends that change with a neighbouring chroma
 * row, spreads it over two luma rows, and then converts the U and V samples themselves. Changes
 * are kept for three chroma rows at once, so a row's change must be computed before the luma rows
 * that blend it.
 */
#include "planar_matrix.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// (Y, U, V) of BT.709 from BT.601, offsets removed: dY = ya dU + yb dV (the luma
// keeps its own value), U = uu dU + uv dV, V = vu dU + vv dV.
struct MatrixChange {
    // Factors scaled by 1 << kShift. They must fit a signed 16-bit number, since the vector code
    // multiplies them as such; the largest here is 16799.
    int32_t ya, yb, uu, uv, vu, vv;
};

constexpr int kShift = 14;

// Goes from the old colour differences to R, G and B, forms the new luma from these, and takes the
// new differences against it. In fixed point the result is about ya -1893, yb -3407, uu 16689, uv
// 1878, vu 1230, vv 16799.
MatrixChange bt601ToBt709() {
    const double kr0 = 0.299, kb0 = 0.114, kg0 = 1.0 - kr0 - kb0;
    const double kr1 = 0.2126, kb1 = 0.0722, kg1 = 1.0 - kr1 - kb1;
    // R, G, B of BT.601 per unit of Pb and of Pr (Y' adds to all three).
    const double rPb = 0, rPr = 2 * (1 - kr0);
    const double bPb = 2 * (1 - kb0), bPr = 0;
    const double gPb = -kb0 * bPb / kg0, gPr = -kr0 * rPr / kg0;
    const double yPb = kr1 * rPb + kg1 * gPb + kb1 * bPb, yPr = kr1 * rPr + kg1 * gPr + kb1 * bPr;
    const double pbPb = (bPb - yPb) / (2 * (1 - kb1)), pbPr = (bPr - yPr) / (2 * (1 - kb1));
    const double prPb = (rPb - yPb) / (2 * (1 - kr1)), prPr = (rPr - yPr) / (2 * (1 - kr1));
    // Luma steps are 219 levels a unit, chroma steps 224.
    const double lumaPerChroma = 219.0 / 224.0, one = double(1 << kShift);
    auto fixed = [&](double v) { return int32_t(std::lround(v * one)); };
    return {fixed(yPb * lumaPerChroma), fixed(yPr * lumaPerChroma), fixed(pbPb), fixed(pbPr), fixed(prPb),
            fixed(prPr)};
}

inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void convertBt601PlanesToBt709(const uint8_t* const source[3], const int strides[3], uint8_t* planes, uint32_t width,
                               uint32_t height) {
    static const MatrixChange k = bt601ToBt709();
    if (width == 0 || height == 0) return;
    // Rounded up so that an odd last column or row still has chroma. A 5 x 3 picture has 3 x 2
    // chroma planes: U starts at byte 15, V at 21, and the output takes 27 bytes.
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    uint8_t* luma = planes;
    uint8_t* uOut = luma + size_t(width) * height;
    uint8_t* vOut = uOut + size_t(cw) * ch;
    auto uIn = [&](uint32_t c) { return source[1] + size_t(c) * size_t(strides[1]); };
    auto vIn = [&](uint32_t c) { return source[2] + size_t(c) * size_t(strides[2]); };
    constexpr int32_t half = 1 << (kShift - 1);
    // Luma changes in 1/64 of a level (they fit 16 bits) of each chroma
    // sample of three chroma rows: the row of the luma rows at hand and its
    // neighbours.
    constexpr int kFine = kShift - 6;
    // A multiple of 8 at least 9 above cw. That leaves room for the blend loop's full groups of
    // eight and for the interpolation's read of one sample beyond the row.
    const size_t padded = (size_t(cw) + 16) & ~size_t(7);
    std::vector<int16_t> changes(padded * 3), interpolated(padded);
    // Rows share three slots by c % 3. Rows c - 1, c and c + 1 never collide, and computing row c
    // + 1 overwrites row c - 2, which is no longer needed.
    auto changeRow = [&](uint32_t c) { return &changes[size_t(c % 3) * padded]; };
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(32), offset = _mm_set1_epi16(128);
    // dU, dV of eight chroma samples interleaved, for pairwise products.
    auto pairs = [&](const uint8_t* uRow, const uint8_t* vRow, __m128i* low, __m128i* high) {
        const __m128i du = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow)), zero), offset);
        const __m128i dv = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow)), zero), offset);
        *low = _mm_unpacklo_epi16(du, dv);
        *high = _mm_unpackhi_epi16(du, dv);
    };
    auto weights = [](int32_t first, int32_t second) {
        // Puts first in the low and second in the high half of each 32-bit lane, matching the dU,
        // dV order made by pairs, so that one _mm_madd_epi16 yields first * dU + second * dV.
        return _mm_set1_epi32(int32_t((uint32_t(uint16_t(second)) << 16) | uint16_t(first)));
    };
    const __m128i yw = weights(k.ya, k.yb), uw = weights(k.uu, k.uv), vw = weights(k.vu, k.vv);
    const __m128i halfWide = _mm_set1_epi32(half);
    // Whole groups of eight only, so the 8-byte loads do not read past cw in a source row; the
    // scalar loops take the rest.
    const uint32_t groups = cw / 8 * 8;
    auto computeChange = [&](uint32_t c) {
        int16_t* out = changeRow(c);
        const uint8_t* uRow = uIn(c);
        const uint8_t* vRow = vIn(c);
        uint32_t x = 0;
        for (; x < groups; x += 8) {
            __m128i low, high;
            pairs(uRow + x, vRow + x, &low, &high);
            const __m128i a = _mm_srai_epi32(_mm_madd_epi16(low, yw), kFine);
            const __m128i b = _mm_srai_epi32(_mm_madd_epi16(high, yw), kFine);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(a, b));
        }
        // With dU 0 and dV 100 this gives -340700 >> 8 = -1331 in 1/64 level, which the luma step
        // rounds to -21. The extreme is about 2650, so even four times that fits 16 bits.
        for (; x < cw; ++x)
            out[x] = int16_t((k.ya * (int32_t(uRow[x]) - 128) + k.yb * (int32_t(vRow[x]) - 128)) >> kFine);
    };
    // One converted chroma plane row of eight samples.
    auto chroma = [&](__m128i low, __m128i high, __m128i w) {
        // Adding half before the shift rounds to nearest. The offset of 128 goes back in before
        // the unsigned pack, which does the clamping to 0..255.
        const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(low, w), halfWide), kShift);
        const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(high, w), halfWide), kShift);
        return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(a, b), offset), zero);
    };
    computeChange(0);
    for (uint32_t c = 0; c < ch; ++c) {
        // Prepared ahead because the odd luma row of this pair blends with the chroma row below.
        if (c + 1 < ch) computeChange(c + 1);
        for (uint32_t y = 2 * c; y < 2 * c + 2 && y < height; ++y) {
            // Chroma sited left, between two rows: a quarter of the other row;
            // odd columns halfway to the next sample.
            const uint32_t other = y % 2 ? (c + 1 < ch ? c + 1 : c) : (c > 0 ? c - 1 : 0);
            const int16_t* near = changeRow(c);
            const int16_t* far = changeRow(other);
            for (uint32_t x = 0; x < cw; x += 8) {
                const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + x));
                const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + x));
                // Three parts near and one part far, divided by 4 in the next step: near 100 and
                // far 60 give 360 >> 2 = 90.
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(n, _mm_add_epi16(n, n)), f);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&interpolated[x]), _mm_srai_epi16(sum, 2));
            }
            // Repeats the last real sample so that an odd last column interpolates towards an
            // equal value, not towards the padding written by the loop above.
            for (size_t x = cw; x < padded; ++x) interpolated[x] = interpolated[cw - 1];
            const uint8_t* in = source[0] + size_t(y) * size_t(strides[0]);
            uint8_t* out = luma + size_t(y) * width;
            uint32_t x = 0;
            for (; x + 16 <= width; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&interpolated[x / 2]));
                // The same samples shifted by one, so each lane of a meets its right-hand
                // neighbour in b.
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&interpolated[x / 2 + 1]));
                const __m128i even = _mm_srai_epi16(_mm_add_epi16(a, round), 6);
                const __m128i odd = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(a, b), 1), round), 6);
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                // Interleaving even and odd restores pixel order: lane i of even serves column 2i
                // and lane i of odd column 2i + 1.
                const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi16(even, odd));
                const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi16(even, odd));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
            }
            for (; x < width; ++x) {
                const int32_t a = interpolated[x / 2], b = interpolated[x / 2 + 1];
                const int32_t d = x % 2 ? ((a + b) >> 1) : a;
                out[x] = clampByte(int32_t(in[x]) + ((d + 32) >> 6));
            }
        }
        const uint8_t* uRow = uIn(c);
        const uint8_t* vRow = vIn(c);
        uint8_t* uTo = uOut + size_t(c) * cw;
        uint8_t* vTo = vOut + size_t(c) * cw;
        uint32_t x = 0;
        for (; x < groups; x += 8) {
            __m128i low, high;
            pairs(uRow + x, vRow + x, &low, &high);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(uTo + x), chroma(low, high, uw));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(vTo + x), chroma(low, high, vw));
        }
        for (; x < cw; ++x) {
            const int32_t du = int32_t(uRow[x]) - 128, dv = int32_t(vRow[x]) - 128;
            uTo[x] = clampByte(128 + ((k.uu * du + k.uv * dv + half) >> kShift));
            vTo[x] = clampByte(128 + ((k.vu * du + k.vv * dv + half) >> kShift));
        }
    }
}
