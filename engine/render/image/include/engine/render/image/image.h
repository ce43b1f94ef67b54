#pragma once
// The engine's frame buffer: one block of CPU pixels in an engine image
// format, with geometry, pixel aspect ratio and an identifier. An image has no
// lock: one thread owns it at a time (images move between threads through the
// render stages' queues and pools).
//
// Engine formats: 2 R,G,B  3 R,G,B,A  4 A,R,G,B  5 B,G,R  6 B,G,R,A  7 A,B,G,R
// (interleaved; the alpha of 3, 4, 6, 7 counts as one extra alpha channel),
// 11 YUV 4:2:0 planar, 12 YUV 4:2:2 planar, 13 YUV 4:2:2 interleaved Y0 U Y1 V,
// 14 YUV 4:2:2 interleaved U Y0 V Y1. Bit depth 8 stores one byte per sample,
// 10, 12, 13 and 16 one little-endian 16-bit word; formats 11 to 14 only at 8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"
#include "engine/render/image/generic_buffer.h"
#include "engine/render/image/guid.h"

struct gil_image;
struct gil_intrinsics;

// Identifier of images, image sets and render nodes: a GUID and a word that is
// non-zero when the GUID is set. A new one holds a new random GUID.
struct TRMediaPlayerUUID {
    TRMediaPlayerUUID();
    TRGuidValue guid;
    uint32_t isSet = 0;
};

// The 36-character upper-case text of a set identifier; empty when unset.
std::string guidToString(const TRMediaPlayerUUID& id);
// The same text into a zero-filled 37-byte buffer; false when unset.
bool guidToText(const TRMediaPlayerUUID& id, char text[37]);

// Colour components of an engine format (1 to 15), 0 for any other number.
TRStatus componentsPerPixel(uint32_t format, uint32_t* out);
// 1 for the formats that carry one alpha channel (3, 4, 6, 7 and 16), else 0.
uint32_t alphaChannelsForFormat(uint32_t format);

// 1 - tolerance < value < 1 + tolerance.
bool isNearlyOne(double value, double tolerance);
// |a - b| <= tolerance.
bool isNearlyEqual(double a, double b, double tolerance);
double absoluteDouble(double value);

class TRMediaPlayerImage {
public:
    TRMediaPlayerImage();
    virtual ~TRMediaPlayerImage();
    TRMediaPlayerImage(const TRMediaPlayerImage&) = delete;
    TRMediaPlayerImage& operator=(const TRMediaPlayerImage&) = delete;

    // Sets the image up for a layout; memory of an unchanged or smaller
    // layout is reused. 2 for an aspect value not above 0 or a format and bit
    // depth that cannot be allocated (the image keeps its layout), 6 when
    // memory runs out.
    virtual TRStatus configure(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                               uint32_t alphaChannels, double aspectX, double aspectY);
    virtual TRStatus configureSquarePixels(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                           uint32_t alphaChannels);
    virtual TRStatus configureLike(const TRMediaPlayerImage* other);
    // configure with the pixel aspect of a known anamorphic frame size (4/3
    // for 1440x1080 and its halves, 1.5 for 1280x1080 and its halves, else 1).
    virtual TRStatus configureForFrameSize(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                           uint32_t alphaChannels);
    // An exactly identical layout changes nothing (the pixels stay); any
    // other frees the memory and configures anew.
    virtual TRStatus reconfigure(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                 uint32_t alphaChannels, double aspectX, double aspectY);
    virtual TRStatus reconfigureSquarePixels(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                                             uint32_t alphaChannels);
    // Records a layout without touching the memory (images that live on the
    // GPU only). Formats 2 to 7 at 8, 10, 12, 13 or 16 bits, 11 to 14 at 8.
    TRStatus setLayout(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth, uint32_t alphaChannels);
    // Allocates the layout's bytes (16-byte aligned) and records the layout
    // only after the memory is there.
    virtual TRStatus allocate(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth,
                              uint32_t alphaChannels, double aspectX, double aspectY);

