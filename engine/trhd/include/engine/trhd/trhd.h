#ifndef ENGINE_TRHD_TRHD_H
#define ENGINE_TRHD_TRHD_H
/*
 * The intermediate codec, this system's own encoder and decoder of it behind
 * the TRHD_* calls, standing for the TRHDEncoder64 and TRHDDecoder64
 * libraries on this platform: an intra-frame integer-wavelet codec (three levels
 * of the reversible 5/3 lifting transform, high bands quantised by quality,
 * bands compressed with zstd). One sample holds one frame of one or two
 * views.
 *
 * Every handle is independent: a handle is used by one thread at a time,
 * different handles by any threads. Every call returns TRHD_OK or an error
 * code and never reads or writes outside the buffers it is given, whatever
 * the sample bytes hold.
 *
 * Sample layout (32-bit big-endian words of a 16-bit tag and a 16-bit value):
 * header tags below 256; a metadata chunk (tag 0x4002, value = its size in
 * words) of tuples (4-byte key as stored, little-endian type << 24 | size,
 * value padded to 4 bytes); per view one chunk per wavelet level, coarsest
 * first (tags 0x2000-0x20FF, size in words = low byte << 16 | value); tag 24
 * ends the sample.
 *
 * Metadata tags are four characters with the first character in the lowest
 * byte (TRHD_TAG("UFRM")). Types: 1 bytes or text, 2 unsigned 32-bit, 3
 * signed 32-bit, 4 float, 5 a split value (unsigned 32-bit), 6 unsigned
 * 16-bit values, 7 a 16-byte GUID, 8 unsigned 8-bit values, 10 a block of
 * metadata items (tag 0 only: installs every item of the block).
 * Decoding honours "CACT" (1 first view, 2 second, 3 first), "CMVL" (1 swaps
 * the views) and "PIXR" (two 16-bit values, vertical then horizontal: the
 * pixel aspect is the second over the first);
 * other tags are stored, not applied.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TRHD_OK = 0,
    TRHD_ERROR_ARGUMENT = 1,    /* missing handle or pointer, value out of range */
    TRHD_ERROR_UNSUPPORTED = 2, /* pixel format, encoded format, quality or item not handled */
    TRHD_ERROR_CORRUPT = 3,     /* the sample's bytes do not form a valid sample */
    TRHD_ERROR_MEMORY = 4,
    TRHD_ERROR_STATE = 5,       /* the handle is not prepared for the call */
    TRHD_ERROR_NOT_FOUND = 6,   /* no metadata value under the tag */
    TRHD_ERROR_TOO_LARGE = 7    /* a chunk or the metadata outgrows what its tag can state */
};

/* Encoded formats. */
enum {
    TRHD_ENCODED_YUV422 = 0, /* Y'CbCr 4:2:2, BT.709 video range, 10-bit */
    TRHD_ENCODED_RGB444 = 1,
    TRHD_ENCODED_RGBA4444 = 2
};

/* Encoding flag: the input is a double-height stacked pair, coded as two views. */
#define TRHD_FLAG_STEREO_PAIR 2048u

#define TRHD_FOURCC(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
/* A metadata tag from its four characters (first character lowest). */
#define TRHD_TAG(s) \
    ((uint32_t)(uint8_t)(s)[0] | ((uint32_t)(uint8_t)(s)[1] << 8) | ((uint32_t)(uint8_t)(s)[2] << 16) | ((uint32_t)(uint8_t)(s)[3] << 24))

/* Pixel formats (first character in the most significant byte). */
#define TRHD_PIXEL_BGRA TRHD_FOURCC('B', 'G', 'R', 'A') /* 8-bit B, G, R, A */
#define TRHD_PIXEL_BGRa TRHD_FOURCC('B', 'G', 'R', 'a') /* 8-bit B, G, R, A */
#define TRHD_PIXEL_RG48 TRHD_FOURCC('R', 'G', '4', '8') /* 16-bit R, G, B */
#define TRHD_PIXEL_RG64 TRHD_FOURCC('R', 'G', '6', '4') /* 16-bit R, G, B, A */
#define TRHD_PIXEL_b64a TRHD_FOURCC('b', '6', '4', 'a') /* 16-bit big-endian A, R, G, B */
#define TRHD_PIXEL_WP13 TRHD_FOURCC('W', 'P', '1', '3') /* 16-bit B, G, R, white at 8191 */
#define TRHD_PIXEL_W13A TRHD_FOURCC('W', '1', '3', 'A') /* 16-bit B, G, R, A, white at 8191 */
#define TRHD_PIXEL_YUY2 TRHD_FOURCC('Y', 'U', 'Y', '2') /* 8-bit Y0 U Y1 V, BT.709 video range */

/* Items of TRHD_GetSampleInfo (each a 32-bit value). */
enum {
    TRHD_INFO_CHANNELS = 0,       /* views in the sample */
    TRHD_INFO_WIDTH = 1,
    TRHD_INFO_HEIGHT = 2,
    TRHD_INFO_PIXEL_ASPECT = 3,   /* horizontal << 16 | vertical, from "PIXR" */
    TRHD_INFO_QUALITY = 4,
    TRHD_INFO_ENCODED_FORMAT = 5
};

