#include <string>

#include "conversion.h"

namespace gil {
namespace {

bool toRgba(const gil_filter* f)
{
    return f->type == GIL_FILTER_PLANAR_TO_RGBA;
}

int gil_filter_planar_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_conversion_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_planar_configure()");
    if (!std::strcmp(key, "format"))
        s->format = static_cast<const gil_intrinsics*>(value);
    return 0;
}

const gil_intrinsics* planarFormat(const gil_filter* f)
{
    auto* s = stateOf<gil_conversion_state>(f);
    return s ? s->format : nullptr;
}

// Every plane is fetched at its own texel, chroma planes at the subsampled
// one, edges clamped; a channel without a plane reads 0 (alpha: opaque).
int gil_filter_planar_glsl_function(gil_filter* f, char* buf)
{
    const gil_intrinsics* fmt = planarFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_planar_glsl_function()");
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    std::string text;
    char block[1024];
    if (toRgba(f)) {
        if (yuv && fmt->subsampling >= 3)
            text += "ERROR NOT SUPPORTED\n";
        else if (yuv)
            text += yuvToRgbaGlsl(kPlanarSet, block, sizeof(block));
        ChannelPositions pos(fmt->channel_order);
        const int dx = fmt->subsampling == GIL_SUB_422 || fmt->subsampling == GIL_SUB_420 ? 2 : 1;
        const int dy = fmt->subsampling == GIL_SUB_420 ? 2 : 1;
        text += "uniform sampler2DRect image_r;\nuniform sampler2DRect image_g;\n"
                "uniform sampler2DRect image_b;\nuniform sampler2DRect image_a;\n"
                "vec4 planarToInterleave(vec4 pixel)\n{\n    ivec2 p = ivec2(TexCoord);\n";
        std::snprintf(block, sizeof(block), "    ivec2 c = ivec2(p.x / %d, p.y / %d);\n", dx, dy);
        text += block;
        const char* letters = "rgba";
        for (int k = 0; k < 4; ++k) {
            const bool present = pos.pos[k] >= 0 && pos.pos[k] < fmt->channels;
            const char* at = (k == 1 || k == 2) ? "c" : "p";
            if (present)
                std::snprintf(block, sizeof(block),
                              "    pixel.%c = texelFetch(image_%c, min(%s, textureSize(image_%c, 0) - 1), 0).r;\n",
                              letters[k], letters[k], at, letters[k]);
            else
                std::snprintf(block, sizeof(block), "    pixel.%c = %s;\n", letters[k], k == 3 ? "1.0" : "0.0");
            text += block;
        }
        text += "    return pixel;\n}\n";
        return glslWrite(buf, "%s", text.c_str());
    }
    char order[5];
    orderLetters(fmt->channel_order, order);
    if (!yuv)
        return glslWrite(buf, "vec4 fromRgba(vec4 pixel) { return pixel.%s; }\n", order);
    if (fmt->subsampling != 0)
        return glslWrite(buf, "ERROR NOT SUPPORTED\n");
    if (fmt->channel_order == GIL_ORDER_RGBA)
        return glslWrite(buf, "%s", kRgbaToYuvGlsl);
    // The read-back puts component k into plane k: Y, U, V in r, g, b would
    // land in the wrong planes of any other order ('bgra' would take V for Y).
    return glslWrite(buf, "%svec4 rgba2yuvPlanes(vec4 pixel) { return rgba2yuv(pixel).%s; }\n", kRgbaToYuvGlsl, order);
}

int gil_filter_planar_to_rgba_invoke_glsl_function(gil_filter* f, int, char* buf)
{
    const gil_intrinsics* fmt = planarFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_planar_to_rgba_invoke_glsl_function()");
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    if (yuv && fmt->subsampling >= 3)
        return glslWrite(buf, "ERROR NOT SUPPORTED\n");
    // planarToInterleave reads the chroma of pixel (x, y) at texel (x/2, y)
    // for 4:2:2 and (x/2, y/2) for 4:2:0 with texelFetch. The planes are
    // sampler2D textures with linear filtering at 8 bits, so texture() at
    // TexCoord scaled by one half would blend neighbouring texels instead of
    // reading those, and would not match the CPU kernel.
    return glslWrite(buf, yuv ? "pixel = planarToInterleave(pixel);\npixel = yuv2rgba(pixel);\n"
                              : "pixel = planarToInterleave(pixel);\n");
}

int gil_filter_planar_from_rgba_invoke_glsl_function(gil_filter* f, int, char* buf)
{
    const gil_intrinsics* fmt = planarFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_planar_from_rgba_invoke_glsl_function()");
    if (fmt->colormodel != GIL_MODEL_YUV)
        return glslWrite(buf, "pixel = fromRgba(pixel);\n");
    if (fmt->subsampling != 0)
        return glslWrite(buf, "ERROR NOT SUPPORTED\n");
    return glslWrite(buf, fmt->channel_order == GIL_ORDER_RGBA ? "pixel = rgba2yuv(pixel);\n"
                                                               : "pixel = rgba2yuvPlanes(pixel);\n");
}

// The plane of each of r, g, b, a in a planar image and its geometry; a
// channel without a (non-empty) plane is not present. 1 for a layout the
// planes cannot have.
struct ChannelPlanes {
    ChannelPositions pos;
    PlaneGeometry geo[4] = {};
    bool present[4] = {};
    explicit ChannelPlanes(uint32_t order) : pos(order) {}
};

int findChannelPlanes(const gil_image* img, ChannelPlanes* planes)
{
    for (int k = 0; k < 4; ++k) {
        const int p = planes->pos.pos[k];
        planes->present[k] = p >= 0 && p < img->channels && img->planes[p];
        if (planes->present[k] && !planeGeometry(img, p, &planes->geo[k]))
            return fail("not supported layout in gil_filter_planar_run_cpu()");
        if (planes->present[k] && (planes->geo[k].width <= 0 || planes->geo[k].height <= 0))
            planes->present[k] = false;
    }
    return 0;
}

// One row of the planes: each present channel's row (the chroma planes g and
// b at row r / dy), clamped into its plane, found once for all its pixels.
struct PlanarRow {
    uint8_t* row[4] = {};
    int width[4] = {};
    bool present[4] = {};
    PlanarRow(const ChannelPlanes& planes, const gil_image* img, int r, int dy)
    {
        for (int k = 0; k < 4; ++k) {
            present[k] = planes.present[k];
            if (!present[k])
                continue;
            const PlaneGeometry& geo = planes.geo[k];
            int y = (k == 1 || k == 2) ? r / dy : r;
            y = y < geo.height ? y : geo.height - 1;
            row[k] = static_cast<uint8_t*>(img->planes[planes.pos.pos[k]]) + int64_t(y) * geo.rowBytes;
            width[k] = geo.width;
        }
    }
};

// Channel k of the row at column x (the chroma planes' own column), clamped
// into the row; a channel without a plane reads 0, and alpha full.
template <class T>
inline float planarSample(const PlanarRow& row, int k, int x)
{
    if (!row.present[k])
        return k == 3 ? fullScale<T>() : 0.0f;
    x = x < row.width[k] ? x : row.width[k] - 1;
    return float(readSampleAt<T>(row.row[k] + int64_t(x) * sizeof(T)));
}

// The four channel values of pixel c of the row; the chroma planes are read
// at column c / dx.
template <class T>
inline void planarPixel(const PlanarRow& row, int c, int dx, float v[4])
{
    for (int k = 0; k < 4; ++k)
        v[k] = planarSample<T>(row, k, (k == 1 || k == 2) ? c / dx : c);
}

template <class T>
inline void yuvPixelToRgba(const float v[4], gil_image* out, int r, int c)
{
    const float yuvValues[3] = {toFormula<T>(T(v[0])), toFormula<T>(T(v[1])), toFormula<T>(T(v[2]))};
    float rgb[3];
    yuvToRgb(kPlanarSet, yuvValues, rgb);
    T px[4];
    for (int k = 0; k < 3; ++k)
        px[k] = fromFormula<T>(rgb[k]);
    px[3] = T(v[3]);
    std::memcpy(pixelAt(out, r, c), px, sizeof(px));
}

// Y, U and V planes (chroma every dx columns and dy rows) through the
// planar-to-RGB set; alpha copied or full. Each row's planes are found once;
// with chroma every two columns the two pixels of a pair read their U and V
// once, a pixel left over (a band starting on a second pixel, an odd last
// one) alone with the same arithmetic.
// Each kernel is a function of its own: folded into the format dispatch they
// competed for the inliner's budget, and the RGB copies then took twice the
// time.
template <class T>
__attribute__((noinline)) int planarYuvToRgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                              int re, int cb, int ce, int dx, int dy)
{
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(in, &planes))
        return 1;
    for (int r = rb; r < re; ++r) {
        const PlanarRow row(planes, in, r, dy);
        int c = cb;
        if (dx == 2) {
            float v[4];
            if (c < ce && c % 2 == 1) {
                planarPixel<T>(row, c, dx, v);
                yuvPixelToRgba<T>(v, out, r, c++);
            }
            for (; c + 1 < ce; c += 2) {
                planarPixel<T>(row, c, dx, v);
                yuvPixelToRgba<T>(v, out, r, c);
                v[0] = planarSample<T>(row, 0, c + 1);
                v[3] = planarSample<T>(row, 3, c + 1);
                yuvPixelToRgba<T>(v, out, r, c + 1);
            }
        }
        // One pixel a step without shared chroma: four a step (fourAStep)
        // took 15.5 ms against 14.1 ms over full HD 4:4:4 on one core.
        for (; c < ce; ++c) {
            float v[4];
            planarPixel<T>(row, c, dx, v);
            yuvPixelToRgba<T>(v, out, r, c);
        }
    }
    return 0;
}

