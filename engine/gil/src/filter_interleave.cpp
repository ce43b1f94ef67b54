#include <string>

#include "conversion.h"

namespace gil {
namespace {

bool interleaveToRgba(const gil_filter* f)
{
    return f->type == GIL_FILTER_INTERLEAVE_TO_RGBA;
}

const gil_intrinsics* interleaveFormat(const gil_filter* f)
{
    auto* s = stateOf<gil_conversion_state>(f);
    return s ? s->format : nullptr;
}

bool isPacked(const gil_intrinsics* fmt)
{
    return fmt->colormodel == GIL_MODEL_YUV && (fmt->subsampling == GIL_SUB_422 || fmt->subsampling == GIL_SUB_411);
}

int gil_filter_interleave_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_conversion_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_interleave_configure()");
    if (!std::strcmp(key, "format")) {
        s->format = static_cast<const gil_intrinsics*>(value);
        // Packing pixel pairs and quads reads the neighbours of a pixel: a
        // pass of its own then reads what the filters before it wrote.
        if (!interleaveToRgba(f) && s->format && isPacked(s->format))
            f->pass_kind = GIL_PASS_MOVES_PIXELS;
    }
    return 0;
}

int gil_filter_interleave_glsl_function(gil_filter* f, char* buf)
{
    const gil_intrinsics* fmt = interleaveFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_interleave_glsl_function()");
    char text[1024];
    if (fmt->colormodel == GIL_MODEL_YUV) {
        if (fmt->subsampling != 0 && fmt->subsampling != GIL_SUB_422 && fmt->subsampling != GIL_SUB_411)
            return glslWrite(buf, "ERROR NOT SUPPORTED\n");
        return glslWrite(buf, "%s", interleaveToRgba(f) ? yuvToRgbaGlsl(kInterleavedSet, text, sizeof(text))
                                                        : kRgbaToYuvGlsl);
    }
    if (interleaveToRgba(f)) {
        switch (fmt->colormodel) {
        case GIL_MODEL_LUMA: return glslWrite(buf, "vec4 toRgba(vec4 pixel) { return vec4(pixel.r, pixel.r, pixel.r, 1.0); }\n");
        case GIL_MODEL_MASK: return glslWrite(buf, "vec4 toRgba(vec4 pixel) { return vec4(1.0, 1.0, 1.0, pixel.r); }\n");
        case GIL_MODEL_RGB: {
            char swz[5];
            readSwizzle(fmt->channel_order, swz);
            return glslWrite(buf, "vec4 toRgba(vec4 pixel) { return pixel.%s; }\n", swz);
        }
        default: return glslWrite(buf, "%s", "");
        }
    }
    switch (fmt->colormodel) {
    case GIL_MODEL_LUMA:
        return glslWrite(buf, "vec4 fromRgba(vec4 pixel) { float luma = (pixel.r+pixel.g+pixel.b)*0.333333; "
                              "return vec4(luma, luma, luma, luma); }\n");
    case GIL_MODEL_MASK:
        return glslWrite(buf, "vec4 fromRgba(vec4 pixel) { return vec4(pixel.a, pixel.a, pixel.a, pixel.a); }\n");
    case GIL_MODEL_RGB: {
        char order[5];
        orderLetters(fmt->channel_order, order);
        return glslWrite(buf, "vec4 fromRgba(vec4 pixel) { return pixel.%s; }\n", order);
    }
    default: return glslWrite(buf, "%s", "");
    }
}

// Packed texels are fetched whole, clamped to the row, so both paths read
// the same samples at odd widths. 4:2:2 holds Y0 U Y1 V in order 'rgba' and
// U Y0 V Y1 in the others; 4:1:1 holds U Y0 Y1 and V Y2 Y3 in a quad's two
// texels.
// The invoke text of either direction; the format is there.
int interleaveInvoke(const gil_intrinsics* fmt, bool to, char* buf)
{
    if (fmt->colormodel == GIL_MODEL_LUMA || fmt->colormodel == GIL_MODEL_MASK || fmt->colormodel == GIL_MODEL_RGB)
        return glslWrite(buf, to ? "pixel = toRgba(pixel);\n" : "pixel = fromRgba(pixel);\n");
    if (fmt->colormodel != GIL_MODEL_YUV)
        return glslWrite(buf, "%s", "");
    if (fmt->subsampling == 0) {
        // Sample k holds the channel of the order's letter k (Y for r, U for
        // g, V for b), as the CPU kernels read and write it: in any order but
        // 'rgba' the texel goes through the order's swizzle, or 'bgra' would
        // take V for Y.
        if (fmt->channel_order == GIL_ORDER_RGBA)
            return glslWrite(buf, to ? "pixel = yuv2rgba(pixel);\n" : "pixel = rgba2yuv(pixel);\n");
        char letters[5];
        if (to) {
            readSwizzle(fmt->channel_order, letters);
            return glslWrite(buf, "pixel = yuv2rgba(pixel.%s);\n", letters);
        }
        orderLetters(fmt->channel_order, letters);
        return glslWrite(buf, "pixel = rgba2yuv(pixel).%s;\n", letters);
    }
    // The packed texels are fetched at the pixel's own column (TexCoord sits
    // at the pixel's centre, so a parity or a doubling of TexCoord itself
    // would give every pixel of a pair one Y, or pair the wrong pixels).
    if (fmt->subsampling == GIL_SUB_422) {
        if (to)
            return glslWrite(buf,
                             "{\n    ivec2 p = ivec2(TexCoord);\n"
                             "    ivec2 last = textureSize(image, 0) - 1;\n"
                             "    vec4 t = texelFetch(image, min(ivec2(p.x / 2, p.y), last), 0);\n"
                             "    bool second = p.x %% 2 == 1;\n"
                             "    pixel = yuv2rgba(%s);\n}\n",
                             fmt->channel_order == GIL_ORDER_RGBA ? "vec4(second ? t.b : t.r, t.g, t.a, 1.0)"
                                                                  : "vec4(second ? t.a : t.g, t.r, t.b, 1.0)");
        return glslWrite(buf, "{\n    ivec2 p = ivec2(TexCoord);\n"
                              "    ivec2 last = textureSize(image, 0) - 1;\n"
                              "    vec4 a = rgba2yuv(texelFetch(image, min(ivec2(p.x * 2, p.y), last), 0));\n"
                              "    vec4 b = rgba2yuv(texelFetch(image, min(ivec2(p.x * 2 + 1, p.y), last), 0));\n"
                              "    pixel = vec4((a.g + b.g) * 0.5, a.r, (a.b + b.b) * 0.5, b.r);\n}\n");
    }
    if (fmt->subsampling == GIL_SUB_411) {
        if (to)
            return glslWrite(buf, "{\n    ivec2 p = ivec2(TexCoord);\n"
                                  "    ivec2 last = textureSize(image, 0) - 1;\n"
                                  "    int q = p.x / 4;\n"
                                  "    vec4 t1 = texelFetch(image, min(ivec2(q * 2, p.y), last), 0);\n"
                                  "    vec4 t2 = texelFetch(image, min(ivec2(q * 2 + 1, p.y), last), 0);\n"
                                  "    int k = p.x - q * 4;\n"
                                  "    float y = k == 0 ? t1.g : k == 1 ? t1.b : k == 2 ? t2.g : t2.b;\n"
                                  "    pixel = yuv2rgba(vec4(y, t1.r, t2.r, 1.0));\n}\n");
        return glslWrite(buf, "{\n    ivec2 p = ivec2(TexCoord);\n"
                              "    ivec2 last = textureSize(image, 0) - 1;\n"
                              "    int q = p.x / 2;\n"
                              "    vec4 y0 = rgba2yuv(texelFetch(image, min(ivec2(q * 4, p.y), last), 0));\n"
                              "    vec4 y1 = rgba2yuv(texelFetch(image, min(ivec2(q * 4 + 1, p.y), last), 0));\n"
                              "    vec4 y2 = rgba2yuv(texelFetch(image, min(ivec2(q * 4 + 2, p.y), last), 0));\n"
                              "    vec4 y3 = rgba2yuv(texelFetch(image, min(ivec2(q * 4 + 3, p.y), last), 0));\n"
                              "    float u = (y0.g + y1.g + y2.g + y3.g) * 0.25;\n"
                              "    float v = (y0.b + y1.b + y2.b + y3.b) * 0.25;\n"
                              "    pixel = p.x %% 2 == 0 ? vec4(u, y0.r, y1.r, 1.0) : vec4(v, y2.r, y3.r, 1.0);\n}\n");
    }
    return glslWrite(buf, "ERROR NOT SUPPORTED\n");
}

int gil_filter_interleave_to_rgba_invoke_glsl_function(gil_filter* f, int, char* buf)
{
    const gil_intrinsics* fmt = interleaveFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_interleave_to_rgba_invoke_glsl_function()");
    return interleaveInvoke(fmt, true, buf);
}

int gil_filter_interleave_from_rgba_invoke_glsl_function(gil_filter* f, int, char* buf)
{
    const gil_intrinsics* fmt = interleaveFormat(f);
    if (!fmt)
        return fail("NULL object in gil_filter_interleave_from_rgba_invoke_glsl_function()");
    return interleaveInvoke(fmt, false, buf);
}

struct InterleaveTexts {
    const char* stride;
    const char* channels;
};

template <class T>
void storeRgba(gil_image* out, int r, int c, const float v[4])
{
    T px[4] = {T(v[0]), T(v[1]), T(v[2]), T(v[3])};
    std::memcpy(pixelAt(out, r, c), px, sizeof(px));
}

template <class T>
void yuvToRgbaPixel(const float yuvSamples[3], float alpha, float out[4])
{
    const float yuv[3] = {toFormula<T>(T(yuvSamples[0])), toFormula<T>(T(yuvSamples[1])), toFormula<T>(T(yuvSamples[2]))};
    float rgb[3];
    yuvToRgb(kInterleavedSet, yuv, rgb);
    for (int k = 0; k < 3; ++k)
        out[k] = float(fromFormula<T>(rgb[k]));
    out[3] = alpha;
}

// Four channels of an RGB order, each in its own place: a plain reordering
// of the samples, one tight loop per row (the frame-sized passes of a colour
// chain on BGRA frames). toRgba: RGBA sample k is the pixel's sample pos[k];
// else the RGBA samples go to those places.
template <class T>
__attribute__((noinline)) bool reorderRows(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                           int re, int cb, int ce, bool toRgba)
{
    const gil_image* side = toRgba ? in : out;
    if (fmt->colormodel != GIL_MODEL_RGB || side->channels != 4)
        return false;
    const ChannelPositions cp(fmt->channel_order);
    bool seen[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (cp.pos[k] < 0 || cp.pos[k] > 3 || seen[cp.pos[k]])
            return false;
        seen[cp.pos[k]] = true;
    }
    const int p0 = cp.pos[0], p1 = cp.pos[1], p2 = cp.pos[2], p3 = cp.pos[3];
    for (int r = rb; r < re; ++r) {
        // The reordered side is addressed by its channels, the RGBA side by its pixel stride.
        const T* from = reinterpret_cast<const T*>(static_cast<const uint8_t*>(in->pixels) + int64_t(r) * in->rowstride);
        T* to = reinterpret_cast<T*>(static_cast<uint8_t*>(out->pixels) + int64_t(r) * out->rowstride);
        for (int c = cb; c < ce; ++c) {
            const T* a = from + 4 * int64_t(c);
            T* b = to + 4 * int64_t(c);
            if (toRgba) {
                const T x0 = a[p0], x1 = a[p1], x2 = a[p2], x3 = a[p3];
                b[0] = x0, b[1] = x1, b[2] = x2, b[3] = x3;
            } else {
                const T x0 = a[0], x1 = a[1], x2 = a[2], x3 = a[3];
                b[p0] = x0, b[p1] = x1, b[p2] = x2, b[p3] = x3;
            }
        }
    }
    return true;
}

// Sample index of row r of an interleaved image, read or written as a value.
template <class T>
float sampleAt(const gil_image* img, int r, int index)
{
    return float(readSampleAt<T>(static_cast<const uint8_t*>(img->pixels) + int64_t(r) * img->rowstride +
                                 int64_t(index) * sizeof(T)));
}

template <class T>
void putSample(gil_image* img, int r, int index, T v)
{
    writeSampleAt<T>(static_cast<uint8_t*>(img->pixels) + int64_t(r) * img->rowstride + int64_t(index) * sizeof(T), v);
}

// Y, U and V of RGBA pixel (r, c) of the input (the last column for c past it).
template <class T>
void yuvOfRgba(const gil_image* in, int r, int c, float yuv[3])
{
    c = c < in->width ? c : in->width - 1;
    const uint8_t* p = pixelAt(const_cast<gil_image*>(in), r, c);
    const float rgb[3] = {toFormula<T>(readSampleAt<T>(p)), toFormula<T>(readSampleAt<T>(p + sizeof(T))),
                          toFormula<T>(readSampleAt<T>(p + 2 * sizeof(T)))};
    rgbToYuv(rgb, yuv);
}

// The four channel values of pixel (r, c) by the channel order; a channel
// the pixel lacks reads 0, and alpha full.
template <class T>
void orderedSamples(const ChannelPositions& pos, const gil_image* in, int r, int c, float v[4])
{
    const int n = in->channels;
    for (int k = 0; k < 4; ++k) {
        const int p = pos.pos[k];
        v[k] = p >= 0 && p < n ? sampleAt<T>(in, r, c * n + p) : (k == 3 ? fullScale<T>() : 0.0f);
    }
}

// Each kernel is a function of its own: folded into the format dispatch they
// competed for the inliner's budget, and which of them came out slow (up to
// twice the time over full HD) changed with unrelated edits.
template <class T>
__attribute__((noinline)) int yuv444_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    const ChannelPositions pos(fmt->channel_order);
    // One pixel a step: four a step (fourAStep) took 23.2 ms against 14.0 ms
    // over full HD on one core.
    for (int r = rb; r < re; ++r)
        for (int c = cb; c < ce; ++c) {
            float v[4], px[4];
            orderedSamples<T>(pos, in, r, c, v);
            yuvToRgbaPixel<T>(v, v[3], px);
            storeRgba<T>(out, r, c, px);
        }
    return 0;
}