    // Queries: 1 when not initialised, 2 for a missing output.
    virtual TRStatus getWidth(int32_t* out) const;
    virtual TRStatus getHeight(int32_t* out) const;
    virtual TRStatus getDimensions(int32_t* width, int32_t* height) const;
    virtual TRStatus getFormat(int32_t* out) const;
    virtual TRStatus getAlphaChannels(int32_t* out) const;
    virtual TRStatus getBitDepth(int32_t* out) const;
    // Bytes from one row to the next (the luma row of the planar formats); 2
    // for a format without rows or an invalid bit depth.
    virtual TRStatus getRowBytes(int32_t* out) const;
    virtual TRStatus setPixelAspectRatio(double x, double y);
    virtual TRStatus getPixelAspectRatio(double* x, double* y) const;
    virtual bool hasSquarePixels() const;
    virtual TRStatus setRowOrder(int32_t order);
    virtual TRStatus getRowOrder(int32_t* out) const;

    // Null when there is no pixel memory.
    virtual void* getPixelData() const;
    // The byte count of the last allocation.
    virtual int64_t getPixelDataSize() const;
    // The pixel pointer and, when asked, the buffer's capacity, which exceeds
    // the layout's byte count when memory was reused.
    virtual TRStatus getPixels(void** pixels, size_t* capacity) const;
    // As getPixels, for a caller that writes: marks the CPU pixels current.
    virtual TRStatus getPixelsForWriting(void** pixels, size_t* capacity);

    virtual TRStatus setIdentifier(const TRMediaPlayerUUID& id);
    const TRMediaPlayerUUID& getIdentifier() const { return m_identifier; }

    virtual bool hasSameLayout(const TRMediaPlayerImage* other) const;
    // hasSameLayout without the height.
    virtual bool hasSameRowLayout(const TRMediaPlayerImage* other) const;
    virtual bool isConfigured() const;
    // True when the image is larger than maxWidth x maxHeight, or holds more
    // memory than an image of that size in its own layout needs.
    virtual bool exceedsSize(uint32_t maxWidth, uint32_t maxHeight) const;

    // Configures this image like the source and copies the source layout's
    // bytes in use (never the identifier). 2 for a missing or uninitialised
    // source; 0 without copying when the source is this image. Either image
    // may hold a larger buffer than the layout (pool images are reused), and
    // such a copy succeeds: refusing it, or copying whole capacities, would
    // fail the copies of reused images the generators and stages make.
    virtual TRStatus copyPixelsFrom(const TRMediaPlayerImage* source);
    // Takes the source's identifier and tag. 2 for a missing or
    // uninitialised source.
    virtual TRStatus copyIdentityFrom(const TRMediaPlayerImage* source);
    // Zeroes the whole buffer; 4:2:0 chroma (format 11) becomes 128 (black).
    // 1 when there is no pixel memory.
    virtual TRStatus clear();
    // Every pixel set to one colour (each channel 0..1) of formats 2 to 7; all
    // four 0 clears. 2 for a channel outside 0..1, 4 for a format up to 16
    // it cannot even clear, 1 for any other format that only clears, 5
    // without pixel memory.
    virtual TRStatus fill(double red, double green, double blue, double alpha);
    // Releases the pixel memory and forgets the layout; the identifier stays.
    virtual TRStatus reset();

    // Pixel operations on the CPU pixels. The geometric and colour ones work
    // on the interleaved formats 2 to 7 only (4 for any other) and size a
    // pixel by its components plus the image's own alpha count.
    // Reverses the row order; rowOrder 1 and 2 swap.
    virtual TRStatus flipVertical();
    // 1 a quarter turn anticlockwise, 3 clockwise, 2 a half turn, 0 nothing;
    // 2 for any other kind. A failure leaves the image as it was.
    virtual TRStatus rotate(int32_t kind);
    // Copies rows top..bottom and columns left..right (inclusive) into
    // destination, which takes this layout at that size; parts outside this
    // image stay cleared.
    virtual TRStatus copyRegionTo(int32_t top, int32_t left, int32_t bottom, int32_t right,
                                  TRMediaPlayerImage* destination) const;
    // Kind 1 copies the source, 2, 3 and 4 keep every 2nd, 4th or 8th pixel
    // of every 2nd, 4th or 8th row.
    virtual TRStatus copyDownscaledFrom(const TRMediaPlayerImage* source, int32_t factorKind);
    // Formats 3, 4, 6, 7: every alpha sample is 0. False for any other.
    virtual bool isFullyTransparent() const;
    // Alpha copied into R, G and B; alpha then opaque unless keepAlpha.
    // Formats 3, 4, 6 and 7 only; 1 for any other.
    virtual TRStatus alphaToColour(bool keepAlpha);
    // 6<->2, 3->6 and 11, 12, 13, 14 -> 6, all at depth 8; 21 for any other.
    virtual TRStatus convert(uint32_t format, uint32_t bitDepth);
    // Writes the pixel bytes to path and a 1024-byte text description beside
    // it ("<path without extension>_FileProperties.txt"). 7 when either file
    // cannot be opened (nothing is written then).
    virtual TRStatus dumpRaw(const std::string& path) const;
    // dumpRaw of an R, G, B 8-bit copy (images of format 2 or 6 at depth 8).
    virtual TRStatus dumpRawRGB8(const std::string& path) const;

