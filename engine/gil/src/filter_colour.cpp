/*
 * Runs three filters with a single float each, brightness, vibrance and shadows, on the GPU or the
 * CPU. A table row per filter holds its names, shader text and messages, and shared functions do
 * the work for all three. The thin functions near the end tie one row and one core to the callback
 * signatures, and the constructors install them. The shader callbacks instead find their row
 * through f->type, so the type has to fit the constructor that was called. Each formula exists
 * twice, as GLSL and as a vector core, and both must change together.
 */
#include <GLES3/gl3.h>

#include <cstring>

#include "colour_rows.h"

namespace gil {
namespace {

// brightness, vibrance and shadows: one float each, 1.0 for no change.
struct gil_scalar_filter_state {
    float value;
    int32_t location;
};

// What sets one filter apart from the others, apart from its core. The uniform, declaration and
// invoke strings are formats with one %d for the filter's index, and all three must spell the same
// name.
struct ScalarFamily {
    // The key by which familyOf finds the row.
    int type;
    const char* key;
    const char* uniform;     // "brightness_%d"
    const char* declaration; // "uniform float brightness_%d;"
    const char* invoke;
    const char* function;
    const char* configureNull;
    const char* uniformsNull;
    const char* runNull;
    const char* uploadNull;
    KernelTexts kernel;
};

// The brightness and shadows fragments keep the pixel's alpha, as the CPU
// kernels do: alpha 1.0 would make a transparent layer opaque on the GPU path
// only. The bases of pow are kept at 0 or above: a negative channel or
// amount would make pow undefined in GLSL and NaN on the CPU.
const char kBrightnessGlsl[] =
    "vec4 brightness(vec4 x, float amount)\n{\n"
    "    float ax = 0.25 / sqrt(1.0 + amount * amount);\n"
    "    float ay = amount * ax;\n"
    "    vec3 lin = pow(max(x.rgb, vec3(0.0)), vec3(2.2));\n"
    "    vec3 y = pow(max(amount * lin, vec3(0.0)), vec3(1.0 / 2.2));\n"
    "    if (amount > 1.0) {\n"
    "        float b2x = 0.2 * ax + 0.8 / amount;\n"
    "        float b2y = 0.2 * ay + 0.8;\n"
    "        vec3 t = (lin - ax) / (1.0 - ax);\n"
    "        vec3 p0x = (1.0 - t) * ax + t * b2x;\n"
    "        vec3 p0y = (1.0 - t) * ay + t * b2y;\n"
    "        vec3 p1x = (1.0 - t) * b2x + t;\n"
    "        vec3 p1y = (1.0 - t) * b2y + t;\n"
    "        vec3 a = (p1y - p0y) / (p1x - p0x);\n"
    "        vec3 b = p0y - a * p0x;\n"
    "        vec3 shoulder = pow(max(a * lin + b, vec3(0.0)), vec3(1.0 / 2.2));\n"
    "        y = mix(shoulder, y, lessThanEqual(lin, vec3(ax)));\n"
    "    }\n"
    "    return vec4(y, x.a);\n}\n";

// GLSL text in which sector k of the hue circle becomes the number 2 to the power k and each mask
// lists the sectors that share a value. Sector 4 gives 16: red misses 33, 2 and 12 and takes p3,
// green hits 48 and takes p1, blue hits 24 and takes v. The selects in vibrance_sse2 spell out the
// same table.
const char kVibranceGlsl[] =
    "const int BIT_COUNT = 32;\n"
    "int modi(int x, int y)\n{\n    return x - y * (x / y);\n}\n"
    "int and(int a, int b)\n{\n"
    "    int result = 0;\n"
    "    int n = 1;\n"
    "    for (int i = 0; i < BIT_COUNT; i++) {\n"
    "        if (a == 0 || b == 0)\n            break;\n"
    "        if (modi(a, 2) == 1 && modi(b, 2) == 1)\n            result += n;\n"
    "        a = a / 2;\n        b = b / 2;\n        n = n * 2;\n"
    "    }\n"
    "    return result;\n}\n"
    "vec4 vibrance(vec4 inCol, float amount)\n{\n"
    "    vec3 c = inCol.rgb;\n"
    "    if (amount <= 1.0) {\n"
    "        float avg = 0.3 * c.r + 0.6 * c.g + 0.1 * c.b;\n"
    "        return vec4(c * amount + avg * (1.0 - amount), inCol.a);\n"
    "    }\n"
    "    float mx = max(c.r, max(c.g, c.b));\n"
    "    float mn = min(c.r, min(c.g, c.b));\n"
    "    float dlt = mx - mn + 0.00001;\n"
    "    float v = mx;\n"
    "    float s = 0.0;\n"
    "    float h = 0.0;\n"
    "    if (mx > 0.0) {\n"
    "        s = dlt / mx;\n"
    "        h = 4.0 + (c.r - c.g) / dlt;\n"
    "        if (c.r == mx) h = (c.g - c.b) / dlt;\n"
    "        if (c.g == mx) h = 2.0 + (c.b - c.r) / dlt;\n"
    "    }\n"
    "    float a = abs(h) < 1.0 ? dlt * (abs(h) * 0.67 + 0.33) : dlt;\n"
    "    a = a * (amount - 1.0);\n"
    "    s = (1.0 - a) * s + a * sqrt(sqrt(s));\n"
    "    float fi = floor(h);\n"
    "    float f = h - fi;\n"
    "    float p1 = v * (1.0 - s);\n"
    "    float p2 = v * (1.0 - s * f);\n"
    "    float p3 = v * (1.0 - s * (1.0 - f));\n"
    "    int sector = modi(int(fi) + 6, 6);\n"
    // Each channel takes v, p1, p2 or p3 by the set of sectors it belongs to
    // (bit k of a mask: sector k).
    "    int bit = int(exp2(float(sector)));\n"
    "    vec3 o;\n"
    "    o.r = and(bit, 33) != 0 ? v : (and(bit, 2) != 0 ? p2 : (and(bit, 12) != 0 ? p1 : p3));\n"
    "    o.g = and(bit, 6) != 0 ? v : (and(bit, 48) != 0 ? p1 : (and(bit, 1) != 0 ? p3 : p2));\n"
    "    o.b = and(bit, 24) != 0 ? v : (and(bit, 3) != 0 ? p1 : (and(bit, 4) != 0 ? p3 : p2));\n"
    "    return vec4(o, inCol.a);\n}\n";

// GLSL twin of shadowsChannel: the coefficients and the split at amount 1 have to stay equal in
// both.
const char kShadowsGlsl[] =
    "vec4 shadows(vec4 col, float amount)\n{\n"
    "    vec3 c = col.rgb;\n"
    "    vec3 p = c * (4.652 + c * (-23.87812 + c * (65.47231 + c * (-89.41696 + c * (59.70575 + c * -15.53498)))));\n"
    "    vec3 o;\n"
    "    if (amount < 1.0) {\n"
    "        o = clamp((2.0 * c - p) * (1.0 - amount) + c * amount, 0.0, 1.0);\n"
    "    } else {\n"
    "        float k = 2.0 - min(amount, 2.0);\n"
    "        o = p * (1.0 - k) + c * k;\n"
    "    }\n"
    "    return vec4(o, col.a);\n}\n";

// The order matters: kBrightness, kVibrance and kShadows below refer to the rows by position.
const ScalarFamily kFamilies[] = {
    {GIL_FILTER_BRIGHTNESS, "brightness", "brightness_%d", "uniform float brightness_%d;",
     "pixel = brightness(pixel, brightness_%d);\n", kBrightnessGlsl,
     "NULL object in gil_filter_brightness_configure()", "NULL object in gil_filter_brightness_initialize_glsl_uniforms()",
     "NULL object in gil_filter_brightness_run()", "NULL object in gil_filter_brightness_prepare_opengl()",
     {"NULL image in gil_filter_brightness_run_cpu()",
      "output image size smaller than input image size in gil_filter_brightness_run_cpu()",
      "ERROR pixel stride not supported in gil_filter_brightness_run_cpu()",
      "# channel not supported in gil_filter_brightness_run_cpu()"}},
    {GIL_FILTER_VIBRANCE, "vibrance", "vibrance_%d", "uniform float vibrance_%d;",
     "pixel = vibrance(pixel, vibrance_%d);\n", kVibranceGlsl, "NULL object in gil_filter_vibrance_configure()",
     "NULL object in gil_filter_vibrance_initialize_glsl_uniforms()", "NULL object in gil_filter_vibrance_run()",
     "NULL object in gil_filter_vibrance_prepare_opengl()",
     {"NULL image in gil_filter_vibrance_run_cpu()",
      "output image size smaller than input image size in gil_filter_vibrance_run_cpu()",
      "ERROR pixel stride not supported in gil_filter_vibrance_run_cpu()",
      "# channel not supported in gil_filter_vibrance_run_cpu()"}},
    {GIL_FILTER_SHADOWS, "shadows", "shadows_%d", "uniform float shadows_%d;", "pixel = shadows(pixel, shadows_%d);\n",
     kShadowsGlsl, "NULL object in gil_filter_shadows_configure()",
     "NULL object in gil_filter_shadows_initialize_glsl_uniforms()", "NULL object in gil_filter_shadows_run()",
     "NULL object in gil_filter_shadows_prepare_opengl()",
     {"NULL image in gil_filter_shadows_run_cpu()",
      "output image size smaller than input image size in gil_filter_shadows_run_cpu()",
      "ERROR pixel stride not supported in gil_filter_shadows_run_cpu()",
      "# channel not supported in gil_filter_shadows_run_cpu()"}},
};

const ScalarFamily& familyOf(const gil_filter* f)
{
    for (const ScalarFamily& fam : kFamilies)
        if (fam.type == f->type)
            return fam;
    // A type without a row gets the brightness row, so callers have a valid reference in every
    // case.
    return kFamilies[0];
}

// Cores: unit values in, unit values out, per lane (a lane a pixel, for
// shadows as well: the same arithmetic per value as a pixel a vector). They
// compute what the fragments compute, brightness with the fragments' gamma
// 2.2, vibrance with dlt at |h| exactly 1, so that one export shows the same
// picture on either path.

template <class V>
V brightnessChannel(V c, float s)
{
    using namespace simd;
    // The point (ax, ay) lies on the line y = s * x at distance 0.25 from the origin. Up to there
    // the gain is plain; beyond it a shoulder bends towards (1, 1). For s = 2, ax is about 0.112
    // and ay about 0.224.
    const float ax = 0.25f / std::sqrt(1.0f + s * s), ay = s * ax;
    const V zero = splat(V{}, 0.0f), inv = splat(V{}, 1.0f / 2.2f);
    // As the fragment: the bases are kept at 0 or above, where pow of a
    // negative one would be NaN.
    V lin = vpow(vmax(c, zero), splat(V{}, 2.2f));
    // The gain is applied to linear light and the result brought back to gamma 2.2, so s = 1
    // returns the input for values from 0 up.
    V y = vpow(vmax(splat(V{}, s) * lin, zero), inv);
    if (!(s > 1.0f))
        return y;
    // The shoulder's middle control point, one fifth the knee and four fifths the point (1 / s, 1)
    // where the plain line would reach full scale. For s = 2 that is about (0.422, 0.845).
    const float b2x = 0.2f * ax + 0.8f / s, b2y = 0.2f * ay + 0.8f;
    const V one = splat(V{}, 1.0f);
    // t runs from 0 at the knee to 1 at lin = 1. p0 and p1 slide along the two sides of the
    // control polygon, and the line through them is read at lin. At t = 0 it gives ay, so the
    // curve joins the plain gain without a jump; at t = 1 it gives 1, so white stays white.
    V t = (lin - splat(V{}, ax)) / splat(V{}, 1.0f - ax);
    V u = one - t;
    V p0x = u * splat(V{}, ax) + t * splat(V{}, b2x);
    V p0y = u * splat(V{}, ay) + t * splat(V{}, b2y);
    V p1x = u * splat(V{}, b2x) + t;
    V p1y = u * splat(V{}, b2y) + t;
    // For s above 1 and lin from ax to 1 the divisor stays positive, since both control segments
    // run to the right. Lanes below the knee are computed too, but the select drops them.
    V a = (p1y - p0y) / (p1x - p0x);
    V b = p0y - a * p0x;
    V shoulder = vpow(vmax(a * lin + b, zero), inv);
    // select takes the value for true lanes first, whereas mix in the fragment takes it last;
    // hence the swapped order of y and shoulder.
    return select(lin <= splat(V{}, ax), y, shoulder);
}

// The brightness core: the lanes of pixels (one vector per channel).
template <class V>
void brightness_sse2(V& r, V& g, V& b, float s)
{
    r = brightnessChannel(r, s);
    g = brightnessChannel(g, s);
    b = brightnessChannel(b, s);
}

template <class V>
void vibrance_sse2(V& r, V& g, V& b, float amount)
{
    using namespace simd;
    // Up to 1 the pixel is mixed with its own grey, whose weights add up to 1. With amount 0.5 the
    // pixel (1, 0.5, 0) has grey 0.6 and becomes (0.8, 0.55, 0.3); amount 0 leaves pure grey.
    if (!(amount > 1.0f)) {
        V avg = splat(V{}, 0.3f) * r + splat(V{}, 0.6f) * g + splat(V{}, 0.1f) * b;
        V keep = splat(V{}, amount), rest = splat(V{}, 1.0f - amount);
        r = r * keep + avg * rest;
        g = g * keep + avg * rest;
        b = b * keep + avg * rest;
        return;
    }
    const V zero = splat(V{}, 0.0f), one = splat(V{}, 1.0f);
    V mx = vmax(r, vmax(g, b)), mn = vmin(r, vmin(g, b));
    // The small addend keeps the divisions by dlt finite for greys, where mx equals mn. Such a
    // pixel gets a saturation close to 0 and so stays nearly grey.
    V dlt = mx - mn + splat(V{}, 0.00001f);
    auto positive = mx > zero;
    // Both sides of a select are computed, so lanes with no positive channel divide by 1 instead
    // of 0. They end with s = 0 and h = 0, which makes all three outputs mx: black stays black.
    V safeMax = select(positive, mx, one);
    V s = select(positive, dlt / safeMax, zero);
    V h = splat(V{}, 4.0f) + (r - g) / dlt;
    // The order decides ties, as the order of the ifs does in the fragment: when red and green are
    // both the largest, the green formula written last wins.
    h = select(r == mx, (g - b) / dlt, h);
    h = select(g == mx, splat(V{}, 2.0f) + (b - r) / dlt, h);
    h = select(positive, h, zero);
    V habs = vabs(h);
    // Around red, where |h| is below 1, the effect is weakened: to 0.33 of dlt at h = 0, rising to
    // the full dlt at |h| = 1, so there is no step at the edge.
    V a = select(habs < one, dlt * (habs * splat(V{}, 0.67f) + splat(V{}, 0.33f)), dlt);
    a = a * splat(V{}, amount - 1.0f);
    // Moves the saturation towards its fourth root, which is larger for values between 0 and 1.
    // With s = 0.0625 and a = 0.5 the result is 0.03125 + 0.5 * 0.5 = 0.28125.
    s = (one - a) * s + a * vsqrt(vsqrt(vmax(s, zero)));
    V fi = vfloor(h);
    V f = h - fi;
    V p1 = mx * (one - s), p2 = mx * (one - s * f), p3 = mx * (one - s * (one - f));
    // (i + 6) mod 6 for i in -1..5, without integer lanes.
    V sector = fi + splat(V{}, 6.0f);
    // A floor of -1, a red leaning to blue, gives 5 and stays; a floor of 2 gives 8 and drops to
    // 2.
    sector = select(sector < splat(V{}, 6.0f), sector, sector - splat(V{}, 6.0f));
    sector = select(sector < splat(V{}, 6.0f), sector, sector - splat(V{}, 6.0f));
    V nr = mx, ng = p1, nb = p2; // sector 5
    // Comparing floats for equality is exact here, because the sectors are small whole numbers.
    auto is = [&](float k) { return sector == splat(V{}, k); };
    nr = select(is(0), mx, select(is(1), p2, select(is(2), p1, select(is(3), p1, select(is(4), p3, nr)))));
    ng = select(is(0), p3, select(is(1), mx, select(is(2), mx, select(is(3), p2, select(is(4), p1, ng)))));
    nb = select(is(0), p1, select(is(1), p1, select(is(2), p3, select(is(3), mx, select(is(4), mx, nb)))));
    // Stored only at the end: p1, p2, p3 and the selects are built from the old channels, which r,
    // g and b still refer to.
    r = nr;
    g = ng;
    b = nb;
}

template <class V>
V shadowsChannel(V c, float m)
{
    using namespace simd;
    auto k = [](float v) { return splat(V{}, v); };
    // The lifting curve, evaluated from the innermost term outwards. The coefficients add up to 1
    // and there is no constant term, so 0 and 1 map to themselves and only the tones between them
    // move.
    V p = c * (k(4.652f) +
               c * (k(-23.87812f) + c * (k(65.47231f) + c * (k(-89.41696f) + c * (k(59.70575f) + c * k(-15.53498f))))));
    if (m < 1.0f) {
        // Below 1 the curve is mirrored about the input, 2c - p, to darken. This can leave the
        // range, hence the clamp: c = 0.1 has p of about 0.284, so at m = 0 the value would be
        // about -0.084.
        V o = (k(2.0f) * c - p) * k(1.0f - m) + c * k(m);
        return vmin(vmax(o, k(0.0f)), k(1.0f));
    }
    // m = 1 gives w = 1, the input itself, which meets the other branch without a jump. m = 1.5
    // gives an even mix, and from m = 2 on the full curve applies.
    float w = 2.0f - (m < 2.0f ? m : 2.0f);
    return p * k(1.0f - w) + c * k(w);
}

template <class V>
void shadows_sse2(V& r, V& g, V& b, float m)
{
    r = shadowsChannel(r, m);
    g = shadowsChannel(g, m);
    b = shadowsChannel(b, m);
}

// Only the family's own key is taken, with value pointing to a float; other keys return 0 and
// change nothing.
int scalarConfigure(gil_filter* f, const char* key, void* value, const ScalarFamily& fam)
{
    auto* s = stateOf<gil_scalar_filter_state>(f);
    if (!s)
        return fail(fam.configureNull);
    if (!std::strcmp(key, fam.key))
        s->value = *static_cast<float*>(value);
    return 0;
}

// The index in the name lets several filters of one kind sit in the same shader, each with its own
// value.
int scalarUniforms(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, familyOf(f).declaration, index);
}

int scalarFunction(gil_filter* f, char* buf)
{
    // Passed through "%s" so that the shader text is not itself read as a format. The text has no
    // index: the call hands the uniform in as an argument, so one copy of the function can serve
    // several uses.
    return glslWrite(buf, "%s", familyOf(f).function);
}

int scalarInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, familyOf(f).invoke, index);
}

