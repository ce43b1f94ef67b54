/*
 * Keeps an image's recorded layout, its CPU pixel memory and the state of its GPU mirror in step.
 * A layout passes from configure, which decides whether the mirror survives, to allocate, where
 * imageByteCount sizes the request to the buffer and the fields are written last. Copying,
 * clearing and filling mark the CPU pixels current before anything else, so even a call that fails
 * leaves the mirror stale. The layout can describe more bytes than the buffer holds, after
 * setLayout or a failed allocation, so code that touches pixels checks the memory for itself.
 */
#include "engine/render/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image_internal.h"

using namespace trimage_detail;

// The pool gives every image it hands out a new identifier, frame after
// frame: a per-thread generator seeded from the system's entropy makes them
// as random as the system's own without a system call each.
TRMediaPlayerUUID::TRMediaPlayerUUID() : guid(generateFastGuidValue()), isSet(1) {}

// At most 36 characters go into the 37 zeroed bytes, so the text stays terminated.
bool guidToText(const TRMediaPlayerUUID& id, char text[37]) {
    std::memset(text, 0, 37);
    if (!id.isSet) return false;
    const std::string s = guidValueToText(id.guid);
    std::memcpy(text, s.data(), s.size() < 36 ? s.size() : 36);
    return true;
}

std::string guidToString(const TRMediaPlayerUUID& id) {
    char text[37];
    return guidToText(id, text) ? std::string(text) : std::string();
}

// Alpha is not counted here: format 6 answers 3, and callers such as exceedsSize add the image's
// own alpha count.
TRStatus componentsPerPixel(uint32_t format, uint32_t* out) {
    if (format == 1 || format == 10)
        *out = 1;
    else if (format == 9)
        *out = 4;
    else if (format == 14 || format == 0 || format > 15)
        *out = 0;
    else
        *out = 3;
    return kTROk;
}

uint32_t alphaChannelsForFormat(uint32_t format) {
    return format == 3 || format == 4 || format == 6 || format == 7 || format == 16 ? 1 : 0;
}

bool isNearlyOne(double value, double tolerance) { return value > 1.0 - tolerance && value < 1.0 + tolerance; }

// The bound is inclusive, unlike isNearlyOne, so a tolerance of 0 accepts equal values; a NaN
// compares false.
bool isNearlyEqual(double a, double b, double tolerance) { return absoluteDouble(a - b) <= tolerance; }

double absoluteDouble(double value) { return value < 0 ? -value : value; }

// Format 6 at 1920x1080, depth 8 and one alpha channel needs 1 * 4 * 1920 * 1080 = 8294400 bytes.
// The alpha count comes from the caller, not from the format, so format 6 with a count of 0 is
// sized at three samples per pixel. *out is written on success alone.
TRStatus imageByteCount(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth, uint32_t alphaChannels,
                        uint64_t* out) {
    const uint64_t w = width, h = height;
    if (isInterleavedRgb(format)) {
        const uint32_t b = bytesPerSample(bitDepth);
        if (!b) return kTRBadArgument;
        *out = b * (3 + uint64_t(alphaChannels)) * w * h;
        return kTROk;
    }
    if (!isYuv(format) || bitDepth != 8) return kTRBadArgument;
    // Luma plus two quarter-size chroma planes: 1920x1080 gives 2073600 + 2 * 518400 = 3110400
    // bytes.
    if (format == 11) *out = (h / 2) * (w / 2) * 2 + w * h;
    else if (format == 12) *out = (w * h / 2) * 2 + w * h;
    // Rows of 2 x w bytes, whatever the width: an odd pixel count halved and
    // doubled would leave the last row a byte short of what readers take.
    else *out = 2 * w * h;
    return kTROk;
}

TRMediaPlayerImage::TRMediaPlayerImage() { markCpuChanged(); }

// The texture has to be given up explicitly; the pixel memory follows when m_buffer is destroyed.
TRMediaPlayerImage::~TRMediaPlayerImage() { destroyGPUTexture(); }

