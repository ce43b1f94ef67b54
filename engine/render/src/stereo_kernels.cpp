/*
 * Combines a right-eye and a left-eye row of four-byte pixels (B, G, R, alpha in memory) into one
 * output row, and blends one row over another at a given opacity. Callers get a combining kernel
 * from stereoRowKernel by view key; the pixel-by-pixel ones hand a four-pixel rule to eachGroup,
 * which runs it over whole groups and leaves up to three last pixels to the function of the same
 * name in trkernel_scalar. The side-by-side kernels halve the width themselves, eye after eye.
 * blendRowOver works through eight-pixel, four-pixel and scalar steps, and an atomic flag decides
 * whether the eight-pixel step runs. The row functions return 0 when done and 2 for arguments they
 * refuse.
 */
#include "engine/render/stereo_kernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "stereo_kernels_scalar.h"

namespace {

// Unaligned load, so rows may start at any address; it reads a full 16 bytes, which is why callers
// stop at the last whole group.
inline __m128i loadPixels(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storePixels(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// x/2 of every byte.
inline __m128i halveBytes(__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(0x7F)); }

// Alpha is the fourth byte in memory, hence the top byte of each little-endian 32-bit lane.
inline __m128i alphaMask() { return _mm_set1_epi32(int32_t(0xFF000000u)); }

// Chooses bit by bit, so a mask has to be all ones or all zeros across each byte or lane that is
// to be taken whole.
inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Colour bytes from the rule, alpha the larger of the two inputs.
inline __m128i withMaxAlpha(__m128i colour, __m128i right, __m128i left) {
    // Whatever the rule left in the alpha byte is discarded here, so rules may run over all four
    // bytes without sparing alpha.
    return select(alphaMask(), _mm_max_epu8(right, left), colour);
}

// Grey value of each of four pixels in the low byte of its 32-bit lane.
inline __m128i greyLanes(__m128i v) {
    // The result is (B + 10 G + 5 R) / 16, rounded down. The weights add up to 16, so white stays
    // white: 255 * 16 = 4080, and 4080 >> 4 = 255. B 16, G 100, R 40 gives 16 + 1000 + 200 = 1216,
    // and so 76.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i b = _mm_and_si128(v, low);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), low);
    const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    // A 16-bit multiply is enough inside the 32-bit lanes: the largest product is 255 * 10 = 2550,
    // and the upper half of each lane is zero in both factors.
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(b, _mm_mullo_epi16(g, _mm_set1_epi32(10))),
                                      _mm_mullo_epi16(r, _mm_set1_epi32(5)));
    return _mm_srli_epi32(sum, 4);
}

// Runs a four-pixel rule over whole groups and the scalar twin over the rest.
template <class Rule, class Tail>
int eachGroup(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count, Rule rule, Tail tail) {
    // A null row or an empty count is refused before anything is read or written.
    if (!right || !left || !out || count == 0) return 2;
    // With a count of 10, the groups start at pixels 0 and 4 and the tail gets pixels 8 and 9.
    // Rounding down keeps the 16-byte loads and stores inside the rows.
    const uint32_t grouped = count / 4 * 4;
    for (uint32_t i = 0; i < grouped; i += 4)
        storePixels(out + 4 * i, rule(loadPixels(right + 4 * i), loadPixels(left + 4 * i)));
    // The tail's own result is not passed on; its pointers and count have already met the check
    // above.
    if (grouped < count) tail(right + 4 * grouped, left + 4 * grouped, out + 4 * grouped, count - grouped);
    return 0;
}

// Byte mask of the channels (bit 0 B, 1 G, 2 R) in every pixel.
inline __m128i channelMask(int channels) {
    // Channels 1 | 2 give 0x0000FFFF in each pixel. The alpha byte is zero for any argument, so
    // two complementary masks never touch alpha.
    uint32_t m = 0;
    for (int c = 0; c < 3; ++c)
        if (channels & (1 << c)) m |= 0xFFu << (8 * c);
    return _mm_set1_epi32(int32_t(m));
}

// Colour channels picked from the right eye (rightChannels) and the left.
inline __m128i pickChannels(__m128i r, __m128i l, int rightChannels) {
    // The left eye gets the complement within the three colour bits, so each colour byte comes
    // from exactly one eye and a plain OR joins them.
    return withMaxAlpha(_mm_or_si128(_mm_and_si128(r, channelMask(rightChannels)),
                                     _mm_and_si128(l, channelMask(7 & ~rightChannels))),
                        r, l);
}

// Grey of the right eye in its channels, of the left in the others.
inline __m128i pickGreys(__m128i r, __m128i l, int rightChannels) {
    const __m128i gr = greyLanes(r), gl = greyLanes(l);
    // Copies the grey into the B, G and R bytes. It never exceeds 255, so the shifted copies don't
    // run into each other.
    const __m128i spreadR = _mm_or_si128(gr, _mm_or_si128(_mm_slli_epi32(gr, 8), _mm_slli_epi32(gr, 16)));
    const __m128i spreadL = _mm_or_si128(gl, _mm_or_si128(_mm_slli_epi32(gl, 8), _mm_slli_epi32(gl, 16)));
    return withMaxAlpha(_mm_or_si128(_mm_and_si128(spreadR, channelMask(rightChannels)),
                                     _mm_and_si128(spreadL, channelMask(7 & ~rightChannels))),
                        r, l);
}

}  // namespace