// A pair of pixels shares one U and one V: whole pairs inside the row's
// texels are read once and both pixels converted, the pixels left over (a
// band starting on a second pixel, an odd last pixel, which repeats the last
// whole pair) one by one with the same arithmetic.
template <class T>
__attribute__((noinline)) int yuv422_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    const float full = fullScale<T>();
    const int pairs = in->width / 2;
    const bool rgbaOrder = fmt->channel_order == GIL_ORDER_RGBA;
    const int y0At = rgbaOrder ? 0 : 1, y1At = rgbaOrder ? 2 : 3, uAt = rgbaOrder ? 1 : 0, vAt = rgbaOrder ? 3 : 2;
    for (int r = rb; r < re; ++r) {
        auto one = [&](int c) {
            float px[4] = {0, 0, 0, full};
            if (pairs > 0) {
                const int p = (c / 2 < pairs ? c / 2 : pairs - 1) * 4;
                const float yuv[3] = {sampleAt<T>(in, r, p + (c % 2 == 1 ? y1At : y0At)), sampleAt<T>(in, r, p + uAt),
                                      sampleAt<T>(in, r, p + vAt)};
                yuvToRgbaPixel<T>(yuv, full, px);
            }
            storeRgba<T>(out, r, c, px);
        };
        int c = cb;
        if (c < ce && c % 2 == 1)
            one(c++);
        for (; c + 1 < ce && c / 2 < pairs; c += 2) {
            const int p = c / 2 * 4;
            const float u = sampleAt<T>(in, r, p + uAt), v = sampleAt<T>(in, r, p + vAt);
            const float first[3] = {sampleAt<T>(in, r, p + y0At), u, v};
            const float second[3] = {sampleAt<T>(in, r, p + y1At), u, v};
            float px[4];
            yuvToRgbaPixel<T>(first, full, px);
            storeRgba<T>(out, r, c, px);
            yuvToRgbaPixel<T>(second, full, px);
            storeRgba<T>(out, r, c + 1, px);
        }
        for (; c < ce; ++c)
            one(c);
    }
    return 0;
}

