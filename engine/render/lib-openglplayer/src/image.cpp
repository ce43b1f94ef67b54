/*
 * Keeps a block of pixel samples together with its layout (size, type, bit depth, extra channels)
 * and copies, relabels or widens it. A layout starts in wrapPixels, which borrows the caller's
 * memory, or in allocatePixels and copyFrom, which malloc their own; all three end in takeLayout,
 * which sets m_valid, and the getters and setters refuse an image without it. m_borrowed decides
 * who frees m_pixels. Failures come back as false, with no logging. Nothing here locks, so threads
 * sharing an image must serialise their calls.
 */
#include "engine/render/lib-openglplayer/image.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace openglplayer {

namespace {

bool isKnownDepth(uint32_t depth) { return depth == 8 || depth == 10 || depth == 12 || depth == 16; }
// Depths 10 and 12 sit in 16-bit words like 16 does; samples are not bit-packed.
uint32_t sampleBytesOf(uint32_t depth) { return depth == 8 ? 1 : 2; }

// Sample count of a layout; false for an unknown type, a zero size or a count
// that does not fit the 32-bit field.
bool layoutSamples(uint32_t width, uint32_t height, uint32_t type, uint32_t extra, uint32_t* samples) {
    uint32_t components = 0;
    if (!width || !height || !imageComponentCount(type, &components)) return false;
    // Extra channels count per pixel: 1920x1080 of type 8 with one extra gives 2073600 * 5 =
    // 10368000 samples.
    const uint64_t n = uint64_t(width) * height * (uint64_t(components) + extra);
    if (n == 0 || n > 0xFFFFFFFFull) return false;
    *samples = uint32_t(n);
    return true;
}

}  // namespace

// Type 0 and types above 10 are unknown: *count becomes 0 and the result is false. count may be
// null when only the check is wanted.
bool imageComponentCount(uint32_t type, uint32_t* count) {
    uint32_t n = 0;
    if (type == 1 || type == 9)
        n = 1;
    else if (type >= 2 && type <= 7)
        n = 3;
    else if (type == 8)
        n = 4;
    else if (type == 10)
        n = 2;
    if (count) *count = n;
    return n != 0;
}

Image::~Image() { releaseOwned(); }

// The free pairs with the malloc in allocatePixels and copyAll; a borrowed buffer stays the
// caller's. Only the pointer is cleared: m_valid and the layout keep their values.
void Image::releaseOwned() {
    if (m_valid && !m_borrowed) std::free(m_pixels);
    m_pixels = nullptr;
}

// Checks nothing and frees nothing: callers must have validated the layout and ruled out an owned
// buffer in m_pixels, which would leak. Mode and user values stay as they were.
void Image::takeLayout(void* pixels, bool borrowed, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                       uint32_t extraChannels, uint32_t samples) {
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_type = type;
    m_bitDepth = bitDepth;
    m_extraChannels = extraChannels;
    m_sampleCount = samples;
    m_borrowed = borrowed;
    m_valid = true;
}

uint32_t Image::samplesPerPixel() const {
    uint32_t components = 0;
    if (!m_valid || !imageComponentCount(m_type, &components)) return 0;
    return components + m_extraChannels;
}

// An image that owns its pixels is refused untouched. Otherwise the old state is wiped before the
// arguments are checked, so a failed call also drops an earlier wrap and leaves the image invalid.
// The caller's buffer must outlive its use here.
bool Image::wrapPixels(void* pixels, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                       uint32_t extraChannels) {
    if (m_valid && !m_borrowed) return false;
    m_texture = 0;
    m_pixelsCurrent = true;
    m_pixels = nullptr;
    m_width = m_height = m_extraChannels = m_sampleCount = m_bitDepth = m_type = 0;
    m_mode = -1;
    m_userValue = 0;
    m_userPair[0] = m_userPair[1] = 0;
    m_valid = m_borrowed = false;
    m_bottomUp = true;
    uint32_t samples = 0;
    if (!pixels || !type || !isKnownDepth(bitDepth) || !layoutSamples(width, height, type, extraChannels, &samples))
        return false;
    takeLayout(pixels, true, width, height, type, bitDepth, extraChannels, samples);
    return true;
}

