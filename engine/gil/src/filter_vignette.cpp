#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "filter_sampling.h"
#include "simd.h"

namespace gil {
namespace {

struct gil_vignette_state {
    float center[2]; // x, y as fractions of the width and height
    float radius;    // inner radius, a fraction of the height
    float band;      // outer radius - inner radius, a fraction of the height
    float gain;      // squared brightness beyond the outer radius
    int32_t location;
};

// The five values in upload order: centre x, centre y, radius, band, gain.
void vignetteValues(const gil_vignette_state* s, float out[5])
{
    out[0] = s->center[0];
    out[1] = s->center[1];
    out[2] = s->radius;
    out[3] = s->band;
    out[4] = s->gain;
}

int gil_filter_vignette_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_vignette_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_vignette_configure()");
    const float* v = static_cast<const float*>(value);
    if (!std::strcmp(key, "center")) {
        s->center[0] = v[0];
        s->center[1] = v[1];
    } else if (!std::strcmp(key, "radius")) {
        s->radius = v[0];
        s->band = v[1];
    } else if (!std::strcmp(key, "gain")) {
        s->gain = v[0];
    }
    return 0;
}

int vignetteUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform float radial_%d[6];\n", index);
}

// A band of zero width takes the gain everywhere inside the outer radius, on
// both paths (a division by zero would reach the output as NaN).
int vignetteFunction(gil_filter*, char* buf)
{
    return glslWrite(buf, "vec4 radial_filter(vec4 pixel, vec2 uv, vec2 center, vec2 radii, float gain)\n{\n"
                          "    float r1 = radii.x * radii.x;\n"
                          "    float r2 = radii.y * radii.y;\n"
                          "    vec2 d = uv - center;\n"
                          "    float dd = dot(d, d);\n"
                          "    float f = gain;\n"
                          "    if (dd <= r2) {\n"
                          "        float inv = abs(r1 - r2) <= 1e-7 ? 0.0 : 1.0 / (r2 - r1);\n"
                          "        float a = (r2 - dd) * inv;\n"
                          "        a = (a - 0.5) * 2.0;\n"
                          "        a = a / (1.0 + abs(a));\n"
                          "        a = a + 0.5;\n"
                          "        f = a * (1.0 - gain) + gain;\n"
                          "    }\n"
                          // A gain outside 0 .. 1 can make f negative, whose
                          // root is undefined (NaN on the CPU).
                          "    pixel.rgb *= sqrt(max(f, 0.0));\n"
                          "    return pixel;\n}\n");
}

int vignetteInvoke(gil_filter*, int index, char* buf)
{
    return glslWrite(buf,
                     "pixel = radial_filter(pixel, vec2(TexCoord.x, TexCoord.y), vec2(radial_%d[0]*kWidth, "
                     "radial_%d[1]*kHeight), vec2(radial_%d[2], radial_%d[2]+radial_%d[3])*vec2(kHeight, kHeight), "
                     "radial_%d[4]);\n",
                     index, index, index, index, index, index);
}

int gil_filter_vignette_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_vignette_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_vignette_initialize_glsl_uniforms()");
    s->location = glslLocation(program, "radial_%d", index);
    return 0;
}

// The brightness factors' roots of lanes of pixels at squared distances dd
// from the centre, lane by lane the fragment's arithmetic.
template <class V>
V vignetteRoots(V dd, float r2, float inv, float gain)
{
    using namespace simd;
    const V half = splat(V{}, 0.5f), one = splat(V{}, 1.0f);
    V a = (splat(V{}, r2) - dd) * splat(V{}, inv);
    a = (a - half) * splat(V{}, 2.0f);
    a = a / (one + vabs(a));
    a = a + half;
    const V inside = a * splat(V{}, 1.0f - gain) + splat(V{}, gain);
    const V factor = select(dd <= splat(V{}, r2), inside, splat(V{}, gain));
    // As the fragment: a gain outside 0 .. 1 can make the factor negative,
    // whose root would be NaN (vmax gives 0 for a NaN factor too).
    return vsqrt(vmax(factor, splat(V{}, 0.0f)));
}