int scalarInitUniforms(gil_filter* f, unsigned program, int index, const ScalarFamily& fam)
{
    auto* s = stateOf<gil_scalar_filter_state>(f);
    if (!s)
        return fail(fam.uniformsNull);
    // The index must be the one given to scalarUniforms for this filter, or the lookup asks for
    // another name than the shader declares.
    s->location = glslLocation(program, fam.uniform, index);
    return 0;
}

int scalarPrepareOpengl(gil_filter* f, const ScalarFamily& fam)
{
    auto* s = stateOf<gil_scalar_filter_state>(f);
    if (!s)
        return fail(fam.uploadNull);
    // Writes to the program in use, so that program must be current and be the one the location
    // was looked up in.
    glUniform1fv(s->location, 1, &s->value);
    return 0;
}

template <class Core>
int scalarRunCpu(gil_filter* f, int rb, int re, int cb, int ce, const ScalarFamily& fam, Core core)
{
    KernelBand b;
    if (kernelBegin(f, fam.kernel, rb, re, cb, ce, &b))
        return 1;
    const auto* s = stateOf<gil_scalar_filter_state>(f);
    if (!s)
        return fail(fam.runNull);
    // Read once, so the whole band is computed with one value.
    const float v = s->value;
    // Results round to the nearest sample as a GPU store does, so neutral
    // values keep 16-bit samples instead of lowering some by one.
    colourRows(b, ColourScale::Unit, true, [&](auto& r, auto& g, auto& bl) { core(r, g, bl, v); });
    return 0;
}