// A quad of pixels shares one U and one V across its two texels: whole quads
// inside the row's texels are read once and their four pixels converted, the
// pixels left over one by one with the same arithmetic.
template <class T>
__attribute__((noinline)) int yuv411_to_rgba(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    const float full = fullScale<T>();
    const int texels = in->width / 2;
    for (int r = rb; r < re; ++r) {
        auto one = [&](int c) {
            float px[4] = {0, 0, 0, full};
            if (texels > 0) {
                const int q = c / 4, k = c % 4;
                const int t1 = (2 * q < texels ? 2 * q : texels - 1) * 3;
                const int t2 = (2 * q + 1 < texels ? 2 * q + 1 : texels - 1) * 3;
                const int yAt = k == 0 ? t1 + 1 : k == 1 ? t1 + 2 : k == 2 ? t2 + 1 : t2 + 2;
                const float yuv[3] = {sampleAt<T>(in, r, yAt), sampleAt<T>(in, r, t1), sampleAt<T>(in, r, t2)};
                yuvToRgbaPixel<T>(yuv, full, px);
            }
            storeRgba<T>(out, r, c, px);
        };
        int c = cb;
        for (; c < ce && c % 4 != 0; ++c)
            one(c);
        for (; c + 3 < ce && 2 * (c / 4) + 1 < texels; c += 4) {
            const int t1 = c / 2 * 3, t2 = t1 + 3;
            const float u = sampleAt<T>(in, r, t1), v = sampleAt<T>(in, r, t2);
            const int yAt[4] = {t1 + 1, t1 + 2, t2 + 1, t2 + 2};
            for (int k = 0; k < 4; ++k) {
                const float yuv[3] = {sampleAt<T>(in, r, yAt[k]), u, v};
                float px[4];
                yuvToRgbaPixel<T>(yuv, full, px);
                storeRgba<T>(out, r, c + k, px);
            }
        }
        for (; c < ce; ++c)
            one(c);
    }
    return 0;
}

