/*
 * Assembles GLSL source from a template and the snippets each filter writes, then compiles and
 * links it into the program held by that filter. Text is written in a desktop dialect with TOKEN_
 * placeholders; the tokens are filled first, and buildGlslProgram then rewrites the result to GLSL
 * ES 3.00 before makeGlslProgram hands it to GL. Filters planned into one pass are merged into a
 * composite with a single shared program, while the copy and overlay programs use the template
 * without any filter snippets. m_uniformsFor remembers which program a filter's uniform locations
 * belong to, so that they can be looked up again when that changes.
 */
#include <GLES3/gl3.h>

#include <cstdio>
#include <set>
#include <vector>

#include "error.h"
#include "gl_pixels.h"
#include "pass_grouping.h"
#include "pipeline_impl.h"

using gil::fail;
using gil::ok;

namespace {

const char kFragmentTemplate[] =
    "#version 150\n"
    "precision mediump sampler3D;\n"
    "in vec4 Position;\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2DRect image;\n"
    "uniform float kWidth;\n"
    "uniform float kHeight;\n"
    "uniform float kInvWidth;\n"
    "uniform float kInvHeight;\n"
    "vec4 texture2DRect(sampler2D s, vec2 uv_s) {return textureReplace(s, uv_s * vec2(kInvWidth, kInvHeight));}\n"
    "vec4 texture1D(sampler2D s, float u_s) {return textureReplace(s, vec2(u_s, 0.0));}\n"
    "TOKEN_DELCARE_UNIFORMS\n"
    "TOKEN_DELCARE_FUNCTION\n"
    "\n"
    "void main()\n"
    "{\n"
    "vec4 pixel = texture2DRect(image, TexCoord);\n"
    "TOKEN_INVOKE_FUNCTION\n"
    "FragColor = pixel;\n"
    "}\n";

// Modes of placed layers: 1 source alpha in 8.8 fixed point (K = P * A >> 8
// with P = kLayerWeight; colour premultiplied by K / 256, alpha (K + 1) / 256
// so that the destination keeps (255 - K) / 256); 2 source alpha times the
// opacity kLayerWeight; 4 every channel times kLayerWeight.
const char kPlacedLayerWeights[] =
    "float layerA = floor(pixel.a * 255.0 + 0.5);\n"
    "if (kLayerMode == 1) {\n"
    "  float layerK = floor(kLayerWeight * layerA / 256.0);\n"
    "  pixel.rgb = pixel.rgb * (layerK / 256.0);\n"
    "  pixel.a = layerA == 0.0 ? 0.0 : (layerK + 1.0) / 256.0;\n"
    "} else if (kLayerMode == 2) {\n"
    "  float layerW = layerA / 255.0 * kLayerWeight;\n"
    "  pixel.rgb = pixel.rgb * layerW;\n"
    "  pixel.a = layerW;\n"
    "} else if (kLayerMode == 4) {\n"
    "  pixel = pixel * kLayerWeight;\n"
    "}\n";

// Matrices apply right to left: the quad is scaled first and rotated afterwards.
// lookUpDrawLocations finds the matrices and both attributes by these names.
const char kVertexTemplate[] =
    "#version 150\n"
    "\n"
    "uniform mat4 MatrixRotation;\n"
    "uniform mat4 MatrixScale;\n"
    "in vec2 VertexPosition;\n"
    "in vec2 VertexTexCoord;\n"
    "out vec4 Position;\n"
    "out vec2 TexCoord;\n"
    "\n"
    "void main()\n"
    "{\n"
    "TexCoord = VertexTexCoord;\n"
    "Position = MatrixRotation * MatrixScale * vec4(VertexPosition, 0.0, 1.0);\n"
    "gl_Position = Position;\n"
    "}\n";

// Replaces every occurrence, scanning on behind each inserted text.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // from must not be empty: an empty string is found at every position, so the loop would never
    // end.
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Unpacks up to four letters, highest byte first, stopping at the first zero byte: 0x62677261
// gives "bgra", 0x72676200 gives "rgb".
std::string orderLetters(uint32_t order)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char((order >> (8 * (3 - i))) & 0xff);
        if (!c)
            break;
        s += c;
    }
    return s;
}

// Runs one GLSL writer of a filter into a fresh buffer.
template <class Fn>
int writeText(std::string* out, Fn fn)
{
    // The writer gets no size, so it must keep within GIL_GLSL_BUFFER_SIZE. Its text is appended
    // to out, which lets makeComposite collect several members in one string, and this happens
    // even when it returns an error.
    std::vector<char> buf(GIL_GLSL_BUFFER_SIZE, 0);
    int r = fn(buf.data());
    buf.back() = 0;
    *out += buf.data();
    return r;
}

