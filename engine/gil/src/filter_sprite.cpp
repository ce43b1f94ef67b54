#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gil/gil_opengl.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_filter_sprite_state {
    gil_image* sprite; // not owned
    float amount;
    float matrix[9]; // relative output position to relative sprite position
    int32_t texture_unit;
    int32_t matrix_location;
    int32_t amount_location;
};

bool isLanczosSprite(const gil_filter* f)
{
    return f->type == GIL_FILTER_SPRITE_LANCZOS;
}

int gil_filter_sprite_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_filter_sprite_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_sprite_configure()");
    if (!std::strcmp(key, "matrix"))
        std::memcpy(s->matrix, value, sizeof(s->matrix));
    else if (!std::strcmp(key, "amount"))
        s->amount = *static_cast<float*>(value);
    else if (!std::strcmp(key, "sprite"))
        s->sprite = static_cast<gil_image*>(value);
    return 0;
}

int spriteUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform sampler2D sprite_tex_%d;\nuniform mat3 sprite_mat_%d;\nuniform float sprite_amount_%d;\n",
                     index, index, index);
}

// Taps outside the sprite count as transparent black on both paths, so the
// picture stays as it is beyond the sprite, with a one-pixel fade at its edge.
// The sprite is stored in the input's channel order, so both sprite filters
// turn its texels into red, green, blue, alpha with the input's swizzle: the
// output's letters (the inverse turn for an order such as 'argb'), or no turn
// at all, would lay the sprite's channels over the wrong ones.
const char kSpriteTap[] =
    "vec4 %s_tap(sampler2D s, ivec2 p)\n{\n"
    "    ivec2 size = textureSize(s, 0);\n"
    "    if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y)\n        return vec4(0.0);\n"
    "    return texelFetch(s, p, 0).SWIZZLE_RGBA;\n}\n"
    "vec4 %s_sample(sampler2D s, vec2 at)\n{\n"
    "    vec2 q = at - 0.5;\n    vec2 f = floor(q);\n    ivec2 i = ivec2(f);\n    vec2 t = q - f;\n"
    "    return mix(mix(%s_tap(s, i), %s_tap(s, i + ivec2(1, 0)), t.x),\n"
    "               mix(%s_tap(s, i + ivec2(0, 1)), %s_tap(s, i + ivec2(1, 1)), t.x), t.y);\n}\n";

int spriteFunction(gil_filter* f, char* buf)
{
    const char* name = isLanczosSprite(f) ? "spriteLanczos" : "sprite";
    char text[2048];
    int n = std::snprintf(text, sizeof(text), kSpriteTap, name, name, name, name, name, name);
    std::snprintf(text + n, sizeof(text) - size_t(n),
                  "vec4 %s(vec4 pixel, sampler2D tex, mat3 m, float amount)\n{\n"
                  "    vec2 at = (vec3(TexCoord.x / kWidth, TexCoord.y / kHeight, 1.0) * m).xy * vec2(textureSize(tex, 0));\n",
                  name);
    const char* blend = "    float a = s.a * amount;\n"
                        "    return vec4(pixel.rgb * (1.0 - a) + s.rgb * a, pixel.a);\n}\n";
    if (!isLanczosSprite(f))
        return glslWrite(buf, "%s    vec4 s = sprite_sample(tex, at);\n%s", text, blend);
    // Taps one sprite texel apart around the mapped position, or the
    // sprite texels per output pixel where the sprite is drawn smaller.
    std::string head = std::string(text) +
                       "    vec2 spriteSize = vec2(textureSize(tex, 0));\n"
                       "    vec2 tapStep = max(vec2(1.0), vec2(length(vec2(m[0].x / kWidth, m[0].y / kHeight)) * spriteSize.x,\n"
                       "                                       length(vec2(m[1].x / kWidth, m[1].y / kHeight)) * spriteSize.y));\n";
    return lanczosGlsl(buf, head.c_str(), "spriteLanczos_sample(tex, ", "at", "tapStep", blend);
}

int spriteInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isLanczosSprite(f) ? "pixel = spriteLanczos(pixel, sprite_tex_%d, sprite_mat_%d, sprite_amount_%d);\n"
                                             : "pixel = sprite(pixel, sprite_tex_%d, sprite_mat_%d, sprite_amount_%d);\n",
                     index, index, index);
}

int gil_filter_sprite_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_filter_sprite_state>(f);
    // A null counter has no unit to give and would be written through.
    if (!s || !nextUnit)
        return fail("NULL object in gil_filter_sprite_initialize_glsl_uniforms()");
    s->matrix_location = glslLocation(program, "sprite_mat_%d", index);
    s->amount_location = glslLocation(program, "sprite_amount_%d", index);
    s->texture_unit = (*nextUnit)++;
    glslSampler(program, "sprite_tex_%d", index, s->texture_unit);
    return 0;
}