template <class T>
__attribute__((noinline)) int luma_to_rgba(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                           int re, int cb, int ce)
{
    for (int r = rb; r < re; ++r)
        fourAStep(cb, ce, [&](int c) {
            const float l = sampleAt<T>(in, r, c * in->channels);
            const float px[4] = {l, l, l, fullScale<T>()};
            storeRgba<T>(out, r, c, px);
        });
    return 0;
}

template <class T>
__attribute__((noinline)) int mask_to_rgba(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                           int re, int cb, int ce)
{
    const float full = fullScale<T>();
    for (int r = rb; r < re; ++r)
        fourAStep(cb, ce, [&](int c) {
            const float px[4] = {full, full, full, sampleAt<T>(in, r, c * in->channels)};
            storeRgba<T>(out, r, c, px);
        });
    return 0;
}

template <class T>
__attribute__((noinline)) int rgb_to_rgba(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                          int re, int cb, int ce)
{
    const ChannelPositions pos(fmt->channel_order);
    for (int r = rb; r < re; ++r)
        fourAStep(cb, ce, [&](int c) {
            float px[4];
            orderedSamples<T>(pos, in, r, c, px);
            storeRgba<T>(out, r, c, px);
        });
    return 0;
}

// Interleaved image of any layout to RGBA, by its colour model.
template <class T>
int toRgbaRows(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb, int ce)
{
    switch (fmt->colormodel) {
    case GIL_MODEL_YUV:
        if (fmt->subsampling == GIL_SUB_422)
            return yuv422_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
        if (fmt->subsampling == GIL_SUB_411)
            return yuv411_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
        return yuv444_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
    case GIL_MODEL_LUMA: return luma_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
    case GIL_MODEL_MASK: return mask_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
    default: return rgb_to_rgba<T>(fmt, in, out, rb, re, cb, ce);
    }
}