// The run_ex pattern: the upload's result on the GPU, the kernel on the CPU.
int scalarRun(gil_filter* f, const ScalarFamily& fam, int (*prepare)(gil_filter*),
              int (*kernel)(gil_filter*, int, int, int, int), int rb, int re, int cb, int ce)
{
    return runOnMode(f, fam.runNull, fam.runNull, prepare, kernel, rb, re, cb, ce);
}

const ScalarFamily& kBrightness = kFamilies[0];
const ScalarFamily& kVibrance = kFamilies[1];
const ScalarFamily& kShadows = kFamilies[2];

int gil_filter_brightness_configure(gil_filter* f, const char* key, void* value)
{
    return scalarConfigure(f, key, value, kBrightness);
}

int gil_filter_vibrance_configure(gil_filter* f, const char* key, void* value)
{
    return scalarConfigure(f, key, value, kVibrance);
}

int gil_filter_shadows_configure(gil_filter* f, const char* key, void* value)
{
    return scalarConfigure(f, key, value, kShadows);
}

int gil_filter_brightness_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    return scalarInitUniforms(f, program, index, kBrightness);
}

int gil_filter_vibrance_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    return scalarInitUniforms(f, program, index, kVibrance);
}

int gil_filter_shadows_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    return scalarInitUniforms(f, program, index, kShadows);
}

