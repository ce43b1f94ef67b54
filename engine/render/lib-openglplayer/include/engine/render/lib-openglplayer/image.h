#pragma once
// The frame descriptor of the OpenGL players: pixels it borrows (wrapPixels)
// or owns (allocatePixels, copyFrom, allocateLike), or only a GL texture name,
// with the size, pixel type, bit depth and extra channels. Copies of the whole
// image or a region belong to the caller, who frees them with freeCopy.
//
// Not thread-safe: one thread uses an image at a time. Every operation answers
// false for a refused argument or state and then leaves the image unchanged,
// except wrapPixels, which resets the image before it checks its arguments.
#include <stddef.h>
#include <stdint.h>

namespace openglplayer {

// Colour components of a pixel type: 1 and 9 one, 2 to 7 three, 8 four, 10
// two; any other type gives 0 and false. The output may be null.
bool imageComponentCount(uint32_t type, uint32_t* count);

class Image {
public:
    Image() = default;
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Borrows pixels (never freed here); bit depth 8, 10, 12 or 16 (16-bit
    // samples above 8) and a known type. Refused on an image that owns pixels.
    virtual bool wrapPixels(void* pixels, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                            uint32_t extraChannels);
    // Allocates and copies source (zeros without one); the image owns them.
    virtual bool allocatePixels(const void* source, uint32_t width, uint32_t height, uint32_t type,
                                uint32_t bitDepth, uint32_t extraChannels);
    // Copies pixels of the same layout in; the bit depth may change to one of
    // the same bytes per sample.
    virtual bool copyPixelsIn(const void* source, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                              uint32_t extraChannels);
    virtual bool getWidth(uint32_t* out) const;
    virtual bool getHeight(uint32_t* out) const;
    virtual bool getType(uint32_t* out) const;
    virtual bool getExtraChannels(uint32_t* out) const;
    // Only between depths of the same bytes per sample (8; 10, 12, 16).
    virtual bool setBitDepth(uint32_t bitDepth);
    virtual bool getBitDepth(uint32_t* out) const;
    // Rows top..bottom and columns left..right, both inclusive, with top <
    // bottom and left < right; *out must be null and receives a new buffer.
    virtual bool copyRegion(void** out, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                            uint32_t* count) const;
    // copyRegion over fractions 0..1 of the height and width.
    virtual bool copyRegionNormalised(void** out, double top, double left, double bottom, double right) const;
    virtual bool getPixels(void** out, uint32_t* sampleCount) const;
    virtual bool copyAll(void** out, uint32_t* count) const;
    // Frees a buffer of copyAll or copyRegion and nulls the pointer.
    virtual bool freeCopy(void** buffer) const;
    // Take a copy of a valid image's pixels and layout (refused when valid).
    virtual bool copyFrom(const Image& other);
    virtual bool allocateLike(const Image& other);
    virtual bool bytesForSamples(uint32_t samples, uint64_t* bytes) const;
    // 10- and 12-bit samples shifted up to 16 bits; 8 and 16 stay.
    virtual bool expandTo16Bit();
    virtual bool setUserValue(int value);
    virtual bool getUserValue(int* out) const;
    // -1..3.
    virtual bool setMode(int mode);
    virtual bool getMode(int* out) const;
    virtual bool setUserPair(int first, int second);
    virtual bool getUserPair(int* first, int* second) const;
    virtual bool getByteSize(uint64_t* out) const;
    virtual bool getByteSizeWithHeader(uint64_t* out) const;
    virtual bool reservedQuery() const { return true; }
    virtual bool isValid() const { return m_valid; }
    virtual bool sameLayout(const Image& other) const;
    virtual void setBottomUp(bool bottomUp) { m_bottomUp = bottomUp; }
    virtual bool isBottomUp() const { return m_bottomUp; }

    // A texture that holds the picture; players draw it instead of the pixels,
    // unless the pixels hold it too (pixelsCurrent) and copying them is cheaper.
    void setTextureName(uint32_t name) { m_texture = name; }
    uint32_t textureName() const { return m_texture; }
    // Whether the pixels hold the picture (true unless said otherwise: a
    // picture may live only in its texture).
    void setPixelsCurrent(bool current) { m_pixelsCurrent = current; }
    bool pixelsCurrent() const { return m_pixelsCurrent; }
    uint32_t sampleCount() const { return m_sampleCount; }
    // Samples of one pixel (components plus extra channels); 0 when not valid.
    uint32_t samplesPerPixel() const;

private:
    uint32_t bytesPerSample() const { return m_bitDepth == 8 ? 1 : 2; }
    uint64_t byteSize() const { return uint64_t(m_sampleCount) * bytesPerSample(); }
    void releaseOwned();
    void takeLayout(void* pixels, bool borrowed, uint32_t width, uint32_t height, uint32_t type, uint32_t bitDepth,
                    uint32_t extraChannels, uint32_t samples);

    uint32_t m_texture = 0;
    void* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_extraChannels = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_bitDepth = 0;
    uint32_t m_type = 0;
    int m_mode = -1;
    int m_userValue = 0;
    int m_userPair[2] = {0, 0};
    bool m_valid = false;
    bool m_borrowed = false;
    bool m_bottomUp = true;
    bool m_pixelsCurrent = true;
};

}  // namespace openglplayer
