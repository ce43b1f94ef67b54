/*
 * Creates, fills, reads back and deletes the GL textures behind images, curve tables and 3D
 * lattices. Several entry points take untyped objects, whose leading kind field picks the image
 * path or the table path. Creation allocates storage and records the texture name in the object;
 * uploads then respecify that texture, so creation has to come first. Creation, upload and
 * readback share the same layout helpers and so agree on texel width and component count. Uploads
 * leave GL_UNPACK_ROW_LENGTH at 0, and the GL work needs a current context.
 */
#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_table.h"
#include "error.h"
#include "gl_pixels.h"
#include "plane_layout.h"

using gil::fail;
using gil::ok;

namespace gil {

// Tells readback whether to fetch floats or bytes. 16-bit integer images count as float because
// their textures are stored in 32-bit float formats, not in a 16-bit integer one.
bool imageTextureIsFloat(const gil_image* img)
{
    return img->half_float == 1 || img->bits == 16 || img->bits == 32;
}

namespace {

// Reads the first 32 bits of the object, so the kind must stay the first field of each struct
// passed here. Wrapped images are folded into the plain image kind and share its paths; code that
// has to tell them apart must read the kind field directly, as gil_opengl_texture_create_planar()
// does.
int kindOf(const void* object)
{
    int kind = *static_cast<const int32_t*>(object);
    return kind == GIL_KIND_IMAGE_WRAPPED ? GIL_KIND_IMAGE : kind;
}

GLenum formatByChannels(int channels)
{
    switch (channels) {
    case 1: return GL_RED;
    case 2: return GL_RG;
    case 3: return GL_RGB;
    default: return GL_RGBA;
    }
}

// Subsampling is decided first, then the channel count. For the unsubsampled formats half_float
// wins over the bit depth: three channels at 16 bits give GL_RGB16F with half_float set to 1, and
// GL_RGB32F without it. 16-bit integers go to 32-bit floats because core GLES 3 has no normalized
// 16-bit format.
GLenum imageInternalFormat(const gil_image* img)
{
    bool wide = img->bits == 16 || img->bits == 32;
    if (img->subsampling == GIL_SUB_411)
        return wide ? GL_RGB32F : GL_RGB8;
    if (img->subsampling != 0)
        return wide ? GL_RGBA32F : GL_RGBA8;
    bool half = img->half_float == 1;
    switch (img->channels) {
    case 1: return half ? GL_R16F : wide ? GL_R32F : GL_R8;
    case 2: return half ? GL_RG16F : wide ? GL_RG32F : GL_RG8;
    case 3: return half ? GL_RGB16F : wide ? GL_RGB32F : GL_RGB8;
    default: return half ? GL_RGBA16F : wide ? GL_RGBA32F : GL_RGBA8;
    }
}

// A subsampled image's texture holds texels of its packed samples whatever
// its channel count (U Y V Y in an RGBA texel for 4:2:2, three samples in an
// RGB texel for 4:1:1, width / 2 of them): "by channels" would read a
// three-channel 4:2:2 image as RGB and past its rows.
GLenum imagePixelFormat(const gil_image* img)
{
    if (img->subsampling == GIL_SUB_411)
        return GL_RGB;
    if (img->subsampling != 0)
        return GL_RGBA;
    return formatByChannels(img->channels);
}

// Needs a current context: without one glGetString() gives null, and the answer is false.
bool floatLinear()
{
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ext && std::strstr(ext, "GL_OES_texture_float_linear");
}

// GL rounds the start of each row up to this alignment, so the largest of 8, 4, 2 and 1 that
// divides the rowstride adds no padding of its own. A rowstride of 102 gives 102 % 8 = 6, 102 % 4
// = 2, 102 % 2 = 0, hence an alignment of 2.
void setUnpackAlignment(int rowstride)
{
    int a = rowstride % 8 == 0 ? 8 : rowstride % 4 == 0 ? 4 : rowstride % 2 == 0 ? 2 : 1;
    glPixelStorei(GL_UNPACK_ALIGNMENT, a);
}

// Texels per row and components per texel of an interleaved image's texture
// (a subsampled one's as imagePixelFormat gives them).
void texelLayout(const gil_image* img, int* texWidth, int* components)
{
    // An 8-bit 4:2:2 image 640 pixels wide becomes 320 texels of 4 bytes, or 1280 bytes a row; a
    // 4:1:1 image becomes 320 texels of 3 bytes, or 960. The division drops the last pixel of an
    // odd width.
    if (img->subsampling == GIL_SUB_422) {
        *texWidth = img->width / 2;
        *components = 4;
    } else if (img->subsampling == GIL_SUB_411) {
        *texWidth = img->width / 2;
        *components = 3;
    } else {
        *texWidth = img->width;
        *components = img->channels;
    }
}

// Integers are scaled so that their maximum becomes 1.0, but 32-bit floats pass unchanged and may
// lie outside 0 to 1. The memcpy calls allow samples at addresses not aligned for their type.
float sampleToUnit(const uint8_t* p, int bits, bool unitScale)
{
    if (bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v / 65535.0f;
    }
    return unitScale ? p[0] / 255.0f : p[0];
}

// GLES 3 takes no 16-bit integer or 8-bit data into float textures: such
// images are converted to tightly packed floats on the CPU first.
std::vector<float> toFloatRows(const gil_image* img, const void* base, int rowstride, int width, int height,
                               int components)
{
    int bytes = img->bits == 32 ? 4 : img->bits == 16 ? 2 : 1;
    std::vector<float> out(size_t(width) * height * components);
    for (int r = 0; r < height; ++r) {
        // The source advances by its rowstride and the output by width * components, which drops
        // any padding at the row ends. Here width counts texels, not pixels, for subsampled
        // images.
        const uint8_t* row = static_cast<const uint8_t*>(base) + size_t(r) * rowstride;
        float* o = out.data() + size_t(r) * width * components;
        for (int i = 0; i < width * components; ++i)
            o[i] = sampleToUnit(row + size_t(i) * bytes, img->bits, true);
    }
    return out;
}

// Sends src's pixels to dst's texture by one of three routes: 8-bit data for an 8-bit texture goes
// up as bytes, wider data for an 8-bit texture is reduced to bytes, and data for a float texture
// goes up as floats. The texture is respecified at src's size, while dst's own width and height
// fields are left alone.
int uploadImage(const gil_image* src, gil_image* dst)
{
    if (src->bits != 8 && src->bits != 16 && src->bits != 32)
        return fail("invalid format for opengl texture in gil_opengl_copy_cpu_to_gpu()");
    if (src->subsampling != 0 && src->subsampling != GIL_SUB_422 && src->subsampling != GIL_SUB_411)
        return fail("invalid subsampling mode gil_opengl_copy_cpu_to_gpu()");
    // Pixels that are not there would be read through.
    if (!src->pixels)
        return fail("NULL/invalid object in gil_opengl_copy_cpu_to_gpu()");
    int texWidth = 0, comps = 0;
    texelLayout(src, &texWidth, &comps);
    GLenum internal = imageInternalFormat(dst);
    // The data passed is src's, so its pixel format (and texel layout) is
    // src's: dst's would read src's rows with another channel count.
    GLenum format = imagePixelFormat(src);
    // These four are the only byte formats imageInternalFormat() returns; its others are float
    // formats, which take GL_FLOAT data here.
    bool floatTexture = internal != GL_R8 && internal != GL_RG8 && internal != GL_RGB8 && internal != GL_RGBA8;
    glBindTexture(GL_TEXTURE_2D, dst->texture);
    if (!floatTexture && src->bits == 8) {
        // The row length counts texels: a 4:2:2 texel holds two pixels (four
        // bytes) and a 4:1:1 texel three bytes, so rowstride / pixelstride
        // would name twice the row and shear the picture.
        int texelBytes = comps;
        // GL measures the row length in whole texels, so a rowstride that is no multiple of the
        // texel size cannot be expressed. An RGB image 33 wide with a rowstride of 102 uploads
        // directly with a row length of 34; with a rowstride of 100, where 100 % 3 = 1, its rows
        // are first copied together at 99 bytes each.
        if (src->rowstride % texelBytes == 0) {
            setUnpackAlignment(src->rowstride);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, src->rowstride / texelBytes);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, src->height, 0, format, GL_UNSIGNED_BYTE, src->pixels);
        } else {
            std::vector<uint8_t> packed(size_t(texWidth) * texelBytes * src->height);
            for (int r = 0; r < src->height; ++r)
                std::memcpy(packed.data() + size_t(r) * texWidth * texelBytes,
                            static_cast<const uint8_t*>(src->pixels) + size_t(r) * src->rowstride,
                            size_t(texWidth) * texelBytes);
            // The joined rows have no padding, and a length such as 99 bytes is no multiple of 4,
            // GL's default alignment. The row length must be 0 here so that GL takes it from
            // texWidth; the resets at the end of each upload provide that.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, src->height, 0, format, GL_UNSIGNED_BYTE,
                         packed.data());
        }
    } else {
        // Reached by wider samples, and also by 8-bit samples whose destination is a float
        // texture.
        std::vector<float> data = toFloatRows(src, src->pixels, src->rowstride, texWidth, src->height, comps);
        if (!floatTexture) {
            // An 8-bit texture for wider data: keep the texture's own type.
            std::vector<uint8_t> bytes(data.size());
            for (size_t i = 0; i < data.size(); ++i) {
                // Adding 0.5 makes the truncating cast round to nearest: 0.5 becomes 127.5 + 0.5 =
                // 128. The clamp has to come before the cast, since converting an out-of-range
                // float to uint8_t is undefined and source floats may exceed 1.
                float v = data[i] * 255.0f + 0.5f;
                bytes[i] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : v);
            }
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, src->height, 0, format, GL_UNSIGNED_BYTE,
                         bytes.data());
        } else {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, src->height, 0, format, GL_FLOAT, data.data());
        }
    }
    // Unpack settings belong to the context, not to the texture, so a row length left here would
    // skew the next upload that does not set its own.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return ok();
}

