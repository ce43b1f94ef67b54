#include <GLES3/gl3.h>

#include <cstring>

#include "filter_sampling.h"

namespace gil {
namespace {

struct StereoState {
    float unusedScale;
    int32_t unusedIndex;
};

const char* const kStereoModes[12] = {
    // 56 red/cyan colour
    "    vec3 o = vec3(L.r, R.g, R.b);\n",
    // 57 red/cyan grey
    "    vec3 o = vec3(luma(L), luma(R), luma(R));\n",
    // 58 matrix anaglyph
    "    vec3 o = vec3(-0.042969 * L.r - 0.087891 * L.g - 0.001953 * L.b + 0.456055 * R.r + 0.500977 * R.g + 0.175781 * R.b,\n"
    "                  0.377930 * L.r + 0.733398 * L.g - 0.017578 * L.b - 0.040039 * R.r - 0.038086 * R.g - 0.015625 * R.b,\n"
    "                  -0.072266 * L.r - 0.113281 * L.g + 1.226562 * L.b - 0.014648 * R.r - 0.021484 * R.g - 0.004883 * R.b);\n",
    // 59 yellow/blue colour
    "    vec3 o = vec3(R.r, R.g, L.b);\n",
    // 60 yellow/blue grey
    "    vec3 o = vec3(luma(R), luma(R), luma(L));\n",
    // 61 green/magenta colour
    "    vec3 o = vec3(R.r, L.g, R.b);\n",
    // 62 green/magenta grey
    "    vec3 o = vec3(luma(R), luma(L), luma(R));\n",
    // 63 row interleave: left on odd rows
    "    if (int(TexCoord.y) % 2 == 1)\n        return L;\n    return R;\n",
    // 64 average
    "    vec3 o = (L.rgb + R.rgb) * 0.5;\n",
    // 65 difference
    "    vec3 o = vec3(0.5) + L.rgb - R.rgb;\n",
    // 66 over/under
    "    if (TexCoord.y > kHeight / 2.0)\n"
    "        return texture(image, vec2(TexCoord.x, 2.0 * (TexCoord.y - kHeight / 2.0)));\n"
    "    return toRgba2(texture(bgTexture, vec2(TexCoord.x, 2.0 * TexCoord.y)));\n",
    // 67 side by side
    "    if (TexCoord.x > kWidth / 2.0)\n"
    "        return texture(image, vec2(2.0 * (TexCoord.x - kWidth / 2.0), TexCoord.y));\n"
    "    return toRgba2(texture(bgTexture, vec2(2.0 * TexCoord.x, TexCoord.y)));\n",
};

const double kAnaglyph[3][6] = {
    {-0.042969, -0.087891, -0.001953, 0.456055, 0.500977, 0.175781},
    {0.377930, 0.733398, -0.017578, -0.040039, -0.038086, -0.015625},
    {-0.072266, -0.113281, 1.226562, -0.014648, -0.021484, -0.004883},
};

int stereoMode(const gil_filter* f)
{
    return f->type - GIL_FILTER_STEREO_RED_CYAN;
}

int gil_filter_stereo_configure(gil_filter* f, const char*, void*)
{
    if (!stateOf<StereoState>(f))
        return fail("NULL object in gil_filter_stereo_configure()");
    return 0;
}

int gil_filter_stereo_declare_glsl_function(gil_filter* f, char* buf)
{
    if (!stateOf<StereoState>(f))
        return fail("NULL object in gil_filter_stereo_declare_glsl_function()");
    const int mode = stereoMode(f);
    const bool whole = mode >= 7 && mode != 8 && mode != 9; // modes that return whole samples
    return glslWrite(buf,
                     "uniform sampler2DRect bgTexture;\n"
                     "vec4 toRgba2(vec4 pixel)\n{\n    return pixel.SWIZZLE_RGBA;\n}\n"
                     // The right view is read texel for texel when it has the
                     // pass's size, as the pass input is; stretched otherwise.
                     "vec4 rightView()\n{\n"
                     "    if (textureSize(bgTexture, 0) == ivec2(int(kWidth), int(kHeight)))\n"
                     "        return texelFetch(bgTexture, ivec2(TexCoord), 0);\n"
                     "    return texture(bgTexture, TexCoord);\n}\n"
                     "float luma(vec4 c)\n{\n    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;\n}\n"
                     "vec4 stereo(vec4 pixel)\n{\n"
                     "    vec4 L = pixel;\n"
                     "    vec4 R = toRgba2(rightView());\n"
                     "%s%s}\n",
                     kStereoModes[mode], whole ? "" : "    return vec4(o, max(L.a, R.a));\n");
}

int stereoInvoke(gil_filter*, int, char* buf)
{
    return glslWrite(buf, "pixel = stereo(pixel);\n");
}

int gil_filter_stereo_initialize_glsl_uniforms(gil_filter* f, unsigned program, int, int*)
{
    if (!stateOf<StereoState>(f))
        return fail("NULL object in gil_filter_stereo_initialize_glsl_uniforms()");
    glslSampler(program, "bgTexture", 0, 1);
    return 0;
}

int gil_filter_stereo_run_opengl(gil_filter* f)
{
    if (!stateOf<StereoState>(f))
        return fail("NULL object in gil_filter_stereo_run_opengl()");
    // A right view without a texture fails as a missing one: binding name 0
    // would draw the pair against black and report it as drawn.
    if (!f->bg || !f->bg->texture)
        return 1;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(f->bg->texture_target ? f->bg->texture_target : GL_TEXTURE_2D, f->bg->texture);
    glActiveTexture(GL_TEXTURE0);
    return 0;
}

// The right view at pass position (gx, gy), stretched to the pass size as
// the texture is, and reordered from its channel order to RGBA.
template <class T>
void rightView(const gil_image* bg, const KernelBand& b, float gx, float gy, const int order[4], float out[4])
{
    float raw[4];
    sampleBilinear<T>(bg, gx * float(bg->width) / float(b.in->width), gy * float(bg->height) / float(b.in->height),
                      Edge::Clamp, raw);
    for (int k = 0; k < 4; ++k)
        out[k] = order[k] >= 0 ? raw[order[k]] : (k == 3 ? fullScale<T>() : 0.0f);
}

template <class T>
void stereoRows(const gil_filter* f, const KernelBand& b)
{
    const int mode = stereoMode(f);
    const float w = float(b.in->width), h = float(b.in->height), half = 0.5f * fullScale<T>();
    int order[4]; // the sample that holds r, g, b, a
    gil_channel_layout(f->bg->channel_order, &order[0], &order[1], &order[2], &order[3], nullptr);
    auto luma = [](const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const float y = float(r) + 0.5f;
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const float x = float(c) + 0.5f;
            float L[4], R[4], o[4];
            loadPixel<T>(b.in, c, r, L);
            if (mode == 10 || mode == 11) {
                bool left = mode == 10 ? y > h / 2.0f : x > w / 2.0f;
                if (left) {
                    float sx = mode == 10 ? x : 2.0f * (x - w / 2.0f), sy = mode == 10 ? 2.0f * (y - h / 2.0f) : y;
                    sampleBilinear<T>(b.in, sx, sy, Edge::Clamp, o);
                } else {
                    rightView<T>(f->bg, b, mode == 10 ? x : 2.0f * x, mode == 10 ? 2.0f * y : y, order, o);
                }
                storeRound<T>(pixelAt(b.out, r, c), o);
                continue;
            }
            rightView<T>(f->bg, b, x, y, order, R);
            if (mode == 7) {
                storeRound<T>(pixelAt(b.out, r, c), r % 2 == 1 ? L : R);
                continue;
            }
            switch (mode) {
            case 0: o[0] = L[0]; o[1] = R[1]; o[2] = R[2]; break;
            case 1: o[0] = luma(L); o[1] = o[2] = luma(R); break;
            case 2:
                for (int k = 0; k < 3; ++k)
                    o[k] = float(kAnaglyph[k][0]) * L[0] + float(kAnaglyph[k][1]) * L[1] +
                           float(kAnaglyph[k][2]) * L[2] + float(kAnaglyph[k][3]) * R[0] +
                           float(kAnaglyph[k][4]) * R[1] + float(kAnaglyph[k][5]) * R[2];
                break;
            case 3: o[0] = R[0]; o[1] = R[1]; o[2] = L[2]; break;
            case 4: o[0] = o[1] = luma(R); o[2] = luma(L); break;
            case 5: o[0] = R[0]; o[1] = L[1]; o[2] = R[2]; break;
            case 6: o[0] = o[2] = luma(R); o[1] = luma(L); break;
            case 8:
                for (int k = 0; k < 3; ++k)
                    o[k] = (L[k] + R[k]) * 0.5f;
                break;
            default:
                for (int k = 0; k < 3; ++k)
                    o[k] = half + L[k] - R[k];
                break;
            }
            o[3] = L[3] > R[3] ? L[3] : R[3];
            storeRound<T>(pixelAt(b.out, r, c), o);
        }
    }
}

int gil_filter_stereo_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in gil_filter_stereo_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_stereo_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_stereo_run_cpu()",
                                       "# channel not supported in gil_filter_stereo_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // The right view is read in the left view's sample type.
    const gil_image* bg = f->bg;
    if (!bg || !bg->pixels || bg->planar || bg->channels != 4 || bg->pixelstride != b.in->pixelstride ||
        bg->width <= 0 || bg->height <= 0)
        return fail(kTexts.nullImage);
    withSampleType(b.bytes, [&](auto zero) { stereoRows<decltype(zero)>(f, b); });
    return 0;
}

