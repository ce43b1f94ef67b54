// The image's geometric and content operations and the raw dump.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/render/image/image.h"
#include "image_internal.h"

using namespace trimage_detail;

namespace {

// The byte count that w x h pixels of pixelBytes each occupy, or 0 when it
// would not fit the bytes the buffer holds for its layout: a layout recorded
// by setLayout over a smaller buffer, or one kept after a failed allocation,
// would otherwise be read and written past its memory.
uint64_t pixelSpan(uint64_t width, uint64_t height, uint64_t pixelBytes, int64_t usedBytes) {
    // An empty image gives 0 as well, so callers that must tell empty from too large check width
    // and height themselves. For example, 4x2 pixels of 4 bytes need 32: a buffer using 32 bytes
    // gives 32, one using 31 gives 0.
    const uint64_t span = width * height * pixelBytes;
    return span <= uint64_t(usedBytes) ? span : 0;
}

// Writes the quarter turn of a w x h image into out (h wide, w tall), in
// destination order: anticlockwise takes column w-1-y down the rows,
// clockwise column y up the rows. N > 0 fixes the pixel size at compile
// time for the common pixels; N = 0 takes it from n.
template <size_t N>
void quarterTurn(uint8_t* out, const uint8_t* src, uint32_t w, uint32_t h, bool anticlockwise, size_t n = N) {
    const size_t px = N ? N : n;
    const ptrdiff_t srcRow = ptrdiff_t(w) * ptrdiff_t(px);
    for (uint32_t y = 0; y < w; ++y) {
        uint8_t* dst = out + size_t(y) * h * px;
        // For a 3x2 image with rows 0 1 2 and 3 4 5, anticlockwise starts at pixel 2 and steps
        // down, giving rows 2 5, 1 4, 0 3. Clockwise starts at pixel 3 in the last row and steps
        // up, giving 3 0, 4 1, 5 2.
        const uint8_t* s = anticlockwise ? src + size_t(w - 1 - y) * px : src + size_t(h - 1) * size_t(srcRow) + size_t(y) * px;
        const ptrdiff_t step = anticlockwise ? srcRow : -srcRow;
        for (uint32_t x = 0; x < h; ++x, dst += px, s += step) std::memcpy(dst, s, N ? N : px);
    }
}

}  // namespace

// Swaps rows from the two ends towards the middle, in place. The image is marked as changed before
// any check, so a call that returns an error marks it too. A single row succeeds in any format,
// since there is nothing to swap.
TRStatus TRMediaPlayerImage::flipVertical() {
    markCpuChanged();
    if (!m_initialised || m_height == 0) return kTRNotValid;
    if (m_height == 1) return kTROk;
    if (!isInterleavedRgb(m_format)) return kTRNotAllowed;
    uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
    if (!p) return kTROk;
    const uint32_t pixelBytes = interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    const size_t row = size_t(pixelBytes) * m_width;
    if (!pixelSpan(m_width, m_height, pixelBytes, m_buffer.getUsedSize())) return kTRFailed;
    // The nothrow form turns a failed allocation into a status instead of an exception, before any
    // row has moved.
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[row]);
    if (!temp) return kTROutOfMemory;
    // With 5 rows this swaps 0 with 4 and 1 with 3; the middle row stays where it is.
    for (uint32_t i = 0; i < m_height / 2; ++i) {
        uint8_t* a = p + size_t(i) * row;
        uint8_t* b = p + size_t(m_height - 1 - i) * row;
        std::memcpy(temp.get(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, temp.get(), row);
    }
    // A flip exchanges row orders 1 and 2; any other value is kept.
    if (m_rowOrder == 1) m_rowOrder = 2;
    else if (m_rowOrder == 2) m_rowOrder = 1;
    return kTROk;
}

