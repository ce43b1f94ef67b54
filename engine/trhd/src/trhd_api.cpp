/*
 * Implements the C interface of the codec: each entry point checks its arguments, then works on a
 * decoder, encoder or metadata object behind an opaque handle. To decode, TRHD_PrepareToDecode
 * records the geometry of a first sample, and TRHD_DecodeSample then runs decodeInto, which
 * unpacks levels into planes, undoes the transform and converts row by row. To encode,
 * TRHD_PrepareToEncode comes first, TRHD_EncodeSample builds header words, metadata and one set of
 * chunks per view, and TRHD_GetSampleData lends out the result. Metadata travels as lists of
 * tuples looked up by tag, one list in a metadata object and another, the active one, in the
 * decoder.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "engine/trhd/trhd.h"
#include "trhd_colour.h"
#include "trhd_internal.h"

// TRHD_FindMetadata hands out pointers into these values, so they hold only until the list is
// changed or the object closed.
struct TRHD_MetadataObject {
    std::vector<trhd::Tuple> tuples;
};

// The planes, row, chroma and scratch buffers are working storage kept between calls to avoid
// allocating for each sample. One decoder must therefore not run two decodes at once.
struct TRHD_DecoderObject {
    bool prepared = false;
    uint32_t pixelFormat = 0;
    // From 1 to 4; both sides are shifted right by resolution - 1, so a width of 1920 comes out as
    // 1920, 960, 480 or 240.
    int32_t resolution = 1;
    int32_t format = -1;
    int32_t width = 0;
    int32_t height = 0;
    // While set, TRHD_DecodeSample copies raw rows instead of decoding; TRHD_PrepareToDecode
    // clears it again.
    bool developer = false;
    int32_t developerWidth = 0;
    int32_t developerHeight = 0;
    int32_t developerBytes = 0;
    std::vector<trhd::Tuple> active;
    trhd::Plane planes[4];
    std::vector<uint16_t> row;
    std::vector<int32_t> chroma;
    trhd::Scratch scratch;
};

struct TRHD_EncoderObject {
    bool prepared = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    uint32_t flags = 0;
    int32_t quality = 6;
    // Borrowed, not owned: closing the encoder leaves it alone, and it must stay open for as long
    // as samples are encoded with it.
    TRHD_MetadataObject* metadata = nullptr;
    trhd::Plane planes[4];
    // The last encoded sample; TRHD_GetSampleData returns a pointer into it.
    std::vector<uint8_t> sample;
    trhd::Scratch scratch;
};

namespace {

// Counts successful opens and is not lowered on close. Atomic, so decoders may be opened from
// several threads.
std::atomic<uint64_t> g_decodersOpened{0};

bool isOutputFormat(uint32_t f) { return trhd::outputBytesPerPixel(f) != 0; }

// Returns the first match, or null. The pointer goes stale as soon as the list is modified.
const trhd::Tuple* findTuple(const std::vector<trhd::Tuple>& tuples, uint32_t tag) {
    for (const trhd::Tuple& t : tuples)
        if (t.tag == tag) return &t;
    return nullptr;
}

// Replaces a tuple with the same tag in place, so a list filled through here holds one value per
// tag and keeps its order.
void storeTuple(std::vector<trhd::Tuple>& tuples, trhd::Tuple t) {
    for (trhd::Tuple& existing : tuples) {
        if (existing.tag == t.tag) {
            existing = std::move(t);
            return;
        }
    }
    tuples.push_back(std::move(t));
}

// Falls back both when the tag is absent and when its value is not exactly 4 bytes. The copy
// through memcpy avoids an unaligned read and takes the bytes in host order.
uint32_t activeWord(const TRHD_DecoderObject* d, const char* tag, uint32_t fallback) {
    const trhd::Tuple* t = findTuple(d->active, TRHD_TAG(tag));
    if (!t || t->value.size() != 4) return fallback;
    uint32_t v;
    std::memcpy(&v, t->value.data(), 4);
    return v;
}

// Which coded view the decoder's active metadata selects.
int32_t chosenView(const TRHD_DecoderObject* d, int32_t views) {
    // With a single view the metadata is ignored, which keeps the index into the sample's chunks
    // valid.
    if (views < 2) return 0;
    // "CACT" of 2 picks view 1, anything else view 0. A "CMVL" of 1 then swaps the choice, so 2
    // together with 1 ends at view 0.
    int32_t view = activeWord(d, "CACT", 1) == 2 ? 1 : 0;
    if (activeWord(d, "CMVL", 0) == 1) view ^= 1;
    return view;
}

// A value's size must fit its type where the type fixes one.
bool typeAcceptsSize(uint32_t type, uint32_t size) {
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 5: return size == 4;
        case 6: return size % 2 == 0;
        case 7: return size == 16;
        // Types without a fixed size, unknown ones included, may hold up to the largest 24-bit
        // count.
        default: return size <= 0xFFFFFF;
    }
}

// Appends one 4-byte word, tag before value and high byte first whatever the host: tag 0x1234 with
// value 5 gives 12 34 00 05.
void writeWord(std::vector<uint8_t>& out, uint16_t tag, uint16_t value) {
    out.push_back(uint8_t(tag >> 8));
    out.push_back(uint8_t(tag));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// Nothing is written to output until all needed levels have been unpacked, so a sample that fails
// leaves the caller's picture untouched.
int decodeInto(TRHD_DecoderObject* d, const uint8_t* sample, size_t size, uint8_t* output, int32_t pitch) {
    trhd::ParsedSample ps;
    if (int s = trhd::parseSample(sample, size, &ps); s != TRHD_OK) return s;
    // The output buffer was sized from the prepared geometry, so a sample of another format or
    // size needs a new TRHD_PrepareToDecode. Quality and view count may differ from sample to
    // sample.
    if (ps.format != d->format || ps.width != d->width || ps.height != d->height) return TRHD_ERROR_STATE;
    const int32_t outWidth = ps.width >> (d->resolution - 1);
    const int32_t outHeight = ps.height >> (d->resolution - 1);
    const int32_t bpp = trhd::outputBytesPerPixel(d->pixelFormat);
    // A pitch larger than the row is fine; the bytes between rows are not written.
    if (outWidth < 1 || outHeight < 1 || pitch < outWidth * bpp) return TRHD_ERROR_ARGUMENT;
    const int32_t view = chosenView(d, ps.views);

    int32_t count = 0, widths[4], heights[4];
    // Planes cover the picture rounded up to multiples of 8, 1080 rows becoming 1088, while the
    // output loops below stop at the true size.
    trhd::planeSizes(ps.format, trhd::roundUp8(ps.width), trhd::roundUp8(ps.height), &count, widths, heights);
    std::vector<trhd::Plane*> planes;
    for (int32_t i = 0; i < count; ++i) {
        trhd::Plane& p = d->planes[i];
        p.width = widths[i];
        p.height = heights[i];
        // Resizing to the same size keeps the existing buffer, so a run of equal samples does not
        // reallocate here.
        p.data.resize(size_t(widths[i]) * size_t(heights[i]));
        planes.push_back(&p);
    }
    // Only the levels the resolution needs: chunk 0 is level 3.
    for (int level = trhd::kLevels; level >= std::min(d->resolution, trhd::kLevels); --level) {
        // Resolution 1 unpacks levels 3, 2 and 1 from chunks 0, 1 and 2; resolution 2 stops after
        // level 2; resolutions 3 and 4 both need level 3 alone.
        const int index = trhd::kLevels - level;
        // The step must come from the quality stored in the sample and the same level as in
        // encodeView, or coefficients would be scaled wrongly.
        if (!trhd::unpackLevel(ps.chunk[view][index], ps.chunkSize[view][index], planes, level,
                               trhd::quantiserStep(ps.quality, level), d->scratch))
            return TRHD_ERROR_CORRUPT;
    }
    for (trhd::Plane* p : planes) {
        // Full size runs the inverse transform down to level 1; the smaller resolutions leave
        // their reduced picture in the plane for the row converters.
        if (d->resolution == 1) trhd::inverseTransform(*p, 1);
        else trhd::reducePicture(*p, d->resolution);
    }

    // Chroma shrinks with the picture. Only the YUV 4:2:2 path of the converters uses this value.
    const int32_t chromaWidth = widths[1] >> (d->resolution - 1);
    // Both sides are 4:2:2 here, so the planes are only narrowed to 8 bits, without a detour
    // through RGB and its rounding. Other encoded formats reach YUY2 through packRow below.
    if (d->pixelFormat == TRHD_PIXEL_YUY2 && ps.format == TRHD_ENCODED_YUV422) {
        for (int32_t y = 0; y < outHeight; ++y)
            trhd::yuvPlanesToYuy2(d->planes, y, outWidth, output + size_t(y) * size_t(pitch));
        return TRHD_OK;
    }
    // These two formats are written directly as bytes and skip the 16-bit row.
    if (d->pixelFormat == TRHD_PIXEL_BGRa || d->pixelFormat == TRHD_PIXEL_BGRA) {
        for (int32_t y = 0; y < outHeight; ++y)
            trhd::planesToBgra8(ps.format, d->planes, y, outWidth, chromaWidth, d->chroma,
                                output + size_t(y) * size_t(pitch));
        return TRHD_OK;
    }
    // Four 16-bit values per pixel, in the order R, G, B, A that packRow expects.
    d->row.resize(size_t(outWidth) * 4);
    for (int32_t y = 0; y < outHeight; ++y) {
        trhd::planesToRgba16(ps.format, d->planes, y, outWidth, chromaWidth, d->chroma, d->row.data());
        trhd::packRow(d->pixelFormat, d->row.data(), outWidth, output + size_t(y) * size_t(pitch));
    }
    return TRHD_OK;
}

// Appends one view to out as one chunk per level, coarsest first, the order in which decodeInto
// looks them up.
int encodeView(TRHD_EncoderObject* e, const uint8_t* pixels, int32_t pitch, std::vector<uint8_t>& out) {
    int32_t count = 0, widths[4], heights[4];
    trhd::planeSizes(e->format, trhd::roundUp8(e->width), trhd::roundUp8(e->height), &count, widths, heights);
    std::vector<trhd::Plane*> planes;
    for (int32_t i = 0; i < count; ++i) {
        trhd::Plane& p = e->planes[i];
        p.width = widths[i];
        p.height = heights[i];
        p.data.resize(size_t(widths[i]) * size_t(heights[i]));
        planes.push_back(&p);
    }
    // The planes must already have their padded sizes, since bgraToPlanes reads those to know how
    // far to repeat the edge pixels.
    trhd::bgraToPlanes(e->format, pixels, pitch, e->width, e->height, e->planes);
    // A level's chunk is packed from all planes together, so every plane is transformed before the
    // first packLevel.
    for (trhd::Plane* p : planes) trhd::forwardTransform(*p);
    for (int level = trhd::kLevels; level >= 1; --level) {
        // The chunk's word goes first and is filled in once its size is known.
        const size_t word = out.size();
        writeWord(out, 0, 0);
        if (!trhd::packLevel(planes, level, trhd::quantiserStep(e->quality, level), e->scratch, &out))
            return TRHD_ERROR_MEMORY;
        // The count leaves out the chunk's own 4-byte word and is in units of 4 bytes: 404 new
        // bytes make 100 words.
        const size_t words = (out.size() - word - 4) / 4;
        if (words > trhd::kMaxChunkWords) return TRHD_ERROR_TOO_LARGE;
        // A count can exceed 16 bits, so its upper part goes into the low bits of the tag: 70000
        // is 0x11170, stored as kTagLevelChunk | 1 with value 0x1170. The kMaxChunkWords check
        // above bounds that part.
        const uint16_t tag = uint16_t(trhd::kTagLevelChunk | (words >> 16));
        const uint16_t value = uint16_t(words & 0xFFFF);
        out[word] = uint8_t(tag >> 8);
        out[word + 1] = uint8_t(tag);
        out[word + 2] = uint8_t(value >> 8);
        out[word + 3] = uint8_t(value);
    }
    return TRHD_OK;
}

// Runs f and turns exceptions into status codes, since none may leave an extern "C" function for a
// C caller. The int(...) casts in the lambdas passed here give all their returns one type, as
// deduction requires.
template <class F>
int guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return TRHD_ERROR_MEMORY;
    } catch (...) {
        return TRHD_ERROR_STATE;
    }
}

}  // namespace

extern "C" {

// The second parameter is ignored. If allocation fails, *decoder is left null.
int TRHD_OpenDecoder(TRHD_DecoderRef* decoder, void*) {
    if (!decoder) return TRHD_ERROR_ARGUMENT;
    *decoder = new (std::nothrow) TRHD_DecoderObject();
    if (!*decoder) return TRHD_ERROR_MEMORY;
    g_decodersOpened.fetch_add(1);
    return TRHD_OK;
}

// A null handle is accepted, as delete ignores it. Pointers obtained from TRHD_GetActiveMetadata
// end with the decoder.
int TRHD_CloseDecoder(TRHD_DecoderRef decoder) {
    delete decoder;
    return TRHD_OK;
}

// Decoders opened so far, including those closed since.
uint64_t TRHD_DecoderOpenCount(void) { return g_decodersOpened.load(); }

// The header is filled only after the whole parse succeeds.
int TRHD_ParseSampleHeader(const void* sample, size_t sampleSize, TRHD_SampleHeader* header) {
    if (!sample || !header) return TRHD_ERROR_ARGUMENT;
    trhd::ParsedSample ps;
    if (int s = trhd::parseSample(static_cast<const uint8_t*>(sample), sampleSize, &ps); s != TRHD_OK) return s;
    header->encodedFormat = ps.format;
    header->width = ps.width;
    header->height = ps.height;
    header->channelCount = ps.views;
    return TRHD_OK;
}

// Reads the sample for its geometry and decodes nothing; plane buffers are sized later in
// decodeInto. State changes only once all checks have passed, so a refused call leaves an earlier
// setup in force.
int TRHD_PrepareToDecode(TRHD_DecoderRef decoder, int32_t outputWidth, int32_t outputHeight, uint32_t pixelFormat,
                         int32_t resolution, uint32_t, const void* sample, size_t sampleSize, int32_t* actualWidth,
                         int32_t* actualHeight, uint32_t* actualFormat) {
    if (!decoder || !sample) return TRHD_ERROR_ARGUMENT;
    if (!isOutputFormat(pixelFormat) || resolution < 1 || resolution > 4) return TRHD_ERROR_UNSUPPORTED;
    trhd::ParsedSample ps;
    if (int s = trhd::parseSample(static_cast<const uint8_t*>(sample), sampleSize, &ps); s != TRHD_OK) return s;
    // At resolution 3, 1920 x 1080 becomes 480 x 270. A side may also vanish, as 5 >> 3 does at
    // resolution 4, and is then refused.
    const int32_t w = ps.width >> (resolution - 1);
    const int32_t h = ps.height >> (resolution - 1);
    if (w < 1 || h < 1) return TRHD_ERROR_UNSUPPORTED;
    // The decoder scales by resolution only: another output size is refused.
    if ((outputWidth && outputWidth != w) || (outputHeight && outputHeight != h)) return TRHD_ERROR_UNSUPPORTED;
    decoder->prepared = true;
    decoder->developer = false;
    decoder->pixelFormat = pixelFormat;
    decoder->resolution = resolution;
    decoder->format = ps.format;
    decoder->width = ps.width;
    decoder->height = ps.height;
    if (actualWidth) *actualWidth = w;
    if (actualHeight) *actualHeight = h;
    if (actualFormat) *actualFormat = pixelFormat;
    return TRHD_OK;
}

int TRHD_DecodeSample(TRHD_DecoderRef decoder, const void* sample, size_t sampleSize, void* output,
                      int32_t rowPitch) {
    if (!decoder || !sample || !output || rowPitch <= 0) return TRHD_ERROR_ARGUMENT;
    // Tested before prepared, so the copying mode works without any TRHD_PrepareToDecode.
    if (decoder->developer) {
        const size_t rowBytes = size_t(decoder->developerWidth) * size_t(decoder->developerBytes);
        // The source pitch is inferred from the sample's size: 4160 bytes over 10 rows give 416,
        // enough for 100 pixels of 4 bytes. The divisor is at least 1 because
        // TRHD_CreateImageDeveloper refuses smaller heights.
        const size_t sourcePitch = sampleSize / size_t(decoder->developerHeight);
        if (sourcePitch < rowBytes || size_t(rowPitch) < rowBytes) return TRHD_ERROR_ARGUMENT;
        // memmove allows a source row to overlap its destination, as when a picture is copied onto
        // itself.
        for (int32_t y = 0; y < decoder->developerHeight; ++y)
            std::memmove(static_cast<uint8_t*>(output) + size_t(y) * size_t(rowPitch),
                         static_cast<const uint8_t*>(sample) + size_t(y) * sourcePitch, rowBytes);
        return TRHD_OK;
    }
    if (!decoder->prepared) return TRHD_ERROR_STATE;
    return guarded([&] {
        return decodeInto(decoder, static_cast<const uint8_t*>(sample), sampleSize, static_cast<uint8_t*>(output),
                          rowPitch);
    });
}

// Answers from the sample itself, so the decoder need not be prepared; only the pixel aspect
// consults its active metadata. Every item is a 4-byte value, hence the strict outSize.
int TRHD_GetSampleInfo(TRHD_DecoderRef decoder, const void* sample, size_t sampleSize, int32_t item, void* out,
                       size_t outSize) {
    if (!decoder || !sample || !out || outSize != 4) return TRHD_ERROR_ARGUMENT;
    trhd::ParsedSample ps;
    if (int s = trhd::parseSample(static_cast<const uint8_t*>(sample), sampleSize, &ps); s != TRHD_OK) return s;
    uint32_t value = 0;
    switch (item) {
        case TRHD_INFO_CHANNELS: value = uint32_t(ps.views); break;
        case TRHD_INFO_WIDTH: value = uint32_t(ps.width); break;
        case TRHD_INFO_HEIGHT: value = uint32_t(ps.height); break;
        case TRHD_INFO_QUALITY: value = uint32_t(ps.quality); break;
        case TRHD_INFO_ENCODED_FORMAT: value = uint32_t(ps.format); break;
        case TRHD_INFO_PIXEL_ASPECT: {
            // Defaults to 1:1, horizontal in the upper 16 bits and vertical in the lower.
            value = 1u << 16 | 1u;
            // An active "PIXR" overrides the one carried by the sample, whose metadata is parsed
            // only when there is none.
            const trhd::Tuple* t = findTuple(decoder->active, TRHD_TAG("PIXR"));
            // Declared outside the if because t may point into it until the value has been read.
            std::vector<trhd::Tuple> own;
            if (!t && ps.metadata && trhd::parseTuples(ps.metadata, ps.metadataSize, false, &own))
                t = findTuple(own, TRHD_TAG("PIXR"));
            if (t && t->value.size() == 4) {
                // Stored 3 then 4 yields 0x00040003. A zero in either half keeps the 1:1 default.
                uint16_t hv[2];
                std::memcpy(hv, t->value.data(), 4);
                // "PIXR": vertical, then horizontal.
                if (hv[0] && hv[1]) value = uint32_t(hv[1]) << 16 | hv[0];
            }
            break;
        }
        default: return TRHD_ERROR_UNSUPPORTED;
    }
    std::memcpy(out, &value, 4);
    return TRHD_OK;
}

// Switches the decoder to plain row copying. No conversion is offered, so both formats must agree;
// the unnamed parameter is ignored.
int TRHD_CreateImageDeveloper(TRHD_DecoderRef decoder, int32_t width, int32_t height, uint32_t,
                              uint32_t inputFormat, uint32_t outputFormat) {
    if (!decoder || width < 1 || height < 1) return TRHD_ERROR_ARGUMENT;
    if (inputFormat != outputFormat || (inputFormat != TRHD_PIXEL_BGRa && inputFormat != TRHD_PIXEL_RG48))
        return TRHD_ERROR_UNSUPPORTED;
    decoder->developer = true;
    decoder->developerWidth = width;
    decoder->developerHeight = height;
    decoder->developerBytes = inputFormat == TRHD_PIXEL_BGRa ? 4 : 6;
    return TRHD_OK;
}

int TRHD_OpenMetadata(TRHD_MetadataRef* metadata) {
    if (!metadata) return TRHD_ERROR_ARGUMENT;
    *metadata = new (std::nothrow) TRHD_MetadataObject();
    return *metadata ? TRHD_OK : TRHD_ERROR_MEMORY;
}

// An encoder that still has this object attached must not encode afterwards, since it holds only
// the pointer.
int TRHD_CloseMetadata(TRHD_MetadataRef metadata) {
    delete metadata;
    return TRHD_OK;
}

// Second names for the same pair of calls; handles from either are interchangeable.
int TRHD_MetadataOpen(TRHD_MetadataRef* metadata) { return TRHD_OpenMetadata(metadata); }
int TRHD_MetadataClose(TRHD_MetadataRef metadata) { return TRHD_CloseMetadata(metadata); }

// Replaces the list with the sample's own tuples. The track is checked for range but does not
// affect the result.
int TRHD_InitSampleMetadata(TRHD_MetadataRef metadata, int32_t track, const void* sample, size_t sampleSize) {
    if (!metadata || track < 0 || track > 2) return TRHD_ERROR_ARGUMENT;
    return guarded([&] {
        metadata->tuples.clear();
        // No sample is a valid request for an empty list, as is a sample without metadata.
        if (!sample || sampleSize == 0) return int(TRHD_OK);
        trhd::ParsedSample ps;
        if (int s = trhd::parseSample(static_cast<const uint8_t*>(sample), sampleSize, &ps); s != TRHD_OK) return s;
        if (ps.metadata && !trhd::parseTuples(ps.metadata, ps.metadataSize, true, &metadata->tuples)) {
            // Drops whatever was read before the error, so a corrupt block does not leave half a
            // list.
            metadata->tuples.clear();
            return int(TRHD_ERROR_CORRUPT);
        }
        return int(TRHD_OK);
    });
}

// The three outputs are optional. *data points into the metadata object and is not a copy.
int TRHD_FindMetadata(TRHD_MetadataRef metadata, uint32_t tag, uint32_t* type, const void** data, uint32_t* size) {
    if (!metadata) return TRHD_ERROR_ARGUMENT;
    const trhd::Tuple* t = findTuple(metadata->tuples, tag);
    if (!t) return TRHD_ERROR_NOT_FOUND;
    if (type) *type = t->type;
    if (data) *data = t->value.data();
    if (size) *size = uint32_t(t->value.size());
    return TRHD_OK;
}

// Has two forms: tag 0 with type 10 stores a whole block of tuples, any other tag stores the one
// value given. The metadata handle must be non-null but is neither read nor changed.
int TRHD_SetActiveMetadata(TRHD_DecoderRef decoder, TRHD_MetadataRef metadata, uint32_t tag, uint32_t type,
                           const void* data, uint32_t size) {
    if (!decoder || !metadata || (size && !data)) return TRHD_ERROR_ARGUMENT;
    return guarded([&] {
        if (tag == 0) {
            if (type != 10) return int(TRHD_ERROR_UNSUPPORTED);
            std::vector<trhd::Tuple> items;
            trhd::parseTuples(static_cast<const uint8_t*>(data), size, false, &items);
            // The tag test is one unsigned comparison on the whole word, passing 0x41414141 to
            // 0x5A5A5A5A. Smaller tags wrap around: 0 becomes 0xBEBEBEBF and stops the loop, while
            // items stored before it stay active.
            for (trhd::Tuple& item : items) {
                // Tags are four letters; the first other value ends the block.
                if (item.tag - 0x41414141u > 0x19191919u) break;
                storeTuple(decoder->active, std::move(item));
            }
            return int(TRHD_OK);
        }
        if (!typeAcceptsSize(type, size)) return int(TRHD_ERROR_ARGUMENT);
        trhd::Tuple t;
        t.tag = tag;
        t.type = type;
        // Copies the bytes, so the caller may reuse its buffer at once. Size 0 gives an empty
        // value.
        t.value.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        storeTuple(decoder->active, std::move(t));
        return int(TRHD_OK);
    });
}

// Empties the decoder's list only; the metadata object keeps its tuples.
int TRHD_ClearActiveMetadata(TRHD_DecoderRef decoder, TRHD_MetadataRef metadata) {
    if (!decoder || !metadata) return TRHD_ERROR_ARGUMENT;
    decoder->active.clear();
    return TRHD_OK;
}

// The active-list counterpart of TRHD_FindMetadata; *data holds until the active list changes.
int TRHD_GetActiveMetadata(TRHD_DecoderRef decoder, uint32_t tag, uint32_t* type, const void** data,
                           uint32_t* size) {
    if (!decoder) return TRHD_ERROR_ARGUMENT;
    const trhd::Tuple* t = findTuple(decoder->active, tag);
    if (!t) return TRHD_ERROR_NOT_FOUND;
    if (type) *type = t->type;
    if (data) *data = t->value.data();
    if (size) *size = uint32_t(t->value.size());
    return TRHD_OK;
}

int TRHD_OpenEncoder(TRHD_EncoderRef* encoder, void*) {
    if (!encoder) return TRHD_ERROR_ARGUMENT;
    *encoder = new (std::nothrow) TRHD_EncoderObject();
    return *encoder ? TRHD_OK : TRHD_ERROR_MEMORY;
}

int TRHD_CloseEncoder(TRHD_EncoderRef encoder) {
    delete encoder;
    return TRHD_OK;
}

// Keeps the pointer, so tuples added after this call but before TRHD_EncodeSample are still
// written. A second call replaces the first object.
int TRHD_MetadataAttach(TRHD_EncoderRef encoder, TRHD_MetadataRef metadata) {
    if (!encoder || !metadata) return TRHD_ERROR_ARGUMENT;
    encoder->metadata = metadata;
    return TRHD_OK;
}

// The type must fit in one byte. Adding a tag again replaces its value, and the last parameter is
// ignored.
int TRHD_MetadataAdd(TRHD_MetadataRef metadata, uint32_t tag, uint32_t type, uint32_t size, const void* value,
                     int) {
    if (!metadata || (size && !value) || type > 255 || !typeAcceptsSize(type, size)) return TRHD_ERROR_ARGUMENT;
    return guarded([&] {
        trhd::Tuple t;
        t.tag = tag;
        t.type = type;
        t.value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        storeTuple(metadata->tuples, std::move(t));
        return int(TRHD_OK);
    });
}

// Fields are set only after all checks, so a refused call leaves the previous setup usable.
int TRHD_PrepareToEncode(TRHD_EncoderRef encoder, int32_t width, int32_t height, uint32_t pixelFormat,
                         int32_t encodedFormat, uint32_t flags, int32_t quality) {
    if (!encoder || width < 1 || height < 1 || width > trhd::kMaxDimension || height > trhd::kMaxDimension)
        return TRHD_ERROR_ARGUMENT;
    if ((pixelFormat != TRHD_PIXEL_BGRa && pixelFormat != TRHD_PIXEL_BGRA) || encodedFormat < 0 ||
        encodedFormat > 2 || quality < 1 || quality > 6)
        return TRHD_ERROR_UNSUPPORTED;
    encoder->width = width;
    encoder->height = height;
    encoder->format = encodedFormat;
    encoder->flags = flags;
    encoder->quality = quality;
    encoder->prepared = true;
    return TRHD_OK;
}

int TRHD_EncodeSample(TRHD_EncoderRef encoder, const void* pixels, int32_t rowPitch) {
    if (!encoder || !pixels) return TRHD_ERROR_ARGUMENT;
    if (!encoder->prepared) return TRHD_ERROR_STATE;
    // Both accepted input formats take 4 bytes per pixel.
    if (rowPitch < encoder->width * 4) return TRHD_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<uint8_t>& out = encoder->sample;
        // Keeps the capacity for the next sample, but ends the life of data obtained from
        // TRHD_GetSampleData.
        out.clear();
        const int32_t views = (encoder->flags & TRHD_FLAG_STEREO_PAIR) ? 2 : 1;
        writeWord(out, trhd::kTagVersion, uint16_t(trhd::kVersion));
        writeWord(out, trhd::kTagFormat, uint16_t(encoder->format));
        writeWord(out, trhd::kTagWidth, uint16_t(encoder->width));
        writeWord(out, trhd::kTagHeight, uint16_t(encoder->height));
        writeWord(out, trhd::kTagViews, uint16_t(views));
        writeWord(out, trhd::kTagQuality, uint16_t(encoder->quality));
        writeWord(out, trhd::kTagLevels, uint16_t(trhd::kLevels));
        if (encoder->metadata && !encoder->metadata->tuples.empty()) {
            // The metadata word carries its length in 4-byte units, so the limit is checked before
            // the count is narrowed to 16 bits.
            const size_t bytes = trhd::tupleBytes(encoder->metadata->tuples);
            if (bytes / 4 > trhd::kMaxMetadataWords) return int(TRHD_ERROR_TOO_LARGE);
            writeWord(out, trhd::kTagMetadata, uint16_t(bytes / 4));
            trhd::appendTuples(encoder->metadata->tuples, &out);
        }
        const uint8_t* base = static_cast<const uint8_t*>(pixels);
        for (int32_t v = 0; v < views; ++v) {
            // A stereo pair is stacked vertically, so pixels must hold twice the height: with 1080
            // rows of 7680 bytes the second view starts at byte 8294400.
            const uint8_t* view = base + size_t(v) * size_t(encoder->height) * size_t(rowPitch);
            if (int s = encodeView(encoder, view, rowPitch, out); s != TRHD_OK) return s;
        }
        writeWord(out, trhd::kTagEnd, 0);
        return int(TRHD_OK);
    });
}

// Lends the encoder's own buffer, which lasts until the next TRHD_EncodeSample or the encoder is
// closed. Before any encode it reports a state error.
int TRHD_GetSampleData(TRHD_EncoderRef encoder, const void** data, size_t* size) {
    if (!encoder || !data || !size) return TRHD_ERROR_ARGUMENT;
    if (encoder->sample.empty()) return TRHD_ERROR_STATE;
    *data = encoder->sample.data();
    *size = encoder->sample.size();
    return TRHD_OK;
}

}  // extern "C"