template <class T>
__attribute__((noinline)) int rgba_to_yuv444(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    const ChannelPositions pos(fmt->channel_order);
    const int n = out->channels;
    // One pixel a step: four a step (fourAStep) was no faster (22.4 ms against
    // 22.2 ms over full HD on one core).
    for (int r = rb; r < re; ++r)
        for (int c = cb; c < ce; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            float yuv[3];
            yuvOfRgba<T>(in, r, c, yuv);
            const T v[4] = {fromFormula<T>(yuv[0]), fromFormula<T>(yuv[1]), fromFormula<T>(yuv[2]), px[3]};
            for (int k = 0; k < 4; ++k)
                if (pos.pos[k] >= 0 && pos.pos[k] < n)
                    putSample<T>(out, r, c * n + pos.pos[k], v[k]);
        }
    return 0;
}

template <class T>
__attribute__((noinline)) int rgba_to_yuv422(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    for (int r = rb; r < re; ++r)
        for (int pair = cb / 2; pair < out->width / 2 && pair * 2 < ce; ++pair) {
            float a[3], b[3];
            yuvOfRgba<T>(in, r, pair * 2, a);
            yuvOfRgba<T>(in, r, pair * 2 + 1, b);
            putSample<T>(out, r, pair * 4, fromFormula<T>((a[1] + b[1]) * 0.5f));
            putSample<T>(out, r, pair * 4 + 1, fromFormula<T>(a[0]));
            putSample<T>(out, r, pair * 4 + 2, fromFormula<T>((a[2] + b[2]) * 0.5f));
            putSample<T>(out, r, pair * 4 + 3, fromFormula<T>(b[0]));
        }
    return 0;
}

