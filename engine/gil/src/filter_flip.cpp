/*
 * Mirrors an image top to bottom or left to right, by a changed texture coordinate on the GPU and
 * by copying whole pixels on the CPU. The filter type chooses the direction in the constructor and
 * again when the GLSL text is written. No state is allocated, so nothing has to be configured
 * before a run. In any run mode other than the CPU one the run callbacks have nothing to do, as
 * the shader text does the work.
 */
#include <cstring>
#include <type_traits>

#include "error.h"
#include "filter_internal.h"

namespace gil {
namespace {

int flipGlslFunction(gil_filter* f, char* buf)
{
    if (f->type == GIL_FILTER_FLIPV)
        return glslWrite(buf, "vec4 flipv(float height)\n{\n"
                              "    return texture2DRect(image, vec2(TexCoord.x, height - TexCoord.y));\n}\n");
    return glslWrite(buf, "vec4 fliph(float width)\n{\n"
                          "    return texture2DRect(image, vec2(width - TexCoord.x, TexCoord.y));\n}\n");
}

int flipGlslInvoke(gil_filter* f, int, char* buf)
{
    return glslWrite(buf, f->type == GIL_FILTER_FLIPV ? "pixel = flipv(kHeight);\n" : "pixel = fliph(kWidth);\n");
}

int gil_filter_flipv_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in flipv_run_cpu()",
                                       "output image size smaller than input image size in flipv_run_cpu()",
                                       "pixel stride not supported in gil_filter_flipv_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    // Other channel counts are not an error: nothing is copied and the call reports success.
    if (b.in->channels != 3 && b.in->channels != 4)
        return 0;
    size_t bytes = size_t(b.colEnd - b.colBegin) * b.in->pixelstride;
    // Must come before the copy, because a negative width turned into size_t would be a huge byte
    // count.
    if (b.colEnd <= b.colBegin)
        return 0;
    // Output row r takes input row height - 1 - r, so with height 10 row 0 takes row 9. Using
    // memmove keeps a copy correct even if the two rows overlap.
    for (int r = b.rowBegin; r < b.rowEnd; ++r)
        std::memmove(pixelAt(b.out, r, 0), pixelAt(b.in, b.in->height - 1 - r, 0), bytes);
    return 0;
}

// One row reversed pixel by pixel, Units values a pixel, into a row it does not overlap.
template <class U, int Units>
void mirrorRow(U* __restrict dst, const U* __restrict src, int n)
{
    // Points at the last pixel, which needs n to be at least 1. The loop steps back a pixel at a
    // time but forward within one, so the channel order survives: with Units 3, output pixel 1
    // reads last[-3], last[-2], last[-1].
    const U* last = src + size_t(n - 1) * Units;
    for (int k = 0; k < n; ++k)
        for (int u = 0; u < Units; ++u)
            dst[k * Units + u] = last[u - k * Units];
}

int gil_filter_fliph_run_cpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in fliph_run_cpu()",
                                       "output image size smaller than input image size in fliph_run_cpu()",
                                       "pixel stride not supported in gil_filter_fliph_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    if (b.in->channels != 3 && b.in->channels != 4)
        return 0;
    const int n = b.colEnd - b.colBegin;
    const int ps = b.in->pixelstride;
    if (n <= 0)
        return 0;
    // Whole pixels move as one value (or two, three) where the pixel size allows,
    // so that a row is one reversed copy the compiler can vectorise.
    auto mirror = [&](auto unit, auto unitsTag) {
        using U = decltype(unit);
        // A count of 0 stands for "known only at run time"; units is then worked out from the
        // pixel stride. The dispatch below picks such a unit only when it divides the stride.
        constexpr int kUnits = decltype(unitsTag)::value;
        const int units = kUnits > 0 ? kUnits : ps / int(sizeof(U));
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            const U* src = reinterpret_cast<const U*>(pixelAt(b.in, r, 0));
            U* dst = reinterpret_cast<U*>(pixelAt(b.out, r, 0));
            // mirrorRow promises the compiler through __restrict that the rows do not overlap, and
            // breaking that promise is undefined behaviour. Two ranges are apart when one ends at
            // or before the start of the other; otherwise the plain loop runs.
            if (kUnits > 0 && (dst + size_t(n) * units <= src || src + size_t(n) * units <= dst))
                mirrorRow<U, kUnits>(dst, src, n);
            else
                for (int k = 0; k < n; ++k)
                    for (int u = 0; u < units; ++u)
                        dst[k * units + u] = src[(n - 1 - k) * units + u];
        }
    };
    using Any = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    using Three = std::integral_constant<int, 3>;
    // Common pixel sizes get a fixed unit count. The rest fall to the widest unit that divides the
    // stride, tested from 8 bytes down: a stride of 20 moves as five 32-bit values, one of 10 as
    // five 16-bit values. Testing the smaller units first would catch the larger strides as well
    // and copy them in more steps.
    if (ps == 8 || ps == 4 || ps == 2 || ps == 1)
        ps == 8 ? mirror(uint64_t{}, One{}) : ps == 4 ? mirror(uint32_t{}, One{})
                                              : ps == 2 ? mirror(uint16_t{}, One{}) : mirror(uint8_t{}, One{});
    else if (ps == 16)
        mirror(uint64_t{}, Two{});
    else if (ps == 12)
        mirror(uint32_t{}, Three{});
    else if (ps == 6)
        mirror(uint16_t{}, Three{});
    else if (ps == 3)
        mirror(uint8_t{}, Three{});
    else if (ps % 8 == 0)
        mirror(uint64_t{}, Any{});
    else if (ps % 4 == 0)
        mirror(uint32_t{}, Any{});
    else if (ps % 2 == 0)
        mirror(uint16_t{}, Any{});
    else
        mirror(uint8_t{}, Any{});
    return 0;
}

int gil_filter_flipv_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_flipv_run()");
    // Success without work in the other modes.
    return f->runmode == GIL_RUNMODE_CPU ? gil_filter_flipv_run_cpu(f, rb, re, cb, ce) : 0;
}

int gil_filter_fliph_run(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_fliph_run()");
    return f->runmode == GIL_RUNMODE_CPU ? gil_filter_fliph_run_cpu(f, rb, re, cb, ce) : 0;
}

} // namespace

void constructFlip(gil_filter* f)
{
    // Output pixels come from the opposite side of the image, so an in-place run would read pixels
    // it had already replaced.
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    f->run_ex = f->type == GIL_FILTER_FLIPV ? gil_filter_flipv_run : gil_filter_fliph_run;
    f->declare_glsl_function = flipGlslFunction;
    f->invoke_glsl_function = flipGlslInvoke;
}

} // namespace gil
