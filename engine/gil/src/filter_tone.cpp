/*
 * Applies three per-channel tone adjustments, contrast, lift/gain/gamma and levels, to red, green
 * and blue and leaves alpha alone. Each exists twice, as GLSL text and as a CPU curve, and the two
 * have to stay in step for both paths to draw the same picture. Configure writes the parameters to
 * the state; contrast and lgg also rebuild their 8-bit tables there, while levels derives its
 * constants during the run. A run then either uploads the parameters to the locations found at
 * initialisation or walks the band through mapColourRows().
 */
#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

#include "filter_sampling.h"

namespace gil {
namespace {

// The tables are a cache of the curve for the current amounts, used for 8-bit samples only. Code
// that changes amount must call buildContrastTables() afterwards, or 8-bit images keep the old
// contrast.
struct gil_contrast_state {
    float amount[3];
    int32_t location;
    uint8_t tables[3][256];
};

// The tables depend on all nine parameters. locations holds lift, gain, gamma in that order, the
// order in which the upload reads them.
struct gil_lgg_state {
    float lift[3];
    float gain[3];
    float gamma[3];
    int32_t locations[3];
    uint8_t tables[3][256];
};

struct gil_levels_state {
    float input_bp, input_wp, output_bp, output_wp; // uploaded as one vec4, in this order
    int32_t location;
};

// The S-curve; amounts above 1 act three times as strongly.
float contrastCurve(float i, float c)
{
    // An amount of 1.2 gives p = 1.6, while 0.5 stays 0.5. Both branches give 1 at c = 1, so there
    // is no jump.
    float p = c >= 1.0f ? (c - 1.0f) * 3.0f + 1.0f : c;
    // Scales the power so that the curve passes through 0.5 at i = 0.5, where the two halves meet.
    float b7 = 0.5f / std::pow(0.5f, p);
    // The share of the power curve against the straight line: p = 2 gives one half each. At p = 1
    // the share jumps to 1, which does not show, as the power curve is then the straight line
    // itself.
    float b8 = p > 1.0f ? 1.0f - 1.0f / p : 1.0f;
    // Negative input follows a straight line, as pow has no real result for a negative base and a
    // fractional exponent. Its slope is that of the chord from 0 to the curve's value at 0.01.
    if (i < 0.0f)
        return i * 100.0f * (0.01f * (1.0f - b8) + b8 * std::pow(0.01f, p) * b7);
    // For p = 2, b7 is 2 and b8 is 0.5, so i = 0.25 gives 0.125 + 0.5 * 0.0625 * 2 = 0.1875.
    if (i < 0.5f)
        return i * (1.0f - b8) + b8 * std::pow(i, p) * b7;
    // The lower half turned about the middle: with the same p, 0.75 gives 0.8125, which is 1 -
    // 0.1875.
    if (i <= 1.0f)
        return i * (1.0f - b8) + b8 * (1.0f - std::pow(1.0f - i, p) * b7);
    // Past 1 the line goes on with the slope of the chord from 0.99 to 1, the same slope as below
    // 0; for p = 2 it is 0.51.
    return 1.0f + (i - 1.0f) * 100.0f * (1.0f - (0.99f * (1.0f - b8) + b8 * (1.0f - std::pow(0.01f, p) * b7)));
}

// Lift, gain, gamma; a base below zero gives 0 on both paths (a GPU's pow
// leaves negative bases undefined).
float lggCurve(float v, float lift, float gain, float gamma)
{
    // Gamma is used as the exponent itself, not as its reciprocal, so values above 1 darken the
    // midtones. With v = 0.15, lift 0.1, gain 2 and gamma 2, base is 0.5 and the result 0.25.
    float base = (v + lift) * gain;
    // Written as a negated test so that a NaN base also ends here.
    if (!(base > 0.0f))
        return 0.0f;
    float y = std::pow(base, gamma);
    // NaN differs from itself, so a NaN from pow becomes 0 as well.
    return y == y ? y : 0.0f;
}

uint8_t tableEntry(float y)
{
    // Catches NaN along with zero and negatives. This and the cap at 1 must come before the cast,
    // since converting a float outside the range of uint8_t is undefined.
    if (!(y > 0.0f))
        return 0;
    if (y > 1.0f)
        y = 1.0f;
    // Adding a half rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return uint8_t(y * 255.0f + 0.5f);
}

void buildContrastTables(gil_contrast_state* s)
{
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i)
            s->tables[ch][i] = tableEntry(contrastCurve(float(i) / 255.0f, s->amount[ch]));
}

void buildLggTables(gil_lgg_state* s)
{
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i)
            s->tables[ch][i] = tableEntry(lggCurve(float(i) / 255.0f, s->lift[ch], s->gain[ch], s->gamma[ch]));
}

