#include <cstring>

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

int flipvRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in flipv_run_cpu()",
                                       "output image size smaller than input image size in flipv_run_cpu()",
                                       "pixel stride not supported in gil_filter_flipv_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    if (b.in->channels != 3 && b.in->channels != 4)
        return 0;
    size_t bytes = size_t(b.colEnd - b.colBegin) * b.in->pixelstride;
    if (b.colEnd <= b.colBegin)
        return 0;
    for (int r = b.rowBegin; r < b.rowEnd; ++r)
        std::memmove(pixelAt(b.out, r, 0), pixelAt(b.in, b.in->height - 1 - r, 0), bytes);
    return 0;
}

int fliphRunCpu(gil_filter* f, int rb, int re, int cb, int ce)
{
    static const KernelTexts kTexts = {"NULL image in fliph_run_cpu()",
                                       "output image size smaller than input image size in fliph_run_cpu()",
                                       "pixel stride not supported in gil_filter_fliph_run_cpu()"};
    KernelBand b;
    if (kernelBegin(f, kTexts, rb, re, cb, ce, &b))
        return 1;
    if (b.in->channels != 3 && b.in->channels != 4)
        return 0;
    int n = b.colEnd - b.colBegin;
    int ps = b.in->pixelstride;
    // Whole pixels move as one value where the pixel size allows.
    auto mirror = [&](auto unit) {
        using U = decltype(unit);
        const int units = ps / int(sizeof(U));
        for (int r = b.rowBegin; r < b.rowEnd; ++r) {
            const U* src = reinterpret_cast<const U*>(pixelAt(b.in, r, 0));
            U* dst = reinterpret_cast<U*>(pixelAt(b.out, r, 0));
            for (int k = 0; k < n; ++k)
                for (int u = 0; u < units; ++u)
                    dst[k * units + u] = src[(n - 1 - k) * units + u];
        }
    };
    if (ps % 8 == 0)
        mirror(uint64_t{});
    else if (ps % 4 == 0)
        mirror(uint32_t{});
    else if (ps % 2 == 0)
        mirror(uint16_t{});
    else
        mirror(uint8_t{});
    return 0;
}

int flipvRun(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_flipv_run()");
    return f->runmode == GIL_RUNMODE_CPU ? flipvRunCpu(f, rb, re, cb, ce) : 0;
}

int fliphRun(gil_filter* f, int rb, int re, int cb, int ce)
{
    if (!f)
        return fail("NULL object in gil_filter_fliph_run()");
    return f->runmode == GIL_RUNMODE_CPU ? fliphRunCpu(f, rb, re, cb, ce) : 0;
}

} // namespace

void constructFlip(gil_filter* f)
{
    f->pass_kind = GIL_PASS_MOVES_PIXELS;
    f->in_place = 0;
    f->run_ex = f->type == GIL_FILTER_FLIPV ? flipvRun : fliphRun;
    f->declare_glsl_function = flipGlslFunction;
    f->invoke_glsl_function = flipGlslInvoke;
}

} // namespace gil