TRStatus TRMediaPlayerImage::allocate(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                      uint32_t alphaChannels, double aspectX, double aspectY) {
    if (!m_initialised) return kTRNotValid;
    if (!positiveAspect(aspectX, aspectY)) return kTRBadArgument;
    uint64_t bytes = 0;
    if (TRStatus s = imageByteCount(width, height, format, bitDepth, alphaChannels, &bytes); s != kTROk) return s;
    // The buffer takes a signed size, so a larger count would turn negative in the cast below.
    if (bytes > uint64_t(INT64_MAX)) return kTROutOfMemory;
    // The fields below change after this succeeds. When it runs out of memory the buffer is empty
    // while the previous layout stays recorded. A byte count of 0 succeeds without touching the
    // buffer, so an empty layout may sit on old memory.
    if (TRStatus s = m_buffer.allocate(int64_t(bytes), kImageAlignment); s != kTROk) return s;
    m_pixelAspectX = aspectX;
    m_pixelAspectY = aspectY;
    m_width = width;
    m_height = height;
    m_format = format;
    m_alphaChannels = alphaChannels;
    m_bitDepth = bitDepth;
    // New and reused memory alike start as top row first, so a flipped order from earlier use does
    // not carry over.
    m_rowOrder = 1;
    return kTROk;
}

TRStatus TRMediaPlayerImage::configure(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                       uint32_t alphaChannels, double aspectX, double aspectY) {
    if (!m_initialised) return kTRNotValid;
    if (!positiveAspect(aspectX, aspectY)) return kTRBadArgument;
    // A layout that allocate refuses leaves the image as it is, GPU mirror included.
    uint64_t bytes = 0;
    if (TRStatus s = imageByteCount(width, height, format, bitDepth, alphaChannels, &bytes); s != kTROk) return s;
    // The aspect ratios are compared with a tolerance, so a ratio that differs by rounding alone
    // does not cost the texture.
    const bool sameGeometry = width == m_width && height == m_height && format == m_format &&
                              bitDepth == m_bitDepth && isNearlyEqual(aspectX, m_pixelAspectX, 1e-9) &&
                              isNearlyEqual(aspectY, m_pixelAspectY, 1e-9);
    // An unchanged geometry keeps a GPU mirror; the pixels are about to be
    // rewritten either way.
    if (sameGeometry) markCpuChanged();
    else destroyGPUTexture();
    return allocate(width, height, format, bitDepth, alphaChannels, aspectX, aspectY);
}

TRStatus TRMediaPlayerImage::configureSquarePixels(uint32_t width, uint32_t height, uint32_t format,
                                                   uint32_t bitDepth, uint32_t alphaChannels) {
    return configure(width, height, format, bitDepth, alphaChannels, 1.0, 1.0);
}

TRStatus TRMediaPlayerImage::configureForFrameSize(uint32_t width, uint32_t height, uint32_t format,
                                                   uint32_t bitDepth, uint32_t alphaChannels) {
    // The factor widens stored pixels to the display width: 1440 * 4/3 and 1280 * 1.5 both give
    // 1920, and 720 * 4/3 and 640 * 1.5 both give 960.
    double aspectX = 1.0;
    if ((width == 1440 && height == 1080) || (width == 720 && height == 540) || (width == 360 && height == 270))
        aspectX = 4.0 / 3.0;
    else if ((width == 1280 && height == 1080) || (width == 640 && height == 540) || (width == 320 && height == 270))
        aspectX = 1.5;
    return configure(width, height, format, bitDepth, alphaChannels, aspectX, 1.0);
}

TRStatus TRMediaPlayerImage::reconfigure(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                         uint32_t alphaChannels, double aspectX, double aspectY) {
    if (!m_initialised) return kTRNotValid;
    // Here the aspect ratios must match exactly, unlike the tolerance in configure, and the alpha
    // count takes part as well.
    if (width == m_width && height == m_height && format == m_format && bitDepth == m_bitDepth &&
        alphaChannels == m_alphaChannels && aspectX == m_pixelAspectX && aspectY == m_pixelAspectY)
        return kTROk;
    // Without this release, configure could keep a larger old block; after it, the capacity equals
    // the new layout's byte count.
    m_buffer.freeMemory();
    return configure(width, height, format, bitDepth, alphaChannels, aspectX, aspectY);
}