// Replaces the filter's program. Until a shader is attached this function has to destroy it on
// each error path; once attached, it is left to the program.
int makeGlslProgram(gil_filter* f, const std::string& vertex, const std::string& fragment)
{
    if (!f)
        return fail("NULL object in makeGlslProgram()");
    gil_shader* vs = gil_opengl_shader_create(1);
    // A raised error flag counts as failure even if a shader came back.
    if (!vs || gil_last_error()->flag) {
        gil_opengl_shader_destroy(vs);
        return fail("error creating vertex shader in makeGlslProgram()");
    }
    gil_shader* fs = gil_opengl_shader_create(2);
    if (!fs || gil_last_error()->flag) {
        gil_opengl_shader_destroy(vs);
        gil_opengl_shader_destroy(fs);
        return fail("error creating fragment shader in makeGlslProgram()");
    }
    int r = gil_opengl_shader_string(vs, vertex.c_str());
    if (r == 0)
        r = gil_opengl_shader_string(fs, fragment.c_str());
    if (r) {
        gil_opengl_shader_destroy(vs);
        gil_opengl_shader_destroy(fs);
        return r;
    }
    gil_program* program = gil_opengl_program_create();
    if (!program || gil_last_error()->flag) {
        gil_opengl_shader_destroy(vs);
        gil_opengl_shader_destroy(fs);
        gil_opengl_program_destroy(program);
        return fail("error creating program in makeGlslProgram()");
    }
    // The old program goes only after a new one exists, so an earlier failure leaves the filter as
    // it was. From here on f->program is the new program even if attaching or linking fails, so
    // callers must judge by the return value and not by the pointer.
    gil_opengl_program_destroy(f->program);
    f->program = program;
    if (gil_opengl_program_attach(program, vs)) {
        gil_opengl_shader_destroy(vs);
        gil_opengl_shader_destroy(fs);
        return fail("error attaching vertex shader in makeGlslProgram()");
    }
    if (gil_opengl_program_attach(program, fs)) {
        gil_opengl_shader_destroy(fs);
        return fail("error attaching fragment shader in makeGlslProgram()");
    }
    if (gil_opengl_program_link(program))
        return fail("error linking program in makeGlslProgram()");
    // Locations belong to one linked program, so the old ones are void. GL reports a missing name
    // as -1 too; lookUpDrawLocations fills in the real values.
    f->matrix_rotation_location = f->matrix_scale_location = -1;
    f->vertex_position_location = f->vertex_texcoord_location = -1;
    f->gl_bound = 0;
    return ok();
}

} // namespace

// Gives the text of a filter drawn on its own, still in the desktop dialect and with its swizzle
// tokens open; buildFilterProgram settles both. Index 0 passed to the writers is the one
// initialize_glsl_uniforms receives later, so the two sides agree.
std::string GilPipelineImpl::filterText(gil_filter* f)
{
    std::string text = f->type == GIL_FILTER_SHADER ? m_shaderSource : kFragmentTemplate;
    std::string uniforms, function, invoke;
    writeText(&uniforms, [&](char* b) { return f->declare_glsl_uniforms(f, 0, b); });
    writeText(&function, [&](char* b) { return f->declare_glsl_function(f, b); });
    writeText(&invoke, [&](char* b) { return f->invoke_glsl_function(f, 0, b); });
    replaceAll(text, "TOKEN_DELCARE_UNIFORMS", uniforms);
    replaceAll(text, "TOKEN_DELCARE_FUNCTION", function);
    replaceAll(text, "TOKEN_INVOKE_FUNCTION", invoke);
    return text;
}