// Kind 1 is a quarter turn anticlockwise, 2 a half turn, 3 a quarter turn clockwise, and 0 leaves
// the image alone. The half turn works in place; quarter turns go through a temporary image.
TRStatus TRMediaPlayerImage::rotate(int32_t kind) {
    if (!m_initialised) return kTRNotValid;
    if (kind == 0) return kTROk;
    if (!isInterleavedRgb(m_format)) return kTRNotAllowed;
    const uint32_t pixelBytes = interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    if (kind != 1 && kind != 2 && kind != 3) {
        markCpuChanged();
        return kTRBadArgument;
    }
    uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
    const uint64_t span = pixelSpan(m_width, m_height, pixelBytes, m_buffer.getUsedSize());
    // Tested before the span, because pixelSpan gives 0 both for an empty image, which is fine,
    // and for one that does not fit its buffer, which is an error.
    if (!m_width || !m_height) return kTROk;
    if (!p || !span) return kTRFailed;
    const uint32_t w = m_width, h = m_height;
    if (kind == 2) {
        uint8_t temp[8 * 4];  // the largest pixel: 16-bit samples, 3 + alpha
        std::vector<uint8_t> wide;
        uint8_t* t = temp;
        if (pixelBytes > sizeof temp) {
            wide.resize(pixelBytes);
            t = wide.data();
        }
        const uint64_t pixels = uint64_t(w) * h;
        // A half turn is the pixel sequence reversed: a 3x2 image swaps 0 with 5, 1 with 4 and 2
        // with 3. With an odd count the middle pixel stays.
        for (uint64_t i = 0; i < pixels / 2; ++i) {
            uint8_t* a = p + i * pixelBytes;
            uint8_t* b = p + (pixels - 1 - i) * pixelBytes;
            std::memcpy(t, a, pixelBytes);
            std::memcpy(a, b, pixelBytes);
            std::memcpy(b, t, pixelBytes);
        }
        markCpuChanged();
        return kTROk;
    }
    // Turning in place would overwrite pixels not yet read. The temporary image has width and
    // height, and the two aspect values, exchanged.
    TRMediaPlayerImage temp;
    if (TRStatus s = temp.configure(h, w, m_format, m_bitDepth, m_alphaChannels, m_pixelAspectY, m_pixelAspectX);
        s != kTROk)
        return s;
    uint8_t* out = static_cast<uint8_t*>(temp.getPixelData());
    switch (pixelBytes) {  // fixed-size copies for the common pixels
    case 3: quarterTurn<3>(out, p, w, h, kind == 1); break;
    case 4: quarterTurn<4>(out, p, w, h, kind == 1); break;
    case 6: quarterTurn<6>(out, p, w, h, kind == 1); break;
    case 8: quarterTurn<8>(out, p, w, h, kind == 1); break;
    default: quarterTurn<0>(out, p, w, h, kind == 1, pixelBytes); break;
    }
    // w x h and h x w pixels take the same number of bytes, so the result fits the existing buffer
    // and only the recorded size and aspect need to change.
    std::memcpy(p, out, size_t(span));
    m_width = h;
    m_height = w;
    std::swap(m_pixelAspectX, m_pixelAspectY);
    markCpuChanged();
    return kTROk;
}