// A quad's two texels share its four pixels' conversions: a whole quad in
// the band is converted once and both texels written; a texel whose quad
// partner is outside the band is made alone with the same arithmetic.
template <class T>
__attribute__((noinline)) int rgba_to_yuv411(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                             int re, int cb, int ce)
{
    const int texels = out->width / 2;
    for (int r = rb; r < re; ++r)
        for (int t = cb / 2; t < texels && t * 2 < ce;) {
            const int q = t / 2;
            float y[4][3];
            for (int k = 0; k < 4; ++k)
                yuvOfRgba<T>(in, r, q * 4 + k, y[k]);
            const bool both = t % 2 == 0 && t + 1 < texels && (t + 1) * 2 < ce;
            for (int u = t; u <= (both ? t + 1 : t); ++u) {
                const int chroma = u % 2 == 0 ? 1 : 2;
                const float mean = (y[0][chroma] + y[1][chroma] + y[2][chroma] + y[3][chroma]) * 0.25f;
                const int first = u % 2 == 0 ? 0 : 2;
                putSample<T>(out, r, u * 3, fromFormula<T>(mean));
                putSample<T>(out, r, u * 3 + 1, fromFormula<T>(y[first][0]));
                putSample<T>(out, r, u * 3 + 2, fromFormula<T>(y[first + 1][0]));
            }
            t += both ? 2 : 1;
        }
    return 0;
}

// The one-channel forms write what the GPU writes, the mean for luma and the
// alpha for mask, so that a chain gives one picture on either path.
template <class T>
__attribute__((noinline)) int rgba_to_luma(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                           int re, int cb, int ce)
{
    // One pixel a step: four a step (fourAStep) was no faster (6.16 ms against
    // 6.13 ms over full HD on one core).
    for (int r = rb; r < re; ++r)
        for (int c = cb; c < ce; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            const float mean = (float(px[0]) + float(px[1]) + float(px[2])) * 0.333333f;
            putSample<T>(out, r, c * out->channels, roundSample<T>(mean));
        }
    return 0;
}

