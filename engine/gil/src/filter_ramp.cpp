/*
 * Paints a white picture whose alpha is a smoothed linear or radial ramp, either through generated
 * GLSL or through a CPU loop that follows the same arithmetic. One state of six floats feeds both
 * paths: rampConfigure fills it, a GPU run uploads it as a uniform array, and rampRows reads it
 * directly. Points and radius are kept as fractions of the image size and become pixels only when
 * drawn. The uniform location must be looked up by rampInitUniforms before a GPU run can upload
 * anything. A change to the maths on one path needs the same change on the other, or their masks
 * will differ.
 */
#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "filter_sampling.h"

namespace gil {
namespace {

// The order of the six floats is relied on by rampConfigure, rampInvoke, rampRows and the defaults
// in constructRamp, so moving one value means changing them together.
struct RampState {
    float params[6]; // linear: pt1, pt2, smooth; radial: centre, radius twice, smooth
    int32_t ramp_location;
};

bool isRadialRamp(const gil_filter* f)
{
    return f->type == GIL_FILTER_RAMP_RADIAL;
}

// The point, centre and smooth keys read two floats from value and the radius key reads one, so
// the caller's array must be that long. A key that belongs to the other shape, or to neither,
// changes nothing and still returns 0.
int rampConfigure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<RampState>(f);
    if (!s)
        return fail(isRadialRamp(f) ? "NULL object in gil_filter_ramp_radial_configure()"
                                    : "NULL object in gil_filter_ramp_linear_configure()");
    const float* v = static_cast<const float*>(value);
    const bool radial = isRadialRamp(f);
    if (!std::strcmp(key, radial ? "center" : "pt1")) {
        s->params[0] = v[0];
        s->params[1] = v[1];
    } else if (!radial && !std::strcmp(key, "pt2")) {
        s->params[2] = v[0];
        s->params[3] = v[1];
    } else if (radial && !std::strcmp(key, "radius")) {
        // Filling both slots keeps the smooth pair at 4 and 5 for either shape. Both paths take
        // the reach from slot 2 alone.
        s->params[2] = s->params[3] = v[0];
    } else if (!std::strcmp(key, "smooth")) {
        s->params[4] = v[0];
        s->params[5] = v[1];
    }
    return 0;
}

// The index in the name keeps two ramps in one program apart. rampInvoke and rampInitUniforms
// build the same name, so the three must agree.
int rampUniforms(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isRadialRamp(f) ? "uniform float radial_%d[6];\n" : "uniform float ramp_%d[6];\n", index);
}

// The smooth step is written out: GLSL leaves smoothstep with equal edges
// undefined, and both paths step there instead.
int rampFunction(gil_filter* f, char* buf)
{
    if (isRadialRamp(f))
        return glslWrite(buf, "vec4 radial_filter(vec2 uv, vec2 pt1, vec2 pt2, vec2 ss)\n{\n"
                              "    float reach = pt2.x;\n"
                              "    float d = distance(pt1, uv);\n"
                              // A zero reach would divide 0 by 0 at the centre,
                              // and clamp leaves a NaN undefined.
                              "    float r = reach != 0.0 ? clamp(d / reach, 0.0, 1.0) : (d > 0.0 ? 1.0 : 0.0);\n"
                              "    float x = 1.0 - r;\n"
                              "    float t = ss.x == ss.y ? (x < ss.x ? 0.0 : 1.0) : clamp((x - ss.x) / (ss.y - ss.x), 0.0, 1.0);\n"
                              "    return vec4(1.0, 1.0, 1.0, t * t * (3.0 - 2.0 * t));\n}\n");
    // Since k is the negative reciprocal of the length, r is 1 at pt1 and 0 at pt2, and x turns
    // that round to rise from 0 to 1. Equal points leave k at 0, which gives r = 1 and x = 0
    // everywhere instead of a division by zero.
    return glslWrite(buf, "vec4 ramp_filter(vec2 uv, vec2 pt1, vec2 pt2, vec2 ss)\n{\n"
                          "    vec2 d = pt2 - pt1;\n"
                          "    float len = length(d);\n"
                          "    float k = 0.0;\n"
                          "    if (len != 0.0) {\n        d = d / len;\n        k = -1.0 / len;\n    }\n"
                          "    float r = clamp(dot(uv - pt1, d) * k + 1.0, 0.0, 1.0);\n"
                          "    float x = 1.0 - r;\n"
                          "    float t = ss.x == ss.y ? (x < ss.x ? 0.0 : 1.0) : clamp((x - ss.x) / (ss.y - ss.x), 0.0, 1.0);\n"
                          "    return vec4(1.0, 1.0, 1.0, t * t * (3.0 - 2.0 * t));\n}\n");
}

