/*
 * Turns rows of 8-bit YUV, planar or interleaved, into BGRA bytes with integer arithmetic. The
 * public functions refuse null pointers and a zero width before touching memory, then walk the row
 * two pixels at a time: chromaTerms runs once per pair and writePixel adds its result to each
 * luma. An odd last pixel is handled after the loop. No state is kept between calls, and buffer
 * lengths are the caller's duty.
 */
#include "engine/render/image/yuv_row_converters.h"

namespace {

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The chroma terms of one pair, shared by its two pixels.
struct ChromaTerms {
    int blue, green, red;
};

// The factors are scaled by 1024, and 128 is neutral: it gives three zero terms. A cb of 0 gives
// -276864 >> 10 = -271 for blue, where a division would give -270. Green negates after shifting,
// so the order of the two operations affects its rounding.
inline ChromaTerms chromaTerms(uint8_t cbByte, uint8_t crByte) {
    const int cb = int(cbByte) - 128, cr = int(crByte) - 128;
    // Arithmetic shifts: rounding towards minus infinity, as the integer
    // decoders this output is compared with do.
    return {(cb * 2163) >> 10, -((cb * 218) >> 10) - ((cr * 547) >> 10), (cr * 1836) >> 10};
}

inline void writePixel(uint8_t* out, uint8_t luma, const ChromaTerms& c) {
    // Luma 16 maps to 0 and 235 to 254; 236 already gives 256, so the clamps are needed even with
    // neutral chroma.
    const int y = ((int(luma) - 16) * 1192) >> 10;
    out[0] = clampByte(y + c.blue);
    out[1] = clampByte(y + c.green);
    out[2] = clampByte(y + c.red);
    out[3] = 255;
}

void planarRow(uint8_t* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint32_t width) {
    uint32_t x = 0;
    for (; x + 1 < width; x += 2) {
        const ChromaTerms c = chromaTerms(cb[x / 2], cr[x / 2]);
        writePixel(out + 4 * x, luma[x], c);
        writePixel(out + 4 * x + 4, luma[x + 1], c);
    }
    // At width 5 the loop ends with x = 4, and this pixel reads chroma sample 2, so chroma rows
    // must hold (width + 1) / 2 samples.
    if (x < width) writePixel(out + 4 * x, luma[x], chromaTerms(cb[x / 2], cr[x / 2]));
}

}  // namespace

TRStatus convertYUV420RowsToBGRA(uint8_t* outRow0, uint8_t* outRow1, const uint8_t* lumaRow0,
                                 const uint8_t* lumaRow1, const uint8_t* cbRow, const uint8_t* crRow,
                                 uint32_t width) {
    if (!outRow0 || !outRow1 || !lumaRow0 || !lumaRow1 || !cbRow || !crRow || !width) return kTRBadArgument;
    uint32_t x = 0;
    for (; x + 1 < width; x += 2) {
        const ChromaTerms c = chromaTerms(cbRow[x / 2], crRow[x / 2]);
        writePixel(outRow0 + 4 * x, lumaRow0[x], c);
        writePixel(outRow0 + 4 * x + 4, lumaRow0[x + 1], c);
        writePixel(outRow1 + 4 * x, lumaRow1[x], c);
        writePixel(outRow1 + 4 * x + 4, lumaRow1[x + 1], c);
    }
    if (x < width) {
        const ChromaTerms c = chromaTerms(cbRow[x / 2], crRow[x / 2]);
        writePixel(outRow0 + 4 * x, lumaRow0[x], c);
        writePixel(outRow1 + 4 * x, lumaRow1[x], c);
    }
    return kTROk;
}

TRStatus convertYUV422PlanarRowToBGRA(uint8_t* outRow, const uint8_t* lumaRow, const uint8_t* cbRow,
                                      const uint8_t* crRow, uint32_t width) {
    if (!outRow || !lumaRow || !cbRow || !crRow || !width) return kTRBadArgument;
    planarRow(outRow, lumaRow, cbRow, crRow, width);
    return kTROk;
}

TRStatus convertYUV422InterleavedRowToBGRA(uint8_t* outRow, const uint8_t* sourceRow, uint32_t width,
                                           uint32_t luma0Position, uint32_t cbPosition, uint32_t luma1Position,
                                           uint32_t crPosition) {
    if (!outRow || !sourceRow || !width) return kTRBadArgument;
    if (luma0Position > 3 || cbPosition > 3 || luma1Position > 3 || crPosition > 3) return kTRBadArgument;
    const uint32_t pairs = width / 2;
    for (uint32_t p = 0; p < pairs; ++p) {
        const uint8_t* g = sourceRow + 4 * p;
        const ChromaTerms c = chromaTerms(g[cbPosition], g[crPosition]);
        writePixel(outRow + 8 * p, g[luma0Position], c);
        writePixel(outRow + 8 * p + 4, g[luma1Position], c);
    }
    if (width & 1) {
        // Half a group is left, so only its first two bytes may be read: width 3 means 6 source
        // bytes. Components placed later fall back to neutral chroma or black luma.
        const uint8_t* g = sourceRow + 4 * pairs;
        const uint8_t cb = cbPosition < 2 ? g[cbPosition] : 128, cr = crPosition < 2 ? g[crPosition] : 128;
        const uint8_t luma = luma0Position < 2 ? g[luma0Position] : 16;
        writePixel(outRow + 8 * pairs, luma, chromaTerms(cb, cr));
    }
    return kTROk;
}