template <class T>
__attribute__((noinline)) int rgba_to_mask(const gil_intrinsics*, const gil_image* in, gil_image* out, int rb,
                                           int re, int cb, int ce)
{
    for (int r = rb; r < re; ++r)
        fourAStep(cb, ce, [&](int c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            putSample<T>(out, r, c * out->channels, px[3]);
        });
    return 0;
}

template <class T>
__attribute__((noinline)) int rgba_to_rgb(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb,
                                          int re, int cb, int ce)
{
    const ChannelPositions pos(fmt->channel_order);
    const int n = out->channels;
    // One pixel a step: four a step (fourAStep) took 10.7 ms against 9.9 ms
    // over full HD on one core.
    for (int r = rb; r < re; ++r)
        for (int c = cb; c < ce; ++c) {
            T px[4];
            std::memcpy(px, pixelAt(const_cast<gil_image*>(in), r, c), sizeof(px));
            for (int k = 0; k < 4; ++k)
                if (pos.pos[k] >= 0 && pos.pos[k] < n)
                    putSample<T>(out, r, c * n + pos.pos[k], px[k]);
        }
    return 0;
}

// RGBA to an interleaved image of any layout, by its colour model. Packed
// 4:2:2 and 4:1:1 outputs are packed on the CPU as on the GPU, in the layout
// the conversions to RGBA read back, rather than refused.
template <class T>
int fromRgbaRows(const gil_intrinsics* fmt, const gil_image* in, gil_image* out, int rb, int re, int cb, int ce)
{
    switch (fmt->colormodel) {
    case GIL_MODEL_YUV:
        if (fmt->subsampling == GIL_SUB_422)
            return rgba_to_yuv422<T>(fmt, in, out, rb, re, cb, ce);
        if (fmt->subsampling == GIL_SUB_411)
            return rgba_to_yuv411<T>(fmt, in, out, rb, re, cb, ce);
        return rgba_to_yuv444<T>(fmt, in, out, rb, re, cb, ce);
    case GIL_MODEL_LUMA: return rgba_to_luma<T>(fmt, in, out, rb, re, cb, ce);
    case GIL_MODEL_MASK: return rgba_to_mask<T>(fmt, in, out, rb, re, cb, ce);
    default: return rgba_to_rgb<T>(fmt, in, out, rb, re, cb, ce);
    }
}

