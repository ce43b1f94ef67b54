/*
 * Moves each pixel's sampling point by an offset read from a two-float map image, either in a GLSL
 * fragment or in a CPU kernel that follows the same rules. The constructor fills the record's
 * callbacks, and configure stores where the map is to be found. On the GPU path the uniform step
 * must come before the run, because it picks the texture unit the run binds the map to. Both runs
 * pass the map through usableMap before reading it. The filter type alone decides between bilinear
 * and Lanczos sampling, in the shader text and in the kernel alike.
 */
#include <GLES3/gl3.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gil/gil_opengl.h"
#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_filter_displacementmap_state {
    gil_image* const* map_handle; // a location holding the map image, read at every run
    // Assigned while the uniforms are set up and read again at every GPU run, so the sampler and
    // the bound map agree on one unit.
    int32_t texture_unit;
    int32_t spare;
};

bool isLanczosMap(const gil_filter* f)
{
    return f->type == GIL_FILTER_DISPLACEMENTMAP_LANCZOS;
}

// Keeps the address it is given and reads nothing through it yet. The location must therefore stay
// valid for as long as the filter runs, and the caller may put another image there between runs
// without configuring again. A key other than "dmap" is ignored and still returns 0.
int gil_filter_displacementmap_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_filter_displacementmap_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_displacementmap_configure()");
    if (!std::strcmp(key, "dmap"))
        s->map_handle = static_cast<gil_image* const*>(value);
    return 0;
}

int displacementUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform sampler2D displacementmap_uv_%d;\n", index);
}

// Emits one of two functions under different names, which displacementInvoke must call by the same
// choice. TexCoord is in pixels while the map holds fractions of the size, hence the
// multiplication by kWidth and kHeight. With kWidth 1000 and d.x 0.1 the sample is taken 100
// pixels to the left.
int displacementFunction(gil_filter* f, char* buf)
{
    if (!isLanczosMap(f))
        return glslWrite(buf, "vec4 displacementmap_func(vec4 pixel, sampler2D displacementMap)\n{\n"
                              "    vec2 d = texture(displacementMap, TexCoord).xy;\n"
                              "    vec2 s = TexCoord - d * vec2(kWidth, kHeight);\n"
                              "    if (s.x < 0.0 || s.x > kWidth || s.y < 0.0 || s.y > kHeight)\n"
                              "        return vec4(0.0, 0.0, 0.0, 1.0);\n"
                              "    return texture(image, s);\n}\n");
    // The taps are read from the texels, as the CPU reads them.
    std::vector<char> tap(GIL_GLSL_BUFFER_SIZE);
    // A nonzero result means the helper text was not produced, so the whole declaration fails
    // before anything is written to buf.
    if (exactBilinearGlsl(tap.data(), "displacementLanczosTap"))
        return 1;
    // This text opens the function and leaves its body unclosed. It declares the position "at"
    // that is named in the lanczosGlsl call below, and the closing string there supplies the
    // return and the brace. The tap helper stands first because GLSL needs a function declared
    // before its use.
    std::string head = std::string(tap.data()) +
                       "vec4 displacementmap_lanczos_func(vec4 pixel, sampler2D displacementMap)\n{\n"
                       "    vec2 d = texture(displacementMap, TexCoord).xy;\n"
                       "    vec2 at = TexCoord - d * vec2(kWidth, kHeight);\n";
    return lanczosGlsl(buf, head.c_str(), "displacementLanczosTap(", "at", "vec2(1.0, 1.0)", "    return s;\n}\n");
}

int displacementInvoke(gil_filter* f, int index, char* buf)
{
    return glslWrite(buf, isLanczosMap(f) ? "pixel = displacementmap_lanczos_func(pixel, displacementmap_uv_%d);\n"
                                          : "pixel = displacementmap_func(pixel, displacementmap_uv_%d);\n",
                     index);
}

