// Format conversion of images and the 8/16-bit RGB row converters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/image/image.h"
#include "engine/render/image/yuv_row_converters.h"
#include "image_internal.h"

using namespace trimage_detail;

namespace {

// One chroma row widened to (width + 1) / 2 samples, so the converters never
// read past the (width / 2)-sample rows an odd-width image stores: the last
// sample repeats, and a plane without samples reads as neutral.
class ChromaRow {
public:
    ChromaRow(uint32_t width) : m_stored(width / 2), m_needed((width + 1) / 2), m_copy(m_needed, 128) {}
    const uint8_t* row(const uint8_t* plane, uint32_t rows, uint32_t index) {
        if (!rows || !m_stored) return m_copy.data();
        const uint8_t* r = plane + size_t(index < rows ? index : rows - 1) * m_stored;
        if (m_stored == m_needed) return r;
        std::memcpy(m_copy.data(), r, m_stored);
        m_copy[m_stored] = r[m_stored - 1];
        return m_copy.data();
    }

private:
    uint32_t m_stored, m_needed;
    std::vector<uint8_t> m_copy;
};

// Rows firstRow up to endRow of a YCbCr image; out and src point at row 0.
// A 4:2:0 band may start or end inside a row pair: such a row is converted
// alone, its partner going to a spare row.
void convertYuvRows(uint8_t* out, const uint8_t* src, uint64_t srcBytes, uint32_t format, uint32_t w, uint32_t h,
                    uint32_t firstRow, uint32_t endRow) {
    const size_t outRow = size_t(w) * 4;
    const size_t luma = size_t(w) * h;
    if (format == 11) {
        const uint32_t chromaRows = h / 2;
        const uint8_t* cbPlane = src + luma;
        const uint8_t* crPlane = cbPlane + size_t(w / 2) * chromaRows;
        ChromaRow cb(w), cr(w);
        std::vector<uint8_t> spare(outRow);
        for (uint32_t y = firstRow; y < endRow;) {
            const bool pair = y % 2 == 0 && y + 1 < endRow;
            convertYUV420RowsToBGRA(out + y * outRow, pair ? out + (y + 1) * outRow : spare.data(), src + y * size_t(w),
                                    src + (pair ? y + 1 : y) * size_t(w), cb.row(cbPlane, chromaRows, y / 2),
                                    cr.row(crPlane, chromaRows, y / 2), w);
            y += pair ? 2 : 1;
        }
    } else if (format == 12) {
        const uint8_t* cbPlane = src + luma;
        const uint8_t* crPlane = cbPlane + luma / 2;
        ChromaRow cb(w), cr(w);
        // Planes of w*h/2 bytes hold h rows of w/2 samples.
        for (uint32_t y = firstRow; y < endRow; ++y)
            convertYUV422PlanarRowToBGRA(out + y * outRow, src + y * size_t(w), cb.row(cbPlane, h, y),
                                         cr.row(crPlane, h, y), w);
    } else {
        const bool yuyv = format == 13;
        const size_t row = size_t(w) * 2;
        // An odd pixel count leaves the layout one byte short of the last
        // row: that row is read from a padded copy.
        std::vector<uint8_t> padded;
        for (uint32_t y = firstRow; y < endRow; ++y) {
            const uint8_t* in = src + y * row;
            if ((y + 1) * uint64_t(row) > srcBytes) {
                padded.assign(row, 128);
                std::memcpy(padded.data(), in, size_t(srcBytes - y * uint64_t(row)));
                in = padded.data();
            }
            convertYUV422InterleavedRowToBGRA(out + y * outRow, in, w, yuyv ? 0 : 1, yuyv ? 1 : 0, yuyv ? 2 : 3,
                                              yuyv ? 3 : 2);
        }
    }
}

// Rows of the interleaved pairs (6 to 2, 2 to 6, 3 to 6).
void convertRgbRows(uint8_t* out, const uint8_t* src, uint32_t outPixel, uint32_t srcPixel, uint32_t sourceFormat,
                    uint32_t w, uint32_t firstRow, uint32_t endRow) {
    for (uint32_t y = firstRow; y < endRow; ++y) {
        uint8_t* o = out + size_t(y) * w * outPixel;
        const uint8_t* in = src + size_t(y) * w * srcPixel;
        for (uint32_t x = 0; x < w; ++x, o += outPixel, in += srcPixel) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (outPixel == 4) o[3] = sourceFormat == 3 && srcPixel == 4 ? in[3] : 255;
        }
    }
}

}  // namespace