int gil_filter_interleave_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    const gil_intrinsics* fmt = interleaveFormat(f);
    gil_image* in = f->input;
    gil_image* out = f->output;
    if (!fmt || !in || !out || !in->pixels || !out->pixels)
        return fail("NULL image in gil_filter_interleave_run_cpu()");
    if (out->width < in->width || out->height < in->height)
        return fail("output image size smaller than input image size in gil_filter_interleave_run_cpu()");
    const bool to = interleaveToRgba(f);
    const gil_image* side = to ? in : out; // the non-RGBA image
    const gil_image* rgba = to ? out : in;
    const int model = fmt->colormodel;
    if (model != GIL_MODEL_YUV && model != GIL_MODEL_LUMA && model != GIL_MODEL_MASK && model != GIL_MODEL_RGB)
        return 0;
    const bool packed = model == GIL_MODEL_YUV && (fmt->subsampling == GIL_SUB_422 || fmt->subsampling == GIL_SUB_411);
    if (model == GIL_MODEL_YUV && fmt->subsampling != 0 && !packed)
        return fail("not supported layout in gil_filter_interleave_run_cpu()");
    // Bytes per sample from the format: a packed image's pixelstride covers a
    // pixel pair. Packed samples of 16 bits or float convert as 8-bit ones do,
    // as their float textures do on the GPU.
    const int bytes = formatSampleBytes(side);
    if (rgba->channels != 4 || rgba->planar || (bytes != 1 && bytes != 2 && bytes != 4) ||
        rgba->pixelstride != 4 * bytes) {
        if (model == GIL_MODEL_LUMA)
            return fail(to ? "pixel stride not supported in luma_to_rgba()" : "pixel stride not supported in rgba_to_luma()");
        if (model == GIL_MODEL_MASK)
            return fail(to ? "pixel stride not supported in mask_to_rgba()" : "pixel stride not supported in rgba_to_mask()");
        if (packed)
            return fail(fmt->subsampling == GIL_SUB_422 ? "pixel stride not supported in yuv422_to_rgba()"
                                                        : "pixel stride not supported in yuv411_to_rgba()");
        return fail("pixel stride not supported in gil_filter_interleave_run_cpu()");
    }
    if (model == GIL_MODEL_LUMA && side->channels != 1)
        return fail(to ? "number channels not supported in luma_to_rgba()" : "number channels not supported in rgba_to_luma()");
    if (model == GIL_MODEL_MASK && side->channels != 1)
        return fail(to ? "number channels not supported in mask_to_rgba()" : "number channels not supported in rgba_to_mask()");
    // An RGBA-to-4:4:4 output of two samples is left alone, as an RGB one is.
    if (model == GIL_MODEL_YUV && !to && !packed && side->channels == 2)
        return 0;
    if (model == GIL_MODEL_YUV && side->channels != 3 && side->channels != 4)
        return fail(packed ? (fmt->subsampling == GIL_SUB_422 ? "pixel stride not supported in yuv422_to_rgba()"
                                                              : "pixel stride not supported in yuv411_to_rgba()")
                           : "pixel stride not supported in gil_filter_interleave_run_cpu()");
    if (model == GIL_MODEL_RGB && side->channels != 3 && side->channels != 4)
        return 0;
    // A row of the packed or interleaved side must hold what the kernel reads or writes.
    const int64_t rowNeed = packed ? int64_t(side->width / 2) * (fmt->subsampling == GIL_SUB_422 ? 4 : 3) * bytes
                                   : int64_t(side->width) * side->channels * bytes;
    if (side->rowstride < rowNeed || side->planar)
        return fail("pixel stride not supported in gil_filter_interleave_run_cpu()");
    rb = rb < 0 ? 0 : rb;
    re = re > in->height ? in->height : re;
    cb = cb < 0 ? 0 : cb;
    ce = ce > in->width ? in->width : ce;
    withSampleType(bytes, [&](auto zero) {
        using T = decltype(zero);
        if (reorderRows<T>(fmt, in, out, rb, re, cb, ce, to))
            return;
        if (to)
            toRgbaRows<T>(fmt, in, out, rb, re, cb, ce);
        else
            fromRgbaRows<T>(fmt, in, out, rb, re, cb, ce);
    });
    return 0;
}

int gil_filter_interleave_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_interleave_run_ex()");
    if (f->runmode == GIL_RUNMODE_CPU)
        return gil_filter_interleave_run_cpu(f, rb, re, cb, ce);
    return 0;
}

} // namespace

namespace {
void installInterleave(gil_filter* f, gil_filter_glsl_indexed_fn invoke, const char* allocMessage)
{
    installConversion(f, gil_filter_interleave_configure, gil_filter_interleave_run_ex,
                      gil_filter_interleave_glsl_function, invoke, allocMessage);
}
} // namespace

void gil_filter_interleave_to_rgba_constructor(gil_filter* f)
{
    installInterleave(f, gil_filter_interleave_to_rgba_invoke_glsl_function,
                      "error allocating memory in gil_filter_interleave_to_rgba_constructor()");
}

void gil_filter_interleave_from_rgba_constructor(gil_filter* f)
{
    installInterleave(f, gil_filter_interleave_from_rgba_invoke_glsl_function,
                      "error allocating memory in gil_filter_interleave_from_rgba_constructor()");
}

} // namespace gil