TRStatus TRMediaPlayerImage::reconfigureSquarePixels(uint32_t width, uint32_t height, uint32_t format,
                                                     uint32_t bitDepth, uint32_t alphaChannels) {
    return reconfigure(width, height, format, bitDepth, alphaChannels, 1.0, 1.0);
}

// The buffer is left alone, so getPixelDataSize still reports the last allocation and may not
// match the layout recorded here. Square pixels and top-first rows are set along with it.
TRStatus TRMediaPlayerImage::setLayout(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                       uint32_t alphaChannels) {
    if (!m_initialised) return kTRNotValid;
    const bool ok = (isInterleavedRgb(format) && bytesPerSample(bitDepth)) || (isYuv(format) && bitDepth == 8);
    if (!ok) return kTRBadArgument;
    m_width = width;
    m_height = height;
    m_format = format;
    m_bitDepth = bitDepth;
    m_alphaChannels = alphaChannels;
    m_pixelAspectX = m_pixelAspectY = 1.0;
    m_rowOrder = 1;
    return kTROk;
}

TRStatus TRMediaPlayerImage::configureLike(const TRMediaPlayerImage* other) {
    if (!other) return kTRBadArgument;
    return configure(other->m_width, other->m_height, other->m_format, other->m_bitDepth, other->m_alphaChannels,
                     other->m_pixelAspectX, other->m_pixelAspectY);
}

// Generates the single-value queries, which share one order of checks: the image's state first,
// then the output pointer.
#define KZ_IMAGE_QUERY(name, member)                                  \
    TRStatus TRMediaPlayerImage::name(int32_t* out) const {           \
        if (!m_initialised) return kTRNotValid;                       \
        if (!out) return kTRBadArgument;                              \
        *out = int32_t(member);                                       \
        return kTROk;                                                 \
    }
KZ_IMAGE_QUERY(getWidth, m_width)
KZ_IMAGE_QUERY(getHeight, m_height)
KZ_IMAGE_QUERY(getFormat, m_format)
KZ_IMAGE_QUERY(getAlphaChannels, m_alphaChannels)
KZ_IMAGE_QUERY(getBitDepth, m_bitDepth)
#undef KZ_IMAGE_QUERY

TRStatus TRMediaPlayerImage::getDimensions(int32_t* width, int32_t* height) const {
    if (!m_initialised) return kTRNotValid;
    // Either output may be null here, so a caller can ask for one dimension alone.
    if (width) *width = int32_t(m_width);
    if (height) *height = int32_t(m_height);
    return kTROk;
}

TRStatus TRMediaPlayerImage::getRowBytes(int32_t* out) const {
    if (!m_initialised) return kTRNotValid;
    const uint32_t b = bytesPerSample(m_bitDepth);
    if (!out || !b) return kTRBadArgument;
    uint64_t row;
    // At width 1920, format 2 at depth 10 gives 3 * 1920 * 2 = 11520 bytes, format 11 gives 1920
    // for its luma row, and format 13 gives 3840, two bytes per pixel.
    if (isInterleavedRgb(m_format))
        row = (3 + uint64_t(m_alphaChannels)) * m_width * b;
    else if (m_format == 11 || m_format == 12)
        row = uint64_t(m_width) * b;
    else if (m_format == 13 || m_format == 14)
        row = 2 * uint64_t(m_width) * b;
    else
        return kTRBadArgument;
    // The out value is 32-bit: a longer row would be cut to a wrong length.
    if (row > uint64_t(INT32_MAX)) return kTRBadArgument;
    *out = int32_t(row);
    return kTROk;
}

// Pixels and mirror stay as they are, but a later configure compares against these values and
// drops the texture when they differ.
TRStatus TRMediaPlayerImage::setPixelAspectRatio(double x, double y) {
    if (!m_initialised) return kTRNotValid;
    if (!positiveAspect(x, y)) return kTRBadArgument;
    m_pixelAspectX = x;
    m_pixelAspectY = y;
    return kTROk;
}

