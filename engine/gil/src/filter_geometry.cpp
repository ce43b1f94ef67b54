/*
 * Maps each output pixel to a source position, either by plain zoom, shift and rotation or by
 * converting between lens projections, and samples the input there. The projection ids encode an
 * output and a source model: the output model turns a position into a direction (phi, theta),
 * three optional turns rotate it, and the source model turns it back into a position.
 * geometryFunction assembles this as GLSL from text tables, and geometrySource computes the same
 * on the CPU. The two must be changed together, or the paths draw different pictures. Nine floats
 * in the state steer both.
 */
#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>
#include <string>

#include "filter_sampling.h"

namespace gil {
namespace {

struct gil_filter_geometry_state {
    // angle (degrees), zoom x, zoom y, offset x, offset y (fractions of the
    // size), sensorcrop, newphi, newtheta, newphi2 (radians)
    float data[9];
    int32_t wrap_mode; // 1 clamps beyond the image, other values repeat it
    // Looked up after the program is linked and used at each GPU run to upload all nine floats.
    int32_t data_location;
};

// The same digits as the PI, HPI and TWOPI defines in the shader text, to keep both paths alike.
constexpr float kPi = 3.14159265359f, kHalfPi = 1.5707963268f, kTwoPi = 6.28318530718f;

int outputModel(const gil_filter* f)
{
    // Projection ids start at 71 with seven source models for each output model. Type 95 gives 24
    // / 7 = 3 here and 24 % 7 = 3 in sourceModel. The five entries of kPhiByOutput fit ids 71 to
    // 105; the plain geometry id is dealt with before either function is called.
    return (f->type - 71) / 7;
}

int sourceModel(const gil_filter* f)
{
    return (f->type - 71) % 7;
}

int gil_filter_geometry_configure(gil_filter* f, const char* key, void* value)
{
    auto* s = stateOf<gil_filter_geometry_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_geometry_configure()");
    // Copies all nine floats, so value must point to a full set even when one of them changes.
    // Unknown keys are ignored and return 0.
    if (!std::strcmp(key, "data"))
        std::memcpy(s->data, value, sizeof(s->data));
    else if (!std::strcmp(key, "wrapMode"))
        s->wrap_mode = int32_t(reinterpret_cast<intptr_t>(value)); // the value itself, not a pointer
    return 0;
}

int geometryUniforms(gil_filter*, int index, char* buf)
{
    return glslWrite(buf, "uniform float geometry_%d[9];", index);
}

// Indexed by outputModel. Each text declares phi from the scaled radius r, except the third, which
// uses the position itself and declares theta as well. The last caps r first. The switch on
// outputModel in geometrySource holds the same formulas in the same order.
const char* const kPhiByOutput[5] = {
    "    float phi = atan(1.65 * r);\n",
    "    float phi = radians(-10.28871 * r * r + 84.878 * r);\n",
    "    float theta = (1.0 - (x + c.x) / kWidth) * 2.0 * PI;\n"
    "    float phi = ((y + c.y) / kHeight) * PI;\n"
    "    theta = theta + HPI;\n"
    "    if (theta > 2.0 * PI)\n        theta = theta - 2.0 * PI;\n",
    "    float phi = radians(-12.047899 * r * r * r + 5.3339 * r * r + 80.560545 * r);\n",
    "    r = min(r, 0.9999);\n"
    "    float phi = (-0.2665 * r * r * r + 0.0861 * r * r + 1.1804 * r) * HPI;\n",
};

// Indexed by sourceModel for 0 to 5; model 6 needs no radius and is written out in
// geometryFunction. Each text turns phi into nr, a fraction of maxradius: 90 degrees gives 0.5 in
// the first two. The last measures against half the width, so it also resets maxradius.
const char* const kNrBySource[6] = {
    "    float nr = degrees(phi) / 180.0;\n",
    "    float nr = degrees(phi) / 180.0;\n",
    "    float dg = degrees(phi);\n    float nr = 4E-7 * dg * dg * dg - 1.4E-5 * dg * dg + 0.0123 * dg;\n",
    "    float dg = degrees(phi);\n    float nr = 9.127679444569097e-08 * dg * dg * dg + 1.438881390053362e-05 * dg * dg"
    " + 1.182542702546047e-02 * dg - 1.669001342267024e-04;\n",
    "    float dg = degrees(phi);\n    float nr = 9.127679444569097e-08 * dg * dg * dg + 1.438881390053362e-05 * dg * dg"
    " + 1.182542702546047e-02 * dg - 1.669001342267024e-04;\n",
    "    float nr = 0.0396 * phi * phi * phi * phi - 0.0269 * phi * phi * phi + 0.0025 * phi * phi + 0.5395 * phi;\n"
    "    maxradius = kWidth * 0.5;\n",
};

int geometryFunction(gil_filter* f, char* buf)
{
    std::string text;
    // The plain id zooms about the centre, shifts, then rotates. The projection text further down
    // rotates before it zooms and leaves the offsets out, so the steps cannot be shared.
    if (f->type == GIL_FILTER_GEOMETRY) {
        text = "vec4 geometry(vec2 uv, float angle, float LensZoomX, float LensZoomY, float LensOffsetX, "
               "float LensOffsetY, float sensorcrop, float newphi, float newtheta, float newphi2)\n{\n"
               "    vec2 c = vec2(kWidth * 0.5, kHeight * 0.5);\n"
               "    float a = radians(angle);\n"
               "    uv = (uv - c) / vec2(LensZoomX, LensZoomY) + c;\n"
               "    uv = uv + vec2(LensOffsetX, LensOffsetY);\n"
               "    vec2 d = uv - c;\n"
               "    uv = vec2(d.x * cos(a) - d.y * sin(a), d.x * sin(a) + d.y * cos(a)) + c;\n"
               "    return texture(image, uv);\n}\n";
        // Passed through "%s" so that the shader text itself is not read as a format string.
        return glslWrite(buf, "%s", text.c_str());
    }
    text = "#define PI 3.14159265359\n#define HPI 1.5707963268\n#define TWOPI 6.28318530718\n"
           "float atan2(float y, float x)\n{\n    return abs(x) > abs(y) ? atan(y, x) : HPI - atan(x, y);\n}\n"
           "vec2 roll_spherical_axis(float p, float q)\n{\n"
           "    float X = sin(p) * sin(q);\n    float Y = clamp(sin(p) * cos(q), -0.99999, 0.99999);\n"
           "    float Z = cos(p);\n    return vec2(acos(Y), atan2(Z, X));\n}\n"
           "vec4 geometry(vec2 uv, float angle, float LensZoomX, float LensZoomY, float LensOffsetX, "
           "float LensOffsetY, float sensorcrop, float newphi, float newtheta, float newphi2)\n{\n"
           "    vec2 c = vec2(kWidth * 0.5, kHeight * 0.5);\n"
           "    float a = radians(angle);\n"
           "    vec2 d = uv - c;\n"
           "    uv = vec2(d.x * cos(a) - d.y * sin(a), d.x * sin(a) + d.y * cos(a)) + c;\n"
           "    uv = (uv - c) / vec2(LensZoomX, LensZoomY) + c;\n"
           "    float x = uv.x - c.x;\n    float y = uv.y - c.y;\n"
           "    float maxradius = sqrt((kWidth * kWidth + kHeight * kHeight) * 0.25);\n"
           "    float r = sqrt(x * x + y * y) / maxradius * sensorcrop;\n";
    // The pieces are appended in the order the GLSL needs them: phi from the output model, theta,
    // the turns, then the source model, each using variables declared by the one before.
    const int a = outputModel(f), b = sourceModel(f);
    text += kPhiByOutput[a];
    // Output model 2 has already declared theta, and a second declaration would not compile.
    if (a != 2)
        text += "    float ax = abs(x), ay = abs(y);\n"
                "    float theta;\n"
                "    if (x > 0.0)\n        theta = y >= 0.0 ? atan(ay / ax) : -atan(ay / ax);\n"
                "    else if (x == 0.0)\n        theta = y >= 0.0 ? HPI : -HPI;\n"
                "    else\n        theta = y >= 0.0 ? PI - atan(ay / ax) : PI + atan(ay / ax);\n";
    text += "    if (newtheta != 0.0 || newphi != 0.0 || newphi2 != 0.0) {\n"
            "        vec2 p = roll_spherical_axis(phi, theta);\n        p.y = p.y + newtheta;\n"
            "        p = roll_spherical_axis(p.x, p.y);\n        p.y = p.y + newphi;\n"
            "        p = roll_spherical_axis(p.x, p.y);\n        p.y = p.y + newphi2;\n"
            "        phi = p.x;\n        theta = p.y;\n    }\n";
    // The source position comes from two angles of the direction, u across the full turn and v
    // from top to bottom, instead of from a radius about the centre.
    if (b == 6) {
        text += "    float X = sin(phi) * sin(theta);\n    float Y = sin(phi) * cos(theta);\n    float Z = cos(phi);\n"
                "    float h = sqrt(Y * Y + Z * Z);\n"
                "    float u = -atan2(Z, Y) / TWOPI + 0.5;\n    float v = atan2(X, h) / PI + 0.5;\n"
                "    float sx = u * kWidth + 0.25 * kWidth;\n"
                "    if (sx > kWidth)\n        sx = sx - kWidth;\n"
                "    return texture(image, vec2(sx, v * kHeight));\n}\n";
    } else {
        text += kNrBySource[b];
        text += "    float radius = maxradius * nr / sensorcrop;\n"
                "    return texture(image, vec2(cos(theta) * radius + c.x, sin(theta) * radius + c.y));\n}\n";
    }
    return glslWrite(buf, "%s", text.c_str());
}

int geometryInvoke(gil_filter*, int index, char* buf)
{
    // The two offsets are scaled to pixels here, since the state holds them as fractions.
    // geometrySource does the same with d[3] and d[4].
    return glslWrite(buf,
                     "pixel = geometry(TexCoord, geometry_%d[0], geometry_%d[1], geometry_%d[2], geometry_%d[3]*kWidth, "
                     "geometry_%d[4]*kHeight, geometry_%d[5], geometry_%d[6], geometry_%d[7], geometry_%d[8]);\n",
                     index, index, index, index, index, index, index, index, index);
}

int gil_filter_geometry_initialize_glsl_uniforms(gil_filter* f, unsigned program, int index, int*)
{
    auto* s = stateOf<gil_filter_geometry_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_geometry_initialize_glsl_uniforms()");
    // An array's location is that of its first element, which is enough to set all nine with one
    // call.
    s->data_location = glslLocation(program, "geometry_%d", index);
    return 0;
}

float fragmentAtan2(float y, float x)
{
    // Copies the shader's helper, including its range, which is not that of std::atan2. For y -1
    // and x -0.5 it gives about 4.25 where std::atan2 gives -2.03, a full turn apart. Calling
    // std::atan2 alone would move the u derived from such an angle by a whole image width.
    return std::fabs(x) > std::fabs(y) ? std::atan2(y, x) : kHalfPi - std::atan2(x, y);
}

// Re-expresses a direction with its axes exchanged in a cycle: the old (X, Y, Z) become (Z, X, Y).
// Three calls in a row restore the original axes. The angles arrive by value, so a caller may pass
// the same variables as inputs and outputs.
void roll_spherical_axis(float p, float q, float* outP, float* outQ)
{
    const float x = std::sin(p) * std::sin(q);
    float y = std::sin(p) * std::cos(q);
    // Keeps the argument of acos inside its domain when rounding pushes y past 1, and the result a
    // little away from the poles.
    y = y < -0.99999f ? -0.99999f : y > 0.99999f ? 0.99999f : y;
    const float z = std::cos(p);
    *outP = std::acos(y);
    *outQ = fragmentAtan2(z, x);
}

// The source position of output position (ux, uy), as the fragment of the id
// computes it.
void geometrySource(const gil_filter* f, const float* d, float w, float h, float ux, float uy, float* sx, float* sy)
{
    const float cx = w * 0.5f, cy = h * 0.5f;
    // The angle is stored in degrees, the three turns used further down in radians.
    const float a = d[0] * kPi / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a);
    const float offX = d[3] * w, offY = d[4] * h;
    if (f->type == GIL_FILTER_GEOMETRY) {
        // Dividing by the zoom enlarges the picture, so neither zoom may be zero. With w 200, zoom
        // 2 and offset 0.1, a ux of 150.5 becomes 50.5 / 2 + 100 + 20 = 145.25.
        ux = (ux - cx) / d[1] + cx + offX;
        uy = (uy - cy) / d[2] + cy + offY;
        const float dx = ux - cx, dy = uy - cy;
        *sx = dx * ca - dy * sa + cx;
        *sy = dx * sa + dy * ca + cy;
        return;
    }
    float dx = ux - cx, dy = uy - cy;
    ux = dx * ca - dy * sa + cx;
    uy = dx * sa + dy * ca + cy;
    ux = (ux - cx) / d[1] + cx;
    uy = (uy - cy) / d[2] + cy;
    const float x = ux - cx, y = uy - cy;
    // Half the diagonal, so r is 1 at a corner when sensorcrop is 1 and there is no zoom. A 1600
    // by 1200 image gives 1000.
    float maxradius = std::sqrt((w * w + h * h) * 0.25f);
    float r = std::sqrt(x * x + y * y) / maxradius * d[5];
    float phi = 0, theta = 0;
    switch (outputModel(f)) {
    case 0: phi = std::atan(1.65f * r); break;
    case 1: phi = (-10.28871f * r * r + 84.878f * r) * kPi / 180.0f; break;
    // Across the width theta covers a full turn and down the height phi covers half a turn. The
    // left edge gives 2 * kPi, the added quarter makes it 2.5 * kPi, and the wrap brings it back
    // to kHalfPi.
    case 2:
        theta = (1.0f - (x + cx) / w) * 2.0f * kPi;
        phi = ((y + cy) / h) * kPi;
        theta = theta + kHalfPi;
        if (theta > 2.0f * kPi)
            theta -= 2.0f * kPi;
        break;
    case 3: phi = (-12.047899f * r * r * r + 5.3339f * r * r + 80.560545f * r) * kPi / 180.0f; break;
    default:
        // The three coefficients below add up to 1, so the cap holds phi just under kHalfPi.
        r = r < 0.9999f ? r : 0.9999f;
        phi = (-0.2665f * r * r * r + 0.0861f * r * r + 1.1804f * r) * kHalfPi;
        break;
    }
    if (outputModel(f) != 2) {
        // Finds the angle about the centre from absolute values and then places it in its
        // quadrant: x -1 and y 1 give kPi - kPi / 4. The case x == 0 stands apart to avoid
        // dividing by zero, and it also gives the centre pixel a defined angle. Results run from
        // -kHalfPi to 1.5 * kPi.
        const float ax = std::fabs(x), ay = std::fabs(y);
        if (x > 0.0f)
            theta = y >= 0.0f ? std::atan(ay / ax) : -std::atan(ay / ax);
        else if (x == 0.0f)
            theta = y >= 0.0f ? kHalfPi : -kHalfPi;
        else
            theta = y >= 0.0f ? kPi - std::atan(ay / ax) : kPi + std::atan(ay / ax);
    }
    // Each roll brings another axis into place before an angle is added, so the three values turn
    // about three different axes, and after the third roll the axes are back where they began. The
    // order 7, 6, 8 matters, because rotations do not commute. With all three zero the block is
    // skipped, which saves the work and the clamp's small error.
    if (d[7] != 0.0f || d[6] != 0.0f || d[8] != 0.0f) {
        float p, q;
        roll_spherical_axis(phi, theta, &p, &q);
        q += d[7];
        roll_spherical_axis(p, q, &p, &q);
        q += d[6];
        roll_spherical_axis(p, q, &p, &q);
        q += d[8];
        phi = p;
        theta = q;
    }
    const int b = sourceModel(f);
    if (b == 6) {
        const float X = std::sin(phi) * std::sin(theta), Y = std::sin(phi) * std::cos(theta), Z = std::cos(phi);
        const float hyp = std::sqrt(Y * Y + Z * Z);
        const float u = -fragmentAtan2(Z, Y) / kTwoPi + 0.5f, v = fragmentAtan2(X, hyp) / kPi + 0.5f;
        // Shifts by a quarter of the width and wraps once: u 0.9 and w 1000 give 900 + 250 = 1150,
        // then 150.
        float px = u * w + 0.25f * w;
        if (px > w)
            px -= w;
        *sx = px;
        *sy = v * h;
        return;
    }
    const float dg = phi * 180.0f / kPi;
    float nr;
    switch (b) {
    case 0:
    case 1: nr = dg / 180.0f; break;
    case 2: nr = 4E-7f * dg * dg * dg - 1.4E-5f * dg * dg + 0.0123f * dg; break;
    case 3:
    case 4:
        nr = 9.127679444569097e-08f * dg * dg * dg + 1.438881390053362e-05f * dg * dg + 1.182542702546047e-02f * dg -
             1.669001342267024e-04f;
        break;
    default:
        nr = 0.0396f * phi * phi * phi * phi - 0.0269f * phi * phi * phi + 0.0025f * phi * phi + 0.5395f * phi;
        // This model measures its radius against half the width, so the half diagonal used for r
        // above must be replaced before the radius is formed.
        maxradius = w * 0.5f;
        break;
    }
    // Undoes the sensorcrop factor put into r, so sensorcrop must not be zero.
    const float radius = maxradius * nr / d[5];
    *sx = std::cos(theta) * radius + cx;
    *sy = std::sin(theta) * radius + cy;
}

template <class T>
void geometryRows(const gil_filter* f, const KernelBand& b)
{
    const auto* s = stateOf<gil_filter_geometry_state>(f);
    const float w = float(b.in->width), h = float(b.in->height);
    // Must follow the same rule as the wrap choice in the OpenGL step, or the two paths differ
    // beyond the borders.
    const Edge edge = s->wrap_mode == 1 ? Edge::Clamp : Edge::Repeat;
    for (int r = b.rowBegin; r < b.rowEnd; ++r)
        for (int c = b.colBegin; c < b.colEnd; ++c) {
            float sx, sy, px[4];
            // Pixel centres go in, as a fragment's TexCoord would have them, and the result may
            // lie outside the image, where edge decides what is read.
            geometrySource(f, s->data, w, h, float(c) + 0.5f, float(r) + 0.5f, &sx, &sy);
            sampleBilinear<T>(b.in, sx, sy, edge, px);
            storeRound<T>(pixelAt(b.out, r, c), px);
        }
}

int gil_filter_geometry_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {
        "NULL image in gil_filter_geometry_run_cpu()",
        "output image size smaller than input image size in gil_filter_geometry_run_cpu()",
        "ERROR pixel stride not supported in gil_filter_geometry_run_cpu()",
        "# channel not supported in gil_filter_geometry_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    withSampleType(b.bytes, [&](auto zero) { geometryRows<decltype(zero)>(f, b); });
    return 0;
}

int gil_filter_geometry_prepare_opengl(gil_filter* f)
{
    auto* s = stateOf<gil_filter_geometry_state>(f);
    if (!s)
        return fail("NULL object in gil_filter_geometry_prepare_opengl()");
    // Acts on the program in use, so the filter's program must be current when this runs.
    glUniform1fv(s->data_location, 9, s->data);
    // The wrap mode belongs to the texture bound on the active unit, and it is set anew at each
    // run because wrapMode can be configured between runs.
    const GLint wrap = s->wrap_mode == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return 0;
}

// On the CPU the filter draws what its fragment draws instead of leaving the
// output unwritten: a lens correction that runs on the CPU still corrects the
// picture, the same way as on the GPU.
int gil_filter_geometry_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    const char* const kNull = "NULL object in gil_filter_geometry_run()";
    return runOnMode(f, kNull, kNull, gil_filter_geometry_prepare_opengl, gil_filter_geometry_run_cpu, rb, re, cb, ce);
}

} // namespace

