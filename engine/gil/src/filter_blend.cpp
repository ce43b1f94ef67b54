/*
 * Blends the pipeline image with the second image "bg" in four ways, as GLSL text for a pass
 * shader or as a pixel loop on the CPU. constructBlend installs the callbacks and the state,
 * configure stores the amount, and run_ex goes through runOnMode to the uniform upload or the
 * kernel. The kind of blend is not stored but worked out from f->type at each use, so the type
 * must be set before construction and stay as it is. The shader text and the kernel hold the same
 * formulas, so a change to one has to be made in the other.
 */
#include <GLES3/gl3.h>

#include <cstring>

#include "filter_sampling.h"

namespace gil {
namespace {

struct BlendState {
    int32_t swap; // even ids: the pipeline image and "bg" change roles
    float amount;
    int32_t amount_location;
};

// The order is fixed: constructBlend uses the numeric value as an index into its message and run
// tables.
enum class BlendKind { Infront, Dissolve, MaskAlpha, MaskLuma };

BlendKind blendKind(const gil_filter* f)
{
    // The ids come in pairs that differ in the swap alone. Offsets 0 and 1 from the first id both
    // divide to 0 (Infront), offsets 4 and 5 to 2 (MaskAlpha), and from offset 6 on the default
    // takes over. One id of each pair is even, and constructBlend sets swap for that one.
    switch ((f->type - GIL_FILTER_BLEND_INFRONT) / 2) {
    case 0: return BlendKind::Infront;
    case 1: return BlendKind::Dissolve;
    case 2: return BlendKind::MaskAlpha;
    default: return BlendKind::MaskLuma;
    }
}

// Decides both whether the mask sampler is set up and whether the CPU kernel insists on a mask
// image, so the two kinds without a mask run with f->mask empty.
bool needsMask(const gil_filter* f)
{
    return blendKind(f) == BlendKind::MaskAlpha || blendKind(f) == BlendKind::MaskLuma;
}

int gil_filter_blend_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<BlendState>(f);
    if (!s)
        return fail("NULL object in gil_filter_blend_configure()");
    // For "amount" the value must point to a float. Other keys change nothing and still return 0.
    if (!std::strcmp(key, "amount"))
        s->amount = *static_cast<float*>(value);
    return 0;
}

// The name carries no index, so one shader can hold the declaration of one blend only. The
// samplers are not declared here but at the head of the text from blendFunction.
int blendUniforms(gil_filter*, int, char* buf)
{
    return glslWrite(buf, "uniform float blend_amount;");
}

// Second images of the pass size are read texel by texel, others stretched.
const char kBlendRead[] =
    "vec4 blendRead(sampler2DRect s)\n{\n"
    "    if (textureSize(s, 0) == ivec2(int(kWidth), int(kHeight)))\n"
    "        return texelFetch(s, ivec2(TexCoord), 0);\n"
    "    return texture(s, TexCoord);\n}\n";

int blendFunction(gil_filter* f, char* buf)
{
    auto* s = stateOf<BlendState>(f);
    if (!s)
        return 1;
    // The swap is settled while the text is written, by exchanging two names: the shader has no
    // branch for it. A swapped dissolve reads mix(pixel, bg, amount), a plain one mix(bg, pixel,
    // amount).
    const bool swap = s->swap != 0;
    const char* a = swap ? "bg" : "pixel"; // the image laid over or faded in
    const char* b = swap ? "pixel" : "bg";
    switch (blendKind(f)) {
    case BlendKind::Infront:
        // Here the upper image fills the first name and the lower one the second; the three mixes
        // below take them the other way round. The result keeps the lower image's alpha, and the
        // lower colour is weighted by that alpha too.
        return glslWrite(buf,
                         "uniform sampler2DRect bgTexture;\n%s"
                         "vec4 blend_infront(vec4 pixel, float srcAmount)\n{\n"
                         "    vec4 bg = blendRead(bgTexture);\n"
                         "    vec4 src = %s;\n    vec4 dst = %s;\n"
                         "    src.a = src.a * srcAmount;\n"
                         "    return vec4(src.rgb * src.a + dst.rgb * dst.a * (1.0 - src.a), dst.a);\n}\n",
                         kBlendRead, a, b);
    case BlendKind::Dissolve:
        // mix returns its first argument at amount 0, so the base b has to come before a: amount 0
        // shows the base alone, amount 1 the faded-in image alone.
        return glslWrite(buf,
                         "uniform sampler2DRect bgTexture;\n%s"
                         "vec4 blend_dissolve(vec4 pixel, float amount)\n{\n"
                         "    vec4 bg = blendRead(bgTexture);\n"
                         "    return mix(%s, %s, amount);\n}\n",
                         kBlendRead, b, a);
    case BlendKind::MaskAlpha:
        return glslWrite(buf,
                         "uniform sampler2DRect bgTexture;\nuniform sampler2DRect maskTexture;\n%s"
                         "vec4 blend_mask_alpha_dissolve(vec4 pixel, float amount)\n{\n"
                         "    vec4 bg = blendRead(bgTexture);\n"
                         "    vec4 m = blendRead(maskTexture);\n"
                         "    return mix(%s, %s, m.a * amount);\n}\n",
                         kBlendRead, b, a);
    case BlendKind::MaskLuma:
        // The luma weights add up to 1, so a white mask lets the whole amount through and a black
        // one leaves the base image.
        return glslWrite(buf,
                         "uniform sampler2DRect bgTexture;\nuniform sampler2DRect maskTexture;\n%s"
                         "vec4 blend_mask_luma_dissolve(vec4 pixel, float amount)\n{\n"
                         "    vec4 bg = blendRead(bgTexture);\n"
                         "    vec4 m = blendRead(maskTexture);\n"
                         "    return mix(%s, %s, (0.3 * m.r + 0.59 * m.g + 0.11 * m.b) * amount);\n}\n",
                         kBlendRead, b, a);
    }
    return 1;
}

// The result goes back into pixel, where later steps of the same shader pick it up. The function
// names must match those that blendFunction writes for the same kind.
int blendInvoke(gil_filter* f, int, char* buf)
{
    switch (blendKind(f)) {
    case BlendKind::Infront: return glslWrite(buf, "pixel = blend_infront(pixel, blend_amount);\n");
    case BlendKind::Dissolve: return glslWrite(buf, "pixel = blend_dissolve(pixel, blend_amount);\n");
    case BlendKind::MaskAlpha: return glslWrite(buf, "pixel = blend_mask_alpha_dissolve(pixel, blend_amount);\n");
    case BlendKind::MaskLuma: return glslWrite(buf, "pixel = blend_mask_luma_dissolve(pixel, blend_amount);\n");
    }
    return 1;
}

int gil_filter_blend_initialize_glsl_uniforms(gil_filter* f, unsigned program, int, int*)
{
    auto* s = stateOf<BlendState>(f);
    if (!s)
        return fail("NULL object in gil_filter_blend_initialize_glsl_uniforms()");
    // The location belongs to this one program, so a newly linked program needs this call again
    // before the GPU step uploads the amount.
    s->amount_location = glslLocation(program, "blend_amount", 0);
    glslSampler(program, "bgTexture", 0, 1);
    // Only the mask kinds declare maskTexture in their text, so only they have a sampler to set.
    if (needsMask(f))
        glslSampler(program, "maskTexture", 0, 2);
    return 0;
}

// The second images are read at the same row and column; each in its own
// sample type, brought to the pipeline image's scale.
template <class T>
void readOther(const gil_image* img, int r, int c, float out[4])
{
    // Bytes per sample: a stride of 8 with 4 channels gives 2. The test for 0 channels avoids a
    // division by zero; coversInput has already limited the results to 1, 2 and 4 for the kernel's
    // images.
    const int bytes = img->channels ? img->pixelstride / img->channels : 0;
    const float scale = fullScale<T>();
    if (bytes == int(sizeof(T))) {
        // With the same sample size the values are already on the pipeline's scale and are used
        // without a detour through unit values, which could cost exactness.
        loadPixel<T>(img, c, r, out);
        return;
    }
    float unit[4];
    if (bytes == 1) {
        loadPixel<uint8_t>(img, c, r, unit);
        for (float& v : unit)
            v /= 255.0f;
    } else if (bytes == 2) {
        loadPixel<uint16_t>(img, c, r, unit);
        for (float& v : unit)
            v /= 65535.0f;
    } else {
        loadPixel<float>(img, c, r, unit);
    }
    // A byte of 128 read for a 16-bit pipeline becomes 128 / 255 * 65535 = 32896, the same share
    // of full scale.
    for (int k = 0; k < 4; ++k)
        out[k] = unit[k] * scale;
}

// Works in the pipeline's own sample units, so colours need no scaling and only alphas and mask
// values are divided by full to become weights. The state must exist: s is read without a test,
// which blendRunStep has made before.
template <class T>
void blendRows(const gil_filter* f, const BlendState* s, const KernelBand& b)
{
    const float full = fullScale<T>();
    const BlendKind kind = blendKind(f);
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            float p[4], bg[4], out[4];
            // Mind the argument order: loadPixel takes column before row, while readOther and
            // pixelAt take row before column.
            loadPixel<T>(b.in, c, r, p);
            readOther<T>(f->bg, r, c, bg);
            const float* over = s->swap ? bg : p; // laid over, or faded in
            const float* under = s->swap ? p : bg;
            if (kind == BlendKind::Infront) {
                // The fragment's formula on unit values.
                const float sa = over[3] / full * s->amount, da = under[3] / full;
                // With 8-bit samples, both alphas 255 and amount 0.5, sa is 0.5 and da is 1: an
                // upper 200 over a lower 100 gives 200 * 0.5 + 100 * 1 * 0.5 = 150.
                for (int k = 0; k < 3; ++k)
                    out[k] = over[k] * sa + under[k] * da * (1.0f - sa);
                out[3] = under[3];
            } else {
                float weight = s->amount;
                if (kind != BlendKind::Dissolve) {
                    float m[4];
                    readOther<T>(f->mask, r, c, m);
                    // The alpha dissolve weighs by the mask's alpha, as the
                    // fragment does, so a mask gives one picture on both paths.
                    weight *= kind == BlendKind::MaskAlpha ? m[3] / full
                                                           : (0.3f * m[0] + 0.59f * m[1] + 0.11f * m[2]) / full;
                }
                // Alpha is mixed along with the colours, unlike in the Infront case. A mask alpha
                // of 51 in 8 bits with amount 0.5 gives weight 0.2 * 0.5 = 0.1, so 100 below and
                // 200 above mix to about 110.
                for (int k = 0; k < 4; ++k)
                    out[k] = under[k] * (1.0f - weight) + over[k] * weight;
            }
            storeTrunc<T>(pixelAt(b.out, r, c), out);
        }
    }
}

