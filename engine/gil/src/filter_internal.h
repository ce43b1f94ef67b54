#pragma once
// Shared by the filter families: the type table, the kernel checks and sample
// access helpers.
#include <cstdint>
#include <cstdio>

#include <cstdlib>

#include "engine/gil/gil_filter.h"
#include "error.h"

namespace gil {

using Constructor = void (*)(gil_filter* f);

struct FilterRow {
    int first, last; // inclusive type id range
    Constructor construct;
};

// Families register here (one row each, in filter_table.cpp).
void constructFlip(gil_filter* f);
void gil_filter_mosaic_constructor(gil_filter* f);
void gil_filter_crop_constructor(gil_filter* f);
void gil_filter_set_constructor(gil_filter* f);
void gil_filter_swapchannel_constructor(gil_filter* f);
void gil_filter_swapchannel2_constructor(gil_filter* f);
void constructPseudo(gil_filter* f);
void constructShader(gil_filter* f);
void constructComposite(gil_filter* f);
void gil_filter_stereo_create(gil_filter* f);
void gil_filter_planar_to_rgba_constructor(gil_filter* f);
void gil_filter_planar_from_rgba_constructor(gil_filter* f);
void gil_filter_interleave_to_rgba_constructor(gil_filter* f);
void gil_filter_interleave_from_rgba_constructor(gil_filter* f);
void gil_filter_displacementmap_constructor(gil_filter* f);
void gil_filter_geommatrix_constructor(gil_filter* f);
void constructConvolution(gil_filter* f);
void gil_filter_contrast_constructor(gil_filter* f);
void gil_filter_lgg_constructor(gil_filter* f);
void gil_filter_levels_constructor(gil_filter* f);
void gil_filter_demosiac_constructor(gil_filter* f);
void gil_filter_demosiac_lut_constructor(gil_filter* f);
void gil_filter_tonemap_create(gil_filter* f);
void gil_filter_tonemap_rgbcreate(gil_filter* f);
void gil_filter_lut3d_create(gil_filter* f);
void gil_filter_ccmatrix_constructor(gil_filter* f);
void gil_filter_vignette_constructor(gil_filter* f);
void gil_filter_brightness_constructor(gil_filter* f);
void gil_filter_vibrance_constructor(gil_filter* f);
void gil_filter_shadows_constructor(gil_filter* f);
void constructBlend(gil_filter* f);
void constructRamp(gil_filter* f);
void gil_filter_fir_create(gil_filter* f);
void gil_filter_geometry_constructor(gil_filter* f);
void gil_filter_sprite_constructor(gil_filter* f);

const FilterRow* findFilterRow(int type);

// Filters whose CPU kernel takes "channel_positions" (int[4]: where r, g, b, a
// sit in each pixel; null for 0 1 2 3), so that the CPU pipeline may run them
// on a reordered four-channel layout instead of converting it to RGBA and back.
bool takesChannelPositions(int type);

// Messages of one CPU kernel.
struct KernelTexts {
    const char* nullImage;
    const char* sizeSmaller;
    const char* strideUnsupported;
    const char* channelsUnsupported = nullptr; // set: the kernel needs four channels
};

// The two images of a kernel call with the band clipped to the input.
struct KernelBand {
    gil_image* in;
    gil_image* out;
    int bytes;   // bytes per channel: 1, 2 or 4
    int rowBegin, rowEnd, colBegin, colEnd;
};

// Applies the rules every CPU kernel shares; 0 and a filled band, or 1 with
// the kernel's message set. An empty band after clipping is still success.
int kernelBegin(const gil_filter* f, const KernelTexts& texts, int rowBegin, int rowEnd,
                int colBegin, int colEnd, KernelBand* band);

inline uint8_t* pixelAt(gil_image* img, int row, int col)
{
    return static_cast<uint8_t*>(img->pixels) + int64_t(row) * img->rowstride + int64_t(col) * img->pixelstride;
}

// Calls fn with a zero of the sample type for 1, 2 or 4 bytes per channel.
template <class Fn>
void withSampleType(int bytes, Fn fn)
{
    if (bytes == 1)
        fn(uint8_t{});
    else if (bytes == 2)
        fn(uint16_t{});
    else
        fn(float{});
}

template <class T> constexpr float fullScale();
template <> constexpr float fullScale<uint8_t>() { return 255.0f; }
template <> constexpr float fullScale<uint16_t>() { return 65535.0f; }
template <> constexpr float fullScale<float>() { return 1.0f; }

// A colour value in 0..1 as a sample: rounded and clamped for integers, unchanged for float.
template <class T>
inline T fromUnit(float v)
{
    if constexpr (sizeof(T) == 4) {
        return v;
    } else {
        float x = v * fullScale<T>() + 0.5f;
        if (!(x > 0.0f))
            return 0;
        if (x >= fullScale<T>())
            return T(fullScale<T>());
        return T(x);
    }
}

// Writes text into a GLSL buffer; 1 when it does not fit.
int glslWrite(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Allocates a zeroed family state for the filter; null (message set) when
// there is no memory, and the filter then keeps a null state.
template <class S>
inline S* newState(gil_filter* f, const char* allocMessage)
{
    auto* s = static_cast<S*>(std::calloc(1, sizeof(S)));
    if (!s) {
        fail(allocMessage);
        return nullptr;
    }
    f->state = s;
    return s;
}

template <class S>
inline S* stateOf(const gil_filter* f)
{
    return f ? static_cast<S*>(f->state) : nullptr;
}

// The run_ex pattern of a family: its uniform upload for runmode 2, its CPU
// kernel for runmode 1 (without a state each fails with its own message),
// nothing for any other runmode.
template <class S, class Upload, class Kernel>
int runByMode(gil_filter* f, const char* uploadNull, const char* kernelNull, Upload upload, Kernel kernel)
{
    if (f->runmode != GIL_RUNMODE_GPU && f->runmode != GIL_RUNMODE_CPU)
        return 0;
    S* s = stateOf<S>(f);
    if (!s)
        return fail(f->runmode == GIL_RUNMODE_GPU ? uploadNull : kernelNull);
    if (f->runmode == GIL_RUNMODE_CPU)
        return kernel(s);
    upload(s);
    return 0;
}

// The run entry point of a filter: without a filter it fails with
// nullMessage; in runmode 2 it returns what the GPU prepare returns; in
// runmode 1 it fails with stateMessage when the filter has no state (a null
// stateMessage leaves that to the kernel) and otherwise returns what the CPU
// kernel returns over the band; any other runmode does nothing.
template <class Prepare, class Kernel>
int runOnMode(gil_filter* f, const char* nullMessage, const char* stateMessage, Prepare prepare, Kernel kernel,
              int rb, int re, int cb, int ce)
{
    if (!f)
        return fail(nullMessage);
    if (f->runmode == GIL_RUNMODE_GPU)
        return prepare(f);
    if (f->runmode != GIL_RUNMODE_CPU)
        return 0;
    if (stateMessage && !f->state)
        return fail(stateMessage);
    return kernel(f, rb, re, cb, ce);
}

// Location of the uniform named by format and index in a linked program.
int glslLocation(unsigned program, const char* format, int index);
// Sets the sampler named by format and index to a texture unit.
void glslSampler(unsigned program, const char* format, int index, int unit);

// Binds the texture of an image, curve table or lattice on a unit for a GPU
// pass, making and filling it first when it has none; unit 0 (the pass
// input) stays as it was and active. 0, or 1 with the texture layer's message.
int bindFilterTexture(void* object, unsigned unit, unsigned target);

int defaultGlslIndexed(gil_filter* f, int index, char* buf);
int defaultGlsl(gil_filter* f, char* buf);
int defaultGlslUniforms(gil_filter* f, unsigned program, int index, int* nextUnit);

} // namespace gil