// Walks a band: rowMap() gives, once per row, the function that maps each of
// red, green and blue (sample, channel) to the sample stored; alpha is copied.
template <class T, class RowMap>
void mapColourRows(const KernelBand& b, RowMap rowMap)
{
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        // Asked for once per row, so a map can hold constants computed ahead of the pixel loop.
        const auto map = rowMap();
        const uint8_t* src = pixelAt(b.in, r, b.colBegin);
        uint8_t* dst = pixelAt(b.out, r, b.colBegin);
        // Input and output step by their own strides, so they may differ. Each pixel must hold at
        // least four samples, as px is read and written whole.
        for (int c = b.colBegin; c < b.colEnd; ++c, src += b.in->pixelstride, dst += b.out->pixelstride) {
            T px[4];
            // memcpy reads the samples without asking for aligned rows; alpha rides along in
            // px[3].
            std::memcpy(px, src, sizeof(px));
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = map(px[ch], ch);
            std::memcpy(dst, px, sizeof(px));
        }
    }
}

// Contrast and lgg: 8-bit through the table, the others through the curve of
// the channel.
template <class T, class Curve>
void toneRows(const KernelBand& b, const uint8_t (*tables)[256], Curve curve)
{
    const float full = fullScale<T>();
    mapColourRows<T>(b, [&] {
        return [&](T v, int ch) -> T {
            // Decided at compile time, so a float sample is not compiled as an array index.
            if constexpr (sizeof(T) == 1) {
                // Without tables, 8-bit samples take the curve like the others.
                if (tables)
                    return tables[ch][v];
            }
            const float y = curve(float(v) / full, ch);
            // Four-byte samples keep the curve's value unrounded and unclamped, so results outside
            // 0 to 1 survive; the others go back to sample units first.
            return sizeof(T) == 4 ? T(y) : roundSample<T>(y * full);
        };
    });
}

// Levels with the scale folded into its constants once per row: black point
// and span in sample units, one reciprocal, so a sample costs one subtract,
// two multiplies and one add before the clamp. Equal input points make the
// fragment's step at the black point.
template <class T>
void levelsRows(const KernelBand& b, const gil_levels_state* s)
{
    const float full = fullScale<T>();
    mapColourRows<T>(b, [&] {
        const float black = s->input_bp * full;
        // The exact comparison guards the division below. In that case a sample equal to the black
        // point maps to 1, as with GLSL's step().
        const bool step = s->input_wp == s->input_bp;
        // With full 255 and input points 0.2 and 0.7, black is 51 and the span 127.5, so a sample
        // of 102 gives x = 0.4. Outputs 0.1 and 0.9 then make y = 0.42, stored as 107.
        const float reciprocal = step ? 0.0f : 1.0f / ((s->input_wp - s->input_bp) * full);
        const float low = s->output_bp, high = s->output_wp, span = high - low;
        return [=](T v, int) -> T {
            const float x = step ? (float(v) < black ? 0.0f : 1.0f) : (float(v) - black) * reciprocal;
            float y = low + span * x;
            // Holds the result between the output points. The order matters when output_bp is
            // above output_wp: the maximum comes last, so samples end up at output_bp, just as in
            // levels_filter.
            y = std::min(y, high);
            y = std::max(y, low);
            return sizeof(T) == 4 ? T(y) : roundSample<T>(y * full);
        };
    });
}

// The messages of one filter: kernel goes to kernelBegin(), runNull to the run callback and
// uploadNull to the GPU upload.
struct ToneTexts {
    KernelTexts kernel;
    const char* runNull;
    const char* uploadNull;
};

template <class Curve>
int toneRunCpu(gil_filter* f, const ToneTexts& texts, const uint8_t (*tables)[256], Curve curve, int rb, int re,
               int cb, int ce)
{
    KernelBand b;
    if (kernelBegin(f, texts.kernel, rb, re, cb, ce, &b))
        return 1;
    // The argument zero matters only for its type, which selects the toneRows() instance for the
    // band's sample size.
    withSampleType(b.bytes, [&](auto zero) { toneRows<decltype(zero)>(b, tables, curve); });
    return 0;
}