template <class T>
int planar_yuv444_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb,
                          int ce)
{
    return planarYuvToRgba<T>(fmt, in, out, rb, re, cb, ce, 1, 1);
}

// 4:2:2 planes, which the engine's own planar images use, convert on the CPU
// as on the GPU.
template <class T>
int planar_yuv422_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb,
                          int ce)
{
    return planarYuvToRgba<T>(fmt, in, out, rb, re, cb, ce, 2, 1);
}

template <class T>
int yuv420_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb, int ce)
{
    return planarYuvToRgba<T>(fmt, in, out, rb, re, cb, ce, 2, 2);
}

// A straight copy of the R, G, B and A planes.
template <class T>
__attribute__((noinline)) int planar_rgb_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                                 int re, int cb, int ce)
{
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(in, &planes))
        return 1;
    const int dx = in->subsampling == GIL_SUB_422 || in->subsampling == GIL_SUB_420 ? 2 : 1;
    const int dy = in->subsampling == GIL_SUB_420 ? 2 : 1;
    for (int r = rb; r < re; ++r) {
        const PlanarRow row(planes, in, r, dy);
        fourAStep(cb, ce, [&](int c) {
            float v[4];
            planarPixel<T>(row, c, dx, v);
            const T px[4] = {T(v[0]), T(v[1]), T(v[2]), T(v[3])};
            std::memcpy(pixelAt(out, r, c), px, sizeof(px));
        });
    }
    return 0;
}

