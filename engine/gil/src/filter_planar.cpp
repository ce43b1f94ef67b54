#include <string>

#include "conversion.h"

namespace gil {
namespace {

bool toRgba(const gil_filter* f)
{
    return f->type == GIL_FILTER_PLANAR_TO_RGBA;
}

int planarConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<ConversionState>(f);
    if (!s)
        return fail("NULL object in gil_filter_planar_configure()");
    if (!std::strcmp(key, "format"))
        s->format = static_cast<const gil_intrinsics*>(value);
    return 0;
}

const gil_intrinsics* planarFormat(const gil_filter* f)
{
    auto* s = stateOf<ConversionState>(f);
    return s ? s->format : nullptr;
}

// Every plane is fetched at its own texel, chroma planes at the subsampled
// one, edges clamped; a channel without a plane reads 0 (alpha: opaque).
int planarFunction(gil_filter* f, char* buf)
{
    const gil_intrinsics* fmt = planarFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_planar_glsl_function()");
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    std::string text;
    char block[1024];
    if (toRgba(f)) {
        if (yuv && fmt->subsampling >= 3)
            return glslWrite(buf, "ERROR NOT SUPPORTED\n");
        if (yuv)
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
    // Component k of the result goes to plane k: reorder Y, U, V, alpha to the
    // planes' channel order.
    return glslWrite(buf, "%svec4 rgba2yuvPlanes(vec4 pixel) { return rgba2yuv(pixel).%s; }\n", kRgbaToYuvGlsl, order);
}

int planarInvoke(gil_filter* f, int, char* buf)
{
    const gil_intrinsics* fmt = planarFormat(f);
    const bool yuv = fmt && fmt->colormodel == GIL_MODEL_YUV;
    if (toRgba(f)) {
        if (!fmt)
            return fail("NULL object in gil_filter_planar_to_rgba_invoke_glsl_function()");
        if (yuv && fmt->subsampling >= 3)
            return glslWrite(buf, "ERROR NOT SUPPORTED\n");
        return glslWrite(buf, yuv ? "pixel = planarToInterleave(pixel);\npixel = yuv2rgba(pixel);\n"
                                  : "pixel = planarToInterleave(pixel);\n");
    }
    if (!fmt)
        return fail("NULL object in gil_filter_planar_from_rgba_invoke_glsl_function()");
    if (!yuv)
        return glslWrite(buf, "pixel = fromRgba(pixel);\n");
    if (fmt->subsampling != 0)
        return glslWrite(buf, "ERROR NOT SUPPORTED\n");
    return glslWrite(buf, "pixel = rgba2yuvPlanes(pixel);\n");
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

template <class T>
int planarToRgbaRows(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb, int ce)
{
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(in, &planes))
        return 1;
    const ChannelPositions& pos = planes.pos;
    const PlaneGeometry* geo = planes.geo;
    const bool* present = planes.present;
    const int dx = in->subsampling == GIL_SUB_422 || in->subsampling == GIL_SUB_420 ? 2 : 1;
    const int dy = in->subsampling == GIL_SUB_420 ? 2 : 1;
    for (int r = rb; r < re; ++r) {
        for (int c = cb; c < ce; ++c) {
            float v[4];
            for (int k = 0; k < 4; ++k) {
                if (!present[k]) {
                    v[k] = k == 3 ? fullScale<T>() : 0.0f;
                    continue;
                }
                int x = (k == 1 || k == 2) ? c / dx : c, y = (k == 1 || k == 2) ? r / dy : r;
                x = x < geo[k].width ? x : geo[k].width - 1;
                y = y < geo[k].height ? y : geo[k].height - 1;
                const uint8_t* plane = static_cast<const uint8_t*>(in->planes[pos.pos[k]]);
                v[k] = float(readSampleAt<T>(plane + int64_t(y) * geo[k].rowBytes + int64_t(x) * sizeof(T)));
            }
            T px[4];
            if (yuv) {
                const float yuvValues[3] = {toFormula<T>(T(v[0])), toFormula<T>(T(v[1])), toFormula<T>(T(v[2]))};
                float rgb[3];
                yuvToRgb(kPlanarSet, yuvValues, rgb);
                for (int k = 0; k < 3; ++k)
                    px[k] = fromFormula<T>(rgb[k]);
            } else {
                for (int k = 0; k < 3; ++k)
                    px[k] = T(v[k]);
            }
            px[3] = T(v[3]);
            std::memcpy(pixelAt(out, r, c), px, sizeof(px));
        }
    }
    return 0;
}

template <class T>
int rgbaToPlanarRows(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb, int ce)
{
    const bool yuv = fmt->colormodel == GIL_MODEL_YUV;
    ChannelPlanes planes(fmt->channel_order);
    if (findChannelPlanes(out, &planes))
        return 1;
    const ChannelPositions& pos = planes.pos;
    const PlaneGeometry* geo = planes.geo;
    const bool* present = planes.present;
    for (int r = rb; r < re; ++r) {
        for (int c = cb; c < ce; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            T v[4] = {px[0], px[1], px[2], px[3]};
            if (yuv) {
                const float rgb[3] = {toFormula<T>(px[0]), toFormula<T>(px[1]), toFormula<T>(px[2])};
                float yuvValues[3];
                rgbToYuv(rgb, yuvValues);
                for (int k = 0; k < 3; ++k)
                    v[k] = fromFormula<T>(yuvValues[k]);
            }
            for (int k = 0; k < 4; ++k) {
                if (!present[k] || c >= geo[k].width || r >= geo[k].height)
                    continue;
                uint8_t* plane = static_cast<uint8_t*>(out->planes[pos.pos[k]]);
                writeSampleAt<T>(plane + int64_t(r) * geo[k].rowBytes + int64_t(c) * sizeof(T), v[k]);
            }
        }
    }
    return 0;
}

int planarRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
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
    if (!planar->planar || !rgba->pixels || rgba->planar || rgba->channels != 4)
        return fail("NULL image in gil_filter_planar_run_cpu()");
    if (!yuv && !ChannelPositions(fmt->channel_order).complete())
        return fail("invalid format in gil_filter_planar_run_cpu()");
    const int bytes = formatSampleBytes(planar);
    if ((bytes != 1 && bytes != 2 && bytes != 4) || rgba->pixelstride != 4 * bytes)
        return fail("pixel stride not supported in gil_filter_planar_run_cpu()");
    if (yuv && planar->channels != 3 && planar->channels != 4)
        return fail("pixel stride not supported in gil_filter_planar_run_cpu()");
    if (!yuv && planar->channels != 3 && planar->channels != 4)
        return 0;
    const int subsampling = toRgba(f) ? in->subsampling : fmt->subsampling;
    if (subsampling != 0 && (!toRgba(f) || (subsampling != GIL_SUB_422 && subsampling != GIL_SUB_420)))
        return fail("not supported layout in gil_filter_planar_run_cpu()");
    rb = rb < 0 ? 0 : rb;
    re = re > in->height ? in->height : re;
    cb = cb < 0 ? 0 : cb;
    ce = ce > in->width ? in->width : ce;
    int result = 0;
    withSampleType(bytes, [&](auto zero) {
        using T = decltype(zero);
        result = toRgba(f) ? planarToRgbaRows<T>(fmt, in, out, rb, re, cb, ce)
                           : rgbaToPlanarRows<T>(fmt, in, out, rb, re, cb, ce);
    });
    return result;
}

int planarRunEx(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_planar_run_ex()");
    if (f->runmode == GIL_RUNMODE_CPU)
        return planarRunCpu(f, rb, re, cb, ce);
    return 0;
}

} // namespace

void constructPlanar(gil_filter* f)
{
    if (toRgba(f))
        f->pass_kind = GIL_PASS_PLANAR_INPUT;
    auto* s = newState<ConversionState>(f, toRgba(f) ? "error allocating memory in gil_filter_planar_to_rgba_constructor()"
                                                     : "error allocating memory in gil_filter_planar_from_rgba_constructor()");
    if (!s)
        return;
    f->configure = planarConfigure;
    f->run_ex = planarRunEx;
    f->declare_glsl_function = planarFunction;
    f->invoke_glsl_function = planarInvoke;
}

} // namespace gil
