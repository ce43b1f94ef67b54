#pragma once
// Images of the filter library: a description (gil_intrinsics) of pixel memory
// in CPU memory, interleaved or planar, that filters read and write and that the
// OpenGL layer mirrors as textures. C interface; results are 0 success, 1 failure,
// and every call sets the calling thread's last error (gil_last_error).
// Images carry no lock: share them between threads only for reading or for
// writing disjoint rows.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Record kinds: every library record starts with one of these.
enum {
    GIL_KIND_IMAGE = 7,
    GIL_KIND_CURVE_TABLE = 8,
    GIL_KIND_LUT3D = 11,
    GIL_KIND_FILTER = 13,
    GIL_KIND_IMAGE_WRAPPED = 15, // image over caller memory keeping its own texture
    GIL_KIND_CONTEXT = 16,
    GIL_KIND_SHADER = 17,
    GIL_KIND_PROGRAM = 18,
};

// Run modes of filters and pipelines.
enum { GIL_RUNMODE_CPU = 1, GIL_RUNMODE_GPU = 2 };

// Four-character channel orders, first channel in the most significant byte.
#define GIL_ORDER_RGBA 0x72676261u
#define GIL_ORDER_BGRA 0x62677261u
#define GIL_ORDER_ARGB 0x61726762u
#define GIL_ORDER_ABGR 0x61626772u

// Sample formats (bit values); gil_format_bits gives their bits per channel.
#define GIL_FORMAT_8 0x1u
#define GIL_FORMAT_10 0x2u
#define GIL_FORMAT_12 0x4u
#define GIL_FORMAT_16 0x20u
#define GIL_FORMAT_FLOAT 0x2000000u

enum { GIL_MODEL_YUV = 0, GIL_MODEL_LUMA = 1, GIL_MODEL_MASK = 2, GIL_MODEL_RGB = 3 };
enum { GIL_SUB_NONE = 0, GIL_SUB_422 = 1, GIL_SUB_420 = 2, GIL_SUB_411 = 4 };

// Last error of the calling thread: flag 0 and "" after a success, flag 1 and
// the message after a failure (the message is also printed on stdout).
typedef struct gil_error {
    int flag;
    const char* message; // constant text, never null
} gil_error;

const gil_error* gil_last_error(void);
// Sets the calling thread's last error; flag 1 also prints the message.
void gil_set_last_error(int flag, const char* message);

typedef struct gil_intrinsics {
    int32_t height;
    int32_t width;
    uint8_t channels;       // samples per pixel, or planes of a planar image (<= 4)
    uint32_t channel_order; // GIL_ORDER_*; in YUV images r, g, b name Y, U, V
    uint32_t format;        // GIL_FORMAT_* bit value
    int32_t planar;
    int32_t rowstride;      // bytes; 0 asks the library to compute it
    int32_t pixelstride;    // always recomputed
    int16_t carried16[2];   // carried unchanged; callers set 0
    int32_t colormodel;     // GIL_MODEL_*
    int32_t subsampling;    // GIL_SUB_*
    int32_t carried32;      // carried unchanged; callers set 1
    int32_t reserved[4];    // copied into the image, not reported back; callers set 0
    float unused[4];        // callers set 1.0
    int32_t half_float;     // 1: GPU textures use 16-bit float formats
    int32_t plane_widths[4];
} gil_intrinsics;

// The defaults every caller starts from: 'rgba', 8-bit, interleaved, RGB.
void gil_intrinsics_default(gil_intrinsics* out, int width, int height);

typedef struct gil_image {
    int32_t kind;
    uint32_t texture;
    int32_t height, width;
    uint8_t channels;
    uint32_t channel_order;
    uint32_t format;
    int32_t bits;
    int32_t planar;
    int32_t rowstride, pixelstride;
    int16_t carried16[2];
    int32_t colormodel;
    int32_t subsampling;
    int32_t carried32;
    int32_t reserved[4];
    int32_t half_float;
    void* pixels;
    void* planes[4];
    uint32_t size;        // bytes of one buffer (rowstride * height)
    int32_t owns_memory;  // 1 when gil_image_alloc made the memory
    uint32_t plane_textures[4];
    uint32_t texture_target;
    int32_t plane_widths[4];
} gil_image;

// Allocates the record (no pixel memory); null on failure.
gil_image* gil_image_create_empty(const gil_intrinsics* in);
// Allocates 16-byte aligned pixel memory owned by the image.
int gil_image_alloc(gil_image* img);
// Frees owned memory only; leaves the fields as they are.
int gil_image_free(gil_image* img);
// gil_image_free, then the record. Caller memory is never freed.
int gil_image_destroy(gil_image* img);
int gil_image_get_intrinsics(const gil_image* img, gil_intrinsics* out);
int gil_image_set_interleaved_ptr(gil_image* img, void* pixels);
int gil_image_set_planar_ptr(gil_image* img, int plane, void* memory);
int gil_image_calculate_rowstride(gil_image* img);
int gil_image_calculate_pixelstride(gil_image* img);
uint32_t gil_image_buffersize(gil_image* img);
// Copies pixel memory of equal layout; src->size must be current.
int gil_image_copy_pixels(const gil_image* src, gil_image* dst);

int gil_format_bits(uint32_t format);
int gil_format_bytes(uint32_t format);
int gil_channel_index(char letter);
void gil_channel_layout(uint32_t channel_order, int* r, int* g, int* b, int* a, char swizzle[4]);

#ifdef __cplusplus
}
#endif