const ToneTexts kContrastTexts = {
    {"NULL image in gil_filter_contrast_run_cpu()",
     "output image size smaller than input image size in gil_filter_contrast_run_cpu()",
     "ERROR pixel stride not supported in gil_filter_contrast_run_cpu()",
     "# channel not supported in gil_filter_contrast_run_cpu()"},
    "NULL object in gil_filter_contrast_run_ex()",
    "NULL object in gil_filter_contrast_run_opengl()"};
const ToneTexts kLggTexts = {
    {"NULL image in gil_filter_lgg_run_cpu()",
     "output image size smaller than input image size in gil_filter_lgg_run_cpu()",
     "ERROR pixel stride not supported in gil_filter_lgg_run_cpu()",
     "# channel not supported in gil_filter_lgg_run_cpu()"},
    "NULL object in gil_filter_lgg_run_ex()",
    "NULL object in gil_filter_lgg_run_opengl()"};
const ToneTexts kLevelsTexts = {
    {"NULL image in gil_filter_levels_run_cpu()",
     "output image size smaller than input image size in gil_filter_levels_run_cpu()",
     "ERROR pixel stride not supported in gil_filter_levels_run_cpu()",
     "# channel not supported in gil_filter_levels_run_cpu()"},
    "NULL object in gil_filter_levels_run_ex()",
    "NULL object in gil_filter_levels_run_opengl()"};

namespace contrast {

int gil_filter_contrast_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_contrast_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_contrast_configure()");
    if (!std::strcmp(key, "amount")) {
        // value must point to three floats, for red, green and blue.
        std::memcpy(s->amount, value, sizeof(s->amount));
        // Rebuilding here costs 768 curve evaluations per change and spares the runs that work for
        // 8-bit pixels.
        buildContrastTables(s);
    }
    return 0;
}

int contrastUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform vec3 contrast_%d;\n", index);
}

// The same arithmetic as contrastCurve(), branch for branch. The function has no index in its
// name; the amount comes in as an argument.
int contrastFunction(gil_filter*, char* buf)
{
    return glslWrite(
        buf, "float contrast_filter(float i, float cntrst)\n{\n"
             "    float p = cntrst >= 1.0 ? (cntrst - 1.0) * 3.0 + 1.0 : cntrst;\n"
             "    float b7 = 0.5 / pow(0.5, p);\n"
             "    float b8 = p > 1.0 ? 1.0 - 1.0 / p : 1.0;\n"
             "    if (i < 0.0)\n        return i * 100.0 * (0.01 * (1.0 - b8) + b8 * pow(0.01, p) * b7);\n"
             "    if (i < 0.5)\n        return i * (1.0 - b8) + b8 * pow(i, p) * b7;\n"
             "    if (i <= 1.0)\n        return i * (1.0 - b8) + b8 * (1.0 - pow(1.0 - i, p) * b7);\n"
             "    return 1.0 + (i - 1.0) * 100.0 * (1.0 - (0.99 * (1.0 - b8) + b8 * (1.0 - pow(0.01, p) * b7)));\n"
             "}\n");
}

int contrastInvoke(gil_filter*, int index, char* buf)
{
    return glslWrite(buf,
                     "pixel.r = contrast_filter(pixel.r, contrast_%d[0]);\n"
                     "pixel.g = contrast_filter(pixel.g, contrast_%d[1]);\n"
                     "pixel.b = contrast_filter(pixel.b, contrast_%d[2]);\n",
                     index, index, index);
}

int gil_filter_contrast_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_contrast_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_contrast_initialize_glsl_uniforms()");
    s->location = glslLocation(program, "contrast_%d", index);
    return 0;
}

int gil_filter_contrast_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    auto* s = stateOf<gil_contrast_state>(f);
    if (!s)
        return fail(kContrastTexts.kernel.nullImage);
    // Hands over both forms of the curve: the table for 8-bit samples and the lambda, with the
    // live amounts, for deeper ones.
    return toneRunCpu(f, kContrastTexts, s->tables, [s](float v, int ch) { return contrastCurve(v, s->amount[ch]); },
                      rb, re, cb, ce);
}

int gil_filter_contrast_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail(kContrastTexts.runNull);
    // runByMode() gets one action per path: the first uploads the amounts for the fragment, the
    // second runs the CPU kernel on the given band.
    return runByMode<gil_contrast_state>(
        f, kContrastTexts.uploadNull, kContrastTexts.runNull,
        [](gil_contrast_state* s) { glUniform3fv(s->location, 1, s->amount); },
        [&](gil_contrast_state*) { return gil_filter_contrast_run_cpu(f, rb, re, cb, ce); });
}

} // namespace contrast