typedef struct TRHD_DecoderObject* TRHD_DecoderRef;
typedef struct TRHD_EncoderObject* TRHD_EncoderRef;
typedef struct TRHD_MetadataObject* TRHD_MetadataRef;

typedef struct TRHD_SampleHeader {
    int32_t encodedFormat;
    int32_t width;
    int32_t height;
    int32_t channelCount;
} TRHD_SampleHeader;

/* Decoding. resolution: 1 full, 2 half, 3 quarter, 4 eighth size (width and
 * height shifted right by 0 to 3). Output width and height of 0 take the
 * sample's; the decoding flags are reserved (0). */
int TRHD_OpenDecoder(TRHD_DecoderRef* decoder, void* allocator);
int TRHD_CloseDecoder(TRHD_DecoderRef decoder);
int TRHD_PrepareToDecode(TRHD_DecoderRef decoder, int32_t outputWidth, int32_t outputHeight, uint32_t pixelFormat,
                         int32_t resolution, uint32_t flags, const void* sample, size_t sampleSize,
                         int32_t* actualWidth, int32_t* actualHeight, uint32_t* actualFormat);
/* Decodes into output rows rowPitch bytes apart. On a decoder made an image
 * developer, copies the source pixels (sampleSize bytes of height rows) to
 * the output unchanged. */
int TRHD_DecodeSample(TRHD_DecoderRef decoder, const void* sample, size_t sampleSize, void* output,
                      int32_t rowPitch);
int TRHD_ParseSampleHeader(const void* sample, size_t sampleSize, TRHD_SampleHeader* header);
/* outSize must be 4. */
int TRHD_GetSampleInfo(TRHD_DecoderRef decoder, const void* sample, size_t sampleSize, int32_t item, void* out,
                       size_t outSize);
/* Makes the decoder an image developer of width x height pixels: formats
 * "BGRa" (8-bit) or "RG48" (16-bit), input and output alike. */
int TRHD_CreateImageDeveloper(TRHD_DecoderRef decoder, int32_t width, int32_t height, uint32_t flags,
                              uint32_t inputFormat, uint32_t outputFormat);

/* Metadata sets. TRHD_OpenMetadata and TRHD_MetadataOpen make the same kind
 * of handle. */
int TRHD_OpenMetadata(TRHD_MetadataRef* metadata);
int TRHD_CloseMetadata(TRHD_MetadataRef metadata);
/* Loads the tuples of the sample's metadata chunk (tracks 0, 1 and 2 read
 * the same tuples); no sample loads none. */
int TRHD_InitSampleMetadata(TRHD_MetadataRef metadata, int32_t track, const void* sample, size_t sampleSize);
/* The loaded value of tag; the pointer stays valid until the set changes. */
int TRHD_FindMetadata(TRHD_MetadataRef metadata, uint32_t tag, uint32_t* type, const void** data, uint32_t* size);
/* Makes a value active on the decoder; tag 0 with type 10 installs every item
 * of a metadata block (4-byte tag, 3-byte little-endian size, type byte,
 * data padded to 4), up to the first item that overruns the block. */
int TRHD_SetActiveMetadata(TRHD_DecoderRef decoder, TRHD_MetadataRef metadata, uint32_t tag, uint32_t type,
                           const void* data, uint32_t size);
int TRHD_ClearActiveMetadata(TRHD_DecoderRef decoder, TRHD_MetadataRef metadata);
/* The active value of tag on the decoder. */
int TRHD_GetActiveMetadata(TRHD_DecoderRef decoder, uint32_t tag, uint32_t* type, const void** data, uint32_t* size);

/* Encoding. Input pixels are 8-bit "BGRa" (or "BGRA"); quality 1 to 6 (6
 * quantises nothing: encoded formats 1 and 2 are then lossless). */
int TRHD_OpenEncoder(TRHD_EncoderRef* encoder, void* allocator);
int TRHD_CloseEncoder(TRHD_EncoderRef encoder);
int TRHD_MetadataOpen(TRHD_MetadataRef* metadata);
int TRHD_MetadataClose(TRHD_MetadataRef metadata);
/* The set's tuples go into every sample encoded next; the set stays the caller's. */
int TRHD_MetadataAttach(TRHD_EncoderRef encoder, TRHD_MetadataRef metadata);
/* Stores the tuple, replacing a tuple of the same tag. */
int TRHD_MetadataAdd(TRHD_MetadataRef metadata, uint32_t tag, uint32_t type, uint32_t size, const void* value,
                     int temporary);
int TRHD_PrepareToEncode(TRHD_EncoderRef encoder, int32_t width, int32_t height, uint32_t pixelFormat,
                         int32_t encodedFormat, uint32_t flags, int32_t quality);
int TRHD_EncodeSample(TRHD_EncoderRef encoder, const void* pixels, int32_t rowPitch);
/* The last sample's bytes, valid until the next call on the encoder. */
int TRHD_GetSampleData(TRHD_EncoderRef encoder, const void** data, size_t* size);

/* Decoders opened in this process so far (diagnostics). */
uint64_t TRHD_DecoderOpenCount(void);

#ifdef __cplusplus
}
#endif

#endif