// Distances are measured from pixel centres to the untruncated centre, as the
// fragment sees them, so that both paths place the band alike. Four pixels a
// step share one vector of factors, the last few of a row go one by one
// through the same arithmetic.
template <class T>
void vignetteRows(const gil_vignette_state* s, const KernelBand& b)
{
    const float w = float(b.in->width), h = float(b.in->height);
    const float cx = w * s->center[0], cy = h * s->center[1];
    const float inner = s->radius * h, outer = (s->radius + s->band) * h;
    const float r2 = outer * outer, gain = s->gain;
    const float r1 = inner * inner;
    const float inv = std::fabs(r1 - r2) <= 1e-7f ? 0.0f : 1.0f / (r2 - r1);
    const float full = fullScale<T>();
    auto scale = [&](int r, int c, float k) {
        T px[4];
        std::memcpy(px, pixelAt(b.in, r, c), sizeof(px));
        for (int ch = 0; ch < 3; ++ch) {
            float v = float(px[ch]) * k;
            px[ch] = sizeof(T) == 4 ? T(v) : roundSample<T>(v < full ? v : full);
        }
        std::memcpy(pixelAt(b.out, r, c), px, sizeof(px));
    };
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const float dy = float(r) + 0.5f - cy, dy2 = dy * dy;
        int c = b.colBegin;
#if GIL_HAVE_SSE2
        for (; c + 4 <= b.colEnd; c += 4) {
            float dd[4], k[4];
            for (int i = 0; i < 4; ++i) {
                const float dx = float(c + i) + 0.5f - cx;
                dd[i] = dx * dx + dy2;
            }
            simd::storeLanes(k, vignetteRoots(simd::loadLanes(simd::F4{}, dd), r2, inv, gain));
            for (int i = 0; i < 4; ++i)
                scale(r, c + i, k[i]);
        }
#endif
        for (; c < b.colEnd; ++c) {
            const float dx = float(c) + 0.5f - cx;
            scale(r, c, vignetteRoots(simd::F1{dx * dx + dy2}, r2, inv, gain).v);
        }
    }
}

int gil_filter_vignette_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_vignette_run_cpu()",
        "output image size smaller than input image size in gil_filter_vignette_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_vignette_run_cpu()",
        "# channel not supported in gil_filter_vignette_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<gil_vignette_state>(f);
    withSampleType(b.bytes, [&](auto zero) { vignetteRows<decltype(zero)>(s, b); });
    return 0;
}

int gil_filter_vignette_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_vignette_run_ex()");
    return runByMode<gil_vignette_state>(
        f, "NULL object in gil_filter_vignette_run_opengl()", "NULL object in gil_filter_vignette_run_ex()",
        [](gil_vignette_state* s) {
            float values[5];
            vignetteValues(s, values);
            glUniform1fv(s->location, 5, values);
        },
        [&](gil_vignette_state*) { return gil_filter_vignette_run_cpu(f, rb, re, cb, ce); });
}

} // namespace

void gil_filter_vignette_constructor(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_vignette_configure;
    f->run_ex = gil_filter_vignette_run_ex;
    f->declare_glsl_uniforms = vignetteUniforms;
    f->declare_glsl_function = vignetteFunction;
    f->invoke_glsl_function = vignetteInvoke;
    f->initialize_glsl_uniforms = gil_filter_vignette_initialize_glsl_uniforms;
    auto* s = newState<gil_vignette_state>(f, "error allocating memory in gil_filter_vignette_constructor()");
    if (!s)
        return;
    s->center[0] = s->center[1] = 0.5f;
    s->radius = 0.2f;
    s->band = 0.5f;
    s->gain = 1.0f;
    s->location = -1;
}

} // namespace gil