    uint32_t getTag() const { return m_tag; }
    void setTag(uint32_t tag) { m_tag = tag; }
    bool isCpuCurrent() const { return m_cpuCurrent; }
    bool isGpuCurrent() const { return m_gpuCurrent; }

    // The GPU mirror: one texture of the filter library that copies the CPU
    // pixels, made and filled inside the engine's GL section (gl_section.h),
    // which leaves no context current on the calling thread. Without a
    // registered GL section (CPU mode) no texture is ever made.
    gil_image* getGPUTexture() const { return m_gpuTexture; }
    // The filter library's description of this image (8-bit samples).
    void describeForGPU(gil_intrinsics* out) const;
    // Replaces the texture by an empty one of the current layout; always 0,
    // a failure leaves getGPUTexture null. The CPU pixels become current.
    TRStatus createGPUTexture();
    void destroyGPUTexture();
    // Copies the CPU pixels into the texture unless it is current already: 1
    // without a texture, else the OR of the library's results. The texture
    // counts as current afterwards, whatever the outcome.
    TRStatus uploadToGPU();
    // Copies the texture into the CPU pixels unless they are current: 1
    // without a texture. The CPU pixels count as current afterwards.
    TRStatus downloadFromGPU();
    // A GPU render into the texture finished: the CPU pixels are stale.
    void markGpuChanged() {
        m_cpuCurrent = false;
        m_gpuCurrent = true;
    }

protected:
    // The bytes of one pixel of the interleaved formats (components plus
    // alpha); 0 for any other format or an invalid depth.
    uint32_t interleavedPixelBytes() const;
    // Every CPU write makes the CPU pixels the current copy.
    void markCpuChanged() {
        m_cpuCurrent = true;
        m_gpuCurrent = false;
    }

    TRMediaPlayerGenericBuffer m_buffer;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_alphaChannels = 0;
    uint32_t m_bitDepth = 0;
    uint32_t m_format = 0;
    int32_t m_reserved = 0;
    double m_pixelAspectX = 1.0;
    double m_pixelAspectY = 1.0;
    int32_t m_rowOrder = 0;  // 1 rows top first, 2 flipped
    TRMediaPlayerUUID m_identifier;
    uint32_t m_reserved2 = 0;
    uint32_t m_tag = 0;
    bool m_initialised = true;
    gil_image* m_gpuTexture = nullptr;
    bool m_cpuCurrent = true;
    bool m_gpuCurrent = false;
};

// Bytes of an image of that layout (64-bit, so large layouts never wrap); 2
// for a format and bit depth that cannot be allocated.
TRStatus imageByteCount(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth, uint32_t alphaChannels,
                        uint64_t* out);

// Pixel-row converters. Each answers 2 for a missing pointer or a count of 0.
// B, G, R from the high bytes of 16-bit R, G, B samples; A 255.
// Converts rows firstRow up to endRow of source into destination (same
// size, bit depth 8): 6 to 2, 2 or 3 to 6, and the YCbCr formats 11 to 14 to
// 6. Several threads may convert disjoint bands of one destination; the
// caller makes its CPU pixels current first (getPixelsForWriting). 2 for a
// missing image or a failed read, 4 for differing sizes, 21 for another
// pair or bit depth; an empty band converts nothing.
TRStatus convertImageRows(const TRMediaPlayerImage* source, TRMediaPlayerImage* destination, int32_t firstRow,
                          int32_t endRow);
TRStatus convertRGB16ToBGRA8(uint8_t* bgra, const uint16_t* rgb, uint32_t pixelCount);
// 8-bit R, G, B (source format 2) or B, G, R, A (6, alpha dropped) to 16-bit
// R, G, B (destination format 2; 21 for any other pair).
TRStatus convertToRGB16(uint16_t* rgb, const uint8_t* source, uint32_t destinationFormat, uint32_t sourceFormat,
                        uint32_t pixelCount);