// Curve tables are fetched texel by texel (no filtering), in rows of up to
// 2048 entries so that 65536-entry tables fit the texture size limit.
constexpr int kCurveRow = 2048;

// The length must be positive, otherwise the width is 0 and the division fails; both callers check
// this first. The height rounds up: 65536 entries give 2048 by 32, while a length of 3000 would
// give 2048 by (3000 + 2047) / 2048 = 2, leaving 1096 texels spare in the last row.
void curveTextureSize(const gil_curve_table* t, int* w, int* h)
{
    *w = t->length < kCurveRow ? t->length : kCurveRow;
    *h = (t->length + *w - 1) / *w;
}

// Only 8-bit tables fit GL_R8 without loss; the wider integer tables and the float ones share
// GL_R32F.
GLenum curveInternalFormat(const gil_curve_table* t)
{
    return uint32_t(t->format) == GIL_TABLE_8 ? GL_R8 : GL_R32F;
}

// Lattices are interpolated by the filters from their texels, so they keep
// 32-bit floats without needing a filterable format.
GLenum latticeInternalFormat()
{
    return GL_RGB32F;
}

// Takes a curve table or a lattice, and treats whatever is not a curve table as a lattice, so the
// caller must have checked the kind. Only storage is allocated; the texels are undefined until
// uploadTable() fills them.
int createTableTexture(void* object)
{
    const int kind = kindOf(object);
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) {
        std::printf("glGenTextures() failed with error 0x%x\n", glGetError());
        return fail("invalid opengl id in gil_opengl_texture_create()");
    }
    if (kind == GIL_KIND_CURVE_TABLE) {
        auto* t = static_cast<gil_curve_table*>(object);
        // The storage is sized by the table's length in rows of its format:
        // an unknown format or an empty table has no size to give it.
        if (gil_curve_table_length(uint32_t(t->format)) == 0 || t->length <= 0) {
            // The name is not stored in the table yet, so it would be lost if it were not deleted
            // here.
            glDeleteTextures(1, &name);
            return fail("invalid format for opengl texture in gil_opengl_texture_create()");
        }
        t->texture = name;
        int w = 0, h = 0;
        curveTextureSize(t, &w, &h);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The filter must be set explicitly. GL's default minification filter uses mipmaps, and as
        // none are made the texture would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLenum internal = curveInternalFormat(t);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, GL_RED,
                     internal == GL_R8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        auto* l = static_cast<gil_lut3d*>(object);
        l->texture = name;
        glBindTexture(GL_TEXTURE_3D, name);
        glTexImage3D(GL_TEXTURE_3D, 0, GLint(latticeInternalFormat()), l->width, l->height, l->depth, 0, GL_RGB,
                     GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        // As for curve tables, a filter without mipmaps is needed for a complete texture.
        // GL_RGB32F cannot be filtered linearly in core GLES 3 either.
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    glFinish();
    return ok();
}

// Integer entries go up as unit floats (10-bit words over 65535, which the
// filters' scale of 65535 / 1023 undoes), float entries as they are.
float tableEntryUnit(const void* data, uint32_t format, size_t i)
{
    // A 10-bit entry of 1023 becomes 1023 / 65535, about 0.0156, which the filters' scale brings
    // back to 1. Any format not listed is read as floats, so callers must refuse unknown formats
    // beforehand.
    switch (format) {
    case GIL_TABLE_8: return static_cast<const uint8_t*>(data)[i] / 255.0f;
    case GIL_TABLE_10:
    case GIL_TABLE_16: return static_cast<const uint16_t*>(data)[i] / 65535.0f;
    default: return static_cast<const float*>(data)[i];
    }
}

// The kind is taken from src alone and dst is cast to match, so both must be of the same kind;
// gil_opengl_copy_cpu_to_gpu() checks that before calling.
int uploadTable(const void* src, void* dst)
{
    const int kind = kindOf(src);
    if (kind == GIL_KIND_CURVE_TABLE) {
        const auto* s = static_cast<const gil_curve_table*>(src);
        auto* d = static_cast<gil_curve_table*>(dst);
        const uint32_t format = uint32_t(s->format);
        if (d->texture == 0)
            return fail("invalid opengl id in gil_opengl_copy_cpu_to_gpu()");
        // The entries are read by the format's length and sample type: a
        // length of another format or a missing table would be read past.
        if (gil_curve_table_length(format) == 0 || s->length != gil_curve_table_length(format) || !s->table)
            return fail("invalid format for opengl texture in gil_opengl_copy_cpu_to_gpu()");
        int w = 0, h = 0;
        curveTextureSize(s, &w, &h);
        glBindTexture(GL_TEXTURE_2D, d->texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (format == GIL_TABLE_8) {
            // The texel buffer covers whole rows and can be longer than the table. Only length
            // entries are copied, and the rest stays zero, so GL never reads beyond the table's
            // own memory.
            std::vector<uint8_t> texels(size_t(w) * h, 0);
            std::memcpy(texels.data(), s->table, size_t(s->length));
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
        } else {
            // Entries are laid out consecutively, so entry i lands at column i % w of row i / w.
            // With w at 2048, entry 5000 is at column 904 of row 2.
            std::vector<float> texels(size_t(w) * h, 0.0f);
            for (int i = 0; i < s->length; ++i)
                texels[size_t(i)] = tableEntryUnit(s->table, format, size_t(i));
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, texels.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return ok();
    }
    const auto* s = static_cast<const gil_lut3d*>(src);
    auto* d = static_cast<gil_lut3d*>(dst);
    if (d->texture == 0)
        return fail("invalid opengl id in gil_opengl_copy_cpu_to_gpu()");
    // The lattice is converted entry by entry in its sample type: missing
    // data, no points or an unknown type would be read through or past.
    if (!s->data || s->width <= 0 || s->height <= 0 || s->depth <= 0 ||
        (s->format != GIL_TABLE_8 && s->format != GIL_TABLE_10 && s->format != GIL_TABLE_16 && s->format != GIL_TABLE_FLOAT))
        return fail("invalid format for opengl texture in gil_opengl_copy_cpu_to_gpu()");
    // Each lattice point has three samples: 33 points a side give 33 * 33 * 33 * 3 = 107811
    // floats. Each factor is widened before multiplying, which keeps the product out of int range
    // limits.
    const size_t count = size_t(s->width) * size_t(s->height) * size_t(s->depth) * 3;
    std::vector<float> texels(count);
    for (size_t i = 0; i < count; ++i)
        texels[i] = tableEntryUnit(s->data, s->format, i);
    glBindTexture(GL_TEXTURE_3D, d->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The storage is respecified with the source's dimensions, so dst may have been created with
    // others. Its width, height and depth fields are not updated.
    glTexImage3D(GL_TEXTURE_3D, 0, GLint(latticeInternalFormat()), s->width, s->height, s->depth, 0, GL_RGB, GL_FLOAT,
                 texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return ok();
}

} // namespace

// A target of 0 means none has been recorded yet, and is answered as GL_TEXTURE_2D.
unsigned textureTargetOf(const gil_image* img)
{
    return img->texture_target ? img->texture_target : GL_TEXTURE_2D;
}

// Reads the lower-left texWidth by height area of the framebuffer currently bound for reading, and
// writes count samples per texel to dst. comps[k] names the RGBA component, 0 to 3, that becomes
// sample k. Each dst row must have room for texWidth * count samples of the given bit depth.
// Returns 0 on success, also for an empty area where nothing is written, and 1 for an unknown bit
// depth or a GL error.
int readFramebuffer(int texWidth, int height, bool isFloat, const int* comps, int count, int bits, void* dst,
                    int dstRowStride)
{
    if (texWidth <= 0 || height <= 0)
        return 0;
    int bytes = bits == 32 ? 4 : bits == 16 ? 2 : bits == 8 ? 1 : 0;
    if (!bytes)
        return 1;
    // An RGBA texel takes 4 bytes or 16, so rows are always multiples of 4 and the buffers below
    // need no room for padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<float> f;
    std::vector<uint8_t> u;
    if (isFloat) {
        f.resize(size_t(texWidth) * height * 4);
        glReadPixels(0, 0, texWidth, height, GL_RGBA, GL_FLOAT, f.data());
    } else {
        u.resize(size_t(texWidth) * height * 4);
        glReadPixels(0, 0, texWidth, height, GL_RGBA, GL_UNSIGNED_BYTE, u.data());
    }
    // Checked before the first write to dst, so a failed read leaves the caller's rows untouched.
    if (glGetError() != GL_NO_ERROR)
        return 1;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = static_cast<uint8_t*>(dst) + size_t(r) * dstRowStride;
        for (int x = 0; x < texWidth; ++x) {
            // t indexes the RGBA buffer while out addresses the packed row. With count 2 and 16
            // bits, sample k = 1 of texel x = 3 is written at byte (3 * 2 + 1) * 2 = 14, and in
            // the first row is read from index 12 + comps[1].
            size_t t = (size_t(r) * texWidth + x) * 4;
            for (int k = 0; k < count; ++k) {
                uint8_t* out = row + (size_t(x) * count + k) * bytes;
                int c = comps[k];
                // Bytes to bytes are copied directly, with no trip through float.
                if (!isFloat && bits == 8) {
                    *out = u[t + c];
                    continue;
                }
                // Bytes are brought to the 0 to 1 range first, so the conversions below serve both
                // sources. A byte of 128 written as 16 bits gives 128 / 255 * 65535 = 32896.
                float v = isFloat ? f[t + c] : u[t + c] / 255.0f;
                if (bits == 32) {
                    std::memcpy(out, &v, 4);
                } else if (bits == 16) {
                    // Rounded to nearest and clamped before the cast, because a float texture can
                    // hold values outside 0 to 1. The 32-bit case above keeps such values as they
                    // are.
                    float s = v * 65535.0f + 0.5f;
                    uint16_t w = uint16_t(s <= 0 ? 0 : s >= 65535.0f ? 65535 : s);
                    std::memcpy(out, &w, 2);
                } else {
                    float s = v * 255.0f + 0.5f;
                    *out = uint8_t(s <= 0 ? 0 : s >= 255.0f ? 255 : s);
                }
            }
        }
    }
    return 0;
}

} // namespace gil

extern "C" {

// Gives the same format that creation uses for the object's storage, or 0 for null and for kinds
// that have no texture here.
unsigned gil_opengl_internal_format(const void* object)
{
    if (!object)
        return 0;
    int kind = gil::kindOf(object);
    if (kind == GIL_KIND_IMAGE)
        return gil::imageInternalFormat(static_cast<const gil_image*>(object));
    if (kind == GIL_KIND_LUT3D)
        return gil::latticeInternalFormat();
    if (kind == GIL_KIND_CURVE_TABLE)
        return gil::curveInternalFormat(static_cast<const gil_curve_table*>(object));
    return 0;
}

// The companion to the internal format. For a subsampled image it describes the packed texels, not
// the channel count.
unsigned gil_opengl_pixel_format(const void* object)
{
    if (!object)
        return 0;
    int kind = gil::kindOf(object);
    if (kind == GIL_KIND_IMAGE)
        return gil::imagePixelFormat(static_cast<const gil_image*>(object));
    if (kind == GIL_KIND_LUT3D)
        return GL_RGB;
    return GL_RED;
}

// Allocates storage and stores the new name in the object; the pixels come later from
// gil_opengl_copy_cpu_to_gpu(). An image's name is simply overwritten, so an existing texture
// should be destroyed before calling this again.
int gil_opengl_texture_create(void* object)
{
    if (!object)
        return fail("NULL object in gil_opengl_texture_create()");
    if (gil::kindOf(object) == GIL_KIND_CURVE_TABLE || gil::kindOf(object) == GIL_KIND_LUT3D)
        return gil::createTableTexture(object);
    if (gil::kindOf(object) != GIL_KIND_IMAGE)
        return fail("invalid gil_type in gil_opengl_texture_create()");
    auto* img = static_cast<gil_image*>(object);
    // Checked before a name is made, so that a refused image keeps no texture.
    if (img->subsampling != 0 && img->subsampling != GIL_SUB_422 && img->subsampling != GIL_SUB_411)
        return fail("invalid subsampling mode gil_opengl_texture_create()");
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) {
        std::printf("glGenTextures() failed with error 0x%x\n", glGetError());
        return fail("invalid opengl id in gil_opengl_texture_create()");
    }
    img->texture = name;
    img->texture_target = GL_TEXTURE_2D;
    GLenum internal = gil::imageInternalFormat(img);
    bool isFloat = internal != GL_R8 && internal != GL_RG8 && internal != GL_RGB8 && internal != GL_RGBA8;
    GLenum type = isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
    gil::setUnpackAlignment(img->rowstride ? img->rowstride : 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // 32-bit float textures are filterable in GLES 3 only with an extension.
    bool nearest = img->subsampling != 0 || (isFloat && img->half_float != 1 && !gil::floatLinear());
    // Subsampled texels need nearest sampling because one texel packs samples of several pixels,
    // and blending neighbouring texels would mix lumas that belong to different positions.
    // Half-float textures are filterable in core GLES 3 and stay linear.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    int texWidth = 0, comps = 0;
    gil::texelLayout(img, &texWidth, &comps);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, texWidth, img->height, 0, gil::imagePixelFormat(img), type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    return ok();
}

// Makes one single-channel texture per plane, each sized by planeGeometry(), so subsampled chroma
// planes can be smaller than the luma plane. Wrapped images are refused, since the kind is
// compared directly and not through kindOf().
int gil_opengl_texture_create_planar(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_opengl_texture_create_planar()");
    if (img->kind != GIL_KIND_IMAGE)
        return fail("invalid gil_type in gil_opengl_texture_create_planar()");
    GLuint names[4] = {};
    glGenTextures(4, names);
    if (!names[0])
        return fail("invalid opengl id in gil_opengl_texture_create_planar()");
    // The names are stored before the plane layouts are checked. If a plane is refused they remain
    // in the image, where gil_opengl_image_create() finds and deletes them.
    std::memcpy(img->plane_textures, names, sizeof(names));
    img->texture_target = GL_TEXTURE_2D;
    gil::setUnpackAlignment(img->rowstride ? img->rowstride : 4);
    bool wide = img->bits == 16 || img->bits == 32;
    GLenum internal = wide ? GL_R32F : GL_R8;
    GLenum type = wide ? GL_FLOAT : GL_UNSIGNED_BYTE;
    // One filter serves all planes: wide samples sit in GL_R32F, which is linear only with the
    // extension, while GL_R8 is always filterable.
    GLint filter = wide && !gil::floatLinear() ? GL_NEAREST : GL_LINEAR;
    for (int i = 0; i < img->channels && i < 4; ++i) {
        gil::PlaneGeometry geo;
        if (!gil::planeGeometry(img, i, &geo))
            return fail("does not support subsampling mode in gil_opengl_texture_create_planar");
        glBindTexture(GL_TEXTURE_2D, names[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, geo.width, geo.height, 0, GL_RED, type, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return ok();
}

// Frees only the texture; the table and its CPU data remain. The stored name is cleared, so a
// second call does nothing and still succeeds.
int gil_opengl_table_texture_destroy(void* table)
{
    if (!table)
        return fail("NULL object in gil_opengl_table_texture_destroy()");
    const int kind = gil::kindOf(table);
    // Both structs keep a texture name, though in different types, so a pointer to the right field
    // lets the deletion below be written once.
    uint32_t* name = kind == GIL_KIND_CURVE_TABLE ? &static_cast<gil_curve_table*>(table)->texture
                     : kind == GIL_KIND_LUT3D     ? &static_cast<gil_lut3d*>(table)->texture
                                                  : nullptr;
    if (!name)
        return fail("invalid gil_type in gil_opengl_table_texture_destroy()");
    if (*name) {
        GLuint t = *name;
        glDeleteTextures(1, &t);
        *name = 0;
    }
    return ok();
}

// Handles the single texture of an interleaved image; plane textures are deleted by
// gil_opengl_image_destroy(). Clearing the name makes repeated calls harmless and lets later
// uploads see that there is no texture.
int gil_opengl_texture_destroy(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_opengl_texture_destroy()");
    glBindTexture(GL_TEXTURE_2D, 0);
    if (img->texture) {
        GLuint name = img->texture;
        glDeleteTextures(1, &name);
        img->texture = 0;
    }
    return ok();
}

// Returns an image that has texture storage but no uploaded content, or null. On failure both the
// textures and the image are released, so the caller has nothing to clean up.
gil_image* gil_opengl_image_create(const gil_intrinsics* in)
{
    if (!in) {
        fail("NULL object in gil_opengl_image_create()");
        return nullptr;
    }
    gil_image* img = gil_image_create_empty(in);
    if (!img) {
        fail("error in gil_opengl_image_create()");
        return nullptr;
    }
    // The creation's result counts too: a planar texture refused at its first
    // plane already has names, and would otherwise pass for one with storage.
    bool made = img->planar ? (gil_opengl_texture_create_planar(img) == 0 && img->plane_textures[0])
                            : (gil_opengl_texture_create(img) == 0 && img->texture);
    if (!made) {
        // Only the planar path can fail with names already made; gil_opengl_texture_create()
        // refuses an image before storing one.
        if (img->planar && img->plane_textures[0])
            glDeleteTextures(4, img->plane_textures);
        gil_image_destroy(img);
        fail("error creating texture in gil_opengl_image_create()");
        return nullptr;
    }
    return img;
}

int gil_opengl_image_destroy(gil_image* img)
{
    if (!img)
        return fail("NULL object in gil_opengl_image_destroy()");
    if (img->planar) {
        // GL ignores zeros in this list, so planes that never got a texture need no check.
        glDeleteTextures(4, img->plane_textures);
        std::memset(img->plane_textures, 0, sizeof(img->plane_textures));
    } else {
        gil_opengl_texture_destroy(img);
    }
    // Must come last, since the texture names are read from the image that this call destroys.
    return gil_image_destroy(img);
}

// Builds a two-channel float image around the caller's existing buffer without copying it. Two
// 4-byte floats make 8 bytes a pixel, so a width of 640 needs a rowstride of at least 5120. With
// upload set, the texture is made and filled as well.
gil_image_holder* gil_opengl_image_wrap(int width, int height, int rowstride, void* pixels, int upload)
{
    // No buffer, no size, or rows shorter than two floats a pixel: the image
    // would be read past its memory, so none is made.
    if (!pixels || width <= 0 || height <= 0 || rowstride < width * 8) {
        fail("NULL object in gil_opengl_image_wrap()");
        return nullptr;
    }
    gil_intrinsics in;
    gil_intrinsics_default(&in, width, height);
    in.channels = 2;
    in.format = GIL_FORMAT_FLOAT;
    in.rowstride = rowstride;
    auto* holder = static_cast<gil_image_holder*>(std::calloc(1, sizeof(gil_image_holder)));
    gil_image* img = holder ? gil_image_create_empty(&in) : nullptr;
    if (!img) {
        // holder may be null here when its own allocation failed, which free() accepts.
        std::free(holder);
        fail("error allocating memory in gil_opengl_image_wrap()");
        return nullptr;
    }
    img->kind = GIL_KIND_IMAGE_WRAPPED;
    img->pixels = pixels;
    img->owns_memory = 1;
    gil_image_buffersize(img);
    holder->image = img;
    if (upload && !img->texture) {
        // The image is both source and destination: its pixels fill its own texture. Creation must
        // run first, as the copy refuses an image whose texture name is 0.
        if (gil_opengl_texture_create(img) != 0 || gil_opengl_copy_cpu_to_gpu(img, img) != 0) {
            img->owns_memory = 0; // the caller keeps its pixels on failure
            gil_opengl_image_unwrap(holder);
            fail("error creating texture in gil_opengl_image_wrap()");
            return nullptr;
        }
    }
    ok();
    return holder;
}

// Releases the texture, then the image, then the holder, since each step reads its pointer or name
// from something a later step frees. A holder without an image is accepted.
void gil_opengl_image_unwrap(gil_image_holder* holder)
{
    if (!holder)
        return;
    if (holder->image) {
        if (holder->image->texture)
            gil_opengl_texture_destroy(holder->image);
        gil_image_destroy(holder->image);
    }
    std::free(holder);
}

// Uploads plane by plane, with the format, geometry and sample size all taken from src. A failure
// partway leaves the planes already uploaded in place. dst needs its plane textures created
// beforehand.
int gil_opengl_copy_cpu_to_gpu_planar(const gil_image* src, gil_image* dst)
{
    if (!src || !dst)
        return fail("NULL object in gil_opengl_copy_cpu_to_gpu_planar()");
    if (!dst->planar)
        return fail("Illegal dst img gil_opengl_copy_cpu_to_gpu_planar");
    bool wide = src->bits == 16 || src->bits == 32;
    GLenum internal = wide ? GL_R32F : GL_R8;
    int bytes = src->bits == 32 ? 4 : src->bits == 16 ? 2 : 1;
    for (int i = 0; i < src->channels && i < 4; ++i) {
        gil::PlaneGeometry geo;
        if (!gil::planeGeometry(src, i, &geo))
            return fail("does not support subsampling mode in gil_opengl_copy_cpu_to_gpu_planar");
        // A plane without memory would be read through.
        if (!src->planes[i])
            return fail("NULL object in gil_opengl_copy_cpu_to_gpu_planar()");
        glBindTexture(GL_TEXTURE_2D, dst->plane_textures[i]);
        // The unpack row length is that of the rows read, the source's (its
        // plane width, or its rowstride), not the destination's.
        if (!wide && geo.rowBytes % bytes == 0) {
            // Samples are one byte in this branch, so the row length in texels equals rowBytes. A
            // plane 320 wide with rows of 384 bytes gets a row length of 384, and GL skips the 64
            // padding bytes.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, geo.rowBytes / bytes);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, geo.width, geo.height, 0, GL_RED, GL_UNSIGNED_BYTE, src->planes[i]);
        } else {
            // Wide planes become tightly packed floats with one component a texel, whether they
            // held 16-bit integers or floats.
            std::vector<float> data = gil::toFloatRows(src, src->planes[i], geo.rowBytes, geo.width, geo.height, 1);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, geo.width, geo.height, 0, GL_RED, GL_FLOAT, data.data());
        }
        // Reset inside the loop so that neither the next plane nor a refusal there inherits this
        // plane's row length.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return ok();
}

// The general upload entry, which picks the table, planar or interleaved path by kind. Wrapped and
// plain images count as the same kind and can be copied to each other.
int gil_opengl_copy_cpu_to_gpu(const void* src, void* dst)
{
    if (!src || !dst)
        return fail("NULL/invalid object in gil_opengl_copy_cpu_to_gpu()");
    if (gil::kindOf(src) != gil::kindOf(dst))
        return fail("objects not same type in gil_opengl_copy_cpu_to_gpu()");
    if (gil::kindOf(src) == GIL_KIND_CURVE_TABLE || gil::kindOf(src) == GIL_KIND_LUT3D)
        return gil::uploadTable(src, dst);
    if (gil::kindOf(src) != GIL_KIND_IMAGE)
        return ok();
    const auto* s = static_cast<const gil_image*>(src);
    auto* d = static_cast<gil_image*>(dst);
    d->texture_target = GL_TEXTURE_2D;
    // Tested before the texture name, because planar images keep their names in plane_textures and
    // may have 0 in texture.
    if (s->planar)
        return gil_opengl_copy_cpu_to_gpu_planar(s, d);
    if (d->texture == 0)
        return fail("invalid opengl id in gil_opengl_copy_cpu_to_gpu()");
    return gil::uploadImage(s, d);
}

// Reads an image's texture back through a temporary framebuffer and converts it to the bit depth
// and channels of the cpu image. The area read is sized by the cpu image, so the texture should be
// at least as large: pixels read outside it are undefined.
int gil_opengl_copy_gpu_to_cpu(const gil_image* gpu, gil_image* cpu)
{
    if (gpu && (gpu->kind == GIL_KIND_CURVE_TABLE || gpu->kind == GIL_KIND_LUT3D)) {
        const uint32_t format = gpu->kind == GIL_KIND_CURVE_TABLE
                                    ? uint32_t(reinterpret_cast<const gil_curve_table*>(gpu)->format)
                                    : reinterpret_cast<const gil_lut3d*>(gpu)->format;
        if (gil_curve_table_length(format) == 0)
            return fail("invalid format for opengl texture in gil_opengl_copy_gpu_to_cpu()");
        // Tables live on the CPU; their textures are never read back.
        std::printf("glGetTexImage Not supported\n");
        return ok();
    }
    if (!gpu || !cpu || gpu->texture == 0)
        return fail("NULL/invalid object in gil_opengl_copy_gpu_to_cpu()");
    if (cpu->planar) {
        if (cpu->subsampling != 0)
            return fail("Illegal subsampling dst img gil_opengl_copy_gpu_to_cpu_planar");
        for (int i = 0; i < cpu->channels; ++i)
            std::printf("glGetTexImage Not supported\n");
        return ok();
    }
    if (cpu->bits != 8 && cpu->bits != 16 && cpu->bits != 32)
        return fail("invalid format for opengl texture in gil_opengl_copy_gpu_to_cpu()");
    // Rows are written into the cpu image: missing pixels would be written
    // through, and rows shorter than the texels read (a subsampled image is
    // read in its texels, see imagePixelFormat) past.
    if (!cpu->pixels)
        return fail("NULL/invalid object in gil_opengl_copy_gpu_to_cpu()");
    int texWidth = 0, comps = 0;
    gil::texelLayout(cpu, &texWidth, &comps);
    // The product is taken in 64 bits so that a huge width cannot overflow and slip under the
    // rowstride. An RGBA image 640 wide at 16 bits needs 640 * 4 * 2 = 5120 bytes a row.
    if (comps < 1 || comps > 4 || int64_t(texWidth) * comps * (cpu->bits / 8) > cpu->rowstride)
        return fail("invalid format for opengl texture in gil_opengl_copy_gpu_to_cpu()");
    // The framebuffer bound before comes back afterwards (not 0): a pipeline
    // that reads back mid-render keeps drawing into its own. ES 3 reads only
    // RGBA of the buffer's type back, so the texels are read as RGBA and
    // repacked into the image's channels and sample type.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Attaching the texture makes it the source of glReadPixels(). Not every format can be
    // rendered to, which is why completeness is checked before reading.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->texture, 0);
    int result = 0;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        result = fail("failed to bind texture to fbo in gil_opengl_copy_gpu_to_cpu()");
    } else {
        // An identity mapping: sample k of each texel comes from RGBA component k, and only the
        // first comps entries are used. The float choice follows the gpu image, whose texture is
        // read, while the output depth follows the cpu image.
        static const int kComps[4] = {0, 1, 2, 3};
        // A read the GL refused leaves the rows as they were: it must not
        // pass as done.
        if (gil::readFramebuffer(texWidth, cpu->height, gil::imageTextureIsFloat(gpu), kComps, comps, cpu->bits,
                                 cpu->pixels, cpu->rowstride))
            result = fail("error reading texture in gil_opengl_copy_gpu_to_cpu()");
        else
            ok();
    }
    // Reached after a failure as well as a success, so the caller's binding returns and the
    // temporary framebuffer is deleted either way. The texture itself stays with the gpu image.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return result;
}

} // extern "C"