// The kernels read the second image at every input position in four
// samples of the input's type: one without pixels, smaller, planar or of
// another pixel layout would be read through or past.
bool coversInput(const gil_image* other, const gil_image* in)
{
    // A larger image passes and is read from row 0, column 0 without scaling. The three strides
    // stand for four samples of 1, 2 or 4 bytes, the sizes that readOther tells apart.
    return other && other->pixels && other->width >= in->width && other->height >= in->height &&
           other->channels == 4 && !other->planar &&
           (other->pixelstride == 4 || other->pixelstride == 8 || other->pixelstride == 16);
}

int blendRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in blend_infront_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_blend_infront_run_cpu()",
                                       "pixel stride not supported in gil_filter_blend_infront_run_cpu()",
                                       "# channel not supported in gil_filter_blend_infront_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // An image that is too small or of another layout is reported with the null image text as
    // well. The mask is looked at only for kinds that use it.
    if (!coversInput(f->bg, b.in) || (needsMask(f) && !coversInput(f->mask, b.in)))
        return fail(kTexts.nullImage);
    const auto* s = stateOf<BlendState>(f);
    // The argument zero serves for its type alone: it picks the blendRows instance that fits the
    // sample size found by kernelBegin.
    withSampleType(b.bytes, [&](auto zero) { blendRows<decltype(zero)>(f, s, b); });
    return 0;
}