// Refuses an image that already has a layout, even a borrowed one. A null source gives zeroed
// samples; otherwise source must hold the full byte count.
bool Image::allocatePixels(const void* source, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                           uint32_t extraChannels) {
    uint32_t samples = 0;
    if (m_valid || !isKnownDepth(bitDepth) || !layoutSamples(width, height, type, extraChannels, &samples))
        return false;
    // 1920x1080 of type 2 at depth 10 is 6220800 samples of 2 bytes, so 12441600 bytes.
    const size_t bytes = size_t(samples) * sampleBytesOf(bitDepth);
    void* pixels = std::malloc(bytes);
    if (!pixels) return false;
    if (source)
        std::memcpy(pixels, source, bytes);
    else
        std::memset(pixels, 0, bytes);
    takeLayout(pixels, false, width, height, type, bitDepth, extraChannels, samples);
    return true;
}

// Overwrites the samples in place, so on a wrapped image this writes to the caller's memory. The
// layout must match, but the depth may change within one sample size: 10 to 12 or 16 is accepted,
// 8 to 10 is not, as the buffer would be too small.
bool Image::copyPixelsIn(const void* source, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                         uint32_t extraChannels) {
    if (!m_valid || !source || width != m_width || height != m_height || type != m_type ||
        extraChannels != m_extraChannels || !isKnownDepth(bitDepth) || sampleBytesOf(bitDepth) != bytesPerSample())
        return false;
    std::memcpy(m_pixels, source, size_t(byteSize()));
    m_bitDepth = bitDepth;
    return true;
}

bool Image::getWidth(uint32_t* out) const {
    if (!m_valid || !out) return false;
    *out = m_width;
    return true;
}

bool Image::getHeight(uint32_t* out) const {
    if (!m_valid || !out) return false;
    *out = m_height;
    return true;
}

bool Image::getType(uint32_t* out) const {
    if (!m_valid || !out) return false;
    *out = m_type;
    return true;
}

bool Image::getExtraChannels(uint32_t* out) const {
    if (!m_valid || !out) return false;
    *out = m_extraChannels;
    return true;
}

// Only relabels: sample values stay as they are, unlike in expandTo16Bit. A change of sample size
// is refused because the buffer is not reallocated.
bool Image::setBitDepth(uint32_t bitDepth) {
    if (!m_valid || !isKnownDepth(bitDepth) || sampleBytesOf(bitDepth) != bytesPerSample()) return false;
    m_bitDepth = bitDepth;
    return true;
}

bool Image::getBitDepth(uint32_t* out) const {
    if (!m_valid || !out) return false;
    *out = m_bitDepth;
    return true;
}

// Bounds are inclusive, so top 1 and bottom 3 give three rows. bottom must exceed top and right
// must exceed left, which makes 2x2 the smallest region. *out must be null on entry; the result is
// tightly packed and released with freeCopy.
bool Image::copyRegion(void** out, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                       uint32_t* count) const {
    if (!m_valid || !out || *out || bottom >= m_height || right >= m_width || top >= bottom || left >= right)
        return false;
    if (top == 0 && left == 0 && bottom == m_height - 1 && right == m_width - 1) return copyAll(out, count);
    const size_t s = samplesPerPixel();
    const size_t rows = bottom - top + 1, columns = right - left + 1;
    const size_t sampleBytes = bytesPerSample();
    const size_t rowBytes = columns * s * sampleBytes;
    auto* buffer = static_cast<uint8_t*>(std::malloc(rows * rowBytes));
    if (!buffer) return false;
    const auto* source = static_cast<const uint8_t*>(m_pixels);
    // Source rows are m_width pixels apart, output rows only columns apart. With width 8, three
    // 1-byte samples per pixel, top 2 and left 1, the first copy starts at byte (2 * 8 + 1) * 3 =
    // 51.
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(buffer + r * rowBytes, source + ((top + r) * m_width + left) * s * sampleBytes, rowBytes);
    *out = buffer;
    if (count) *count = uint32_t(rows * columns * s);
    return true;
}

// Starts scale by the full size and ends by size minus one, because copyRegion takes inclusive
// ends. At height 100, top 0.25 gives row 25 and bottom 0.75 gives int(74.75) = 74, so 50 rows;
// bottom 1.0 gives 99, the last row.
bool Image::copyRegionNormalised(void** out, double top, double left, double bottom, double right) const {
    // Written as a negated range test so that NaN is refused too.
    for (double f : {top, left, bottom, right})
        if (!(f >= 0.0 && f <= 1.0)) return false;
    if (!m_valid || top >= bottom || left >= right) return false;
    return copyRegion(out, uint32_t(m_height * top + 0.5), uint32_t(m_width * left + 0.5),
                      uint32_t((m_height - 1) * bottom + 0.5), uint32_t((m_width - 1) * right + 0.5), nullptr);
}