int gil_filter_brightness_prepare_opengl(gil_filter* f)
{
    return scalarPrepareOpengl(f, kBrightness);
}

int gil_filter_vibrance_prepare_opengl(gil_filter* f)
{
    return scalarPrepareOpengl(f, kVibrance);
}

int gil_filter_shadows_prepare_opengl(gil_filter* f)
{
    return scalarPrepareOpengl(f, kShadows);
}

int gil_filter_brightness_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    // The core is a template and cannot be handed over by name; the generic lambda lets the vector
    // type follow from the lanes that colourRows passes.
    return scalarRunCpu(f, rb, re, cb, ce, kBrightness,
                        [](auto& r, auto& g, auto& b, float v) { brightness_sse2(r, g, b, v); });
}

int gil_filter_vibrance_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    return scalarRunCpu(f, rb, re, cb, ce, kVibrance,
                        [](auto& r, auto& g, auto& b, float v) { vibrance_sse2(r, g, b, v); });
}

int gil_filter_shadows_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    return scalarRunCpu(f, rb, re, cb, ce, kShadows,
                        [](auto& r, auto& g, auto& b, float v) { shadows_sse2(r, g, b, v); });
}

int gil_filter_brightness_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return scalarRun(f, kBrightness, gil_filter_brightness_prepare_opengl, gil_filter_brightness_run_cpu,
                     rb, re, cb, ce);
}