// The rows of the planes that pixels of row r are written into; a plane the
// row lies past gets none (rows and columns past a plane are left alone).
struct PlanarOutRow {
    uint8_t* row[4] = {};
    int width[4] = {};
    PlanarOutRow(const ChannelPlanes& planes, gil_image* img, int r)
    {
        for (int k = 0; k < 4; ++k) {
            const PlaneGeometry& geo = planes.geo[k];
            if (planes.present[k] && r < geo.height) {
                row[k] = static_cast<uint8_t*>(img->planes[planes.pos.pos[k]]) + int64_t(r) * geo.rowBytes;
                width[k] = geo.width;
            }
        }
    }
};

// Writes the four values of pixel c into the rows that hold them.
template <class T>
inline void writePlanarPixel(const PlanarOutRow& row, int c, const T v[4])
{
    for (int k = 0; k < 4; ++k)
        if (row.row[k] && c < row.width[k])
            writeSampleAt<T>(row.row[k] + int64_t(c) * sizeof(T), v[k]);
}

template <class T>
__attribute__((noinline)) int rgba_to_planar_yuv444(const gil_intrinsics* fmt, const gil_image* in, gil_image* out,
                                                    int rb, int re, int cb, int ce)
{
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(out, &planes))
        return 1;
    // One pixel a step: four a step (fourAStep) took 15.2 ms against 12.8 ms
    // over full HD on one core.
    for (int r = rb; r < re; ++r) {
        const PlanarOutRow row(planes, out, r);
        for (int c = cb; c < ce; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            const float rgb[3] = {toFormula<T>(px[0]), toFormula<T>(px[1]), toFormula<T>(px[2])};
            float yuvValues[3];
            rgbToYuv(rgb, yuvValues);
            const T v[4] = {fromFormula<T>(yuvValues[0]), fromFormula<T>(yuvValues[1]), fromFormula<T>(yuvValues[2]),
                            px[3]};
            writePlanarPixel<T>(row, c, v);
        }
    }
    return 0;
}