int GilPipelineImpl::buildGlslProgram(gil_filter* f, const std::string& fragmentText)
{
    std::string vertex = kVertexTemplate;
    std::string fragment = fragmentText;
    // GLSL ES wants the version directive ahead of any precision statement, so the precision lines
    // are inserted right behind it. The header depends on the source containing exactly "#version
    // 150".
    replaceAll(vertex, "#version 150", "#version 300 es\nprecision mediump float;");
    // Samplers default to lowp in GLES fragment shaders, which rounds float
    // and 16-bit samples; every pass reads its input at full precision.
    replaceAll(fragment, "#version 150",
               "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;");
    // The order of the renames matters. Plain texture( calls first go to the template's
    // texel-coordinate helper, and only then does texture3D( become the built-in texture(;
    // swapped, volume lookups would end up in the 2D helper. textureReplace comes last so that the
    // helper reaches the built-in instead of calling itself.
    replaceAll(fragment, "texture(", "texture2DRect(");
    replaceAll(fragment, "texture3D(", "texture(");
    // GLSL ES 3.00 has neither rectangle nor 1D samplers, so both become sampler2D; the template's
    // texture1D helper reads such a texture at v = 0.
    replaceAll(vertex, "sampler2DRect", "sampler2D");
    replaceAll(fragment, "sampler2DRect", "sampler2D");
    replaceAll(vertex, "sampler1D", "sampler2D");
    replaceAll(fragment, "sampler1D", "sampler2D");
    replaceAll(fragment, "textureReplace", "texture");
    std::printf("Vertex shader:\n%s\n", vertex.c_str());
    std::printf("Fragment shader:\n%s\n", fragment.c_str());
    std::fflush(stdout);
    // Stored before compiling, so it holds the rewritten source of a failed build as well.
    m_lastFragment = fragment;
    return makeGlslProgram(f, vertex, fragment);
}

namespace {
// The sampler and the locations every program needs to draw the quad; only
// filter programs add their width and height.
void lookUpDrawLocations(gil_filter* f, GLuint name)
{
    // glUniform1i acts on the program in use, so the caller must have made name current. The pass
    // input is read from texture unit 0.
    glUniform1i(glGetUniformLocation(name, "image"), 0);
    f->matrix_rotation_location = glGetUniformLocation(name, "MatrixRotation");
    f->matrix_scale_location = glGetUniformLocation(name, "MatrixScale");
    f->vertex_position_location = glGetAttribLocation(name, "VertexPosition");
    f->vertex_texcoord_location = glGetAttribLocation(name, "VertexTexCoord");
    f->inv_width_location = glGetUniformLocation(name, "kInvWidth");
    f->inv_height_location = glGetUniformLocation(name, "kInvHeight");
}

// A pass reads its own input texel by texel: a linear filter sampled at the
// centre of a wide float texture would mix in a little of its neighbours.
void exactPassInput(std::string& text)
{
    // TexCoord is in texels and ivec2 cuts off the fraction: a centre at 10.5 fetches texel 10.
    // Source that lacks this exact line keeps its own way of sampling.
    replaceAll(text, "vec4 pixel = texture2DRect(image, TexCoord);", "vec4 pixel = texelFetch(image, ivec2(TexCoord), 0);");
}
} // namespace

int GilPipelineImpl::buildFilterProgram(gil_filter* f, std::string text)
{
    int result = gil_filter_prepare(f, GIL_RUNMODE_GPU);
    exactPassInput(text);
    // The two tokens follow different images: SWIZZLE_RGBA takes the swizzle for the input's
    // order, or the output's if there is no input, while RGBA_SWIZZLE takes the letters of the
    // output's order. With no image at all both use RGBA.
    const gil_intrinsics* in = m_input ? m_input : m_output;
    char swz[5] = {0, 0, 0, 0, 0};
    gil_channel_layout(in ? in->channel_order : GIL_ORDER_RGBA, nullptr, nullptr, nullptr, nullptr, swz);
    replaceAll(text, "SWIZZLE_RGBA", std::string(swz));
    replaceAll(text, "RGBA_SWIZZLE", orderLetters(m_output ? m_output->channel_order : GIL_ORDER_RGBA));
    result |= buildGlslProgram(f, text);
    if (result)
        return result;
    GLuint name = f->program->name;
    glUseProgram(name);
    if (f->type == GIL_FILTER_PLANAR_TO_RGBA) {
        glUniform1i(glGetUniformLocation(name, "image_r"), 1);
        glUniform1i(glGetUniformLocation(name, "image_g"), 2);
        glUniform1i(glGetUniformLocation(name, "image_b"), 3);
        glUniform1i(glGetUniformLocation(name, "image_a"), 4);
    }
    lookUpDrawLocations(f, name);
    f->width_location = glGetUniformLocation(name, "kWidth");
    f->height_location = glGetUniformLocation(name, "kHeight");
    // Units 0 to 4 are named above for the image and the four planes. ensureUniforms must start
    // from the same number, or a filter's samplers could land on other units there.
    int unit = 4;
    f->initialize_glsl_uniforms(f, name, 0, &unit);
    m_uniformsFor[f] = name;
    glUseProgram(0);
    return 0;
}