const char* blendRunNull(const gil_filter* f)
{
    switch (blendKind(f)) {
    case BlendKind::Infront: return "NULL object in gil_filter_blend_infront_run()";
    case BlendKind::Dissolve: return "NULL object in gil_filter_blend_dissolve_run_ex()";
    case BlendKind::MaskAlpha: return "NULL object in gil_filter_blend_mask_alpha_dissolve_run_ex()";
    default: return "NULL object in gil_filter_blend_mask_luma_dissolve_run_ex()";
    }
}

// The GPU step of all four blends.
int gil_filter_blend_infront_run_opengl(gil_filter* f)
{
    auto* s = stateOf<BlendState>(f);
    if (!s)
        return fail("NULL object in gil_filter_blend_infront_run_opengl()");
    // glUniform1f writes to the program in use, so the pass's program must be current when this
    // step runs.
    glUniform1f(s->amount_location, s->amount);
    return 0;
}

// The CPU step of run_ex: without a state it fails with the blend kind's own
// message.
int blendRunStep(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!stateOf<BlendState>(f))
        return fail(blendRunNull(f));
    return blendRunCpu(f, rb, re, cb, ce);
}

// The run of every kind; each entry point below names its own in the
// message for a missing filter.
int blendRun(gil_filter* f, const char* nullMessage, int rb, int re, int cb, int ce)
{
    // One upload and one kernel serve all four kinds, since both take what differs from the
    // filter. Each step tests the state itself.
    return runOnMode(f, nullMessage, nullptr, gil_filter_blend_infront_run_opengl, blendRunStep, rb, re, cb, ce);
}