namespace lgg {

int gil_filter_lgg_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_lgg_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_lgg_configure()");
    // An unknown key leaves target null, which skips the copy and the rebuild and still returns 0.
    float* target = !std::strcmp(key, "lift") ? s->lift : !std::strcmp(key, "gain") ? s->gain
                                                      : !std::strcmp(key, "gamma") ? s->gamma
                                                                                   : nullptr;
    if (target) {
        // Each key replaces one triple, so setting lift, gain and gamma rebuilds the tables three
        // times.
        std::memcpy(target, value, sizeof(float) * 3);
        buildLggTables(s);
    }
    return 0;
}

int lggUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform vec3 lgg_lift_%d;\nuniform vec3 lgg_gain_%d;\nuniform vec3 lgg_gamma_%d;\n", index,
                     index, index);
}

int lggFunction(gil_filter*, char* buf)
{
    // The floor of 1e-30 only keeps pow defined; mix() then puts 0 into each channel whose base
    // was zero or less, which matches lggCurve().
    return glslWrite(buf, "vec4 lgg_filter(vec4 pixel, vec3 lift, vec3 gain, vec3 gamma)\n{\n"
                          "    vec3 base = (pixel.rgb + lift) * gain;\n"
                          "    vec3 y = pow(max(base, vec3(1e-30)), gamma);\n"
                          "    pixel.rgb = mix(y, vec3(0.0), lessThanEqual(base, vec3(0.0)));\n"
                          "    return pixel;\n}\n");
}

int lggInvoke(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "pixel = lgg_filter(pixel, lgg_lift_%d, lgg_gain_%d, lgg_gamma_%d);\n", index, index,
                     index);
}

int gil_filter_lgg_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_lgg_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_lgg_initialize_glsl_uniforms()");
    s->locations[0] = glslLocation(program, "lgg_lift_%d", index);
    s->locations[1] = glslLocation(program, "lgg_gain_%d", index);
    s->locations[2] = glslLocation(program, "lgg_gamma_%d", index);
    return 0;
}

int gil_filter_lgg_run_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_lgg_state>(f);
    if (!s)
        return fail(kLggTexts.uploadNull);
    // These calls write to the program in use, so it must be the one whose locations were looked
    // up.
    glUniform3fv(s->locations[0], 1, s->lift);
    glUniform3fv(s->locations[1], 1, s->gain);
    glUniform3fv(s->locations[2], 1, s->gamma);
    return 0;
}

int gil_filter_lgg_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    auto* s = stateOf<gil_lgg_state>(f);
    if (!s)
        return fail(kLggTexts.kernel.nullImage);
    return toneRunCpu(
        f, kLggTexts, s->tables, [s](float v, int ch) { return lggCurve(v, s->lift[ch], s->gain[ch], s->gamma[ch]); },
        rb, re, cb, ce);
}

int gil_filter_lgg_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    return runOnMode(f, kLggTexts.runNull, kLggTexts.runNull, gil_filter_lgg_run_opengl, gil_filter_lgg_run_cpu, rb,
                     re, cb, ce);
}

} // namespace lgg

namespace levels {

int gil_filter_levels_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_levels_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_levels_configure()");
    // Points at the one float the key names; unlike lgg and contrast, each value here holds for
    // all three channels.
    float* target = !std::strcmp(key, "input_bp")    ? &s->input_bp
                    : !std::strcmp(key, "input_wp")  ? &s->input_wp
                    : !std::strcmp(key, "output_bp") ? &s->output_bp
                    : !std::strcmp(key, "output_wp") ? &s->output_wp
                                                     : nullptr;
    // No table needs rebuilding, because levelsRows() reads the points afresh at each row.
    if (target)
        *target = *static_cast<float*>(value);
    return 0;
}

int levelsUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform vec4 levels_%d;", index);
}

int levelsFunction(gil_filter*, char* buf)
{
    // p holds input black, input white, output black and output white in x, y, z, w. Equal input
    // points take the step() branch to avoid a division by zero.
    return glslWrite(buf, "vec4 levels_filter(vec4 pixel, vec4 p)\n{\n"
                          "    vec3 x = p.y == p.x ? step(vec3(p.x), pixel.rgb) : (pixel.rgb - p.x) / (p.y - p.x);\n"
                          "    vec3 y = p.z + (p.w - p.z) * x;\n"
                          "    y = min(y, vec3(p.w));\n"
                          "    pixel.rgb = max(y, vec3(p.z));\n"
                          "    return pixel;\n}\n");
}

