#pragma once
// Shared by the planar and interleaved conversion filters: their state, the
// YCbCr formulas and the per-sample-width arithmetic around them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "filter_sampling.h"
#include "plane_layout.h"

namespace gil {

// Runs pixel(c) over columns cb .. ce - 1 four a step, the last few one by
// one, for conversions whose neighbouring pixels share nothing.
template <class Pixel>
inline void fourAStep(int cb, int ce, Pixel pixel)
{
    int c = cb;
    for (; c + 4 <= ce; c += 4) {
        pixel(c);
        pixel(c + 1);
        pixel(c + 2);
        pixel(c + 3);
    }
    for (; c < ce; ++c)
        pixel(c);
}

// The layout of the non-RGBA side; the pipeline owns the record.
struct gil_conversion_state {
    const gil_intrinsics* format;
};

// Installs a conversion filter's callbacks and makes its state. The callbacks
// go in whether or not the state can be made: a record left without it then
// fails through them instead of passing its pixels through.
inline void installConversion(gil_filter* f, gil_filter_configure_fn configure, gil_filter_run_ex_fn runEx,
                              gil_filter_glsl_fn function, gil_filter_glsl_indexed_fn invoke,
                              const char* allocMessage)
{
    f->configure = configure;
    f->run_ex = runEx;
    f->declare_glsl_function = function;
    f->invoke_glsl_function = invoke;
    newState<gil_conversion_state>(f, allocMessage);
}

// Coefficients of a YCbCr to RGB set, on values in the 8-bit range.
struct YuvToRgbSet {
    float y, rv, gu, gv, bu;
};
constexpr YuvToRgbSet kPlanarSet = {1.164f, 1.793f, 0.213f, 0.534f, 2.115f};      // BT.709 limited range
constexpr YuvToRgbSet kInterleavedSet = {1.164f, 1.596f, 0.391f, 0.813f, 2.018f}; // BT.601 limited range

inline void yuvToRgb(const YuvToRgbSet& m, const float yuv[3], float rgb[3])
{
    const float y = yuv[0] - 16.0f, u = yuv[1] - 128.0f, v = yuv[2] - 128.0f;
    rgb[0] = m.y * y + m.rv * v;
    rgb[1] = m.y * y - m.gu * u - m.gv * v;
    rgb[2] = m.y * y + m.bu * u;
}

// BT.601 limited range, for both directions of both filters.
inline void rgbToYuv(const float rgb[3], float yuv[3])
{
    yuv[0] = 0.257f * rgb[0] + 0.504f * rgb[1] + 0.098f * rgb[2] + 16.0f;
    yuv[1] = -0.148f * rgb[0] - 0.291f * rgb[1] + 0.439f * rgb[2] + 128.0f;
    yuv[2] = 0.439f * rgb[0] - 0.368f * rgb[1] - 0.071427f * rgb[2] + 128.0f;
}

// A sample into the formulas' 8-bit range, and a formula result back.
template <class T>
inline float toFormula(T v)
{
    if constexpr (sizeof(T) == 1)
        return float(v);
    else if constexpr (sizeof(T) == 2)
        return float(v) * 0.0038910506f;
    else
        return v * 255.0f;
}

template <class T>
inline T fromFormula(float r)
{
    if constexpr (sizeof(T) == 1)
        return truncSample<T>(r + 0.5f);
    else if constexpr (sizeof(T) == 2)
        return truncSample<T>(r * 257.0f + 0.5f);
    else
        return r * 0.003921569f; // floats stay unclamped
}

template <class T>
inline T readSampleAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void writeSampleAt(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Position of each of r, g, b, a in a channel order (-1 when absent).
struct ChannelPositions {
    int pos[4];
    explicit ChannelPositions(uint32_t order)
    {
        gil_channel_layout(order, &pos[0], &pos[1], &pos[2], &pos[3], nullptr);
    }
    bool complete() const { return pos[0] >= 0 && pos[1] >= 0 && pos[2] >= 0 && pos[3] >= 0; }
};

// The swizzle letters that read a pixel stored in `order` as r, g, b, a, and
// the letters of the order itself (component k names channel letter k).
inline void readSwizzle(uint32_t order, char out[5])
{
    char s[4] = {};
    gil_channel_layout(order, nullptr, nullptr, nullptr, nullptr, s);
    int n = 0;
    for (int k = 0; k < 4 && s[k]; ++k)
        out[n++] = s[k];
    out[n] = 0;
}

inline void orderLetters(uint32_t order, char out[5])
{
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        char c = char((order >> (8 * (3 - k))) & 0xff);
        if (!c)
            break;
        out[n++] = c;
    }
    out[n] = 0;
}

// Both GLSL conversions keep the pixel's alpha rather than setting 1.0: the
// CPU kernels copy the source's alpha (or make it full where the source has
// none, as the plane and sample reads already do), and both paths must give
// one picture.
inline const char* yuvToRgbaGlsl(const YuvToRgbSet& m, char* text, size_t size)
{
    std::snprintf(text, size,
                  "vec4 yuv2rgba(vec4 pixel)\n{\n"
                  "    vec3 c = pixel.rgb * 255.0 - vec3(16.0, 128.0, 128.0);\n"
                  "    vec3 rgb = vec3(%.3f * c.x + %.3f * c.z, %.3f * c.x - %.3f * c.y - %.3f * c.z, %.3f * c.x + %.3f * c.y);\n"
                  "    return vec4(clamp(rgb / 255.0, 0.0, 1.0), pixel.a);\n}\n",
                  double(m.y), double(m.rv), double(m.y), double(m.gu), double(m.gv), double(m.y), double(m.bu));
    return text;
}

// The from-RGB set as a GLSL mat3 built column by column; alpha kept.
constexpr const char* kRgbaToYuvGlsl =
    "vec4 rgba2yuv(vec4 pixel)\n{\n"
    "    mat3 m = mat3(0.257, -0.148, 0.439, 0.504, -0.291, -0.368, 0.098, 0.439, -0.071427);\n"
    "    vec3 yuv = (m * (pixel.rgb * 255.0) + vec3(16.0, 128.0, 128.0)) / 255.0;\n"
    "    return vec4(clamp(yuv, 0.0, 1.0), pixel.a);\n}\n";

} // namespace gil
