#include "engine/gil/gil_image.h"

#include <cstdlib>
#include <cstring>

#include "error.h"

using gil::fail;
using gil::ok;

namespace {
struct FormatRow {
    uint32_t format;
    int bits;
};

constexpr FormatRow kFormats[] = {
    {0x1, 8},       {0x2, 10},       {0x4, 12},       {0x8, 13},       {0x10, 14},
    {0x20, 16},     {0x40, 32},      {0x100, 8},      {0x200, 10},     {0x400, 12},
    {0x800, 13},    {0x1000, 14},    {0x2000, 16},    {0x4000, 32},    {0x10000, 16},
    {0x20000, 16},  {0x40000, 32},   {0x100000, 16},  {0x200000, 16},  {0x400000, 32},
    {0x1000000, 16}, {0x2000000, 32},
};

void* alignedAlloc(size_t size)
{
    void* p = nullptr;
    if (posix_memalign(&p, 16, size ? size : 16) != 0)
        return nullptr;
    return p;
}
} // namespace

extern "C" {

int gil_format_bits(uint32_t format)
{
    for (const FormatRow& row : kFormats)
        if (row.format == format)
            return row.bits;
    return 0;
}

int gil_format_bytes(uint32_t format)
{
    if ((format & 0x3e) || (format & 0x3e00))
        return 2;
    if (format == 0x40 || format == 0x4000)
        return 4;
    if ((format & 0x30000) || (format & 0x300000))
        return 2;
    if (format == 0x40000 || format == 0x400000 || format == 0x1000000)
        return 2;
    if (format == 0x2000000)
        return 4;
    return 1;
}

void gil_intrinsics_default(gil_intrinsics* out, int width, int height)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof(*out));
    out->height = height;
    out->width = width;
    out->channels = 4;
    out->channel_order = GIL_ORDER_RGBA;
    out->format = GIL_FORMAT_8;
    out->colormodel = GIL_MODEL_RGB;
    out->carried32 = 1;
    for (float& f : out->unused)
        f = 1.0f;
}

int gil_image_calculate_rowstride(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_image_calculate_rowstride()");
    if (img->rowstride == 0) {
        int b = gil_format_bytes(img->format);
        // A row too long for the field stays 0, which gil_image_alloc refuses.
        int64_t r = int64_t(img->width) * b * (img->planar ? 1 : img->channels);
        img->rowstride = r <= INT32_MAX ? int32_t(r) : 0;
    }
    return ok();
}

int gil_image_calculate_pixelstride(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_image_calculate_pixelstride()");
    int b = gil_format_bytes(img->format);
    if (img->subsampling == GIL_SUB_422)
        img->pixelstride = 2 * b;
    else if (img->subsampling != 0)
        img->pixelstride = b;
    else
        img->pixelstride = b * img->channels;
    return ok();
}

uint32_t gil_image_buffersize(gil_image* img)
{
    if (!img) {
        fail("NULL object in gil_image_buffersize()");
        return 0;
    }
    gil_image_calculate_rowstride(img);
    int64_t size = int64_t(img->rowstride) * img->height;
    // A size the 32-bit field cannot hold reads as 0, never as its low bits.
    img->size = size > 0 && size <= int64_t(UINT32_MAX) ? uint32_t(size) : 0;
    ok();
    return img->size;
}

gil_image* gil_image_create_empty(const gil_intrinsics* in)
{
    if (!in) {
        fail("NULL intrinsics in gil_image_create_empty()");
        return nullptr;
    }
    // Bad sizes are refused here: more than four planes would write past the
    // record's plane arrays, and negative sizes past any buffer.
    if (in->height < 0 || in->width < 0 || in->channels > 4 || in->rowstride < 0) {
        fail("invalid intrinsics in gil_image_create_empty()");
        return nullptr;
    }
    auto* img = static_cast<gil_image*>(std::calloc(1, sizeof(gil_image)));
    if (!img) {
        fail("error allocating memory in gil_image_create_empty()");
        return nullptr;
    }
    img->kind = GIL_KIND_IMAGE;
    img->height = in->height;
    img->width = in->width;
    img->channels = in->channels;
    img->channel_order = in->channel_order;
    img->format = in->format;
    img->bits = gil_format_bits(in->format);
    img->planar = in->planar;
    img->rowstride = in->rowstride;
    img->carried16[0] = in->carried16[0];
    img->carried16[1] = in->carried16[1];
    img->colormodel = in->colormodel;
    img->subsampling = in->subsampling;
    img->carried32 = in->carried32;
    std::memcpy(img->reserved, in->reserved, sizeof(img->reserved));
    img->half_float = in->half_float;
    std::memcpy(img->plane_widths, in->plane_widths, sizeof(img->plane_widths));
    gil_image_calculate_rowstride(img);
    gil_image_calculate_pixelstride(img);
    ok();
    return img;
}