int gil_filter_vibrance_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return scalarRun(f, kVibrance, gil_filter_vibrance_prepare_opengl, gil_filter_vibrance_run_cpu, rb, re, cb, ce);
}

int gil_filter_shadows_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return scalarRun(f, kShadows, gil_filter_shadows_prepare_opengl, gil_filter_shadows_run_cpu, rb, re, cb, ce);
}

// Installs the family's callbacks, then its state: a record left without
// state fails through them instead of passing its pixels through.
void constructScalar(gil_filter* f, const char* allocMessage, int (*configure)(gil_filter*, const char*, void*),
                     int (*run)(gil_filter*, int, int, int, int), int (*uniforms)(gil_filter*, unsigned, int, int*))
{
    f->configure = configure;
    f->run_ex = run;
    f->declare_glsl_uniforms = scalarUniforms;
    f->declare_glsl_function = scalarFunction;
    f->invoke_glsl_function = scalarInvoke;
    f->initialize_glsl_uniforms = uniforms;
    auto* s = newState<gil_scalar_filter_state>(f, allocMessage);
    if (!s)
        return;
    // 1.0 is neutral in all three cores: a gain of one, a mix with no grey, and a shadows weight
    // that returns the input.
    s->value = 1.0f;
    s->location = -1;
}

} // namespace

void gil_filter_brightness_constructor(gil_filter* f)
{
    constructScalar(f, "error allocating memory in gil_filter_brightness_constructor()",
                    gil_filter_brightness_configure, gil_filter_brightness_run,
                    gil_filter_brightness_initialize_glsl_uniforms);
}

// The callbacks given here are bound to vibrance, while the shader text follows f->type; with
// another type the shader would not hold the uniform that the lookup asks for.
void gil_filter_vibrance_constructor(gil_filter* f)
{
    constructScalar(f, "error allocating memory in gil_filter_vibrance_constructor()", gil_filter_vibrance_configure,
                    gil_filter_vibrance_run, gil_filter_vibrance_initialize_glsl_uniforms);
}

void gil_filter_shadows_constructor(gil_filter* f)
{
    constructScalar(f, "error allocating memory in gil_filter_shadows_constructor()", gil_filter_shadows_configure,
                    gil_filter_shadows_run, gil_filter_shadows_initialize_glsl_uniforms);
}

} // namespace gil