// Copies a rectangle whose four edges are all inclusive: top 0 and bottom 0 is one row. The
// rectangle may reach outside the image; the destination still gets its full size, and the outside
// part keeps what clear() wrote.
TRStatus TRMediaPlayerImage::copyRegionTo(int32_t top, int32_t left, int32_t bottom, int32_t right,
                                          TRMediaPlayerImage* destination) const {
    if (!m_initialised) return kTRNotValid;
    if (!destination || top >= bottom || left >= right) return kTRBadArgument;
    if (!isInterleavedRgb(m_format)) return kTRNotAllowed;
    // Being inclusive, the whole of a 640x480 image is 0, 0, 479, 639. That case becomes a plain
    // copy.
    if (top == 0 && left == 0 && int64_t(bottom) == int64_t(m_height) - 1 && int64_t(right) == int64_t(m_width) - 1)
        return destination->copyPixelsFrom(this);
    // Configuring the destination would wipe the pixels about to be read.
    if (destination == this) return kTRBadArgument;
    // Worked out in 64 bits, since edges from the lowest to the highest int32_t span 4294967296
    // pixels, one more than a 32-bit size can hold.
    const int64_t outW = int64_t(right) - left + 1, outH = int64_t(bottom) - top + 1;
    // The destination's size is 32-bit: a larger rectangle would be cut.
    if (outW > UINT32_MAX || outH > UINT32_MAX) return kTRBadArgument;
    const uint32_t pixelBytes = interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    const uint8_t* src = static_cast<const uint8_t*>(m_buffer.getData());
    if (m_width && m_height && (!src || !pixelSpan(m_width, m_height, pixelBytes, m_buffer.getUsedSize())))
        return kTRFailed;
    if (TRStatus s = destination->configure(uint32_t(outW), uint32_t(outH), m_format, m_bitDepth, m_alphaChannels,
                                            m_pixelAspectX, m_pixelAspectY);
        s != kTROk)
        return s;
    // Must come before the copy, which fills only the overlap with the source.
    if (TRStatus s = destination->clear(); s != kTROk) return s;
    // A rectangle wholly outside the image is not an error: the destination is simply left
    // cleared. Past this point the overlap holds at least one pixel if the source does.
    if (int64_t(top) >= m_height || int64_t(left) >= m_width || bottom < 0 || right < 0) return kTROk;
    uint8_t* dst = static_cast<uint8_t*>(destination->getPixelData());
    // Clips the rectangle to the source, still inclusive. With a width of 100, left -10 and right
    // 19, outW is 30, x0 is 0 and x1 is 19: 20 pixels are copied, starting at destination column
    // 10.
    const int64_t x0 = left > 0 ? left : 0, x1 = int64_t(right) < int64_t(m_width) - 1 ? right : int64_t(m_width) - 1;
    const int64_t y0 = top > 0 ? top : 0, y1 = int64_t(bottom) < int64_t(m_height) - 1 ? bottom : int64_t(m_height) - 1;
    const size_t srcRow = size_t(m_width) * pixelBytes, dstRow = size_t(outW) * pixelBytes;
    const size_t bytes = size_t(x1 - x0 + 1) * pixelBytes;
    for (int64_t y = y0; y <= y1; ++y)
        std::memcpy(dst + size_t(y - top) * dstRow + size_t(x0 - left) * pixelBytes,
                    src + size_t(y) * srcRow + size_t(x0) * pixelBytes, bytes);
    return kTROk;
}

// Shrinks by keeping the top left pixel of each block, without averaging. Kind 1 is a plain copy;
// 2, 3 and 4 divide each side by 2, 4 and 8. The source may not be this image, because
// reconfiguring would disturb the pixels being read.
TRStatus TRMediaPlayerImage::copyDownscaledFrom(const TRMediaPlayerImage* source, int32_t factorKind) {
    if (!m_initialised) return kTRNotValid;
    if (!source || !source->m_initialised || source == this) return kTRBadArgument;
    if (!isInterleavedRgb(source->m_format)) return kTRNotAllowed;
    if (factorKind == 1) return copyPixelsFrom(source);
    if (factorKind < 2 || factorKind > 4) return kTRBadArgument;
    const uint32_t shift = uint32_t(factorKind - 1);
    const uint32_t pixelBytes = source->interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    const uint8_t* src = static_cast<const uint8_t*>(source->m_buffer.getData());
    if (!src || !pixelSpan(source->m_width, source->m_height, pixelBytes, source->m_buffer.getUsedSize()))
        return kTRFailed;
    // Rounding down keeps each sampled pixel inside the source: a width of 101 with shift 1 gives
    // 50, and the last column read is 49 << 1 = 98. A side shorter than the block becomes 0.
    const uint32_t w = source->m_width >> shift, h = source->m_height >> shift;
    if (TRStatus s = reconfigure(w, h, source->m_format, source->m_bitDepth, source->m_alphaChannels,
                                 source->m_pixelAspectX, source->m_pixelAspectY);
        s != kTROk)
        return s;
    uint8_t* dst = static_cast<uint8_t*>(m_buffer.getData());
    const size_t srcRow = size_t(source->m_width) * pixelBytes;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = src + size_t(y << shift) * srcRow;
        for (uint32_t x = 0; x < w; ++x, dst += pixelBytes) std::memcpy(dst, s + size_t(x << shift) * pixelBytes, pixelBytes);
    }
    markCpuChanged();
    return kTROk;
}