TRStatus TRMediaPlayerImage::getPixelAspectRatio(double* x, double* y) const {
    if (!m_initialised) return kTRNotValid;
    if (x) *x = m_pixelAspectX;
    if (y) *y = m_pixelAspectY;
    return kTROk;
}

bool TRMediaPlayerImage::hasSquarePixels() const {
    auto nearlyOne = [](double v) { return v > 0.999999999 && v < 1.000000001; };
    return m_initialised && nearlyOne(m_pixelAspectX) && nearlyOne(m_pixelAspectY);
}

TRStatus TRMediaPlayerImage::setRowOrder(int32_t order) {
    if (!m_initialised) return kTRNotValid;
    m_rowOrder = order;
    return kTROk;
}

TRStatus TRMediaPlayerImage::getRowOrder(int32_t* out) const {
    if (!m_initialised) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = m_rowOrder;
    return kTROk;
}

void* TRMediaPlayerImage::getPixelData() const { return m_initialised ? m_buffer.getData() : nullptr; }

int64_t TRMediaPlayerImage::getPixelDataSize() const { return m_initialised ? m_buffer.getUsedSize() : 0; }

// An image without memory still answers kTROk, with a null pointer and a capacity of 0, so callers
// must test the pointer as well as the status.
TRStatus TRMediaPlayerImage::getPixels(void** pixels, size_t* capacity) const {
    if (!m_initialised) return kTRNotValid;
    if (!pixels) return kTRBadArgument;
    *pixels = m_buffer.getData();
    if (capacity) *capacity = size_t(m_buffer.getCapacity());
    return kTROk;
}

// The mark is set when the pointer is handed out, not when bytes are written. A caller that keeps
// the pointer across an upload must call this again before writing more, or the mirror will still
// count as current.
TRStatus TRMediaPlayerImage::getPixelsForWriting(void** pixels, size_t* capacity) {
    markCpuChanged();
    return getPixels(pixels, capacity);
}

TRStatus TRMediaPlayerImage::setIdentifier(const TRMediaPlayerUUID& id) {
    if (!m_initialised) return kTRNotValid;
    m_identifier = id;
    return kTROk;
}

// Aspect ratios are compared exactly. Row order, identifier, tag and buffer capacity take no part,
// so equal layouts may still differ in row direction.
bool TRMediaPlayerImage::hasSameLayout(const TRMediaPlayerImage* other) const {
    return m_initialised && other && m_width == other->m_width && m_height == other->m_height &&
           m_format == other->m_format && m_alphaChannels == other->m_alphaChannels &&
           m_bitDepth == other->m_bitDepth && m_pixelAspectX == other->m_pixelAspectX &&
           m_pixelAspectY == other->m_pixelAspectY;
}

bool TRMediaPlayerImage::hasSameRowLayout(const TRMediaPlayerImage* other) const {
    return m_initialised && other && m_width == other->m_width && m_format == other->m_format &&
           m_alphaChannels == other->m_alphaChannels && m_bitDepth == other->m_bitDepth &&
           m_pixelAspectX == other->m_pixelAspectX && m_pixelAspectY == other->m_pixelAspectY;
}

bool TRMediaPlayerImage::exceedsSize(uint32_t maxWidth, uint32_t maxHeight) const {
    if (!m_initialised) return false;
    if (m_width > maxWidth || m_height > maxHeight) return true;
    const uint32_t b = bytesPerSample(m_bitDepth);
    if (!b) return false;
    uint32_t components = 0;
    componentsPerPixel(m_format, &components);
    // The second test catches a small image on a large reused block. A 960x540 image of format 6
    // with one alpha channel needs 4 * 960 * 540 = 2073600 bytes; on a block of 8294400 bytes left
    // from 1920x1080 it exceeds a 960x540 limit.
    const uint64_t needed = uint64_t(b) * (components + m_alphaChannels) * maxWidth * maxHeight;
    return needed < uint64_t(m_buffer.getCapacity());
}