int gil_filter_sprite_prepare_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_filter_sprite_state>(f);
    if (!s || !s->sprite)
        return fail("NULL object in gil_filter_sprite_prepare_opengl()");
    glUniformMatrix3fv(s->matrix_location, 1, GL_FALSE, s->matrix);
    glUniform1f(s->amount_location, s->amount);
    if (bindFilterTexture(s->sprite, unsigned(s->texture_unit), GL_TEXTURE_2D))
        return 1;
    glActiveTexture(GLenum(GL_TEXTURE0 + s->texture_unit));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    return 0;
}

// The CPU kernel samples as the fragment does, so that a sprite drawn on the
// CPU lands where the GPU draws it: at the output pixel's centre, with taps
// centred on the sprite's texels, and through the Lanczos taps for type 55.
template <class T>
void spriteRows(const gil_filter_sprite_state* s, bool lanczos, const KernelBand& b)
{
    const gil_image* sp = s->sprite;
    const float iw = 1.0f / float(b.in->width), ih = 1.0f / float(b.in->height);
    const float ws = float(sp->width), hs = float(sp->height);
    const float* m = s->matrix;
    const float full = fullScale<T>();
    const float stepX = std::max(1.0f, std::sqrt(m[0] * iw * m[0] * iw + m[1] * ih * m[1] * ih) * ws);
    const float stepY = std::max(1.0f, std::sqrt(m[3] * iw * m[3] * iw + m[4] * ih * m[4] * ih) * hs);
    int order[4];
    gil_channel_layout(sp->channel_order, &order[0], &order[1], &order[2], &order[3], nullptr);
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        const float v = (float(r) + 0.5f) * ih;
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const float u = (float(c) + 0.5f) * iw;
            const float x = (m[0] * u + m[1] * v + m[2]) * ws, y = (m[3] * u + m[4] * v + m[5]) * hs;
            float raw[4], smp[4], px[4];
            if (lanczos)
                sampleLanczos<T>(sp, x, y, stepX, stepY, Edge::Zero, raw);
            else
                sampleBilinear<T>(sp, x, y, Edge::Zero, raw);
            for (int k = 0; k < 4; ++k)
                smp[k] = order[k] >= 0 ? raw[order[k]] : 0.0f;
            loadPixel<T>(b.in, c, r, px);
            const float a = smp[3] / full * s->amount;
            for (int k = 0; k < 3; ++k)
                px[k] = px[k] * (1.0f - a) + smp[k] * a;
            storeTrunc<T>(pixelAt(b.out, r, c), px);
        }
    }
}

int gil_filter_sprite_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    // The channel refusal is there because the kernel reads and writes four
    // samples a pixel: a three-channel input would be read into the next
    // pixel and past its last row.
    static const KernelTexts kTexts = {"NULL image in gil_filter_sprite_run_cpu()",
                                       "output image size smaller than input image size in gil_filter_sprite_run_cpu()",
                                       "ERROR pixel stride not supported in gil_filter_sprite_run_cpu()",
                                       "# channel not supported in gil_filter_sprite_run_cpu()"};
    const auto* s = stateOf<gil_filter_sprite_state>(f);
    const gil_image* sprite = s->sprite;
    // An empty sprite has every tap outside it: nothing of it is read, and
    // the picture comes out as it went in.
    const bool empty = sprite && (sprite->width == 0 || sprite->height == 0);
    if (!sprite || (!empty && !sprite->pixels))
        return fail(kTexts.nullImage);
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // The sprite is read as four samples of the input's type at every tap:
    // another channel count, stride or a planar sprite would be read past
    // its memory.
    if (sprite->width < 0 || sprite->height < 0 ||
        (!empty && (sprite->channels != 4 || sprite->pixelstride != b.in->pixelstride || sprite->planar)))
        return fail(kTexts.strideUnsupported);
    withSampleType(b.bytes, [&](auto zero) { spriteRows<decltype(zero)>(s, isLanczosSprite(f), b); });
    return 0;
}

int gil_filter_sprite_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_sprite_run()";
    return runOnMode(f, kNull, kNull, gil_filter_sprite_prepare_opengl, gil_filter_sprite_run_cpu, rb, re, cb, ce);
}

} // namespace

void gil_filter_sprite_constructor(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not build a pass-through.
    f->configure = gil_filter_sprite_configure;
    f->run_ex = gil_filter_sprite_run;
    f->declare_glsl_uniforms = spriteUniforms;
    f->declare_glsl_function = spriteFunction;
    f->invoke_glsl_function = spriteInvoke;
    f->initialize_glsl_uniforms = gil_filter_sprite_initialize_glsl_uniforms;
    auto* s = newState<gil_filter_sprite_state>(f, "error allocating memory in gil_filter_sprite_constructor()");
    if (!s)
        return;
    s->amount = 1.0f;
    s->matrix[0] = s->matrix[4] = s->matrix[8] = 1.0f;
    s->texture_unit = -1;
    s->matrix_location = s->amount_location = -1;
}

} // namespace gil