// Takes the next unit from a counter the caller passes along and advances it: with the counter at
// 1 this filter gets unit 1 and leaves 2 for whoever comes next.
int gil_filter_displacementmap_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int* nextUnit)
{
    auto* s = stateOf<gil_filter_displacementmap_state>(f);
    // A null counter has no unit to give and would be written through.
    if (!s || !nextUnit)
        return fail("NULL object in gil_filter_displacementmap_initialize_glsl_uniforms()");
    s->texture_unit = (*nextUnit)++;
    glslSampler(program, "displacementmap_uv_%d", index, s->texture_unit);
    return 0;
}

// The map must be a two-float image at least as large as the output.
const gil_image* usableMap(const gil_filter* f, const char* message)
{
    // Shared by both runs. It reports the error itself and returns null, so a caller just has to
    // stop. A missing state, an unset handle and an empty location all end in the same null map
    // and the caller's message.
    auto* s = stateOf<gil_filter_displacementmap_state>(f);
    const gil_image* map = s && s->map_handle ? *s->map_handle : nullptr;
    const gil_image* out = f->output;
    if (!map || !out) {
        fail(message);
        return nullptr;
    }
    // Two channels of 32 bits make 8 bytes, and a pixel stride of exactly 8 means the pairs lie
    // packed, which the 8-byte copies in displacementRows depend on. The size test keeps a map
    // read at the output's row and column inside the map.
    if (map->channels != 2 || map->bits != 32 || map->pixelstride != 8 || map->planar ||
        map->width < out->width || map->height < out->height) {
        fail("invalid displacement map in gil_filter_displacementmap_run()");
        return nullptr;
    }
    return map;
}

int gil_filter_displacementmap_run_opengl(gil_filter* f)
{
    if (!stateOf<gil_filter_displacementmap_state>(f))
        return fail("NULL object in gil_filter_displacementmap_run_opengl()");
    auto* map = const_cast<gil_image*>(usableMap(f, "NULL object in gil_filter_displacementmap_run_opengl()"));
    if (!map)
        return 1;
    // Either a texture or CPU pixels will do here, whereas the CPU run insists on pixels.
    if (!map->texture && !map->pixels)
        return fail("invalid displacement map in gil_filter_displacementmap_run()");
    auto* s = stateOf<gil_filter_displacementmap_state>(f);
    if (bindFilterTexture(map, unsigned(s->texture_unit), GL_TEXTURE_2D))
        return 1;
    // Wrap parameters go to the texture bound on the active unit, so the map's unit is selected
    // first. Unit 0 is then selected again, its texture is clamped too, and it stays active on
    // return.
    glActiveTexture(GLenum(GL_TEXTURE0 + s->texture_unit));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return 0;
}

