/*
 * Builds the library's heap-allocated lookup tables: one-dimensional curve tables and
 * three-dimensional lattices. Creating a curve first probes the formula evaluator to see whether
 * the type has a curve, then allocates a zeroed table and samples the formula at 256 positions
 * from 0 to 1 into bytes. The constructors report through fail() and return null, or call ok() and
 * hand the caller ownership. A curve table is one block freed in one step, while a lattice record
 * owns a separate data block that goes before it.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/gil/gil_table.h"
#include "error.h"

namespace gil {
namespace {

// The 21 points of the tabulated curve; the second curve swaps x and y.
const float kPointX[21] = {0.0f,  0.05f,  0.1f,   0.15f,  0.2f,   0.251f, 0.302f, 0.349f, 0.4f,   0.451f, 0.502f,
                           0.557f, 0.698f, 0.741f, 0.804f, 0.839f, 0.886f, 0.916f, 0.95f,  0.975f, 1.0f};
const float kPointY[21] = {0.0f,  0.001f, 0.002f, 0.004f, 0.01f, 0.022f, 0.04f, 0.07f, 0.11f, 0.16f, 0.24f,
                           0.34f, 0.657f, 0.751f, 0.852f, 0.9f,  0.94f,  0.96f, 0.98f, 0.99f, 1.0f};

float pointCurve(float x, const float* xs, const float* ys)
{
    // Below zero the first segment's slope is carried on through the origin, which is where both
    // point lists start.
    if (x < 0.0f)
        return x / xs[1] * ys[1];
    // The loop tests segments 0 to 18 only. Whatever it does not match uses the last segment, so x
    // above 1 extrapolates along it.
    int seg = 19;
    for (int i = 0; i < 19; ++i)
        if (x >= xs[i] && x <= xs[i + 1]) {
            seg = i;
            break;
        }
    return ys[seg] + (x - xs[seg]) / (xs[seg + 1] - xs[seg]) * (ys[seg + 1] - ys[seg]);
}

// The curve of a type at x, as a double; false for types without a curve.
bool curveValue(int type, double p, double x, double* out)
{
    const float pf = float(p);
    const float xf = float(x);
    const float c = pf / 1.7f;
    const float k = 0.002f / 0.6f;
    switch (type) {
    // Both ends stay fixed: x = 0 gives 0 and x = 1 gives 1. With p = 100, x = 0.5 gives 9 / 99,
    // about 0.091, and type 2 maps that back to 0.5.
    case 1: *out = (std::pow(p, x) - 1.0) / (p - 1.0); return true;
    case 2: *out = std::log10(x * (p - 1.0) + 1.0) / std::log10(p); return true;
    case 3: *out = std::pow(xf, pf); return true;
    case 4: *out = std::pow(xf, float(1.0 / p)); return true;
    case 7: {
        float black = std::pow(10.0f, c * -590.0f * k);
        *out = std::pow(10.0f, (std::max(xf, 0.0f) - 0.6695992179863147f) * 1023.0f * c * k) - black;
        return true;
    }
    // Inverse of type 7. The floor of 0.0001 keeps the logarithm away from zero and negative
    // arguments.
    case 8: {
        float black = std::pow(10.0f, c * -590.0f * k);
        *out = std::log10(std::max(xf + black, 0.0001f)) / (c * k) / 1023.0f + 0.6695992179863147f;
        return true;
    }
    case 9: *out = std::pow(10.0f, (std::max(xf, 0.0f) - 0.9628543499511242f) * 1023.0f * c * k); return true;
    case 10: {
        float black = std::pow(10.0f, c * -890.0f * k);
        *out = std::log10(std::max(xf + black, 0.0001f)) / (c * k) / 1023.0f + 0.9628543499511242f;
        return true;
    }
    // The parameter is truncated to a whole number, so 2.9 acts as 2. The two branches mirror each
    // other around x = 1, so pow never sees a negative base.
    case 11: {
        float a = float(int(p));
        *out = xf >= 1.0f ? (std::pow(xf - 1.0f, 1.0f / 1024.0f) + 1.0f) * a
                          : (1.0f - std::pow(1.0f - xf, 1.0f / 1024.0f)) * a;
        return true;
    }
    case 12: *out = 1.0f - std::pow(1.0f - xf / float(int(p)), 1024.0f); return true;
    case 13: *out = pointCurve(xf, kPointX, kPointY); return true;
    case 14: *out = pointCurve(xf, kPointY, kPointX); return true;
    case 15:
    case 17: *out = std::pow(10.0f, (xf - 0.616596f - 0.03f) / 0.432699f) - 0.037584f; return true;
    case 16:
    case 18: *out = std::log10(xf + 0.037584f) * 0.432699f + 0.616596f + 0.03f; return true;
    case 19: *out = 0.0; return true;
    case 20: *out = std::sin(x * 3.1415926535 - 1.57079632675) * 0.5 + 0.5; return true;
    // The output is left untouched here, so callers must look at the result before using it.
    default: return false;
    }
}

} // namespace
} // namespace gil

using gil::fail;
using gil::ok;

extern "C" {

int gil_curve_table_length(uint32_t format)
{
    switch (format) {
    case GIL_TABLE_8: return 256;
    case GIL_TABLE_10: return 1024;
    case GIL_TABLE_16:
    case GIL_TABLE_FLOAT: return 65536;
    default: return 0;
    }
}

gil_curve_table* gil_curve_table_create_empty(uint32_t format)
{
    int length = gil_curve_table_length(format);
    if (!length) {
        fail("invalid format in gil_curve_table_create()");
        return nullptr;
    }
    // 10-bit entries are stored in two bytes, like 16-bit ones: 1024 entries take 2048 bytes.
    size_t entryBytes = format == GIL_TABLE_8 ? 1 : format == GIL_TABLE_FLOAT ? 4 : 2;
    // One block: the record, then its entries.
    auto* t = static_cast<gil_curve_table*>(std::calloc(1, sizeof(gil_curve_table) + size_t(length) * entryBytes));
    if (!t) {
        fail("error allocating memory in gil_curve_table_create()");
        return nullptr;
    }
    t->kind = GIL_KIND_CURVE_TABLE;
    t->format = int32_t(format);
    t->length = length;
    // The entries start right behind the record, so they must not be freed or replaced on their
    // own.
    t->table = t + 1;
    ok();
    return t;
}

gil_curve_table* gil_curve_table_create(int type, double parameter)
{
    // Only the return value of this probe counts; an unknown type is turned away before anything
    // is allocated.
    double probe = 0;
    if (!gil::curveValue(type, parameter, 0.0, &probe) || type == 5 || type == 6) {
        fail("invalid curve type in gil_curve_table_create()");
        return nullptr;
    }
    gil_curve_table* t = gil_curve_table_create_empty(GIL_TABLE_8);
    if (!t)
        return nullptr;
    t->parameter = parameter;
    auto* entries = static_cast<uint8_t*>(t->table);
    // Type 19 is zero throughout, which the zeroed allocation already holds.
    for (int i = 0; i < 256 && type != 19; ++i) {
        double f = 0;
        gil::curveValue(type, parameter, i / 255.0, &f);
        // Adding 0.5 makes the truncating cast round: f = 0.5 gives 128.0 and stores 128. The
        // negated comparison below also sends NaN to 0.
        double v = f * 255.0 + 0.5;
        // Out-of-range curve values saturate; a wrapped byte would turn a
        // bright value dark.
        entries[i] = !(v > 0.0) ? 0 : v >= 255.0 ? 255 : uint8_t(v);
    }
    return t;
}

void gil_curve_table_destroy(gil_curve_table* table)
{
    std::free(table);
}

gil_lut3d* gil_lut3d_create(int width, int height, int depth)
{
    if (width <= 0 || height <= 0 || depth <= 0) {
        fail("invalid size in gil_lut3d_create()");
        return nullptr;
    }
    // Two positive ints cannot overflow 64 bits. Dividing the limit by depth, instead of
    // multiplying first, keeps the check itself from wrapping. A 33 x 33 x 33 lattice has 35937
    // points and takes 431244 bytes.
    uint64_t points = uint64_t(width) * uint64_t(height);
    if (points > (uint64_t(1) << 40) / uint64_t(depth)) {
        fail("invalid size in gil_lut3d_create()");
        return nullptr;
    }
    points *= uint64_t(depth);
    uint64_t bytes = points * 3 * sizeof(float);
    // The SIZE_MAX test matters where size_t is narrower than 64 bits.
    if (bytes / (3 * sizeof(float)) != points || bytes > SIZE_MAX / 2) {
        fail("invalid size in gil_lut3d_create()");
        return nullptr;
    }
    auto* lut = static_cast<gil_lut3d*>(std::calloc(1, sizeof(gil_lut3d)));
    void* data = lut ? std::calloc(size_t(points) * 3, sizeof(float)) : nullptr;
    // free() accepts null, so one path cleans up whichever allocation succeeded.
    if (!lut || !data) {
        std::free(lut);
        std::free(data);
        fail("error allocating memory in gil_lut3d_create()");
        return nullptr;
    }
    lut->kind = GIL_KIND_LUT3D;
    lut->format = GIL_TABLE_FLOAT;
    lut->width = width;
    lut->height = height;
    lut->depth = depth;
    lut->data = data;
    ok();
    return lut;
}

void gil_lut3d_destroy(gil_lut3d* lut)
{
    if (!lut)
        return;
    std::free(lut->data);
    std::free(lut);
}

} // extern "C"