// Answers true only when each alpha sample was read and is zero. An image without alpha, without
// pixels or with too small a buffer gives false.
bool TRMediaPlayerImage::isFullyTransparent() const {
    if (m_format != 3 && m_format != 4 && m_format != 6 && m_format != 7) return false;
    const uint32_t pixelBytes = interleavedPixelBytes();
    const uint32_t b = bytesPerSample(m_bitDepth);
    const int alphaAt = channelPositions(m_format)[3];
    const uint8_t* p = static_cast<const uint8_t*>(m_buffer.getData());
    // The alpha place must lie inside the pixel: format 6 has it at 3, so with an alpha count of 0
    // the pixel has components 0 to 2 and the answer is false.
    if (!p || !pixelBytes || uint32_t(alphaAt) >= 3 + m_alphaChannels) return false;
    const uint64_t span = pixelSpan(m_width, m_height, pixelBytes, m_buffer.getUsedSize());
    if (!span) return false;
    // Visits only the alpha samples. In format 6 at depth 8 with one alpha channel these are bytes
    // 3, 7, 11 and so on; two-byte samples need both bytes zero.
    for (uint64_t at = uint64_t(alphaAt) * b; at < span; at += pixelBytes)
        if (p[at] || (b == 2 && p[at + 1])) return false;
    return true;
}

// Writes each pixel's alpha value into its colour channels, giving a grey picture of the alpha.
// Without keepAlpha the alpha itself then becomes opaque. As in flipVertical, the image is marked
// as changed before the checks.
TRStatus TRMediaPlayerImage::alphaToColour(bool keepAlpha) {
    markCpuChanged();
    if (!m_initialised) return kTRNotValid;
    if (!isInterleavedRgb(m_format)) return kTRNotValid;
    const int* pos = channelPositions(m_format);
    if (pos[3] < 0 || uint32_t(pos[3]) >= 3 + m_alphaChannels) return kTRNotValid;
    uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
    if (!p) return kTRFailed;
    const uint32_t pixelBytes = interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    const uint64_t span = pixelSpan(m_width, m_height, pixelBytes, m_buffer.getUsedSize());
    // Separates the two meanings of a zero span: an image with pixels that do not fit is a
    // failure, an empty one has nothing to do.
    if (!span) return m_width && m_height ? kTRFailed : kTROk;
    const uint32_t b = bytesPerSample(m_bitDepth);
    // The largest value of the depth, not of the storage: 10 bits give 1023 although the sample
    // takes two bytes.
    const uint16_t opaque = b == 1 ? 255 : uint16_t((1u << m_bitDepth) - 1);
    // A colour channel whose place lies past a pixel of this alpha count
    // (format 4 or 7 without its alpha) is left out.
    const uint32_t components = 3 + m_alphaChannels;
    for (uint64_t at = 0; at < span; at += pixelBytes) {
        uint8_t* px = p + at;
        uint16_t a = px[pos[3] * b];
        // Two-byte samples go through memcpy, so nothing depends on the alignment of the byte
        // buffer. The value is taken before the alpha place can be overwritten below.
        if (b == 2) std::memcpy(&a, px + 2 * pos[3], 2);
        for (int c = 0; c < 3; ++c) {
            if (uint32_t(pos[c]) >= components) continue;
            if (b == 1) px[pos[c]] = uint8_t(a);
            else std::memcpy(px + 2 * pos[c], &a, 2);
        }
        if (!keepAlpha) {
            if (b == 1) px[pos[3]] = uint8_t(opaque);
            else std::memcpy(px + 2 * pos[3], &opaque, 2);
        }
    }
    return kTROk;
}