void gil_filter_geometry_constructor(gil_filter* f)
{
    // The source position can be anywhere in the image, so an in-place run would read pixels
    // already overwritten.
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    // The callbacks go in first: a record left without state must fail
    // through them, not build a pass-through.
    f->configure = gil_filter_geometry_configure;
    f->run_ex = gil_filter_geometry_run;
    f->declare_glsl_uniforms = geometryUniforms;
    f->declare_glsl_function = geometryFunction;
    f->invoke_glsl_function = geometryInvoke;
    f->initialize_glsl_uniforms = gil_filter_geometry_initialize_glsl_uniforms;
    auto* s = newState<gil_filter_geometry_state>(f, "error allocating memory in gil_filter_geometry_constructor()");
    if (!s)
        return;
    // Zooms and sensorcrop start at 1 because they are used as divisors, the rest at 0. With these
    // values the plain id maps each position to itself; a projection id still converts between its
    // two models.
    const float identity[9] = {0, 1, 1, 0, 0, 1, 0, 0, 0};
    std::memcpy(s->data, identity, sizeof(identity));
    // The plain id starts out clamped at the borders and the projection ids repeat the image,
    // until "wrapMode" is configured.
    s->wrap_mode = f->type == GIL_FILTER_GEOMETRY ? 1 : 0;
    s->data_location = -1;
}

} // namespace gil