// The CPU kernel keeps the fragment's rules, so that an export shows one
// picture on both paths: the map is read at the pixel's relative position
// (its own texel when the sizes match), outside the source the bilinear id
// gives opaque black, taps inside are clamped to the edge, and Lanczos maps
// take the shared tap set.
template <class T>
void displacementRows(const gil_filter* f, const gil_image* map, const KernelBand& b)
{
    const float w = float(b.in->width), h = float(b.in->height);
    const float ow = float(b.out->width), oh = float(b.out->height);
    // Compared with the output, not the input, since the loops walk output pixels. Equal sizes
    // allow a direct read of the map without blending.
    const bool sameSize = map->width == b.out->width && map->height == b.out->height;
    const bool lanczos = isLanczosMap(f);
    const float black[4] = {0, 0, 0, fullScale<T>()};
    for (int r = b.rowBegin; r < b.rowEnd; ++r) {
        // Positions are pixel centres, so row 0 lies at 0.5, matching the coordinates a fragment
        // gets.
        const float y = float(r) + 0.5f;
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            const float x = float(c) + 0.5f;
            float d[2];
            if (sameSize) {
                // The offset is computed in 64 bits so that a large row times its stride cannot
                // overflow an int. Copying the bytes asks for no float alignment of the map's
                // rows.
                std::memcpy(d, static_cast<const uint8_t*>(map->pixels) + int64_t(r) * map->rowstride + int64_t(c) * 8, 8);
            } else {
                // Two channels only: sampled by hand, clamped at the edges.
                float m[2];
                // Scales the pixel centre to the map and steps back half a texel to land between
                // texel centres. For output width 100, map width 200 and column 10, x is 10.5 and
                // mx is 10.5 / 100 * 200 - 0.5 = 20.5, so columns 20 and 21 are blended half and
                // half.
                const float mx = x / ow * float(map->width) - 0.5f, my = y / oh * float(map->height) - 0.5f;
                const int x0 = int(std::floor(tameCoordinate(mx))), y0 = int(std::floor(tameCoordinate(my)));
                const float fx = mx - float(x0), fy = my - float(y0);
                d[0] = d[1] = 0.0f;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        const int xi = edgeIndex(x0 + i, map->width, Edge::Clamp), yi = edgeIndex(y0 + j, map->height, Edge::Clamp);
                        std::memcpy(m, static_cast<const uint8_t*>(map->pixels) + int64_t(yi) * map->rowstride + int64_t(xi) * 8, 8);
                        // The four weights add up to 1. With fx 0.5 and fy 0.25, the right texel
                        // of the upper row gets 0.5 * 0.75 = 0.375.
                        const float wt = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy);
                        d[0] += wt * m[0];
                        d[1] += wt * m[1];
                    }
            }
            // The offset is subtracted, as a fraction of the input size: x 50.5, d[0] 0.1 and w
            // 200 give sx 30.5.
            const float sx = x - d[0] * w, sy = y - d[1] * h;
            float px[4];
            // Lanczos comes first and has no black border, as its taps are clamped. The bilinear
            // range test is written as a negated "inside", so a NaN from the map fails it and
            // becomes opaque black instead of reaching the sampler. Positions exactly on 0 or on
            // the far edge count as inside.
            if (lanczos)
                sampleLanczos<T>(b.in, sx, sy, 1.0f, 1.0f, Edge::Clamp, px);
            else if (!(sx >= 0.0f && sx <= w && sy >= 0.0f && sy <= h))
                std::memcpy(px, black, sizeof(px));
            else
                sampleBilinear<T>(b.in, sx, sy, Edge::Clamp, px);
            storeRound<T>(pixelAt(b.out, r, c), px);
        }
    }
}

int gil_filter_displacementmap_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_displacementmap_run_cpu()",
        "output image size smaller than input image size in gil_filter_displacementmap_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_displacementmap_run_cpu()"};
    // The channel count is checked after the images and their sizes, before
    // the sample width.
    const gil_image* in = f->input;
    const gil_image* out = f->output;
    // Null or undersized images skip this test and go on to kernelBegin, which is given the texts
    // for them.
    if (in && out && in->pixels && out->pixels && out->width >= in->width && out->height >= in->height &&
        in->channels != 4)
        return fail("# channel not supported in gil_filter_displacementmap_run_cpu()");
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    const gil_image* map = usableMap(f, "NULL object in gil_filter_displacementmap_run()");
    // A null map was already reported by usableMap, so that case returns 1 without a second
    // message.
    if (!map || !map->pixels)
        return map ? fail("invalid displacement map in gil_filter_displacementmap_run()") : 1;
    // The lambda receives a value of the sample type, and its decltype selects the matching
    // displacementRows instance.
    withSampleType(b.bytes, [&](auto zero) { displacementRows<decltype(zero)>(f, map, b); });
    return 0;
}

int gil_filter_displacementmap_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_displacementmap_run()";
    return runOnMode(f, kNull, kNull, gil_filter_displacementmap_run_opengl, gil_filter_displacementmap_run_cpu,
                     rb, re, cb, ce);
}

} // namespace

void gil_filter_displacementmap_constructor(gil_filter* f)
{
    // An output pixel may read from anywhere in the input, so writing in place would destroy
    // pixels that later ones still need.
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_displacementmap_configure;
    f->run_ex = gil_filter_displacementmap_run;
    f->declare_glsl_uniforms = displacementUniforms;
    f->declare_glsl_function = displacementFunction;
    f->invoke_glsl_function = displacementInvoke;
    f->initialize_glsl_uniforms = gil_filter_displacementmap_initialize_glsl_uniforms;
    auto* s = newState<gil_filter_displacementmap_state>(f, "error allocating memory in gil_filter_displacementmap_constructor()");
    if (!s)
        return;
    s->spare = -1;
}

} // namespace gil