int levelsInvoke(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "pixel = levels_filter(pixel, levels_%d);\n", index);
}

int gil_filter_levels_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_levels_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_levels_initialize_glsl_uniforms()");
    s->location = glslLocation(program, "levels_%d", index);
    return 0;
}

int gil_filter_levels_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    auto* s = stateOf<gil_levels_state>(f);
    if (!s)
        return fail(kLevelsTexts.kernel.nullImage);
    KernelBand b;
    if (kernelBegin(f, kLevelsTexts.kernel, rb, re, cb, ce, &b))
        return 1;
    withSampleType(b.bytes, [&](auto zero) { levelsRows<decltype(zero)>(b, s); });
    return 0;
}

int gil_filter_levels_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail(kLevelsTexts.runNull);
    return runByMode<gil_levels_state>(
        f, kLevelsTexts.uploadNull, kLevelsTexts.runNull,
        [](gil_levels_state* s) {
            // The order must match the x, y, z, w that levels_filter reads; swapping two would
            // compile and draw a wrong picture.
            const float points[4] = {s->input_bp, s->input_wp, s->output_bp, s->output_wp};
            glUniform4fv(s->location, 1, points);
        },
        [&](gil_levels_state*) { return gil_filter_levels_run_cpu(f, rb, re, cb, ce); });
}

} // namespace levels

} // namespace

void gil_filter_contrast_constructor(gil_filter* f)
{
    using namespace contrast;
    // Callbacks first: a record left without state fails through them.
    f->configure = gil_filter_contrast_configure;
    f->run_ex = gil_filter_contrast_run_ex;
    f->declare_glsl_uniforms = contrastUniforms;
    f->declare_glsl_function = contrastFunction;
    f->invoke_glsl_function = contrastInvoke;
    f->initialize_glsl_uniforms = gil_filter_contrast_initialize_glsl_uniforms;
    auto* s = newState<gil_contrast_state>(f, "error allocating memory in gil_filter_contrast_constructor()");
    if (!s)
        return;
    // Not neutral: an unconfigured contrast filter already steepens the midtones, where 1.0 would
    // leave the picture as it is.
    s->amount[0] = s->amount[1] = s->amount[2] = 1.2f;
    s->location = -1;
    // Needed even before the first configure, since 8-bit runs read the tables and not the
    // amounts.
    buildContrastTables(s);
}

void gil_filter_lgg_constructor(gil_filter* f)
{
    using namespace lgg;
    // Callbacks first: a record left without state fails through them.
    f->configure = gil_filter_lgg_configure;
    f->run_ex = gil_filter_lgg_run_ex;
    f->declare_glsl_uniforms = lggUniforms;
    f->declare_glsl_function = lggFunction;
    f->invoke_glsl_function = lggInvoke;
    f->initialize_glsl_uniforms = gil_filter_lgg_initialize_glsl_uniforms;
    auto* s = newState<gil_lgg_state>(f, "error allocating memory in gil_filter_lgg_constructor()");
    if (!s)
        return;
    for (int ch = 0; ch < 3; ++ch) {
        // A gain and gamma of 1 change nothing, so base is v + lift and pow returns it as it
        // stands.
        s->gain[ch] = 1.0f;
        s->gamma[ch] = 1.0f;
        // -1 makes an upload before the lookup a no-op in GL.
        s->locations[ch] = -1;
    }
    // Must follow the loop, as the tables are computed from the values it sets.
    buildLggTables(s);
}

void gil_filter_levels_constructor(gil_filter* f)
{
    using namespace levels;
    // Callbacks first: a record left without state fails through them.
    f->configure = gil_filter_levels_configure;
    f->run_ex = gil_filter_levels_run_ex;
    f->declare_glsl_uniforms = levelsUniforms;
    f->declare_glsl_function = levelsFunction;
    f->invoke_glsl_function = levelsInvoke;
    f->initialize_glsl_uniforms = gil_filter_levels_initialize_glsl_uniforms;
    auto* s = newState<gil_levels_state>(f, "error allocating memory in gil_filter_levels_constructor()");
    if (!s)
        return;
    // Only the white points are set; the black points keep the value newState() left in them.
    s->input_wp = 1.0f;
    s->output_wp = 1.0f;
    s->location = -1;
}

} // namespace gil