// Hands out the image's own buffer, not a copy: it must not go to freeCopy, and an owned one dies
// with the image.
bool Image::getPixels(void** out, uint32_t* sampleCount) const {
    if (!m_valid || !out) return false;
    *out = m_pixels;
    if (sampleCount) *sampleCount = m_sampleCount;
    return true;
}

// A non-null *out is refused, so a buffer the caller still holds is not overwritten and leaked.
bool Image::copyAll(void** out, uint32_t* count) const {
    if (!m_valid || !out || *out) return false;
    void* buffer = std::malloc(size_t(byteSize()));
    if (!buffer) return false;
    std::memcpy(buffer, m_pixels, size_t(byteSize()));
    *out = buffer;
    if (count) *count = m_sampleCount;
    return true;
}

// Needs a known depth on this image: after a failed wrapPixels m_bitDepth is 0 and the buffer is
// not freed. Success nulls the caller's pointer, so a second call returns false instead of freeing
// twice.
bool Image::freeCopy(void** buffer) const {
    if (!buffer || !*buffer || !isKnownDepth(m_bitDepth)) return false;
    std::free(*buffer);
    *buffer = nullptr;
    return true;
}

// The result owns its pixels even if other only borrows them. Mode and user values are not copied.
bool Image::copyFrom(const Image& other) {
    if (m_valid || !other.m_valid) return false;
    void* copy = nullptr;
    if (!other.copyAll(&copy, nullptr)) return false;
    takeLayout(copy, false, other.m_width, other.m_height, other.m_type, other.m_bitDepth, other.m_extraChannels,
               other.m_sampleCount);
    return true;
}

// Goes through copyFrom to get the layout and an owned buffer, then clears the copied samples.
bool Image::allocateLike(const Image& other) {
    if (!copyFrom(other)) return false;
    std::memset(m_pixels, 0, size_t(byteSize()));
    return true;
}

bool Image::bytesForSamples(uint32_t samples, uint64_t* bytes) const {
    if (!m_valid || !bytes) return false;
    *bytes = uint64_t(samples) * bytesPerSample();
    return true;
}

// Works in place, on borrowed memory as well. Depth 8 succeeds unchanged, so a true result does
// not mean 2-byte samples.
bool Image::expandTo16Bit() {
    if (!m_valid) return false;
    if (m_bitDepth == 8 || m_bitDepth == 16) return true;
    if ((m_bitDepth != 10 && m_bitDepth != 12) || m_type < 1 || m_type > 10) return false;
    // The shift moves the top bit of the value to bit 15: 1023 << 6 = 65472 for depth 10, 4095 <<
    // 4 = 65520 for depth 12.
    const unsigned shift = m_bitDepth == 10 ? 6 : 4;
    auto* samples = static_cast<uint16_t*>(m_pixels);
    for (uint32_t i = 0; i < m_sampleCount; ++i) samples[i] = uint16_t(samples[i] << shift);
    m_bitDepth = 16;
    return true;
}

bool Image::setUserValue(int value) {
    if (!m_valid) return false;
    m_userValue = value;
    return true;
}

// A null out is allowed here and merely tests validity, whereas getWidth and its like fail on
// null.
bool Image::getUserValue(int* out) const {
    if (!m_valid) return false;
    if (out) *out = m_userValue;
    return true;
}

// -1 is also the value wrapPixels resets to.
bool Image::setMode(int mode) {
    if (!m_valid || mode < -1 || mode > 3) return false;
    m_mode = mode;
    return true;
}

bool Image::getMode(int* out) const {
    if (!m_valid) return false;
    if (out) *out = m_mode;
    return true;
}

bool Image::setUserPair(int first, int second) {
    if (!m_valid) return false;
    m_userPair[0] = first;
    m_userPair[1] = second;
    return true;
}

bool Image::getUserPair(int* first, int* second) const {
    if (!m_valid) return false;
    if (first) *first = m_userPair[0];
    if (second) *second = m_userPair[1];
    return true;
}

bool Image::getByteSize(uint64_t* out) const {
    if (!m_valid) return false;
    if (out) *out = byteSize();
    return true;
}

bool Image::getByteSizeWithHeader(uint64_t* out) const {
    if (!m_valid || !out) return false;
    *out = byteSize() + 72;
    return true;
}

// Two invalid images do not match. Depths 10 and 12 differ although their byte sizes agree; pixel
// values and ownership are not compared.
bool Image::sameLayout(const Image& other) const {
    return m_valid && other.m_valid && m_width == other.m_width && m_height == other.m_height &&
           m_extraChannels == other.m_extraChannels && m_sampleCount == other.m_sampleCount &&
           m_bitDepth == other.m_bitDepth && m_type == other.m_type;
}

}  // namespace openglplayer