TRStatus TRMediaPlayerImage::copyIdentityFrom(const TRMediaPlayerImage* source) {
    if (!m_initialised) return kTRNotValid;
    if (!source || !source->m_initialised) return kTRBadArgument;
    m_identifier = source->m_identifier;
    m_tag = source->m_tag;
    return kTROk;
}

// Depth 16 with one alpha channel gives 2 * 4 = 8. An invalid depth yields 0 through
// bytesPerSample, so callers can test the result for both failures.
uint32_t TRMediaPlayerImage::interleavedPixelBytes() const {
    if (!isInterleavedRgb(m_format)) return 0;
    return bytesPerSample(m_bitDepth) * (3 + m_alphaChannels);
}

// This tests the layout alone: an image set up by setLayout counts as configured without any pixel
// memory.
bool TRMediaPlayerImage::isConfigured() const {
    return m_initialised && m_width && m_height && m_format && m_bitDepth;
}

// The source is read from its CPU buffer without asking which of its copies is current, so a
// source last changed on the GPU needs downloadFromGPU first.
TRStatus TRMediaPlayerImage::copyPixelsFrom(const TRMediaPlayerImage* source) {
    markCpuChanged();
    if (!m_initialised) return kTRNotValid;
    if (!source || !source->m_initialised) return kTRBadArgument;
    if (source == this) return kTROk;
    if (TRStatus s = configureLike(source); s != kTROk) return s;
    // Both now hold the same layout; either buffer may be larger than it (a
    // reused image), so exactly the layout's bytes are copied.
    uint64_t bytes = 0;
    if (imageByteCount(m_width, m_height, m_format, m_bitDepth, m_alphaChannels, &bytes) != kTROk) return kTRFailed;
    // A source that has a layout but too little memory, such as one set up by setLayout, is
    // refused here before the copy could read past its end.
    if (bytes > uint64_t(source->m_buffer.getCapacity()) || bytes > uint64_t(m_buffer.getCapacity())) return kTRFailed;
    if (bytes > 0) {
        if (!source->m_buffer.getData() || !m_buffer.getData()) return kTRFailed;
        std::memcpy(m_buffer.getData(), source->m_buffer.getData(), size_t(bytes));
    }
    return kTROk;
}

TRStatus TRMediaPlayerImage::clear() {
    markCpuChanged();
    if (!m_initialised) return kTRNotValid;
    uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
    // An image whose allocation failed keeps its layout without memory:
    // answering 0 would report a cleared picture that is not there.
    if (!p) return kTRNotValid;
    // The whole capacity is cleared, not just the used size, so bytes of an earlier, larger layout
    // do not survive in a reused buffer.
    const uint64_t capacity = uint64_t(m_buffer.getCapacity());
    std::memset(p, 0, size_t(capacity));
    if (m_format == 11 && m_bitDepth == 8) {
        // Chroma starts right after the luma plane, at byte 2073600 for 1920x1080. Everything from
        // there to the end of the capacity becomes 128, spare bytes included.
        const uint64_t luma = uint64_t(m_width) * m_height;
        if (luma < capacity) std::memset(p + luma, 128, size_t(capacity - luma));
    }
    return kTROk;
}

namespace {

// Repeats the first pixelBytes bytes of p over total bytes: doubling copies
// up to a block that stays in the first-level cache, then that block over the
// rest, so every copy reads cached bytes (copying from what was written long
// before reads it back from memory).
void repeatFirstPixel(uint8_t* p, size_t pixelBytes, size_t total) {
    // The block is a whole number of pixels, so each copy of it starts on a pixel boundary: 6-byte
    // pixels give 8192 / 6 * 6 = 8190. The maximum covers a pixel larger than 8192 bytes, for
    // which the division gives 0. pixelBytes must not be 0.
    const size_t block = std::max(pixelBytes, size_t(8192) / pixelBytes * pixelBytes);
    const size_t head = std::min(total, block);
    size_t filled = pixelBytes;
    while (filled < head) {
        // Never longer than what is already filled, so source and target do not overlap, as memcpy
        // requires. A 4-byte pixel grows to 8, 16, 32 and so on.
        const size_t n = std::min(filled, head - filled);
        std::memcpy(p + filled, p, n);
        filled += n;
    }
    // Reached with work left only when total exceeds the block, and then the loop above has filled
    // the block completely.
    while (filled < total) {
        const size_t n = std::min(block, total - filled);
        std::memcpy(p + filled, p, n);
        filled += n;
    }
}

}  // namespace

