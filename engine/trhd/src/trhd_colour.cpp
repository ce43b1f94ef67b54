/*
 * Converts between packed pixels and the integer planes the codec transforms. On the way in,
 * bgraToPlanes fills padded planes with either 10-bit video-range YUV 4:2:2 or a reversible colour
 * difference form. On the way out, convertRow rebuilds one row as 16-bit RGBA and passes each
 * pixel to a callback, which writes bytes directly or fills a row for packRow to store in the
 * requested format. yuvPlanesToYuy2 bypasses RGB altogether. The conversion factors are computed
 * once on first use and shared by all calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/trhd/trhd.h"
#include "trhd_colour.h"

namespace trhd {

namespace {

// The BT.709 luma weights of red and blue. Green takes the remainder, 0.7152, so the three add up
// to 1 and grey input has no chroma.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Fixed-point (16 fractional bits) factors of the 8-bit RGB to 10-bit
// video-range conversion.
struct ToYuvFactors {
    int32_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
    ToYuvFactors() {
        // Luma spans 876 steps (64 to 940) and chroma 896 (64 to 960) in 10-bit video range, here
        // per step of 8-bit input.
        const double ys = 876.0 / 255.0, cs = 896.0 / 255.0;
        // b - y peaks at 1 - kKb and r - y at 1 - kKr; these bring both to a peak of one half.
        const double bu = 1.0 / (2.0 * (1.0 - kKb)), rv = 1.0 / (2.0 * (1.0 - kKr));
        // Rounds to the nearest 1/65536: yr is 3.43529 * 0.2126 = 0.73034, stored as 47864.
        auto f = [](double v) { return int32_t(std::lround(v * 65536.0)); };
        yr = f(ys * kKr);
        yg = f(ys * kKg);
        yb = f(ys * kKb);
        ur = f(-cs * kKr * bu);
        ug = f(-cs * kKg * bu);
        ub = f(cs * (1.0 - kKb) * bu);
        vr = f(cs * (1.0 - kKr) * rv);
        vg = f(-cs * kKg * rv);
        vb = f(-cs * kKb * rv);
    }
};
const ToYuvFactors& toYuv() {
    // A function-local static is initialised once even when several threads arrive together.
    static const ToYuvFactors factors;
    return factors;
}

// One padded row of the input (edge pixels repeated to paddedWidth).
const uint8_t* inputRow(const uint8_t* pixels, int32_t pitch, int32_t height, int32_t y) {
    // Rows below the picture reuse the last one: with height 1080, y = 1085 reads row 1079.
    // Widening is left to paddedRow.
    return pixels + size_t(std::min(y, height - 1)) * size_t(pitch);
}

// The input row widened to the padded width, the last pixel repeated.
const uint8_t* paddedRow(const uint8_t* row, int32_t width, int32_t paddedWidth, std::vector<uint8_t>& scratch) {
    // Without padding the caller's row is returned uncopied. Otherwise the result lies in scratch
    // and lasts until the next call with it.
    if (paddedWidth == width) return row;
    scratch.resize(size_t(paddedWidth) * 4);
    std::memcpy(scratch.data(), row, size_t(width) * 4);
    for (int32_t x = width; x < paddedWidth; ++x) std::memcpy(&scratch[size_t(x) * 4], row + size_t(width - 1) * 4, 4);
    return scratch.data();
}

}  // namespace

// The caller sets the plane sizes beforehand; planes[0] gives the padded size, while width and
// height are those of the real input.
void bgraToPlanes(int32_t format, const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                  Plane* planes) {
    const int32_t pw = planes[0].width;
    const int32_t ph = planes[0].height;
    if (format == TRHD_ENCODED_YUV422) {
        const ToYuvFactors& k = toYuv();
        std::vector<uint8_t> padded;
        const int32_t cw = planes[1].width;
        for (int32_t y = 0; y < ph; ++y) {
            const uint8_t* src = paddedRow(inputRow(pixels, pitch, height, y), width, pw, padded);
            int32_t* Y = planes[0].row(y);
            for (int32_t x = 0; x < pw; ++x) {
                const uint8_t* p = src + size_t(x) * 4;
                // Adding 32768 rounds to nearest before the 16 fractional bits are dropped. Black
                // gives 64 and white 64 + 876 = 940.
                Y[x] = 64 + ((k.yr * p[2] + k.yg * p[1] + k.yb * p[0] + 32768) >> 16);
            }
            // The conversion is linear: a pair's chroma is that of its summed
            // colours, halved.
            int32_t* U = planes[1].row(y);
            int32_t* V = planes[2].row(y);
            for (int32_t c = 0; c < cw; ++c) {
                // The limit of pw - 2 keeps the second pixel of the pair, bytes 4 to 6, inside the
                // row.
                const uint8_t* p = src + size_t(std::min(2 * c, pw - 2)) * 4;
                const int32_t b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
                const int32_t u = k.ur * r + k.ug * g + k.ub * b;
                const int32_t v = k.vr * r + k.vg * g + k.vb * b;
                // 512 is neutral chroma and u >> 1 halves the pair's sum. Two pure blue pixels
                // give 512 + 448 = 960.
                U[c] = clampInt(((512 << 16) + (u >> 1) + 32768) >> 16, 0, 1023);
                V[c] = clampInt(((512 << 16) + (v >> 1) + 32768) >> 16, 0, 1023);
            }
        }
        return;
    }
    // Reversible colour transform, so quality 6 stays lossless.
    const bool alpha = format == TRHD_ENCODED_RGBA4444;
    std::vector<uint8_t> padded;
    for (int32_t y = 0; y < ph; ++y) {
        const uint8_t* src = paddedRow(inputRow(pixels, pitch, height, y), width, pw, padded);
        int32_t* Y = planes[0].row(y);
        int32_t* U = planes[1].row(y);
        int32_t* V = planes[2].row(y);
        int32_t* A = alpha ? planes[3].row(y) : nullptr;
        for (int32_t x = 0; x < pw; ++x) {
            const uint8_t* p = src + size_t(x) * 4;
            const int32_t b = p[0], g = p[1], r = p[2];
            // r + 2g + b equals 4g + U + V, so the bits lost in the shift can be recovered from U
            // and V. For r 200, g 100, b 50 the planes get 112, -50 and 100; convertRow shows the
            // way back.
            Y[x] = (r + 2 * g + b) >> 2;
            U[x] = b - g;
            V[x] = r - g;
            if (A) A[x] = p[3];
        }
    }
}

namespace {

// Fixed-point (10 fractional bits) factors of the 10-bit video-range to
// 16-bit full-range conversion; chroma enters at four times its value (the
// 3:1 interpolation of the two nearest samples).
struct FromYuvFactors {
    int32_t y, rv, gu, gv, bu;
    FromYuvFactors() {
        // 16-bit white with 10 fractional bits. Divided by the 876 luma steps it makes y 76607.
        const double full = 65535.0 * 1024.0;
        auto f = [](double v) { return int32_t(std::lround(v)); };
        y = f(full / 876.0);
        // The extra 4 cancels the fourfold chroma that convertRow passes in.
        const double c = full / (896.0 * 4.0);
        rv = f(c * 2.0 * (1.0 - kKr));
        bu = f(c * 2.0 * (1.0 - kKb));
        // Green follows from solving the luma equation for it, hence the weights of blue and red
        // over that of green.
        gu = f(c * 2.0 * (1.0 - kKb) * kKb / kKg);
        gv = f(c * 2.0 * (1.0 - kKr) * kKr / kKg);
    }
};
const FromYuvFactors& fromYuv() {
    static const FromYuvFactors factors;
    return factors;
}

// Adding 512 rounds to nearest; the clamp is needed because many YUV triples lie outside the RGB
// cube.
inline uint16_t to16(int32_t v) { return uint16_t(clampInt((v + 512) >> 10, 0, 65535)); }

}  // namespace

namespace {

// Row y as R, G, B, A through put(x, r, g, b, a) with 16-bit values whose
// 8-bit sources map to x * 257.
template <class Put>
void convertRow(int32_t format, const Plane* planes, int32_t y, int32_t width, int32_t chromaWidth,
                std::vector<int32_t>& chroma, Put put) {
    // In this branch chromaWidth must be at least half of width, rounded up, so that c + 1 stays
    // within the padded chroma row.
    if (format == TRHD_ENCODED_YUV422) {
        const FromYuvFactors& k = fromYuv();
        const int32_t* Y = planes[0].row(y);
        // The row's chroma clamped once (a damaged sample may hold anything),
        // with the edge samples repeated one place outwards.
        chroma.resize(2 * (size_t(chromaWidth) + 2));
        // Both rows share one buffer with a spare slot on either side of each. For a chromaWidth
        // of 4, u starts at 1 and v at 7 of 12 entries, which makes u[-1] and u[4] valid.
        int32_t* u = chroma.data() + 1;
        int32_t* v = u + chromaWidth + 2;
        const int32_t* U = planes[1].row(y);
        const int32_t* V = planes[2].row(y);
        for (int32_t c = 0; c < chromaWidth; ++c) {
            u[c] = clampInt(U[c], 0, 1023);
            v[c] = clampInt(V[c], 0, 1023);
        }
        // Has to follow the loop above, as it copies the clamped edge values. The picture's first
        // and last pixels then blend a sample with itself.
        u[-1] = u[0];
        v[-1] = v[0];
        u[chromaWidth] = u[chromaWidth - 1];
        v[chromaWidth] = v[chromaWidth - 1];
        // Chroma sample c sits between luma pixels 2c and 2c + 1; each pixel
        // takes 3/4 of its own sample and 1/4 of the nearer neighbour.
        for (int32_t x = 0; x < width; x += 2) {
            const int32_t c = x / 2;
            const int32_t uc = 3 * u[c], vc = 3 * v[c];
            // The left pixel leans on the previous sample and the right one on the next. 2048 is
            // four times the neutral 512: samples 512 and 600 give 1800 + 512 - 2048 = 264, four
            // times the offset of 66.
            const int32_t cbs[2] = {uc + u[c - 1] - 2048, uc + u[c + 1] - 2048};
            const int32_t crs[2] = {vc + v[c - 1] - 2048, vc + v[c + 1] - 2048};
            // With an odd width the last pair has only its left pixel.
            for (int32_t i = 0; i < 2 && x + i < width; ++i) {
                // Luma 64 becomes 0 and 940 becomes 65535 after to16.
                const int32_t l = (clampInt(Y[x + i], 0, 1023) - 64) * k.y;
                const int32_t cb = cbs[i], cr = crs[i];
                put(x + i, to16(l + k.rv * cr), to16(l - k.gu * cb - k.gv * cr), to16(l + k.bu * cb), uint16_t(65535));
            }
        }
        return;
    }
    const int32_t* Y = planes[0].row(y);
    const int32_t* U = planes[1].row(y);
    const int32_t* V = planes[2].row(y);
    const int32_t* A = format == TRHD_ENCODED_RGBA4444 ? planes[3].row(y) : nullptr;
    for (int32_t x = 0; x < width; ++x) {
        // Valid differences lie within 255 of zero, so these limits change nothing in good data
        // and keep the sums small when a sample is damaged.
        const int32_t u = clampInt(U[x], -1024, 1024), v = clampInt(V[x], -1024, 1024);
        // Undoes the forward step: for 112, -50 and 100, (u + v) >> 2 is 12 and g is 100 again.
        // The shift must match the encoder's rounding, or quality 6 would no longer be lossless.
        const int32_t g = clampInt(Y[x], -1024, 1024) - ((u + v) >> 2);
        // Multiplying by 257 repeats the byte, so 128 becomes 0x8080 and 255 becomes 65535.
        // Without an alpha plane the pixel is opaque.
        put(x, uint16_t(clampInt(v + g, 0, 255) * 257), uint16_t(clampInt(g, 0, 255) * 257),
            uint16_t(clampInt(u + g, 0, 255) * 257), uint16_t((A ? clampInt(A[x], 0, 255) : 255) * 257));
    }
}

// Rounds v * 255 / 65535; exact for v = x * 257.
inline uint8_t to8(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32895) >> 16); }

}  // namespace

void planesToRgba16(int32_t format, const Plane* planes, int32_t y, int32_t width, int32_t chromaWidth,
                    std::vector<int32_t>& chroma, uint16_t* out) {
    convertRow(format, planes, y, width, chromaWidth, chroma, [out](int32_t x, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
        out[4 * x] = r;
        out[4 * x + 1] = g;
        out[4 * x + 2] = b;
        out[4 * x + 3] = a;
    });
}

// Narrows each pixel as it is produced, so no 16-bit row is needed. Output order is B, G, R, A.
void planesToBgra8(int32_t format, const Plane* planes, int32_t y, int32_t width, int32_t chromaWidth,
                   std::vector<int32_t>& chroma, uint8_t* out) {
    convertRow(format, planes, y, width, chromaWidth, chroma, [out](int32_t x, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
        out[4 * x] = to8(b);
        out[4 * x + 1] = to8(g);
        out[4 * x + 2] = to8(r);
        out[4 * x + 3] = to8(a);
    });
}

// Zero marks a format that cannot be output, which is how the API rejects it. A format added here
// also needs a case in packRow, whose default writes nothing.
int32_t outputBytesPerPixel(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case TRHD_PIXEL_BGRA:
        case TRHD_PIXEL_BGRa: return 4;
        case TRHD_PIXEL_RG48:
        case TRHD_PIXEL_WP13: return 6;
        case TRHD_PIXEL_RG64:
        case TRHD_PIXEL_b64a:
        case TRHD_PIXEL_W13A: return 8;
        case TRHD_PIXEL_YUY2: return 2;
        default: return 0;
    }
}

namespace {

// Maps 65535 to 8191 with rounding, 32768 giving 4096. The product stays below 2^32.
inline uint16_t to13(uint16_t v) { return uint16_t((uint32_t(v) * 8191 + 32767) / 65535); }
// Host byte order; memcpy because the output row may be unaligned.
inline void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

// Expects the R, G, B, A row of planesToRgba16 and room in out for width times outputBytesPerPixel
// bytes.
void packRow(uint32_t pixelFormat, const uint16_t* rgba, int32_t width, uint8_t* out) {
    switch (pixelFormat) {
        case TRHD_PIXEL_BGRA:
        case TRHD_PIXEL_BGRa:
            for (int32_t x = 0; x < width; ++x, rgba += 4, out += 4) {
                out[0] = to8(rgba[2]);
                out[1] = to8(rgba[1]);
                out[2] = to8(rgba[0]);
                out[3] = to8(rgba[3]);
            }
            break;
        case TRHD_PIXEL_RG48:
            for (int32_t x = 0; x < width; ++x, rgba += 4, out += 6)
                for (int c = 0; c < 3; ++c) put16(out + 2 * c, rgba[c]);
            break;
        case TRHD_PIXEL_RG64:
            for (int32_t x = 0; x < width; ++x, rgba += 4, out += 8)
                for (int c = 0; c < 4; ++c) put16(out + 2 * c, rgba[c]);
            break;
        case TRHD_PIXEL_b64a:
            for (int32_t x = 0; x < width; ++x, rgba += 4, out += 8) {
                // Alpha comes first in this format, and the bytes are written high before low on
                // any host.
                const uint16_t argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
                for (int c = 0; c < 4; ++c) {
                    out[2 * c] = uint8_t(argb[c] >> 8);
                    out[2 * c + 1] = uint8_t(argb[c]);
                }
            }
            break;
        case TRHD_PIXEL_WP13:
        case TRHD_PIXEL_W13A: {
            // The two formats differ only in the fourth, alpha, value.
            const int32_t step = pixelFormat == TRHD_PIXEL_WP13 ? 6 : 8;
            for (int32_t x = 0; x < width; ++x, rgba += 4, out += step) {
                put16(out, to13(rgba[2]));
                put16(out + 2, to13(rgba[1]));
                put16(out + 4, to13(rgba[0]));
                if (step == 8) put16(out + 6, to13(rgba[3]));
            }
            break;
        }
        case TRHD_PIXEL_YUY2: {
            const ToYuvFactors& k = toYuv();
            for (int32_t x = 0; x < width; x += 2) {
                const uint16_t* a = rgba + 4 * x;
                // With an odd width the last pixel is paired with itself for its chroma.
                const uint16_t* b = (x + 1 < width) ? a + 4 : a;
                auto luma = [&](const uint16_t* p) {
                    const int64_t r = p[0] >> 8, g = p[1] >> 8, bl = p[2] >> 8;
                    // The factors target 10-bit range, so 219 / 876, exactly a quarter, rescales
                    // them to 8 bits; white ends at 16 + 219 = 235.
                    const int64_t v = (k.yr * r + k.yg * g + k.yb * bl) * 219 / 876;
                    return uint8_t(clampInt(int32_t(16 + (v + 32768) / 65536), 0, 255));
                };
                auto chroma = [&](int32_t fr, int32_t fg, int32_t fb) {
                    // Shifting the sum by 9 both averages the two pixels and reduces them to 8
                    // bits: 65535 and 0 give 127.
                    const int32_t r = (a[0] + b[0]) >> 9, g = (a[1] + b[1]) >> 9, bl = (a[2] + b[2]) >> 9;
                    const int64_t v = (int64_t(fr) * r + int64_t(fg) * g + int64_t(fb) * bl) * 224 / 896;
                    return uint8_t(clampInt(int32_t(128 + (v + 32768) / 65536), 0, 255));
                };
                out[2 * x] = luma(a);
                out[2 * x + 1] = chroma(k.ur, k.ug, k.ub);
                // A lone last pixel stores its luma and first chroma only, so the row ends at
                // exactly 2 * width bytes.
                if (x + 1 < width) {
                    out[2 * x + 2] = luma(b);
                    out[2 * x + 3] = chroma(k.vr, k.vg, k.vb);
                }
            }
            break;
        }
        default:
            break;
    }
}

// YUY2 shares one chroma pair between two pixels just as the planes do, so samples are copied
// across without interpolation, in the order Y, U, Y, V.
void yuvPlanesToYuy2(const Plane* planes, int32_t y, int32_t width, uint8_t* out) {
    const int32_t* Y = planes[0].row(y);
    const int32_t* U = planes[1].row(y);
    const int32_t* V = planes[2].row(y);
    // From 10 to 8 bits with rounding, 940 becoming 235 and 64 becoming 16. The clamp catches
    // values that quantisation pushed out of range.
    auto q = [](int32_t v) { return uint8_t(clampInt((v + 2) >> 2, 0, 255)); };
    for (int32_t x = 0; x < width; x += 2) {
        out[2 * x] = q(Y[x]);
        out[2 * x + 1] = q(U[x / 2]);
        if (x + 1 < width) {
            out[2 * x + 2] = q(Y[x + 1]);
            out[2 * x + 3] = q(V[x / 2]);
        }
    }
}

}  // namespace trhd