// A straight copy into the R, G, B and A planes, 8-bit ones included, as the
// GPU's fromRgba writes them: refusing 8 bits would fail on the CPU a chain
// that the GPU renders. Only the planes that hold a letter are written, so an
// order without a is no failure.
template <class T>
__attribute__((noinline)) int rgba_to_planar_rgb(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                                 int re, int cb, int ce)
{
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(out, &planes))
        return 1;
    for (int r = rb; r < re; ++r) {
        const PlanarOutRow row(planes, out, r);
        fourAStep(cb, ce, [&](int c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            writePlanarPixel<T>(row, c, px);
        });
    }
    return 0;
}

int gil_filter_planar_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    const gil_intrinsics* fmt = planarFormat(f);
    gil_image* in = f->input;
    gil_image* out = f->output;
    if (!fmt || !in || !out)
        return fail("NULL image in gil_filter_planar_run_cpu()");
    if (out->width < in->width || out->height < in->height)
        return fail("output image size smaller than input image size in gil_filter_planar_run_cpu()");
    const gil_image* planar = toRgba(f) ? in : out;
    const gil_image* rgba = toRgba(f) ? out : in;
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    // The planar side must have planes and the RGBA side four interleaved
    // samples: the kernels address both so, and would run past anything less.
    if (!planar->planar || !rgba->pixels || rgba->planar || rgba->channels != 4)
        return fail("NULL image in gil_filter_planar_run_cpu()");
    if (!yuv && toRgba(f) && !ChannelPositions(fmt->channel_order).complete())
        return fail("invalid format in gil_filter_planar_run_cpu()");
    // Bytes per sample from the format: a subsampled planar image's
    // pixelstride is one sample, so pixelstride / channels would be 0.
    const int bytes = formatSampleBytes(planar);
    if ((bytes != 1 && bytes != 2 && bytes != 4) || rgba->pixelstride != 4 * bytes)
        return fail("pixel stride not supported in gil_filter_planar_run_cpu()");
    const int subsampling = fmt->subsampling;
    if (yuv && planar->channels != 3 && planar->channels != 4)
        return fail(toRgba(f) && subsampling == GIL_SUB_420 ? "pixel stride not supported in yuv420_to_rgba()"
                                                            : "pixel stride not supported in gil_filter_planar_run_cpu()");
    if (!yuv && planar->channels != 3 && planar->channels != 4)
        return 0;
    // 4:2:2 planes, and 4:2:0 ones of 16-bit or float samples, convert on
    // the CPU too, as they do on the GPU: a pipeline that the run-mode choice
    // put on the CPU must draw what a GPU one draws.
    if (subsampling != 0 && (!toRgba(f) || (subsampling != GIL_SUB_422 && subsampling != GIL_SUB_420)))
        return fail("not supported layout in gil_filter_planar_run_cpu()");
    rb = rb < 0 ? 0 : rb;
    re = re > in->height ? in->height : re;
    cb = cb < 0 ? 0 : cb;
    ce = ce > in->width ? in->width : ce;
    int result = 0;
    withSampleType(bytes, [&](auto zero) {
        using T = decltype(zero);
        if (!toRgba(f))
            result = yuv ? rgba_to_planar_yuv444<T>(fmt, in, out, rb, re, cb, ce)
                         : rgba_to_planar_rgb<T>(fmt, in, out, rb, re, cb, ce);
        else if (!yuv)
            result = planar_rgb_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
        else if (subsampling == GIL_SUB_420)
            result = yuv420_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
        else if (subsampling == GIL_SUB_422)
            result = planar_yuv422_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
        else
            result = planar_yuv444_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
    });
    return result;
}

int gil_filter_planar_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_planar_run_ex()");
    if (f->runmode == GIL_RUNMODE_CPU)
        return gil_filter_planar_run_cpu(f, rb, re, cb, ce);
    return 0;
}

} // namespace

namespace {
void installPlanar(gil_filter* f, gil_filter_glsl_indexed_fn invoke, const char* allocMessage)
{
    installConversion(f, gil_filter_planar_configure, gil_filter_planar_run_ex, gil_filter_planar_glsl_function,
                      invoke, allocMessage);
}
} // namespace

void gil_filter_planar_to_rgba_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_PLANAR_INPUT;
    installPlanar(f, gil_filter_planar_to_rgba_invoke_glsl_function,
                  "error allocating memory in gil_filter_planar_to_rgba_constructor()");
}

void gil_filter_planar_from_rgba_constructor(gil_filter* f)
{
    installPlanar(f, gil_filter_planar_from_rgba_invoke_glsl_function,
                  "error allocating memory in gil_filter_planar_from_rgba_constructor()");
}

} // namespace gil