TRStatus TRMediaPlayerImage::fill(double red, double green, double blue, double alpha) {
    markCpuChanged();
    if (!m_initialised) return kTRNotValid;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    for (double v : {red, green, blue, alpha})
        if (!(v >= 0.0 && v <= 1.0)) return kTRBadArgument;
    if (m_format <= 16 && !isInterleavedRgb(m_format) && m_format != 14) return kTRNotAllowed;
    // A zero colour takes the path through clear, which also wipes spare capacity; other colours
    // write the layout's own bytes.
    if (red == 0 && green == 0 && blue == 0 && alpha == 0) return clear();
    if (!isInterleavedRgb(m_format)) return kTRNotValid;
    uint8_t* p = static_cast<uint8_t*>(m_buffer.getData());
    if (!p) return kTRFailed;
    const uint32_t b = bytesPerSample(m_bitDepth);
    if (!b) return kTRBadArgument;

    // A pixel is the format's components plus the image's own alpha count; a
    // channel whose position lies past it (an alpha count that does not match
    // the format) is left out rather than written into the next pixel.
    const int* pos = channelPositions(m_format);
    const uint32_t components = 3 + m_alphaChannels;
    // The largest sample value follows the bit depth, not the 16-bit word: depth 10 gives 1023 and
    // depth 16 gives 65535.
    const double maxValue = b == 1 ? 255.0 : double((1u << m_bitDepth) - 1);
    const double values[4] = {red, green, blue, alpha};
    const size_t pixelBytes = size_t(components) * b;
    uint64_t total = uint64_t(pixelBytes) * m_width * m_height;
    if (total == 0) return kTROk;
    // setLayout can record a layout larger than the last allocation, so the size is checked
    // against the memory in use before writing.
    if (total > uint64_t(m_buffer.getUsedSize())) return kTRFailed;
    // Zeroed first so that samples no channel maps to, such as a second alpha, repeat as 0 and not
    // as old pixel data.
    std::memset(p, 0, pixelBytes);
    for (int c = 0; c < 4; ++c) {
        // With format 6 and an alpha count of 0 a pixel has 3 components, so alpha at position 3
        // is skipped.
        if (pos[c] < 0 || uint32_t(pos[c]) >= components) continue;
        // The conversion truncates: 0.5 becomes 127 at depth 8 and 511 at depth 10, while 1.0
        // reaches the maximum exactly.
        const uint32_t v = uint32_t(values[c] * maxValue);
        if (b == 1) {
            p[pos[c]] = uint8_t(v);
        } else {
            const uint16_t w = uint16_t(v);
            // Copied as bytes because p is a byte pointer; the word keeps the machine's byte
            // order.
            std::memcpy(p + pos[c] * 2, &w, 2);
        }
    }
    repeatFirstPixel(p, pixelBytes, size_t(total));
    return kTROk;
}

TRStatus TRMediaPlayerImage::reset() {
    // Done before the state check, so the texture goes even when the call answers kTRNotValid.
    destroyGPUTexture();
    if (!m_initialised) return kTRNotValid;
    m_buffer.freeMemory();
    m_pixelAspectX = m_pixelAspectY = 1.0;
    m_bitDepth = 8;
    // Format 0 and the zero dimensions make isConfigured false until a new layout is set.
    m_format = 0;
    m_width = m_height = 0;
    m_alphaChannels = 0;
    m_reserved = -1;
    m_rowOrder = 0;
    return kTROk;
}