// Blue and green come from the right eye, red from the left.
int combineRedCyan(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickChannels(r, l, 1 | 2); },
                     trkernel_scalar::combineRedCyan);
}

// Only blue comes from the right eye; green and red come from the left.
int combineAmberBlue(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickChannels(r, l, 1); },
                     trkernel_scalar::combineAmberBlue);
}

// Blue and red come from the right eye, green from the left.
int combineGreenMagenta(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickChannels(r, l, 1 | 4); },
                     trkernel_scalar::combineGreenMagenta);
}

// Same channel split as combineRedCyan, but each eye is reduced to its grey first, so a pixel's
// blue and green are equal.
int combineRedCyanGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickGreys(r, l, 1 | 2); },
                     trkernel_scalar::combineRedCyanGray);
}

int combineAmberBlueGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickGreys(r, l, 1); },
                     trkernel_scalar::combineAmberBlueGray);
}

int combineGreenMagentaGray(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count, [](__m128i r, __m128i l) { return pickGreys(r, l, 1 | 4); },
                     trkernel_scalar::combineGreenMagentaGray);
}

// Each output channel is a weighted sum of all six colour samples of the two eyes, in fixed point
// with 1024 standing for 1.
int combineRedCyanOptimized(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(
        right, left, out, count,
        [](__m128i r, __m128i l) {
            const __m128i low = _mm_set1_epi32(0xFF), third = _mm_set1_epi32(0xFF0000);
            // Pairs of 16-bit samples per lane, so that one multiply-add
            // weighs two of them: (Rl, Gl), (Bl, Rr), (Gr, Br).
            const __m128i x1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(l, 16), low),
                                            _mm_and_si128(_mm_slli_epi32(l, 8), third));
            const __m128i x2 = _mm_or_si128(_mm_and_si128(l, low), _mm_and_si128(r, third));
            const __m128i x3 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(r, 8), low),
                                            _mm_and_si128(_mm_slli_epi32(r, 16), third));
            // Each row adds up to 1024, so a grey that is the same in both eyes comes out
            // unchanged: for red, 467 + 513 + 180 - 44 - 90 - 2 = 1024. A changed weight has to be
            // balanced within its row to keep this.
            static const int16_t kWeights[3][6] = {
                // (Rl, Gl), (Bl, Rr), (Gr, Br) for B, G, R
                {-15, -22, -5, -74, -116, 1256},
                {-41, -39, -16, 387, 751, -18},
                {467, 513, 180, -44, -90, -2},
            };
            const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(261120);
            __m128i colour = zero;
            for (int c = 0; c < 3; ++c) {
                const int16_t* w = kWeights[c];
                // Two weights are packed into each lane in the order of the sample pairs. The
                // casts to uint16_t keep a negative lower weight from spreading its sign bits over
                // the upper one.
                __m128i sum = _mm_add_epi32(
                    _mm_add_epi32(_mm_madd_epi16(x1, _mm_set1_epi32(int32_t(uint16_t(w[0]) | uint32_t(uint16_t(w[1])) << 16))),
                                  _mm_madd_epi16(x2, _mm_set1_epi32(int32_t(uint16_t(w[2]) | uint32_t(uint16_t(w[3])) << 16)))),
                    _mm_madd_epi16(x3, _mm_set1_epi32(int32_t(uint16_t(w[4]) | uint32_t(uint16_t(w[5])) << 16))));
                // Negative sums become zero. This has to precede the logical shift below, which
                // would turn a negative sum into a huge positive value.
                sum = _mm_andnot_si128(_mm_cmpgt_epi32(zero, sum), sum);
                // The cap is 255 * 1024 = 261120, so the shift by 10 yields at most 255 and the
                // channel can't spill into its neighbour.
                sum = select(_mm_cmpgt_epi32(sum, top), top, sum);
                colour = _mm_or_si128(colour, _mm_slli_epi32(_mm_srli_epi32(sum, 10), 8 * c));
            }
            return withMaxAlpha(colour, r, l);
        },
        trkernel_scalar::combineRedCyanOptimized);
}