void GilPipelineImpl::ensureUniforms(gil_filter* pass)
{
    if (!pass->program)
        return;
    unsigned name = pass->program->name;
    // A filter may have been set up for a composite's program and later be drawn with its own. If
    // the record says program 9 and the filter now has program 5, the lookup runs again; equal
    // names skip it.
    auto it = m_uniformsFor.find(pass);
    if (it != m_uniformsFor.end() && it->second == name)
        return;
    int unit = 4;
    pass->initialize_glsl_uniforms(pass, name, 0, &unit);
    m_uniformsFor[pass] = name;
}

// Joins the members into one program, each with its position as index. Failures are gathered in
// *result, and the composite is still returned then, so the caller has to take ownership of any
// non-null return.
gil_filter* GilPipelineImpl::makeComposite(const std::vector<gil_filter*>& members, int* result)
{
    gil_filter* c = gil_filter_create(GIL_FILTER_COMPOSITE);
    if (!c) {
        *result |= 1;
        return nullptr;
    }
    std::string uniforms, functions, invokes;
    std::set<int> typesSeen;
    for (size_t i = 0; i < members.size(); ++i) {
        gil_filter* m = members[i];
        *result |= writeText(&uniforms, [&](char* b) { return m->declare_glsl_uniforms(m, int(i), b); });
        // GLSL rejects a second definition of the same function, so members of one type share it.
        // Types A, B, A give three uniform blocks and three invocations but two functions.
        if (typesSeen.insert(m->type).second)
            *result |= writeText(&functions, [&](char* b) { return m->declare_glsl_function(m, b); });
        *result |= writeText(&invokes, [&](char* b) { return m->invoke_glsl_function(m, int(i), b); });
    }
    std::vector<gil_filter*> copy = members;
    *result |= gil_filter_composite_add(c, copy.data(), int(copy.size()));
    std::string text = kFragmentTemplate;
    replaceAll(text, "TOKEN_DELCARE_UNIFORMS", uniforms);
    replaceAll(text, "TOKEN_DELCARE_FUNCTION", functions);
    replaceAll(text, "TOKEN_INVOKE_FUNCTION", invokes);
    *result |= buildFilterProgram(c, text);
    // Member locations were looked up in the composite's program just now.
    if (c->program)
        for (gil_filter* m : members)
            m_uniformsFor[m] = c->program->name;
    *result |= gil_filter_prepare(c, GIL_RUNMODE_GPU);
    return c;
}

int GilPipelineImpl::buildGpuPasses()
{
    std::vector<int> kinds, enable;
    // Both lists run parallel to m_gpuFilters, because the plan names filters by their index in
    // them.
    for (gil_filter* f : m_gpuFilters) {
        kinds.push_back(f->pass_kind);
        enable.push_back(f->enable);
    }
    gil::PassPlan plan = gil::planPasses(kinds, enable);
    // The passes of an earlier compile go first, with their composites: a
    // push after a compile would otherwise leave those behind, never freed.
    int result = m_gpuPasses.empty() ? 0 : destroyFilters(m_gpuPasses);
    for (const std::vector<int>& pass : plan.passes) {
        // m_passOwned runs parallel to m_gpuPasses and tells borrowed filters from composites made
        // here. A plan of {0}, {1, 2} gives filter 0 with false and a composite of 1 and 2 with
        // true.
        if (pass.size() == 1) {
            m_gpuPasses.push_back(m_gpuFilters[size_t(pass[0])]);
            m_passOwned.push_back(false);
            continue;
        }
        std::vector<gil_filter*> members;
        for (int i : pass)
            members.push_back(m_gpuFilters[size_t(i)]);
        gil_filter* c = makeComposite(members, &result);
        // The pass is left out, but makeComposite has already marked the result as failed; the
        // remaining passes are still built.
        if (!c)
            continue;
        m_gpuPasses.push_back(c);
        m_passOwned.push_back(true);
    }
    return result;
}

// A program of the template alone (copy, overlay), left in use with its
// sampler and drawing locations set.
int GilPipelineImpl::buildDrawProgram(gil_filter* f, std::string text)
{
    // Tokens the caller has already filled are no longer found, which is how the overlay keeps its
    // own uniforms and weighting code.
    replaceAll(text, "TOKEN_DELCARE_UNIFORMS", "");
    replaceAll(text, "TOKEN_DELCARE_FUNCTION", "");
    replaceAll(text, "TOKEN_INVOKE_FUNCTION", "");
    int r = buildGlslProgram(f, text);
    if (r)
        return r;
    glUseProgram(f->program->name);
    lookUpDrawLocations(f, f->program->name);
    return 0;
}

