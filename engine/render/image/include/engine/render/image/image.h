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
    virtual bool isConfigured() const;

    // Configures this image like the source and copies the source layout's
    // bytes in use (never the identifier). 2 for a missing or uninitialised
    // source; 0 without copying when the source is this image.
    virtual TRStatus copyPixelsFrom(const TRMediaPlayerImage* source);
    // Zeroes the whole buffer; 4:2:0 chroma (format 11) becomes 128 (black).
    // 1 when there is no pixel memory.
    virtual TRStatus clear();
    // Every pixel set to one colour (each channel 0..1) of formats 2 to 7; all
    // four 0 clears. 2 for a channel outside 0..1, 4 for a format it cannot
    // fill, 5 without pixel memory.
    virtual TRStatus fill(double red, double green, double blue, double alpha);
    // Releases the pixel memory and forgets the layout; the identifier stays.
    virtual TRStatus reset();

    bool isCpuCurrent() const { return m_cpuCurrent; }
    bool isGpuCurrent() const { return m_gpuCurrent; }

protected:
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
    bool m_cpuCurrent = true;
    bool m_gpuCurrent = false;
};

// Bytes of an image of that layout (64-bit, so large layouts never wrap); 2
// for a format and bit depth that cannot be allocated.
TRStatus imageByteCount(uint32_t width, uint32_t height, uint32_t format, uint32_t bitDepth, uint32_t alphaChannels,
                        uint64_t* out);