// Halving before adding keeps the sum within a byte: 255 and 255 give 127 + 127 = 254. Each input
// loses its lowest bit.
int combineMix(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count,
                     [](__m128i r, __m128i l) {
                         return withMaxAlpha(_mm_add_epi8(halveBytes(l), halveBytes(r)), r, l);
                     },
                     trkernel_scalar::combineMix);
}

// Equal pixels give mid-grey 128. The extremes are 128 + 127 - 0 = 255 and 128 + 0 - 127 = 1, so
// the byte arithmetic never wraps.
int combineDifference(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    return eachGroup(right, left, out, count,
                     [](__m128i r, __m128i l) {
                         const __m128i d = _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(int8_t(0x80)), halveBytes(r)),
                                                        halveBytes(l));
                         return withMaxAlpha(d, r, l);
                     },
                     trkernel_scalar::combineDifference);
}

// Alpha is averaged like the colours here, whereas combineMix takes the larger one.
int averageRowPair(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t count) {
    return eachGroup(a, b, out, count,
                     [](__m128i x, __m128i y) { return _mm_add_epi8(halveBytes(x), halveBytes(y)); },
                     trkernel_scalar::averageRowPair);
}

namespace {

// Even and odd pixels of eight: [p0 p2 p4 p6] and [p1 p3 p5 p7].
inline void splitPairs(__m128i a, __m128i b, __m128i* even, __m128i* odd) {
    // Reorders p0 p1 p2 p3 to p0 p2 p1 p3, so that the low halves of both registers hold the even
    // pixels and the high halves the odd ones.
    const __m128i sa = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i sb = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
    *even = _mm_unpacklo_epi64(sa, sb);
    *odd = _mm_unpackhi_epi64(sa, sb);
}

// Reads eight pixels (32 bytes) and returns four, each the average of two horizontal neighbours,
// alpha included.
inline __m128i averagePairs(const uint8_t* eight) {
    __m128i even, odd;
    splitPairs(loadPixels(eight), loadPixels(eight + 16), &even, &odd);
    return _mm_add_epi8(halveBytes(even), halveBytes(odd));
}

// Averages 2x2 blocks, first down the columns and then across, rounding down at each step. Columns
// 100 over 50 and 30 over 20 give 75 and 25, then 37 + 12 = 49.
inline __m128i averageBlocks(const uint8_t* upper, const uint8_t* lower) {
    const __m128i a = _mm_add_epi8(halveBytes(loadPixels(upper)), halveBytes(loadPixels(lower)));
    const __m128i b = _mm_add_epi8(halveBytes(loadPixels(upper + 16)), halveBytes(loadPixels(lower + 16)));
    __m128i even, odd;
    splitPairs(a, b, &even, &odd);
    return _mm_add_epi8(halveBytes(even), halveBytes(odd));
}

}  // namespace

// The left eye fills the first half of the output and the right eye the second, although right is
// the first parameter. The output must not overlap the right row, because the left half is written
// before that row is read.
int combineSideBySide(const uint8_t* right, const uint8_t* left, uint8_t* out, uint32_t count) {
    // An odd count is refused, as each eye turns count pixels into exactly count / 2.
    if (!right || !left || !out || count == 0 || count % 2) return 2;
    // With a count of 12, each half has 6 pixels: one group reads source pixels 0 to 7, and the
    // scalar loop makes the last two from pixels 8 to 11.
    const uint32_t halfCount = count / 2, grouped = halfCount / 4 * 4;
    for (int eye = 0; eye < 2; ++eye) {
        const uint8_t* source = eye == 0 ? left : right;
        uint8_t* target = out + 4 * size_t(eye == 0 ? 0 : halfCount);
        // The source advances 8 bytes per output pixel, the target 4, since two source pixels make
        // one.
        for (uint32_t j = 0; j < grouped; j += 4) storePixels(target + 4 * j, averagePairs(source + 8 * j));
        for (uint32_t j = grouped; j < halfCount; ++j)
            for (int c = 0; c < 4; ++c)
                target[4 * j + c] = uint8_t((source[8 * j + c] >> 1) + (source[8 * j + 4 + c] >> 1));
    }
    return 0;
}

