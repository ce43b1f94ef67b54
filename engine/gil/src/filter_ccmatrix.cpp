/*
 * Applies a 3 by 3 matrix and an added vector to the colour channels and leaves alpha as it is.
 * Both are kept in the filter's state as configure receives them; the GPU step uploads them as
 * uniforms, while the CPU step runs them over the band through colourRows. The two paths agree on
 * rows and columns only through the way the shader multiplies, so storage order, upload and shader
 * text have to change together. Uniform locations must be looked up for the linked program before
 * the GPU step runs.
 */
#include <GLES3/gl3.h>

#include <cstring>

#include "colour_rows.h"

namespace gil {

// The one definition for the whole program, false at the start. Being atomic, it may be set while
// other threads read it.
std::atomic<bool> g_scalarColourKernels{false};

namespace {

struct gil_ccmatrix_state {
    float matrix[9]; // row-major: row i makes output channel i
    float vector[3]; // added, in units of full scale
    int32_t matrixLocation;
    int32_t vectorLocation;
};

int gil_filter_ccmatrix_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_ccmatrix_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_ccmatrix_configure()");
    // The value must point to nine floats for "matrix" and three for "vector", as the whole array
    // is copied. Other keys are ignored and return 0.
    if (!std::strcmp(key, "matrix"))
        std::memcpy(s->matrix, value, sizeof(s->matrix));
    else if (!std::strcmp(key, "vector"))
        std::memcpy(s->vector, value, sizeof(s->vector));
    return 0;
}

int ccmatrixUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform mat3 ccmatrix_%d;\nuniform vec3 ccvector_%d;", index, index);
}

int ccmatrixFunction(gil_filter*, char* buf)
{
    // The pixel stands on the left on purpose: in GLSL a vector times a matrix takes the dot
    // product with each column. The upload puts each stored row into a column, so output i uses
    // matrix[3i] to matrix[3i + 2], as the CPU does. Written as m * pixel.rgb it would apply the
    // transposed matrix.
    return glslWrite(buf, "vec4 ccmatrix(vec4 pixel, mat3 m, vec3 v)\n{\n"
                          "    pixel.rgb = pixel.rgb * m + v;\n    return pixel;\n}\n");
}

int ccmatrixInvoke(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "pixel = ccmatrix(pixel, ccmatrix_%d, ccvector_%d);\n", index, index);
}

int gil_filter_ccmatrix_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_ccmatrix_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_ccmatrix_initialize_glsl_uniforms()");
    s->matrixLocation = glslLocation(program, "ccmatrix_%d", index);
    s->vectorLocation = glslLocation(program, "ccvector_%d", index);
    return 0;
}

int gil_filter_ccmatrix_run_cpu_sse2(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_ccmatrix_run_cpu_sse2()",
        "output image size smaller than input image size in gil_filter_ccmatrix_run_cpu_sse2()",
        "ERROR pixel stride not supported in gil_filter_ccmatrix_run_cpu_sse2()",
        "# channel not supported in gil_filter_ccmatrix_run_cpu_sse2()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // Four pixels a vector, one lane each, instead of one pixel a vector: the
    // same products summed in the same order, so the same bytes, without a
    // shuffle per pixel.
    const auto* s = stateOf<gil_ccmatrix_state>(f);
    // The rows below work on raw sample values, so the vector has to be brought to their scale:
    // 0.1 adds 25.5 to 8-bit samples. The matrix holds plain factors and needs no scaling.
    const float full = b.bytes == 1 ? 255.0f : b.bytes == 2 ? 65535.0f : 1.0f;
    const float* m = s->matrix;
    const float off[3] = {s->vector[0] * full, s->vector[1] * full, s->vector[2] * full};
    // r, g and bl are references to the lanes themselves, which is why decltype needs its
    // reference removed before V{} can be written.
    colourRows(b, ColourScale::Raw, false, [&](auto& r, auto& g, auto& bl) {
        using V = std::remove_reference_t<decltype(r)>;
        auto row = [&](int i) {
            return ((simd::splat(V{}, m[3 * i]) * r + simd::splat(V{}, m[3 * i + 1]) * g) +
                    simd::splat(V{}, m[3 * i + 2]) * bl) +
                   simd::splat(V{}, off[i]);
        };
        // All three results are worked out before any is stored, because row reads r, g and bl:
        // storing red first would feed the new red into green and blue. With a row of 0.5, 0.5, 0
        // and an offset of 25.5, red 100 and green 50 give 100.5.
        V nr = row(0), ng = row(1), nb = row(2);
        r = nr;
        g = ng;
        bl = nb;
    });
    return 0;
}

int gil_filter_ccmatrix_prepare_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_ccmatrix_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_ccmatrix_prepare_opengl()");
    // GL_FALSE makes GL read the nine floats column by column, so stored rows arrive as columns;
    // the shader's multiplication counts on that.
    glUniformMatrix3fv(s->matrixLocation, 1, GL_FALSE, s->matrix);
    glUniform3fv(s->vectorLocation, 1, s->vector);
    return 0;
}

int gil_filter_ccmatrix_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_ccmatrix_run()";
    return runOnMode(f, kNull, kNull, gil_filter_ccmatrix_prepare_opengl, gil_filter_ccmatrix_run_cpu_sse2,
                     rb, re, cb, ce);
}

} // namespace

void gil_filter_ccmatrix_constructor(gil_filter* f)
{
    // The callbacks go in first: a record left without state must fail
    // through them, not pass its pixels through as the defaults would.
    f->configure = gil_filter_ccmatrix_configure;
    f->run_ex = gil_filter_ccmatrix_run;
    f->declare_glsl_uniforms = ccmatrixUniforms;
    f->declare_glsl_function = ccmatrixFunction;
    f->invoke_glsl_function = ccmatrixInvoke;
    f->initialize_glsl_uniforms = gil_filter_ccmatrix_initialize_glsl_uniforms;
    auto* s = newState<gil_ccmatrix_state>(f, "error allocating memory in gil_filter_ccmatrix_constructor()");
    if (!s)
        return;
    // Only the diagonal is written. The identity matrix and the zero vector, and with them a
    // filter that changes nothing, rest on newState handing out a state filled with zeros.
    s->matrix[0] = s->matrix[4] = s->matrix[8] = 1.0f;
    s->matrixLocation = s->vectorLocation = -1;
}

} // namespace gil