int gil_filter_blend_infront_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    return blendRun(f, "NULL object in gil_filter_blend_infront_run()", rb, re, cb, ce);
}

int gil_filter_blend_dissolve_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    return blendRun(f, "NULL object in gil_filter_blend_dissolve_run_ex()", rb, re, cb, ce);
}

int gil_filter_blend_mask_alpha_dissolve_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    return blendRun(f, "NULL object in gil_filter_blend_mask_alpha_dissolve_run_ex()", rb, re, cb, ce);
}

int gil_filter_blend_mask_luma_dissolve_run_ex(gil_filter* f, int rb, int re, int cb, int ce)
{
    return blendRun(f, "NULL object in gil_filter_blend_mask_luma_dissolve_run_ex()", rb, re, cb, ce);
}

} // namespace

void constructBlend(gil_filter* f)
{
    f->pass_kind = GIL_PASS_TWO_INPUTS;
    static const char* const kAlloc[4] = {
        "error allocating memory in gil_filter_blend_infront_create()",
        "error allocating memory in gil_filter_blend_dissolve_constructor()",
        "error allocating memory in gil_filter_blend_mask_alpha_dissolve_constructor()",
        "error allocating memory in gil_filter_blend_mask_luma_dissolve_constructor()"};
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_blend_configure;
    // Both tables follow the order of BlendKind; a new kind needs its entry at the same place in
    // each.
    static int (*const kRuns[4])(gil_filter*, int, int, int, int) = {
        gil_filter_blend_infront_run, gil_filter_blend_dissolve_run_ex, gil_filter_blend_mask_alpha_dissolve_run_ex,
        gil_filter_blend_mask_luma_dissolve_run_ex};
    f->run_ex = kRuns[int(blendKind(f))];
    f->declare_glsl_uniforms = blendUniforms;
    f->declare_glsl_function = blendFunction;
    f->invoke_glsl_function = blendInvoke;
    f->initialize_glsl_uniforms = gil_filter_blend_initialize_glsl_uniforms;
    auto* s = newState<BlendState>(f, kAlloc[int(blendKind(f))]);
    if (!s)
        return;
    s->swap = (f->type % 2 == 0) ? 1 : 0;
    // At 1.0 a dissolve shows the faded-in image alone until configure sets another amount.
    s->amount = 1.0f;
    // GL silently ignores uploads to location -1, so a run before the lookup sets no uniform by
    // accident.
    s->amount_location = -1;
}

} // namespace gil