int gil_image_alloc(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_image_alloc()");
    uint32_t size = gil_image_buffersize(img);
    // An image too large for its size field would get a token block and be
    // written far past it; it fails like any other allocation.
    const bool tooLarge = size == 0 && img->width > 0 && img->height > 0;
    if (!img->planar) {
        if (tooLarge)
            return fail("error allocating interleaved image memory in gil_image_alloc()");
        void* p = alignedAlloc(size);
        if (!p)
            return fail("error allocating interleaved image memory in gil_image_alloc()");
        img->pixels = p;
    } else {
        if (tooLarge)
            return fail("error allocating planar image memory in gil_image_alloc()");
        void* planes[4] = {};
        for (int i = 0; i < img->channels; ++i) {
            planes[i] = alignedAlloc(size);
            if (!planes[i]) {
                for (int j = 0; j < i; ++j)
                    std::free(planes[j]);
                return fail("error allocating planar image memory in gil_image_alloc()");
            }
        }
        std::memcpy(img->planes, planes, sizeof(planes));
    }
    img->owns_memory = 1;
    return ok();
}

int gil_image_free(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_image_free()");
    if (img->owns_memory == 1) {
        if (!img->planar) {
            std::free(img->pixels);
        } else {
            for (int i = 0; i < img->channels && i < 4; ++i)
                std::free(img->planes[i]);
        }
    }
    return ok();
}

int gil_image_destroy(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_image_destroy");
    gil_image_free(img);
    std::free(img);
    return ok();
}

int gil_image_get_intrinsics(const gil_image* img, gil_intrinsics* out)
{
    if (!img || !out)
        return fail("NULL object in gil_image_get_intrinsics()");
    out->height = img->height;
    out->width = img->width;
    out->channels = img->channels;
    out->channel_order = img->channel_order;
    out->format = img->format;
    out->planar = img->planar;
    out->rowstride = img->rowstride;
    out->pixelstride = img->pixelstride;
    out->carried16[0] = img->carried16[0];
    out->carried16[1] = img->carried16[1];
    out->colormodel = img->colormodel;
    out->subsampling = img->subsampling;
    out->carried32 = img->carried32;
    out->half_float = img->half_float;
    std::memcpy(out->plane_widths, img->plane_widths, sizeof(out->plane_widths));
    return ok();
}

int gil_image_set_interleaved_ptr(gil_image* img, void* pixels)
{
    if (!img || !pixels)
        return fail("NULL object in gil_image_set_interleaved_ptr()");
    img->pixels = pixels;
    img->owns_memory = 0;
    return ok();
}

int gil_image_set_planar_ptr(gil_image* img, int plane, void* memory)
{
    if (!img || !memory)
        return fail("NULL object in gil_image_set_planar_ptr()");
    if (plane < 0 || plane >= img->channels || plane >= 4)
        return fail("channel out of bounds in gil_image_set_planar_ptr()");
    img->planes[plane] = memory;
    img->owns_memory = 0;
    return ok();
}

int gil_image_copy_pixels(const gil_image* src, gil_image* dst)
{
    if (!src || !dst)
        return 1;
    // An image or a plane without pixel memory fails the copy instead of
    // being read or written through a null pointer.
    if (src->planar) {
        for (int i = 0; i < src->channels && i < 4; ++i) {
            if (!src->planes[i] || !dst->planes[i])
                return 1;
            std::memcpy(dst->planes[i], src->planes[i], src->size);
        }
        return 0;
    }
    if (!src->pixels || !dst->pixels)
        return 1;
    if (src->pixels != dst->pixels)
        std::memcpy(dst->pixels, src->pixels, src->size);
    return 0;
}

int gil_channel_index(char letter)
{
    switch (letter) {
    case 'r': case 'y': return 0;
    case 'g': case 'u': return 1;
    case 'b': case 'v': return 2;
    case 'a': return 3;
    default: return -1;
    }
}

void gil_channel_layout(uint32_t order, int* r, int* g, int* b, int* a, char swizzle[4])
{
    static const char kLetters[4] = {'r', 'g', 'b', 'a'};
    int* outs[4] = {r, g, b, a};
    for (int k = 0; k < 4; ++k) {
        int pos = -1;
        for (int p = 0; p < 4; ++p) {
            char c = char((order >> (8 * (3 - p))) & 0xff);
            if (c == kLetters[k]) {
                pos = p;
                break;
            }
        }
        char letter = pos >= 0 ? kLetters[pos] : 0;
        if (swizzle)
            swizzle[k] = letter;
        if (outs[k])
            *outs[k] = pos >= 0 ? gil_channel_index(letter) : -1;
    }
}

} // extern "C"