// Takes two rows per eye and halves both directions, so each output pixel stands for a 2x2 block.
// The left rows come first in the parameter list, unlike in the other kernels.
int combineSideBySideLetterbox(const uint8_t* left0, const uint8_t* left1, const uint8_t* right0,
                               const uint8_t* right1, uint8_t* out, uint32_t count) {
    if (!left0 || !left1 || !right0 || !right1 || !out || count == 0 || count % 2) return 2;
    const uint32_t halfCount = count / 2, grouped = halfCount / 4 * 4;
    for (int eye = 0; eye < 2; ++eye) {
        const uint8_t* upper = eye == 0 ? left0 : right0;
        const uint8_t* lower = eye == 0 ? left1 : right1;
        uint8_t* target = out + 4 * size_t(eye == 0 ? 0 : halfCount);
        for (uint32_t j = 0; j < grouped; j += 4) storePixels(target + 4 * j, averageBlocks(upper + 8 * j, lower + 8 * j));
        for (uint32_t j = grouped; j < halfCount; ++j)
            for (int c = 0; c < 4; ++c)
                target[4 * j + c] = uint8_t((upper[8 * j + c] >> 2) + (upper[8 * j + 4 + c] >> 2) +
                                            (lower[8 * j + c] >> 2) + (lower[8 * j + 4 + c] >> 2));
    }
    return 0;
}

namespace {

// The blend of whole groups in 8.8 fixed point: each channel becomes
// (d * l >> 8) + (s * k >> 8), with k = p (or p * alpha >> 8) and l = q (or
// 255 - k). Bytes unpacked into the high half of 16-bit lanes (x << 8) make
// each product-and-shift a single unsigned high multiply.
inline __m128i blendGroup(__m128i sv, __m128i dv, __m128i vp, __m128i vq, bool useSourceAlpha) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
        // Putting zero first in the unpack places the byte in the upper half of the lane. The high
        // multiply then gives x * k >> 8 directly: 200 at weight 127 is 25400 >> 8 = 99.
        const __m128i s16 = h == 0 ? _mm_unpacklo_epi8(zero, sv) : _mm_unpackhi_epi8(zero, sv);
        const __m128i d16 = h == 0 ? _mm_unpacklo_epi8(zero, dv) : _mm_unpackhi_epi8(zero, dv);
        __m128i k = vp, l = vq;
        if (useSourceAlpha) {
            // Copies the fourth 16-bit lane of each pixel, its alpha, over all four lanes, so
            // every channel is weighted by its own pixel's alpha.
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)),
                                                  _MM_SHUFFLE(3, 3, 3, 3));
            k = _mm_mulhi_epu16(a, vp);
            // With source alpha the two weights always add up to 255, and q is not used. Alpha 128
            // at p = 255 gives k = 32640 >> 8 = 127 and l = 128.
            l = _mm_sub_epi16(full, k);
        }
        halves[h] = _mm_add_epi16(_mm_mulhi_epu16(d16, l), _mm_mulhi_epu16(s16, k));
    }
    __m128i result = _mm_packus_epi16(halves[0], halves[1]);
    if (useSourceAlpha) {
        // The blended alpha is replaced by the larger one. Without source alpha this step is
        // skipped, and alpha is blended like a colour.
        result = select(alphaMask(), _mm_max_epu8(sv, dv), result);
        // A pixel of source alpha 0 stays as it was.
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(sv, alphaMask()), zero);
        // Here k is 0 and l is 255, and the multiply alone would still darken the destination: 200
        // * 255 >> 8 = 199.
        result = select(clear, dv, result);
    }
    return result;
}

// The same eight pixels at a time; the lane-wise unpack and pack keep the
// pixels in place, so the bytes equal the four-pixel form's.
template <bool kSourceAlpha>
__attribute__((target("avx2"))) void blendGroupsAvx2(const uint8_t* s, uint8_t* d, uint32_t count, int16_t p,
                                                    int16_t q) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i vp = _mm256_set1_epi16(p), vq = _mm256_set1_epi16(q);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    // The count has to be a multiple of 8, or the last step would read and write past the span.
    // Calling this also requires a processor with AVX2.
    for (uint32_t i = 0; i < count; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
        __m256i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i s16 = h == 0 ? _mm256_unpacklo_epi8(zero, sv) : _mm256_unpackhi_epi8(zero, sv);
            const __m256i d16 = h == 0 ? _mm256_unpacklo_epi8(zero, dv) : _mm256_unpackhi_epi8(zero, dv);
            __m256i k = vp, l = vq;
            if (kSourceAlpha) {
                const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)),
                                                         _MM_SHUFFLE(3, 3, 3, 3));
                k = _mm256_mulhi_epu16(a, vp);
                l = _mm256_sub_epi16(full, k);
            }
            halves[h] = _mm256_add_epi16(_mm256_mulhi_epu16(d16, l), _mm256_mulhi_epu16(s16, k));
        }
        __m256i result = _mm256_packus_epi16(halves[0], halves[1]);
        if (kSourceAlpha) {
            // blendv goes by the top bit of each mask byte; both masks used here are all ones or
            // all zeros per byte.
            result = _mm256_blendv_epi8(result, _mm256_max_epu8(sv, dv), alpha);
            const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(sv, alpha), zero);
            result = _mm256_blendv_epi8(result, dv, clear);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), result);
    }
}

