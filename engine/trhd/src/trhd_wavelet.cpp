/*
 * Splits planes into low and high bands with integer 5/3 lifting, in place, and turns the bands of
 * one level into a zstd chunk and back. On the way in, forwardTransform runs before packLevel; on
 * the way out, unpackLevel fills the bands before inverseTransform or reducePicture rebuilds a
 * picture. levelBands fixes the band order for both directions, so packing and unpacking must keep
 * sharing it. Both also need the same planes and the same step, because the chunk stores neither.
 * Plane sizes have to be multiples of 8, as each of the three levels halves them.
 */
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "trhd_internal.h"

namespace trhd {

namespace {

// One row, n even: lows to out[0..n/2), highs to out[n/2..n). Symmetric
// extension at both ends.
void liftRowForward(const int32_t* x, int32_t n, int32_t* out) {
    const int32_t half = n / 2;
    int32_t* s = out;
    int32_t* d = out + half;
    for (int32_t i = 0; i < half; ++i) {
        // The last pair has no even sample to its right, so its own even sample stands in, which
        // mirrors the row about its last odd sample.
        const int32_t right = (2 * i + 2 < n) ? x[2 * i + 2] : x[2 * i];
        d[i] = x[2 * i + 1] - ((x[2 * i] + right) >> 1);
    }
    // The lows need the finished highs, hence the second pass. For x = 10, 12, 14, 20 the highs
    // are 0 and 6, and the lows are 10 + (2 >> 2) = 10 and 14 + (8 >> 2) = 16.
    for (int32_t i = 0; i < half; ++i) {
        const int32_t left = i > 0 ? d[i - 1] : d[0];
        s[i] = x[2 * i] + ((left + d[i] + 2) >> 2);
    }
}

void liftRowInverse(const int32_t* in, int32_t n, int32_t* x) {
    const int32_t half = n / 2;
    const int32_t* s = in;
    const int32_t* d = in + half;
    // The even samples come back first because the odd ones are predicted from them. Each term is
    // the one the forward step used, rounding included, so it cancels exactly: lows 10, 16 and
    // highs 0, 6 give evens 10, 14 and then odds 12, 20.
    for (int32_t i = 0; i < half; ++i) {
        const int32_t left = i > 0 ? d[i - 1] : d[0];
        x[2 * i] = s[i] - ((left + d[i] + 2) >> 2);
    }
    for (int32_t i = 0; i < half; ++i) {
        const int32_t right = (2 * i + 2 < n) ? x[2 * i + 2] : x[2 * i];
        x[2 * i + 1] = d[i] + ((x[2 * i] + right) >> 1);
    }
}

// Columns of a w x h region, all columns at once row by row so the inner
// loops run along memory.
void liftColumnsForward(Plane& p, int32_t w, int32_t h, std::vector<int32_t>& tmp) {
    const int32_t half = h / 2;
    // The whole result is built in tmp, since both passes still read the even rows of the plane;
    // writing the lows straight back would overwrite rows that are yet to be read.
    tmp.resize(size_t(w) * size_t(h));
    auto T = [&](int32_t r) { return tmp.data() + size_t(r) * size_t(w); };
    for (int32_t i = 0; i < half; ++i) {
        const int32_t* a = p.row(2 * i);
        const int32_t* b = p.row(2 * i + 1);
        const int32_t* c = (2 * i + 2 < h) ? p.row(2 * i + 2) : a;
        int32_t* d = T(half + i);
        for (int32_t x = 0; x < w; ++x) d[x] = b[x] - ((a[x] + c[x]) >> 1);
    }
    for (int32_t i = 0; i < half; ++i) {
        const int32_t* a = p.row(2 * i);
        // The first row pair has no high row above it and uses its own twice, as the row filter
        // does at its left end.
        const int32_t* dl = T(half + (i > 0 ? i - 1 : 0));
        const int32_t* dr = T(half + i);
        int32_t* s = T(i);
        for (int32_t x = 0; x < w; ++x) s[x] = a[x] + ((dl[x] + dr[x] + 2) >> 2);
    }
    for (int32_t r = 0; r < h; ++r) std::memcpy(p.row(r), T(r), size_t(w) * sizeof(int32_t));
}

void liftColumnsInverse(Plane& p, int32_t w, int32_t h, std::vector<int32_t>& tmp) {
    const int32_t half = h / 2;
    tmp.resize(size_t(w) * size_t(h));
    auto T = [&](int32_t r) { return tmp.data() + size_t(r) * size_t(w); };
    // All even rows go to tmp before any odd row is rebuilt, because an odd row needs the even
    // rows on both sides of it.
    for (int32_t i = 0; i < half; ++i) {
        const int32_t* s = p.row(i);
        const int32_t* dl = p.row(half + (i > 0 ? i - 1 : 0));
        const int32_t* dr = p.row(half + i);
        int32_t* x = T(2 * i);
        for (int32_t c = 0; c < w; ++c) x[c] = s[c] - ((dl[c] + dr[c] + 2) >> 2);
    }
    for (int32_t i = 0; i < half; ++i) {
        const int32_t* d = p.row(half + i);
        const int32_t* a = T(2 * i);
        const int32_t* c = (2 * i + 2 < h) ? T(2 * i + 2) : a;
        int32_t* x = T(2 * i + 1);
        for (int32_t k = 0; k < w; ++k) x[k] = d[k] + ((a[k] + c[k]) >> 1);
    }
    for (int32_t r = 0; r < h; ++r) std::memcpy(p.row(r), T(r), size_t(w) * sizeof(int32_t));
}

// A band's rectangle in plane coordinates, in samples.
struct BandRect {
    int32_t x, y, w, h;
};

// The bands a level chunk carries, in order.
int levelBands(const Plane& p, int level, BandRect out[4]) {
    const int32_t w = p.width >> (level - 1);
    const int32_t h = p.height >> (level - 1);
    const int32_t hw = w / 2, hh = h / 2;
    int n = 0;
    // Only the coarsest level carries its low band; at the finer levels that quadrant is what the
    // next level has split further. A 1920 x 1080 plane gives four bands of 240 x 135 at level 3
    // and three of 960 x 540 at level 1.
    if (level == kLevels) out[n++] = {0, 0, hw, hh};
    out[n++] = {hw, 0, hw, hh};
    out[n++] = {0, hh, hw, hh};
    out[n++] = {hw, hh, hw, hh};
    return n;
}

size_t levelCoefficients(const std::vector<Plane*>& planes, int level) {
    size_t count = 0;
    // Counted plane by plane because chroma planes can be narrower. Level 1 of a 1920 x 1080 plane
    // with two 960 x 1080 ones has 1555200 + 2 * 777600 = 3110400 coefficients.
    for (const Plane* p : planes) {
        BandRect bands[4];
        const int n = levelBands(*p, level, bands);
        for (int b = 0; b < n; ++b) count += size_t(bands[b].w) * size_t(bands[b].h);
    }
    return count;
}

void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void forwardTransform(Plane& plane) {
    std::vector<int32_t> row(size_t(plane.width));
    std::vector<int32_t> tmp;
    // Each level works on the low quadrant the one before it left at the top left. Rows go before
    // columns, and the inverse has to undo them in the opposite order, since the rounding makes
    // the two steps not interchangeable.
    for (int level = 1; level <= kLevels; ++level) {
        const int32_t w = plane.width >> (level - 1);
        const int32_t h = plane.height >> (level - 1);
        for (int32_t y = 0; y < h; ++y) {
            int32_t* r = plane.row(y);
            // The row filter cannot work in place: its outputs would land on inputs it has yet to
            // read.
            std::memcpy(row.data(), r, size_t(w) * sizeof(int32_t));
            liftRowForward(row.data(), w, r);
        }
        liftColumnsForward(plane, w, h, tmp);
    }
}

void inverseTransform(Plane& plane, int stopLevel) {
    std::vector<int32_t> row(size_t(plane.width));
    std::vector<int32_t> tmp;
    // With stopLevel 4 the loop does not run; a stopLevel below 1 acts like 1.
    for (int level = kLevels; level >= stopLevel && level >= 1; --level) {
        const int32_t w = plane.width >> (level - 1);
        const int32_t h = plane.height >> (level - 1);
        liftColumnsInverse(plane, w, h, tmp);
        for (int32_t y = 0; y < h; ++y) {
            int32_t* r = plane.row(y);
            std::memcpy(row.data(), r, size_t(w) * sizeof(int32_t));
            liftRowInverse(row.data(), w, r);
        }
    }
}

// Resamples the top-left w x h region num / 2^bits of a pixel further right and down by linear
// interpolation, in place. With num 1 and bits 2, neighbours 10 and 20 give (10 * 3 + 20 * 1 + 2)
// >> 2 = 13.
void shiftByFraction(Plane& plane, int32_t w, int32_t h, int32_t num, int bits) {
    if (w < 1 || h < 1 || num <= 0) return;
    const int32_t keep = (1 << bits) - num;
    const int32_t half = 1 << (bits - 1);
    for (int32_t y = 0; y < h; ++y) {
        int32_t* r = plane.row(y);
        for (int32_t x = 0; x < w; ++x) {
            // The right neighbour is read before the loop reaches and overwrites it, so the order
            // from left to right matters. The last pixel is its own neighbour and keeps its value.
            const int32_t next = r[x + 1 < w ? x + 1 : x];
            r[x] = (r[x] * keep + next * num + half) >> bits;
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        int32_t* r = plane.row(y);
        // The row below is still unshifted vertically when it is read, so this loop must run
        // downwards.
        const int32_t* next = plane.row(y + 1 < h ? y + 1 : y);
        for (int32_t x = 0; x < w; ++x) r[x] = (r[x] * keep + next[x] * num + half) >> bits;
    }
}

void reducePicture(Plane& plane, int32_t resolution) {
    if (resolution <= 1) return;
    // A low-band sample of k levels sits on source pixel 2^k * i, while an
    // area-scaled pixel is centred (2^k - 1) / 2 pixels further on. The
    // eighth size averages 2 x 2 quarter-size samples: the cascaded low-pass
    // of three levels rings too much on sharp edges.
    if (resolution == 2) {
        inverseTransform(plane, 2);
        // Half a source pixel is a quarter of a half-size pixel: 1 / 2^2.
        shiftByFraction(plane, plane.width >> 1, plane.height >> 1, 1, 2);
        return;
    }
    inverseTransform(plane, 3);
    if (resolution == 3) {
        // The offset of 1.5 source pixels is 3/8 of a quarter-size pixel.
        shiftByFraction(plane, plane.width >> 2, plane.height >> 2, 3, 3);
        return;
    }
    const int32_t w = plane.width >> 3, h = plane.height >> 3;
    // Shrinking in place works because the target position never lies beyond the four samples
    // being read, and later pixels read only from further on.
    for (int32_t y = 0; y < h; ++y) {
        const int32_t* a = plane.row(2 * y);
        const int32_t* b = plane.row(2 * y + 1);
        int32_t* out = plane.row(y);
        for (int32_t x = 0; x < w; ++x) out[x] = (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2;
    }
    // The averaged samples sit on source pixels 8i and 8i + 4, centred at 8i + 2, while the area
    // centre is 8i + 3.5. The missing 1.5 pixels are 3/16 of an eighth-size pixel.
    shiftByFraction(plane, w, h, 3, 4);
}

int32_t quantiserStep(int32_t quality, int level) {
    // Level 1 steps for qualities 1..6; deeper levels, whose errors spread
    // over more pixels, get half per level.
    static const int32_t kSteps[7] = {0, 12, 8, 6, 4, 2, 1};
    if (quality < 1 || quality > 6) return 1;
    // Quality 1 gives steps 12, 6 and 3 for levels 1 to 3; quality 5 gives 2, 1 and, after the
    // floor below, 1 again.
    const int32_t step = kSteps[quality] >> (level - 1);
    return step < 1 ? 1 : step;
}

bool packLevel(const std::vector<Plane*>& planes, int level, int32_t step, Scratch& scratch,
               std::vector<uint8_t>* out) {
    const size_t count = levelCoefficients(planes, level);
    int32_t* values = scratch.valueBuffer(count);
    // Rounding division by the step as a multiply (the decoder only
    // multiplies back, so any consistent rounding serves).
    const uint32_t reciprocal = step > 1 ? uint32_t(((1ull << 24) + uint64_t(step) - 1) / uint64_t(step)) : 0;
    const uint32_t half = uint32_t(step / 2);
    int32_t lowest = 0, highest = 0;
    size_t at = 0;
    for (Plane* p : planes) {
        BandRect bands[4];
        const int n = levelBands(*p, level, bands);
        for (int b = 0; b < n; ++b) {
            // The low band is kept exact because an error there would spread over a whole block of
            // pixels. Steps of 1 must also come this way, as their reciprocal is 0 and would erase
            // the band.
            const bool exact = (level == kLevels && b == 0) || step <= 1;
            for (int32_t y = 0; y < bands[b].h; ++y) {
                const int32_t* r = p->row(bands[b].y + y) + bands[b].x;
                int32_t* v = values + at;
                if (exact) {
                    std::memcpy(v, r, size_t(bands[b].w) * sizeof(int32_t));
                } else {
                    for (int32_t x = 0; x < bands[b].w; ++x) {
                        const int32_t c = r[x];
                        // Magnitude and sign are handled apart, so that positive and negative
                        // values round alike.
                        const uint32_t m = uint32_t(c < 0 ? -c : c);
                        const int32_t q = int32_t((uint64_t(m + half) * reciprocal) >> 24);
                        v[x] = c < 0 ? -q : q;
                    }
                }
                for (int32_t x = 0; x < bands[b].w; ++x) {
                    lowest = std::min(lowest, v[x]);
                    highest = std::max(highest, v[x]);
                }
                at += size_t(bands[b].w);
            }
        }
    }
    // One width serves the whole chunk, so a single value outside 16 bits makes all of them 4
    // bytes wide. The choice is stored in the first raw byte for unpackLevel.
    const bool narrow = lowest >= std::numeric_limits<int16_t>::min() && highest <= std::numeric_limits<int16_t>::max();
    const size_t width = narrow ? 2 : 4;
    const size_t rawSize = 4 + count * width;
    if (rawSize > 0xFFFFFFFFu) return false;
    uint8_t* raw = scratch.rawBuffer(rawSize);
    raw[0] = uint8_t(width);
    raw[1] = raw[2] = raw[3] = 0;
    uint8_t* w = raw + 4;
    if (narrow) {
        for (size_t i = 0; i < count; ++i) {
            const uint16_t u = uint16_t(int16_t(values[i]));
            *w++ = uint8_t(u);
            *w++ = uint8_t(u >> 8);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            putU32(w, uint32_t(values[i]));
            w += 4;
        }
    }
    const size_t bound = ZSTD_compressBound(rawSize);
    // Room for the two size words, the worst-case frame and up to 3 bytes of padding.
    uint8_t* chunk = scratch.packedBuffer(8 + bound + 3);
    const size_t packed = ZSTD_compress(chunk + 8, bound, raw, rawSize, 1);
    if (ZSTD_isError(packed)) return false;
    putU32(chunk, uint32_t(packed));
    putU32(chunk + 4, uint32_t(rawSize));
    // The chunk has to fill whole 4-byte words. A 13-byte frame ends at 21 and gets three zeros to
    // reach 24, while its stored size stays 13.
    const size_t total = (8 + packed + 3) & ~size_t(3);
    for (size_t i = 8 + packed; i < total; ++i) chunk[i] = 0;
    out->insert(out->end(), chunk, chunk + total);
    return true;
}

bool unpackLevel(const uint8_t* chunk, size_t size, const std::vector<Plane*>& planes, int level, int32_t step,
                 Scratch& scratch) {
    if (!chunk || size < 8) return false;
    const uint32_t packed = getU32(chunk);
    const uint32_t rawSize = getU32(chunk + 4);
    // Larger is refused but smaller is allowed, because the chunk may end in padding.
    if (packed > size - 8) return false;
    const size_t count = levelCoefficients(planes, level);
    // The size is held against the planes before the buffer grows, so the chunk's own word cannot
    // ask for more memory than the level needs.
    if (rawSize != 4 + count * 2 && rawSize != 4 + count * 4) return false;
    const unsigned long long content = ZSTD_getFrameContentSize(chunk + 8, packed);
    // zstd reports an unknown size or a broken header as values above 32 bits, so those fail this
    // comparison too.
    if (content != rawSize) return false;
    uint8_t* raw = scratch.rawBuffer(rawSize);
    const size_t got = ZSTD_decompress(raw, rawSize, chunk + 8, packed);
    if (ZSTD_isError(got) || got != rawSize) return false;
    const size_t width = raw[0];
    // The width byte must agree with the size. This is the last check, and no plane has been
    // written before it.
    if (rawSize != 4 + count * width) return false;
    const uint8_t* r = raw + 4;
    // Valid coefficients of 10-bit pictures stay far inside; the bound keeps
    // every later sum of a damaged sample inside 32 bits.
    constexpr int64_t kLimit = 1 << 17;
    for (Plane* p : planes) {
        BandRect bands[4];
        const int n = levelBands(*p, level, bands);
        for (int b = 0; b < n; ++b) {
            const int64_t mul = (level == kLevels && b == 0) ? 1 : step;
            for (int32_t y = 0; y < bands[b].h; ++y) {
                int32_t* row = p->row(bands[b].y + y) + bands[b].x;
                if (width == 2) {
                    for (int32_t x = 0; x < bands[b].w; ++x, r += 2) {
                        // The cast through int16_t restores the sign: bytes FE FF become -2, or
                        // -24 at step 12. The product is formed in 64 bits and clamped before it
                        // is narrowed.
                        const int64_t v = int64_t(int16_t(uint16_t(r[0] | r[1] << 8))) * mul;
                        row[x] = int32_t(std::clamp<int64_t>(v, -kLimit, kLimit));
                    }
                } else {
                    for (int32_t x = 0; x < bands[b].w; ++x, r += 4) {
                        const int64_t v = int64_t(int32_t(getU32(r))) * mul;
                        row[x] = int32_t(std::clamp<int64_t>(v, -kLimit, kLimit));
                    }
                }
            }
        }
    }
    return true;
}

void planeSizes(int32_t format, int32_t paddedWidth, int32_t paddedHeight, int32_t* count, int32_t widths[4],
                int32_t heights[4]) {
    *count = format == 2 ? 4 : 3;
    // All four entries are filled even when count is 3.
    for (int i = 0; i < 4; ++i) {
        widths[i] = paddedWidth;
        heights[i] = paddedHeight;
    }
    // Half of a multiple of 8 may be only a multiple of 4, which three halvings cannot divide: a
    // padded width of 24 gives 12, rounded up to 16.
    if (format == 0) widths[1] = widths[2] = roundUp8(paddedWidth / 2);
}

}  // namespace trhd