int rampInvoke(gil_filter* f, int index, char* buf)
{
    const char* fn = isRadialRamp(f) ? "radial_filter" : "ramp_filter";
    const char* name = isRadialRamp(f) ? "radial" : "ramp";
    // TexCoord is compared with points in pixels, so the stored fractions are multiplied by kWidth
    // and kHeight here. The smooth pair stays unscaled because it bounds the ramp's value, not a
    // position. The result replaces pixel without reading what it held before.
    return glslWrite(buf,
                     "pixel = %s(TexCoord, vec2(%s_%d[0]*kWidth, %s_%d[1]*kHeight), vec2(%s_%d[2]*kWidth, "
                     "%s_%d[3]*kHeight), vec2(%s_%d[4], %s_%d[5]));\n",
                     fn, name, index, name, index, name, index, name, index, name, index, name, index);
}

int rampInitUniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<RampState>(f);
    if (!s)
        return fail(isRadialRamp(f) ? "NULL object in gil_filter_ramp_radial_initialize_glsl_uniforms()"
                                    : "NULL object in gil_filter_ramp_linear_initialize_glsl_uniforms()");
    s->ramp_location = glslLocation(program, isRadialRamp(f) ? "radial_%d" : "ramp_%d", index);
    return 0;
}

// The fragment's ramp at pixel centres, with its smooth bounds: white, the ramp
// in alpha, so that a mask is the same on either path whatever its bounds.
template <class T>
void rampRows(const gil_filter* f, const RampState* s, const KernelBand& b)
{
    const float w = float(b.in->width), h = float(b.in->height);
    const float p0x = s->params[0] * w, p0y = s->params[1] * h;
    const float s0 = s->params[4], s1 = s->params[5];
    // With the default points and a 100 by 100 image, dx is 100 and dy is 0; the division below
    // makes the direction (1, 0) and k -0.01. Equal points skip it and leave all three at 0, so
    // the linear ramp is 1 at each pixel.
    float dx = s->params[2] * w - p0x, dy = s->params[3] * h - p0y, k = 0.0f;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len != 0.0f) {
        dx /= len;
        dy /= len;
        k = -1.0f / len;
    }
    // The radius is scaled by the width alone, as in the fragment, so the shape stays a circle:
    // 0.2 on a 200 by 100 image reaches 40 pixels both across and down.
    const float reach = s->params[2] * w;
    const bool radial = isRadialRamp(f);
    const T white = T(fullScale<T>());
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const float y = float(r) + 0.5f;
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const float x = float(c) + 0.5f;
            float ramp;
            if (radial) {
                float d = std::sqrt((x - p0x) * (x - p0x) + (y - p0y) * (y - p0y));
                // As the fragment: a zero reach would give 0 / 0 at the centre.
                ramp = reach != 0.0f ? d / reach : (d > 0.0f ? 1.0f : 0.0f);
            } else {
                // The bracket is the distance travelled from the first point along the line. At
                // column 24 of the 100-pixel example it is 24.5, giving 24.5 * -0.01 + 1 = 0.755.
                ramp = ((x - p0x) * dx + (y - p0y) * dy) * k + 1.0f;
            }
            // Pixels before the first point, past the second or outside the circle fall out of
            // 0..1 and are held at its ends. A negative radius gives a negative quotient, which
            // becomes 0 here.
            ramp = ramp < 0.0f ? 0.0f : ramp > 1.0f ? 1.0f : ramp;
            const float v = 1.0f - ramp;
            // Bounds may be given in reverse: with 1 and 0, a v of 0.25 gives (0.25 - 1) / (0 - 1)
            // = 0.75, which inverts the mask. Equal bounds make a hard step, and a v that equals
            // them counts as 1.
            float t = s0 == s1 ? (v < s0 ? 0.0f : 1.0f) : (v - s0) / (s1 - s0);
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            const float a = t * t * (3.0f - 2.0f * t);
            // In the example v and t are 0.245 and a is about 0.1507, so an 8-bit alpha is 38.4
            // rounded to 38. Float samples keep a unscaled.
            T px[4] = {white, white, white, sizeof(T) == 4 ? T(a) : roundSample<T>(a * fullScale<T>())};
            std::memcpy(pixelAt(b.out, r, c), px, sizeof(px));
        }
    }
}

int rampRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kLinear = {
        "NULL image in gil_filter_ramp_linear_run_cpu()",
        "output image size smaller than input image size in gil_filter_ramp_linear_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_ramp_linear_run_cpu()",
        "# channel not supported in gil_filter_ramp_linear_run_cpu()"};
    static const KernelTexts kRadial = {
        "NULL image in gil_filter_ramp_radial_run_cpu()",
        "output image size smaller than input image size in gil_filter_ramp_radial_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_ramp_radial_run_cpu()",
        "# channel not supported in gil_filter_ramp_radial_run_cpu()"};
    // The channel refusal is there because the kernel writes four samples at
    // the input's pixel stride, which would overrun a narrower pixel.
    KernelBand b;
    if (kernelBegin(f, isRadialRamp(f) ? kRadial : kLinear, rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<RampState>(f);
    // Only the type of zero matters: it picks the rampRows instance for the image's samples.
    withSampleType(b.bytes, [&](auto zero) { rampRows<decltype(zero)>(f, s, b); });
    return 0;
}

// The run of either type; each entry point below names its own in the
// message for a missing filter.
int rampRun(gil_filter* f, bool radial, int rb, int re, int cb, int ce)
{
    // The GPU callback only uploads the six floats; the ramp itself is computed by the generated
    // fragment. glUniform1fv writes to the program in use, so the one whose location was looked up
    // must be current.
    return runByMode<RampState>(
        f,
        radial ? "NULL object in gil_filter_ramp_radial_run_opengl()" : "NULL object in gil_filter_ramp_linear_run_opengl()",
        radial ? "NULL object in gil_filter_ramp_radial_run_ex()" : "NULL object in gil_filter_ramp_linear_run_ex()",
        [](RampState* s) { glUniform1fv(s->ramp_location, 6, s->params); },
        [&](RampState*) { return rampRunCpu(f, rb, re, cb, ce); });
}

int gil_filter_ramp_linear_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_ramp_linear_run_ex()");
    return rampRun(f, false, rb, re, cb, ce);
}

int gil_filter_ramp_radial_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_ramp_radial_run_ex()");
    return rampRun(f, true, rb, re, cb, ce);
}

} // namespace

void constructRamp(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = rampConfigure;
    // The entry point is fixed here, while the other callbacks look at the type on each call. The
    // type must therefore be set before construction and stay the same afterwards.
    f->run_ex = isRadialRamp(f) ? gil_filter_ramp_radial_run_ex : gil_filter_ramp_linear_run_ex;
    f->declare_glsl_uniforms = rampUniforms;
    f->declare_glsl_function = rampFunction;
    f->invoke_glsl_function = rampInvoke;
    f->initialize_glsl_uniforms = rampInitUniforms;
    const bool radial = isRadialRamp(f);
    auto* s = newState<RampState>(f, radial ? "error allocating memory in gil_filter_ramp_radial_constructor()"
                                            : "error allocating memory in gil_filter_ramp_linear_constructor()");
    if (!s)
        return;
    // The linear default runs from the left edge to the right at half height; the radial one is
    // centred with a radius of a fifth of the width. Smooth bounds of 0 and 1 use the whole ramp.
    const float linear[6] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 1.0f};
    const float radialDefaults[6] = {0.5f, 0.5f, 0.2f, 0.2f, 0.0f, 1.0f};
    std::memcpy(s->params, radial ? radialDefaults : linear, sizeof(s->params));
    // OpenGL silently ignores a uniform upload to location -1, so a run before rampInitUniforms
    // sets nothing.
    s->ramp_location = -1;
}

} // namespace gil