// Defined before g_haveAvx2 because that flag is initialised from it, and variables of one file
// are initialised in order of definition.
const bool g_cpuHasAvx2 = __builtin_cpu_supports("avx2");
std::atomic<bool> g_haveAvx2{g_cpuHasAvx2};

}  // namespace

// The result tells whether the processor has AVX2, not whether the wide path is now on. Asking for
// it on a processor without AVX2 leaves it off.
bool trkernel_scalar::useAvx2Blend(bool use) {
    g_haveAvx2.store(use && g_cpuHasAvx2);
    return g_cpuHasAvx2;
}

int blendRowOver(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t destinationWidth,
                 double opacity, int32_t xOffset, bool useSourceAlpha) {
    // The range test is negated as a whole so that a NaN opacity, for which every comparison is
    // false, is refused too.
    if (!source || !destination || sourceWidth == 0 || destinationWidth == 0 || !(opacity >= 0.0 && opacity <= 1.0))
        return 2;
    if (opacity < 1e-9) return 0;
    const trkernel_scalar::BlendSpan span = trkernel_scalar::blendSpan(sourceWidth, destinationWidth, xOffset);
    // An empty span counts as success and leaves the destination untouched.
    if (span.count <= 0) return 0;
    const uint8_t* s = source + 4 * size_t(span.sourceStart);
    uint8_t* d = destination + 4 * size_t(span.destinationStart);
    const uint32_t count = uint32_t(span.count);
    // A fully opaque row is copied, since the fixed-point blend would not reproduce it: 255 * 255
    // >> 8 is 254.
    if (!useSourceAlpha && opacity > 1.0 - 1e-9) {
        std::memcpy(d, s, 4 * size_t(count));
        return 0;
    }
    // Both weights are truncated, so their sum never exceeds 255 and the blended bytes can't
    // overflow. An opacity of 0.5 gives 127 for each.
    const int16_t p = int16_t(opacity * 255), q = int16_t((1.0 - opacity) * 255);
    const uint32_t grouped = count / 4 * 4;
    uint32_t i = 0;
    // Relaxed order is enough because the flag publishes no other data; it only picks between two
    // ways to the same bytes.
    if (g_haveAvx2.load(std::memory_order_relaxed)) {
        // i is the first pixel still to be done. For a count of 15 the wide step covers 0 to 7,
        // the four-pixel loop 8 to 11 and the scalar call the last three.
        i = count / 8 * 8;
        if (useSourceAlpha)
            blendGroupsAvx2<true>(s, d, i, p, q);
        else
            blendGroupsAvx2<false>(s, d, i, p, q);
    }
    const __m128i vp = _mm_set1_epi16(p), vq = _mm_set1_epi16(q);
    for (; i < grouped; i += 4)
        storePixels(d + 4 * i, blendGroup(loadPixels(s + 4 * i), loadPixels(d + 4 * i), vp, vq, useSourceAlpha));
    if (grouped < count) {
        // The remainder, placed at the start of both rows.
        trkernel_scalar::blendRowOver(s + 4 * size_t(grouped), d + 4 * size_t(grouped), count - grouped,
                                      count - grouped, opacity, 0, useSourceAlpha);
    }
    return 0;
}

// Returns null for a key without a two-row kernel, so callers have to check before calling. The
// letterbox kernel can't be returned here, as it takes four source rows.
TRStereoRowKernel stereoRowKernel(uint32_t viewKey) {
    switch (viewKey) {
    case AnaglyphRedCyan: return &combineRedCyan;
    case AnaglyphRedCyanGray: return &combineRedCyanGray;
    case AnaglyphRedCyanOptimized: return &combineRedCyanOptimized;
    case AnaglyphAmberBlue: return &combineAmberBlue;
    case AnaglyphAmberBlueGray: return &combineAmberBlueGray;
    case AnaglyphGreenMagenta: return &combineGreenMagenta;
    case AnaglyphGreenMagentaGray: return &combineGreenMagentaGray;
    case Mix: return &combineMix;
    case Difference: return &combineDifference;
    // This is the one kernel in the table that refuses an odd count.
    case SideBySide: return &combineSideBySide;
    default: return nullptr;
    }
}