int GilPipelineImpl::buildCopyProgram()
{
    // An existing record means a finished program, since a failed build resets the pointer below.
    if (m_copyFilter)
        return 0;
    m_copyFilter = gil_filter_create(GIL_FILTER_SWAPCHANNEL);
    if (!m_copyFilter)
        return 1;
    // The fetch scales TexCoord to the source's size and clamps it. With kInvWidth at 1/1280 and a
    // source 1280 wide, x = 1500.5 gives 1500, which min holds at 1279.
    std::string text = kFragmentTemplate;
    // Texel for texel (stored images and the output's texture have the
    // render's size), as the pass input is read: a linear sample of a wide
    // float texture is not exact even at a texel's centre. Beyond a smaller
    // source its edge texels repeat.
    replaceAll(text, "vec4 pixel = texture2DRect(image, TexCoord);",
               "vec4 pixel = texelFetch(image, min(ivec2(TexCoord * vec2(kInvWidth, kInvHeight) * "
               "vec2(textureSize(image, 0))), textureSize(image, 0) - 1), 0);");
    int r = buildDrawProgram(m_copyFilter, std::move(text));
    glUseProgram(0);
    if (r) {
        // A half-made record would pass for a built one next time.
        destroyGpuRecord(m_copyFilter, true);
        m_copyFilter = nullptr;
    }
    return r;
}

// Rebuilds the overlay program on each call, for the target's texture kind, channel order and
// size. target must not be null, and its width and height must not be zero, as their reciprocals
// are taken.
int GilPipelineImpl::buildOverlayProgram(const gil_image* target)
{
    if (m_overlayFilter) {
        destroyGpuRecord(m_overlayFilter, true);
        m_overlayFilter = nullptr;
    }
    m_overlayFilter = gil_filter_create(GIL_FILTER_NOP);
    if (!m_overlayFilter)
        return 1;
    std::string text = kFragmentTemplate;
    if (gil::textureTargetOf(target) == GL_TEXTURE_2D)
        replaceAll(text, "sampler2DRect", "sampler2D");
    char swz[5] = {0, 0, 0, 0, 0};
    gil_channel_layout(target->channel_order, nullptr, nullptr, nullptr, nullptr, swz);
    replaceAll(text, "SWIZZLE_RGBA", std::string(swz));
    replaceAll(text, "RGBA_SWIZZLE", orderLetters(target->channel_order));
    // Placed layers weigh the texel as the CPU row blend does (see drawPlacedLayer).
    replaceAll(text, "TOKEN_DELCARE_UNIFORMS", "uniform float kLayerWeight;\nuniform int kLayerMode;");
    // In mode 1, weight 128 and source alpha 200 give K = 100: colour is scaled by 100/256 and
    // alpha becomes 101/256, leaving the destination 155/256.
    replaceAll(text, "TOKEN_INVOKE_FUNCTION", kPlacedLayerWeights);
    int r = buildDrawProgram(m_overlayFilter, std::move(text));
    if (r) {
        // A half-made record would pass for a built one at the next render
        // for the target and order it was last built for.
        destroyGpuRecord(m_overlayFilter, true);
        m_overlayFilter = nullptr;
        return r;
    }
    // Recorded only after a successful build, so these describe the program that exists. The
    // uniform calls that follow rely on buildDrawProgram having left it in use.
    m_overlayTarget = gil::textureTargetOf(target);
    m_overlayOrder = target->channel_order;
    gil_filter* o = m_overlayFilter;
    GLuint name = o->program->name;
    GLint wl = glGetUniformLocation(name, "kWidth"), hl = glGetUniformLocation(name, "kHeight");
    m_overlayWeightLocation = glGetUniformLocation(name, "kLayerWeight");
    m_overlayModeLocation = glGetUniformLocation(name, "kLayerMode");
    // Mode 0 matches no branch of the weighting code, so the texel passes unchanged until a draw
    // sets another mode.
    if (m_overlayModeLocation >= 0)
        glUniform1i(m_overlayModeLocation, 0);
    // A linker may drop uniforms the shader does not use, and their location is then -1; hence the
    // checks.
    if (wl >= 0)
        glUniform1f(wl, float(target->width));
    if (hl >= 0)
        glUniform1f(hl, float(target->height));
    if (o->inv_width_location >= 0)
        glUniform1f(o->inv_width_location, 1.0f / float(target->width));
    if (o->inv_height_location >= 0)
        glUniform1f(o->inv_height_location, 1.0f / float(target->height));
    glUseProgram(0);
    return 0;
}