TRStatus TRMediaPlayerImage::convert(uint32_t format, uint32_t bitDepth) {
    if (!m_initialised) return kTRNotValid;
    if (format == m_format && bitDepth == m_bitDepth) return kTROk;
    if (bitDepth != 8 || m_bitDepth != 8) return kTRNotSupported;
    const bool supported = (m_format == 6 && format == 2) || (m_format == 2 && format == 6) ||
                           (m_format == 3 && format == 6) || (isYuv(m_format) && format == 6);
    if (!supported) return kTRNotSupported;
    const uint32_t w = m_width, h = m_height;
    uint64_t layoutBytes = 0;
    if (imageByteCount(w, h, m_format, 8, m_alphaChannels, &layoutBytes) != kTROk) return kTRNotSupported;
    if (layoutBytes > uint64_t(m_buffer.getUsedSize()) || (layoutBytes && !m_buffer.getData())) return kTRFailed;

    if (m_format == 3) {
        // In place: R and B change places and the image has one alpha
        // channel. Pixels laid out with another alpha count would not be
        // the four bytes that count claims, so they are not converted.
        if (m_alphaChannels != 1) return kTRNotSupported;
        const uint32_t pixelBytes = interleavedPixelBytes();
        uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
        for (uint64_t at = 0; at < layoutBytes; at += pixelBytes) std::swap(p[at], p[at + 2]);
        markCpuChanged();
        m_format = 6;
        m_alphaChannels = 1;
        return kTROk;
    }

    TRMediaPlayerImage source;
    if (TRStatus s = source.copyPixelsFrom(this); s != kTROk) return s;
    const uint8_t* src = static_cast<const uint8_t*>(source.getPixelData());
    const bool square = m_format == 6 || m_format == 2;
    // 6 -> 2 is configured with alpha count 0 at once: configured with 1 and
    // then set to 0, the image would keep 4 bytes a pixel in use for pixels
    // of 3, where the tight 3-byte rows are what readers of format 2 expect.
    const uint32_t outAlpha = format == 2 ? 0 : 1;
    const TRStatus configured = square ? configureSquarePixels(w, h, format, 8, outAlpha)
                                       : configure(w, h, format, 8, outAlpha, m_pixelAspectX, m_pixelAspectY);
    if (configured != kTROk) return configured;
    void* pixels = nullptr;
    if (TRStatus s = getPixelsForWriting(&pixels, nullptr); s != kTROk) return s;
    uint8_t* out = static_cast<uint8_t*>(pixels);
    const uint64_t count = uint64_t(w) * h;
    if (!count) return kTROk;
    if (isYuv(source.m_format))
        convertYuvRows(out, src, layoutBytes, source.m_format, w, h, 0, h);
    else
        convertRgbRows(out, src, interleavedPixelBytes(), source.interleavedPixelBytes(), source.m_format, w, 0, h);
    return kTROk;
}

TRStatus convertImageRows(const TRMediaPlayerImage* source, TRMediaPlayerImage* destination, int32_t firstRow,
                          int32_t endRow) {
    if (!source || !destination) return kTRBadArgument;
    int32_t sw = 0, sh = 0, dw = 0, dh = 0, sf = 0, df = 0, sd = 0, dd = 0, sa = 0, da = 0;
    if (source->getDimensions(&sw, &sh) != kTROk || destination->getDimensions(&dw, &dh) != kTROk ||
        source->getFormat(&sf) != kTROk || destination->getFormat(&df) != kTROk ||
        source->getBitDepth(&sd) != kTROk || destination->getBitDepth(&dd) != kTROk ||
        source->getAlphaChannels(&sa) != kTROk || destination->getAlphaChannels(&da) != kTROk)
        return kTRBadArgument;
    const auto* src = static_cast<const uint8_t*>(source->getPixelData());
    auto* out = static_cast<uint8_t*>(destination->getPixelData());
    if ((!src || !out) && sw && sh) return kTRBadArgument;
    if (sw != dw || sh != dh) return kTRNotAllowed;
    if (sd != 8 || dd != 8) return kTRNotSupported;
    const bool rgb = (df == 2 && sf == 6) || (df == 6 && (sf == 2 || sf == 3));
    const bool yuv = df == 6 && (sf == 11 || sf == 12 || sf == 13 || sf == 14);
    if (!rgb && !yuv) return kTRNotSupported;
    const uint32_t first = uint32_t(std::max(0, firstRow)), end = uint32_t(std::min(std::max(0, endRow), sh));
    if (first >= end) return kTROk;
    uint64_t srcBytes = 0;
    if (imageByteCount(uint32_t(sw), uint32_t(sh), uint32_t(sf), 8, uint32_t(sa), &srcBytes) != kTROk)
        return kTRBadArgument;
    if (yuv) {
        convertYuvRows(out, src, srcBytes, uint32_t(sf), uint32_t(sw), uint32_t(sh), first, end);
    } else {
        // Tightly packed rows: 3 or 4 bytes a pixel as format and alpha give them.
        const uint32_t outPixel = df == 2 ? 3 : 3 + uint32_t(da > 0);
        const uint32_t srcPixel = sf == 2 ? 3 : 3 + uint32_t(sa > 0);
        convertRgbRows(out, src, outPixel, srcPixel, uint32_t(sf), uint32_t(sw), first, end);
    }
    return kTROk;
}

TRStatus convertRGB16ToBGRA8(uint8_t* bgra, const uint16_t* rgb, uint32_t pixelCount) {
    if (!bgra || !rgb || !pixelCount) return kTRBadArgument;
    for (uint32_t i = 0; i < pixelCount; ++i, bgra += 4, rgb += 3) {
        bgra[0] = uint8_t(rgb[2] >> 8);
        bgra[1] = uint8_t(rgb[1] >> 8);
        bgra[2] = uint8_t(rgb[0] >> 8);
        bgra[3] = 255;
    }
    return kTROk;
}

TRStatus convertToRGB16(uint16_t* rgb, const uint8_t* source, uint32_t destinationFormat, uint32_t sourceFormat,
                        uint32_t pixelCount) {
    if (!rgb || !source || !pixelCount) return kTRBadArgument;
    if (destinationFormat != 2 || (sourceFormat != 2 && sourceFormat != 6)) return kTRNotSupported;
    const bool bgra = sourceFormat == 6;
    for (uint32_t i = 0; i < pixelCount; ++i, rgb += 3, source += bgra ? 4 : 3) {
        rgb[0] = uint16_t(source[bgra ? 2 : 0] << 8);
        rgb[1] = uint16_t(source[1] << 8);
        rgb[2] = uint16_t(source[bgra ? 0 : 2] << 8);
    }
    return kTROk;
}