// On the CPU the filter draws what its fragment draws instead of leaving the
// output as it was: a stereo pipeline that runs on the CPU still gets the
// stereo picture, the same one as on the GPU.
int gil_filter_stereo_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_stereo_run()";
    return runOnMode(f, kNull, kNull, gil_filter_stereo_run_opengl, gil_filter_stereo_run_cpu, rb, re, cb, ce);
}

} // namespace

void gil_filter_stereo_create(gil_filter* f)
{
    // Over/under and side by side read the left view at other texels: merged
    // behind a pointwise pass (the input's channel reordering) they would read
    // that pass's input instead of its result.
    if (f->type == GIL_FILTER_STEREO_OVER_UNDER || f->type == GIL_FILTER_STEREO_SIDE_BY_SIDE)
        f->pass_kind = GIL_PASS_MOVES_PIXELS;
    // The callbacks go in first: a record left without state must fail
    // through them, not build a pass-through.
    f->configure = gil_filter_stereo_configure;
    f->run_ex = gil_filter_stereo_run;
    f->declare_glsl_function = gil_filter_stereo_declare_glsl_function;
    f->invoke_glsl_function = stereoInvoke;
    f->initialize_glsl_uniforms = gil_filter_stereo_initialize_glsl_uniforms;
    auto* s = newState<StereoState>(f, "error allocating memory in gil_filter_stereo_create()");
    if (!s)
        return;
    s->unusedScale = 1.0f;
    s->unusedIndex = -1;
}

} // namespace gil