// Writes two files: the bare pixel bytes at path, and a text beside it with the size, channels and
// depth needed to open them.
TRStatus TRMediaPlayerImage::dumpRaw(const std::string& path) const {
    if (!m_initialised) return kTRNotValid;
    if (!isInterleavedRgb(m_format)) return kTRNotAllowed;
    const uint32_t pixelBytes = interleavedPixelBytes();
    if (!pixelBytes) return kTRBadArgument;
    // Computed here and not with pixelSpan, since an empty image is allowed: it gives an empty
    // pixel file and a normal description.
    const uint64_t span = uint64_t(m_width) * m_height * pixelBytes;
    if (span > uint64_t(m_buffer.getUsedSize()) || (span && !m_buffer.getData())) return kTRFailed;

    // The extension is the part after the last "." of the file name; a dot
    // in a folder name is not one: cut there, the description would land in
    // a parent folder under that folder's name ("~/.cache/frame" would give
    // "~/_FileProperties.txt").
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // "shots/frame.raw" gives "shots/frame_FileProperties.txt"; a name without an extension gets
    // the suffix added whole.
    const std::string describe = (hasExtension ? path.substr(0, dot) : path) + "_FileProperties.txt";

    FILE* pixels = std::fopen(path.c_str(), "wb");
    FILE* text = std::fopen(describe.c_str(), "w");
    // If only one file opened, it is closed before returning, so no handle leaks.
    if (!pixels || !text) {
        if (pixels) std::fclose(pixels);
        if (text) std::fclose(text);
        return kTRCannotOpen;
    }
    static const char kTail[] =
        "Raw File Name:'%s'\n\n*** To open the raw file open it in Photoshop as a 'Photoshop Raw' file using the "
        "given width, height, bitdepth and implicit number of channels as input to the requisite dialog boxes\n";
    const char* colourspace = m_format == 2 ? "Colorspace:RGB\n" : m_format == 6 ? "Colorspace:BGRA\n" : "";
    // The colour space text is joined into the format string, so it must not contain a percent
    // sign. The path is passed as an argument instead, so percent signs in it are printed as they
    // are.
    const std::string format = std::string("Width:%d\nHeight:%d\nNumCC:%d\nNumAC:%d\nBitDepth:%d\n") + colourspace + kTail;
    uint32_t components = 0;
    componentsPerPixel(m_format, &components);
    // A long path is cut at the block's end, never written past it.
    char block[1024] = {};
    std::snprintf(block, sizeof block, format.c_str(), int(m_width), int(m_height), int(components),
                  int(m_alphaChannels), int(m_bitDepth), path.c_str());
    // The whole zero-filled block is written, so the description file is 1024 bytes long, with
    // zero bytes after the text.
    bool ok = std::fwrite(block, 1, sizeof block, text) == sizeof block;
    // The write stands before "&& ok", so it still runs when an earlier step failed; the same
    // order below makes sure both files are closed.
    if (span) ok = std::fwrite(m_buffer.getData(), 1, size_t(span), pixels) == span && ok;
    ok = std::fclose(pixels) == 0 && ok;
    ok = std::fclose(text) == 0 && ok;
    // A write or close that failed leaves a cut dump: it is not reported as
    // written.
    return ok ? kTROk : kTRFailed;
}

// Converts a copy, so this image keeps its format and pixels. Only what convert() can bring to
// format 2 at depth 8 is dumped: format 2 itself and format 6, both at 8 bits; others return its
// error before any file is opened.
TRStatus TRMediaPlayerImage::dumpRawRGB8(const std::string& path) const {
    if (!m_initialised) return kTRNotValid;
    TRMediaPlayerImage temp;
    if (TRStatus s = temp.copyPixelsFrom(this); s != kTROk) return s;
    if (TRStatus s = temp.convert(2, 8); s != kTROk) return s;
    return temp.dumpRaw(path);
}
