// Bad input to the CPU kernels: a clear message, result 1 and the output left
// as it was; inputs the layouts leave open never read outside their memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gil_test_util.h"

using giltest::FilterPtr;
using giltest::ImagePtr;
using giltest::makeImage;
using giltest::runWhole;

namespace {

// What a family needs besides its images, kept alive by the fixture.
struct ErrorFixtures {
    // The default member initialisers run in declaration order before the constructor body, so
    // both handles and both images exist by the time a setup lambda borrows them. Table and
    // lattice come from plain create calls and need the destroy calls below.
    gil_curve_table* table = gil_curve_table_create(3, 2.2);
    gil_lut3d* lattice = gil_lut3d_create(3, 3, 3);
    ImagePtr second = makeImage(6, 4);
    ImagePtr map = makeImage(6, 4, GIL_FORMAT_FLOAT, 2);
    // The dmap key is configured with the address of an image pointer, not with the image, so the
    // pointer itself has to live as long as the fixture. Keep this member below map: its
    // initialiser reads map, and members are initialised in declaration order.
    gil_image* mapSlot = map.get();
    gil_intrinsics bgra;
    ErrorFixtures()
    {
        // The defaults go in first and the one field that differs is set on top of them. The size
        // matches the 6 by 4 pictures of the tests.
        gil_intrinsics_default(&bgra, 6, 4);
        bgra.channel_order = GIL_ORDER_BGRA;
    }
    // Only the two raw handles are released by hand; the images belong to their ImagePtr members,
    // whose destructors run after this body.
    ~ErrorFixtures()
    {
        gil_curve_table_destroy(table);
        gil_lut3d_destroy(lattice);
    }
};

// One row of the parameterised test: a filter family, the extra inputs it needs, and the exact
// texts for the three failures in the order the test provokes them.
struct ErrorCase {
    const char* name;
    int type;
    // Left empty for families that need nothing beyond their images. Calling an empty
    // std::function throws, so the test checks it first.
    std::function<void(gil_filter*, ErrorFixtures&)> setup;
    // The three texts are compared character for character, so a reworded kernel message needs the
    // same change in its row.
    const char* nullImage;
    const char* sizeSmaller;
    const char* stride;
};

// The class adds nothing to the parameter. The extra inputs are built inside the test body
// instead, which gives control over when they are destroyed relative to the filter.
class KernelErrors : public ::testing::TestWithParam<ErrorCase> {};

// Expects the caller to have filled the whole image with 0xab beforehand. It walks size bytes
// rather than rows of pixels, so a write into row padding counts as a change too.
bool untouched(const gil_image* img)
{
    const uint8_t* p = static_cast<const uint8_t*>(img->pixels);
    for (uint32_t i = 0; i < img->size; ++i)
        if (p[i] != 0xab)
            return false;
    return true;
}

// One filter goes through three failing runs in turn. The message is read straight after each run,
// before the next one can replace it, and the filter keeps its setup throughout.
TEST_P(KernelErrors, MessageResultAndUntouchedOutput)
{
    const ErrorCase& c = GetParam();
    // Declared before the filter, hence destroyed after it: the tables and images that the setup
    // hands over outlive the filter that was configured with them.
    ErrorFixtures fx;
    FilterPtr f(gil_filter_create(c.type));
    if (c.setup)
        c.setup(f.get(), fx);
    ImagePtr in = makeImage(6, 4);
    giltest::fillRandom(in.get(), 3);

    ImagePtr out = makeImage(6, 4);
    std::memset(out->pixels, 0xab, out->size);
    // Settings are passed by address, so the mode needs a variable of its own. The CPU mode is
    // what makes the kernel texts in the rows the expected ones.
    int cpu = GIL_RUNMODE_CPU;
    gil_filter_configure(f.get(), "runmode", &cpu);
    // The range covers the whole 6 by 4 picture, height first (0 to 4) and then width (0 to 6).
    // With a valid range, the absent input is the only thing to complain about.
    EXPECT_EQ(gil_filter_run_ex(f.get(), 0, 4, 0, 6), 1); // no input set
    EXPECT_STREQ(gil_last_error()->message, c.nullImage);
    // The error record carries a flag beside its text, and a failing run has to raise it as well
    // as return 1.
    EXPECT_EQ(gil_last_error()->flag, 1);

    // One column narrower than the input and equally high, so a check that compared only heights,
    // or only accepted total failure in both directions, would not catch it.
    ImagePtr small = makeImage(5, 4);
    std::memset(small->pixels, 0xab, small->size);
    EXPECT_EQ(runWhole(f.get(), in.get(), small.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, c.sizeSmaller);
    EXPECT_TRUE(untouched(small.get()));

    // Three bytes a sample is no sample width the kernels know.
    ImagePtr wide = makeImage(6, 4, GIL_FORMAT_8, 4, 6 * 12);
    // Twelve bytes a pixel over four channels makes three bytes a sample. The 6 * 12 = 72 given to
    // makeImage is one row of six such pixels, so the memory agrees with the stride set here.
    wide->pixelstride = 12;
    ImagePtr wideOut = makeImage(6, 4, GIL_FORMAT_8, 4, 6 * 12);
    wideOut->pixelstride = 12;
    std::memset(wideOut->pixels, 0xab, wideOut->size);
    // Both images have the same size and the same wide stride, so the run gets past the size
    // comparison and reaches the stride check. The input is left unfilled because no sample of it
    // should matter.
    EXPECT_EQ(runWhole(f.get(), wide.get(), wideOut.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, c.stride);
    EXPECT_TRUE(untouched(wideOut.get()));
}

// Expands to two initialisers, nullImage and sizeSmaller, separated by a comma. The parts are
// joined as adjacent string literals, so the argument must be a literal itself: "lut8_run_cpu"
// gives "NULL image in lut8_run_cpu()" and "output image size smaller than input image size in
// lut8_run_cpu()". Rows whose two texts name different functions are written out in full.
#define KERNEL_TEXTS(name) "NULL image in " name "()", "output image size smaller than input image size in " name "()"

// Builds the rows when the tests are registered, before any fixture exists. The setups therefore
// capture nothing and receive the fixture as an argument at run time.
std::vector<ErrorCase> errorCases()
{
    auto table = [](gil_filter* f, ErrorFixtures& fx) { gil_filter_configure(f, "tonemap", fx.table); };
    // All three channels get a table, and one table can serve them all. A channel left without one
    // is a failure of its own, covered by the second-input test further down.
    auto tables = [](gil_filter* f, ErrorFixtures& fx) {
        for (const char* key : {"r_tonemap", "g_tonemap", "b_tonemap"})
            gil_filter_configure(f, key, fx.table);
    };
    auto lattice = [](gil_filter* f, ErrorFixtures& fx) { gil_filter_configure(f, "map", fx.lattice); };
    // Sets background and mask from the same image, so that this one setup serves the two blend
    // rows and the stereo row.
    auto bg = [](gil_filter* f, ErrorFixtures& fx) {
        gil_filter_configure(f, "bg", fx.second.get());
        gil_filter_configure(f, "mask", fx.second.get());
    };
    // Passes the address of the slot, in contrast to the sprite setup below, which passes the
    // image pointer itself.
    auto map = [](gil_filter* f, ErrorFixtures& fx) { gil_filter_configure(f, "dmap", &fx.mapSlot); };
    auto sprite = [](gil_filter* f, ErrorFixtures& fx) { gil_filter_configure(f, "sprite", fx.second.get()); };
    auto bgra = [](gil_filter* f, ErrorFixtures& fx) { gil_filter_configure(f, "format", &fx.bgra); };
    // The function named in a text is the kernel that reports it, which need not match the
    // filter's name: both tone map rows expect lut8_run_cpu. The ERROR prefix and the spelling of
    // each name are part of the comparison.
    return {
        {"tonemap", GIL_FILTER_TONEMAP, table, KERNEL_TEXTS("lut8_run_cpu"), "ERROR pixel stride not supported in lut8_run_cpu()"},
        {"tonemapRgb", GIL_FILTER_TONEMAP_RGB, tables, KERNEL_TEXTS("lut8_run_cpu"),
         "ERROR pixel stride not supported in lut8_run_cpu()"},
        {"convolution3x3", GIL_FILTER_CONVOLUTION3X3, nullptr, KERNEL_TEXTS("convolution3x3_run_cpu"),
         "pixel stride not supported in gil_filter_convolution3x3_run_cpu()"},
        {"convolution5x5", GIL_FILTER_CONVOLUTION5X5, nullptr, KERNEL_TEXTS("convolution5x5_run_cpu"),
         "pixel stride not supported in gil_filter_convolution5x5_run_cpu()"},
        {"ccmatrix", GIL_FILTER_CCMATRIX, nullptr, KERNEL_TEXTS("gil_filter_ccmatrix_run_cpu_sse2"),
         "ERROR pixel stride not supported in gil_filter_ccmatrix_run_cpu_sse2()"},
        {"shadows", GIL_FILTER_SHADOWS, nullptr, KERNEL_TEXTS("gil_filter_shadows_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_shadows_run_cpu()"},
        {"brightness", GIL_FILTER_BRIGHTNESS, nullptr, KERNEL_TEXTS("gil_filter_brightness_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_brightness_run_cpu()"},
        {"vibrance", GIL_FILTER_VIBRANCE, nullptr, KERNEL_TEXTS("gil_filter_vibrance_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_vibrance_run_cpu()"},
        {"levels", GIL_FILTER_LEVELS, nullptr, KERNEL_TEXTS("gil_filter_levels_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_levels_run_cpu()"},
        {"lgg", GIL_FILTER_LGG, nullptr, KERNEL_TEXTS("gil_filter_lgg_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_lgg_run_cpu()"},
        {"contrast", GIL_FILTER_CONTRAST, nullptr, KERNEL_TEXTS("gil_filter_contrast_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_contrast_run_cpu()"},
        {"lut3d", GIL_FILTER_LUT3D, lattice, KERNEL_TEXTS("gil_filter_lut3d_32f_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_lut3d_32f_run_cpu()"},
        {"blendInfront", GIL_FILTER_BLEND_INFRONT, bg, "NULL image in blend_infront_run_cpu()",
         "output image size smaller than input image size in gil_filter_blend_infront_run_cpu()",
         "pixel stride not supported in gil_filter_blend_infront_run_cpu()"},
        {"blendMaskLuma", GIL_FILTER_BLEND_MASK_LUMA_SWAP, bg, "NULL image in blend_infront_run_cpu()",
         "output image size smaller than input image size in gil_filter_blend_infront_run_cpu()",
         "pixel stride not supported in gil_filter_blend_infront_run_cpu()"},
        {"displacement", GIL_FILTER_DISPLACEMENTMAP, map, KERNEL_TEXTS("gil_filter_displacementmap_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_displacementmap_run_cpu()"},
        {"geommatrix", GIL_FILTER_GEOMMATRIX_LANCZOS, nullptr, KERNEL_TEXTS("gil_filter_geommatrix_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_geommatrix_run_cpu()"},
        {"demosaic", GIL_FILTER_DEMOSAIC_GBRG, nullptr, KERNEL_TEXTS("gil_filter_demosiac_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_demosiac_run_cpu()"},
        {"rampLinear", GIL_FILTER_RAMP_LINEAR, nullptr, KERNEL_TEXTS("gil_filter_ramp_linear_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_ramp_linear_run_cpu()"},
        {"rampRadial", GIL_FILTER_RAMP_RADIAL, nullptr, KERNEL_TEXTS("gil_filter_ramp_radial_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_ramp_radial_run_cpu()"},
        {"sprite", GIL_FILTER_SPRITE, sprite, KERNEL_TEXTS("gil_filter_sprite_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_sprite_run_cpu()"},
        {"stereo", GIL_FILTER_STEREO_AVERAGE, bg, KERNEL_TEXTS("gil_filter_stereo_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_stereo_run_cpu()"},
        {"vignette", GIL_FILTER_VIGNETTE, nullptr, KERNEL_TEXTS("gil_filter_vignette_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_vignette_run_cpu()"},
        {"geometry", GIL_FILTER_GEOMETRY + 20, nullptr, KERNEL_TEXTS("gil_filter_geometry_run_cpu"),
         "ERROR pixel stride not supported in gil_filter_geometry_run_cpu()"},
        {"fir", GIL_FILTER_FIR_H7, nullptr, KERNEL_TEXTS("fir_run_cpu"), "pixel stride not supported in gil_filter_fir_run_cpu()"},
        {"interleave", GIL_FILTER_INTERLEAVE_TO_RGBA, bgra, KERNEL_TEXTS("gil_filter_interleave_run_cpu"),
         "pixel stride not supported in gil_filter_interleave_run_cpu()"},
    };
}

// The row's name becomes the end of the test's name, as in
// Families/KernelErrors.MessageResultAndUntouchedOutput/tonemap. GoogleTest requires these names
// to be unique and made of letters, digits and underscores, so a new row needs a name of that
// form.
INSTANTIATE_TEST_SUITE_P(Families, KernelErrors, ::testing::ValuesIn(errorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// The inputs the layouts leave open: each fails with a message, reads
// nothing outside its memory, and leaves the output as it was.
TEST(KernelBounds, MissingOrMismatchedSecondInputsFail)
{
    ImagePtr in = makeImage(6, 4);
    ImagePtr out = makeImage(6, 4);
    // Filled once for all cases. Since each case has to leave the output alone, the pattern is
    // still whole when the next one starts.
    std::memset(out->pixels, 0xab, out->size);
    // Here the setup takes only the filter, because the lambdas capture the local images and
    // tables by reference.
    struct Case {
        const char* name;
        int type;
        std::function<void(gil_filter*)> setup;
    };
    // Right format and channel count but one column short of the 6 by 4 picture, so only the size
    // is wrong. The byte map below is the reverse: right size, wrong sample format.
    ImagePtr smallMap = makeImage(5, 4, GIL_FORMAT_FLOAT, 2);
    ImagePtr byteMap = makeImage(6, 4, GIL_FORMAT_8, 2);
    gil_image* smallSlot = smallMap.get();
    gil_image* byteSlot = byteMap.get();
    // A slot that exists but holds no image. This differs from the case without any setup, where
    // the filter has not been given a slot at all.
    gil_image* noImage = nullptr;
    gil_curve_table* t8 = gil_curve_table_create(3, 2.2);
    gil_curve_table* t16 = gil_curve_table_create_empty(GIL_TABLE_16);
    // A usable lattice, so that in the dissolve case the absent destination is the only reason to
    // fail.
    gil_lut3d* lattice = gil_lut3d_create(2, 2, 2);
    const Case cases[] = {
        {"displacementWithoutMap", GIL_FILTER_DISPLACEMENTMAP, nullptr},
        {"displacementEmptySlot", GIL_FILTER_DISPLACEMENTMAP, [&](gil_filter* f) { gil_filter_configure(f, "dmap", &noImage); }},
        {"displacementSmallMap", GIL_FILTER_DISPLACEMENTMAP_LANCZOS,
         [&](gil_filter* f) { gil_filter_configure(f, "dmap", &smallSlot); }},
        {"displacementByteMap", GIL_FILTER_DISPLACEMENTMAP, [&](gil_filter* f) { gil_filter_configure(f, "dmap", &byteSlot); }},
        {"tonemapWithoutTable", GIL_FILTER_TONEMAP, nullptr},
        {"tonemapRgbMissingTable", GIL_FILTER_TONEMAP_RGB,
         [&](gil_filter* f) {
             // Green is the one left out, so a check of the first table alone, or of the first and
             // last, would let this case through.
             gil_filter_configure(f, "r_tonemap", t8);
             gil_filter_configure(f, "b_tonemap", t8);
         }},
        {"tonemapRgbMixedFormats", GIL_FILTER_TONEMAP_RGB,
         [&](gil_filter* f) {
             // All three tables are present this time, but green has 16-bit entries between two
             // 8-bit ones. The three must agree in format, not merely exist.
             gil_filter_configure(f, "r_tonemap", t8);
             gil_filter_configure(f, "g_tonemap", t16);
             gil_filter_configure(f, "b_tonemap", t8);
         }},
        {"lut3dWithoutMap", GIL_FILTER_LUT3D, nullptr},
        {"lut3dDissolveWithoutDestination", GIL_FILTER_LUT3D_DISSOLVE,
         [&](gil_filter* f) { gil_filter_configure(f, "map", lattice); }},
        {"demosaicTableWithoutTable", GIL_FILTER_DEMOSAIC_LUT3_RGGB, nullptr},
        {"blendWithoutMask", GIL_FILTER_BLEND_MASK_ALPHA, [&](gil_filter* f) { gil_filter_configure(f, "bg", in.get()); }},
        {"stereoWithoutRightView", GIL_FILTER_STEREO_RED_CYAN, nullptr},
        {"spriteWithoutSprite", GIL_FILTER_SPRITE, nullptr},
        {"planarWithoutFormat", GIL_FILTER_PLANAR_TO_RGBA, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each case keeps one case's settings out of the next. It is released at
        // the end of the loop body, before the tables it was given are destroyed.
        FilterPtr f(gil_filter_create(c.type));
        if (c.setup)
            c.setup(f.get());
        EXPECT_EQ(runWhole(f.get(), in.get(), out.get()), 1);
        EXPECT_EQ(gil_last_error()->flag, 1);
        // Only the presence of a text is asked for here; exact wording is the business of the
        // other tests in these files.
        EXPECT_STRNE(gil_last_error()->message, "");
        // An assertion rather than an expectation, so a kernel that did write yields one report
        // with the offset of the first changed byte instead of one for each byte.
        for (uint32_t i = 0; i < out->size; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(out->pixels)[i], 0xab) << i;
    }
    gil_curve_table_destroy(t8);
    gil_curve_table_destroy(t16);
    gil_lut3d_destroy(lattice);
}

// Each failure names the operation that met it: the run entry point of the
// filter's own type for a missing filter, the GPU step for a table it cannot
// bind, the unit counter's operation for a missing counter.
TEST(FilterTexts, EachRefusalNamesItsOperation)
{
    ImagePtr in = makeImage(6, 4);
    ImagePtr out = makeImage(6, 4);
    gil_curve_table* odd = gil_curve_table_create_empty(GIL_TABLE_16);
    // The table is real except for its format, overwritten with a value for which the GPU step is
    // expected to have no texture format. The original value goes back in before the table is
    // destroyed.
    odd->format = 0x4;
    gil_lut3d* lattice = gil_lut3d_create(2, 2, 2);
    lattice->format = 0x4;
    gil_lut3d* hollow = gil_lut3d_create(2, 2, 2);
    // The data pointer is set aside so that the lattice object exists without its data. It has to
    // be put back before the lattice is destroyed, or the block would no longer be reachable from
    // it.
    void* hollowData = hollow->data;
    hollow->data = nullptr;
    // Selects how the loop below provokes the failure, since the refusals sit in different
    // functions of a filter: its run entry point, its GPU step, its CPU step and its uniform
    // setup.
    enum class Call { RunNullFilter, RunOnGpu, RunOnCpu, UnitsWithoutCounter };
    struct Case {
        const char* name;
        int type;
        std::function<void(gil_filter*)> setup;
        Call call;
        const char* message;
    };
    const Case cases[] = {
        {"convolution3x3", GIL_FILTER_CONVOLUTION3X3, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_convolution3x3_run()"},
        {"convolution5x5", GIL_FILTER_CONVOLUTION5X5, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_convolution5x5_run()"},
        {"blendInfront", GIL_FILTER_BLEND_INFRONT, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_blend_infront_run()"},
        {"blendDissolve", GIL_FILTER_BLEND_DISSOLVE, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_blend_dissolve_run_ex()"},
        {"blendMaskAlpha", GIL_FILTER_BLEND_MASK_ALPHA, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_blend_mask_alpha_dissolve_run_ex()"},
        {"blendMaskLuma", GIL_FILTER_BLEND_MASK_LUMA, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_blend_mask_luma_dissolve_run_ex()"},
        {"rampLinear", GIL_FILTER_RAMP_LINEAR, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_ramp_linear_run_ex()"},
        {"rampRadial", GIL_FILTER_RAMP_RADIAL, nullptr, Call::RunNullFilter,
         "NULL object in gil_filter_ramp_radial_run_ex()"},
        {"tonemapOddTableOnGpu", GIL_FILTER_TONEMAP, [&](gil_filter* f) { gil_filter_configure(f, "tonemap", odd); },
         Call::RunOnGpu, "invalid format for opengl texture in gil_filter_tonemap_run_opengl()"},
        {"tonemapRgbOddTableOnGpu", GIL_FILTER_TONEMAP_RGB,
         [&](gil_filter* f) {
             // All three channels share the odd table, so their formats agree with each other and
             // the complaint is about the format itself, not about a mixture.
             for (const char* key : {"r_tonemap", "g_tonemap", "b_tonemap"})
                 gil_filter_configure(f, key, odd);
         },
         Call::RunOnGpu, "invalid format for opengl texture in gil_filter_tonemap_rgb_run_opengl()"},
        {"lut3dOddLatticeOnGpu", GIL_FILTER_LUT3D, [&](gil_filter* f) { gil_filter_configure(f, "map", lattice); },
         Call::RunOnGpu, "invalid format for opengl texture in gil_filter_lut3d_run_opengl()"},
        {"lut3dLatticeWithoutData", GIL_FILTER_LUT3D, [&](gil_filter* f) { gil_filter_configure(f, "map", hollow); },
         Call::RunOnCpu, "NULL object in gil_filter_lut3d_run_cpu()"},
        {"demosaicTableWithoutTable", GIL_FILTER_DEMOSAIC_LUT3_RGGB, nullptr, Call::RunOnCpu,
         "invalid lut in gil_filter_demosiac_run_cpu()"},
        {"displacementUnits", GIL_FILTER_DISPLACEMENTMAP, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_displacementmap_initialize_glsl_uniforms()"},
        {"spriteUnits", GIL_FILTER_SPRITE, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_sprite_initialize_glsl_uniforms()"},
        {"tonemapUnits", GIL_FILTER_TONEMAP, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_tonemap_initialize_glsl_uniforms()"},
        {"tonemapRgbUnits", GIL_FILTER_TONEMAP_RGB, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_tonemap_rgbinitialize_glsl_uniforms()"},
        {"lut3dUnits", GIL_FILTER_LUT3D, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_lut3d_initialize_glsl_uniforms()"},
        {"demosaicUnits", GIL_FILTER_DEMOSAIC_LUT3_RGGB, nullptr, Call::UnitsWithoutCounter,
         "NULL object in gil_filter_demosiac_initialize_glsl_uniforms()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPtr f(gil_filter_create(c.type));
        // The loop calls through function pointers stored in the filter, so a failed creation has
        // to end the test here.
        ASSERT_TRUE(f);
        if (c.setup)
            c.setup(f.get());
        int result = 0;
        if (c.call == Call::RunNullFilter) {
            // The filter is created only to reach the run function of its type. Null goes straight
            // into that function, and the text has to name it and not a shared entry point.
            result = f->run_ex(nullptr, 0, 4, 0, 6);
        } else if (c.call == Call::UnitsWithoutCounter) {
            // The null last argument is the absent unit counter. No table, map or sprite was
            // configured either, yet the counter is what the text must be about.
            result = f->initialize_glsl_uniforms(f.get(), 0, 0, nullptr);
        } else if (c.call == Call::RunOnCpu) {
            result = runWhole(f.get(), in.get(), out.get());
        } else {
            // The filter has been given no images, yet the expected text is about the table or
            // lattice: its format must be refused before the images come into it.
            int gpu = GIL_RUNMODE_GPU;
            gil_filter_configure(f.get(), "runmode", &gpu);
            result = f->run_ex(f.get(), 0, 4, 0, 6);
        }
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(gil_last_error()->message, c.message);
    }
    // Each altered field returns to the value its create call gave it, so the destroy calls work
    // on objects in their normal state.
    odd->format = int32_t(GIL_TABLE_16);
    gil_curve_table_destroy(odd);
    lattice->format = GIL_TABLE_FLOAT;
    gil_lut3d_destroy(lattice);
    // Restores the pointer taken out at the start, so that destroying the lattice sees its data
    // again.
    hollow->data = hollowData;
    gil_lut3d_destroy(hollow);
}

// An empty sprite has every tap outside it: the picture comes through as it
// went in, on every sample type.
TEST(KernelBounds, EmptySpriteLeavesThePicture)
{
    // The three sample formats are run separately because the picture and the sprite descriptor
    // must both be of the format under test.
    for (uint32_t format : {GIL_FORMAT_8, GIL_FORMAT_16, GIL_FORMAT_FLOAT}) {
        SCOPED_TRACE(format);
        ImagePtr in = makeImage(6, 4, format);
        ImagePtr out = makeImage(6, 4, format);
        giltest::fillRandom(in.get(), 7);
        std::memset(out->pixels, 0xab, out->size);
        gil_intrinsics none;
        // A 0 by 0 descriptor. The image is created from it without the allocation call that other
        // tests make, so it is an image object without pixels.
        gil_intrinsics_default(&none, 0, 0);
        none.format = format;
        ImagePtr sprite(gil_image_create_empty(&none));
        ASSERT_TRUE(sprite);
        for (int type : {GIL_FILTER_SPRITE, GIL_FILTER_SPRITE_LANCZOS}) {
            FilterPtr f(gil_filter_create(type));
            gil_filter_configure(f.get(), "sprite", sprite.get());
            // An empty sprite is valid input and returns 0, whereas a filter with no sprite
            // configured at all returns 1 in the second-input test above.
            ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0) << type;
            EXPECT_EQ(std::memcmp(in->pixels, out->pixels, in->size), 0) << type;
        }
    }
}

// The displacement kernel names a wrong channel count only once the images
// and their sizes are right.
TEST(KernelOrder, DisplacementChecksChannelsAfterSizes)
{
    ErrorFixtures fx;
    FilterPtr f(gil_filter_create(GIL_FILTER_DISPLACEMENTMAP));
    // A valid map of the right size is configured first, so that neither run below can fail over
    // the map.
    gil_filter_configure(f.get(), "dmap", &fx.mapSlot);
    // Wrong for both runs. The first run also has an output one column too narrow, and the size
    // text must win; the second gets a 6 by 4 output, which leaves the channel count as the only
    // complaint.
    ImagePtr three = makeImage(6, 4, GIL_FORMAT_8, 3);
    ImagePtr small = makeImage(5, 4);
    EXPECT_EQ(runWhole(f.get(), three.get(), small.get()), 1);
    EXPECT_STREQ(gil_last_error()->message,
                 "output image size smaller than input image size in gil_filter_displacementmap_run_cpu()");
    ImagePtr out = makeImage(6, 4);
    EXPECT_EQ(runWhole(f.get(), three.get(), out.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "# channel not supported in gil_filter_displacementmap_run_cpu()");
}

// YCbCr conversions by plane or sample count and layout: planar needs three
// or four planes, and 4:2:0 input names its own kernel; the layout is the
// format's, whatever the image says; an interleaved output of two samples is
// left alone.
TEST(KernelBounds, YuvCountsAndLayoutsTheKernelsRefuseOrSkip)
{
    const struct {
        // The two layouts are kept apart because the image is built with one and the filter is
        // told the other. In the 4:1:1 row the image says 0 and the run is still refused, which
        // shows that the format decides.
        int type, channels, planar, formatSubsampling, imageSubsampling;
        const char* message; // null: 0 and nothing written
    } cases[] = {
        {GIL_FILTER_PLANAR_TO_RGBA, 2, 1, 0, 0, "pixel stride not supported in gil_filter_planar_run_cpu()"},
        {GIL_FILTER_PLANAR_TO_RGBA, 2, 1, GIL_SUB_420, GIL_SUB_420, "pixel stride not supported in yuv420_to_rgba()"},
        {GIL_FILTER_PLANAR_FROM_RGBA, 2, 1, 0, 0, "pixel stride not supported in gil_filter_planar_run_cpu()"},
        {GIL_FILTER_PLANAR_TO_RGBA, 3, 1, GIL_SUB_411, 0, "not supported layout in gil_filter_planar_run_cpu()"},
        {GIL_FILTER_INTERLEAVE_FROM_RGBA, 2, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " channels " << c.channels << " format " << c.formatSubsampling);
        gil_intrinsics d;
        gil_intrinsics_default(&d, 4, 4);
        d.colormodel = GIL_MODEL_YUV;
        d.planar = c.planar;
        d.channels = uint8_t(c.channels);
        // The descriptor is used twice. The image is created from it with this value, and only
        // afterwards does the field change to what the filter will be told, so the two steps must
        // stay in this order.
        d.subsampling = c.imageSubsampling;
        ImagePtr side(gil_image_create_empty(&d));
        ASSERT_EQ(gil_image_alloc(side.get()), 0);
        // A planar image keeps its samples behind its plane pointers, so only an interleaved one
        // is filled through pixels. The row that checks this side afterwards is an interleaved
        // one.
        if (!c.planar)
            std::memset(side->pixels, 0xab, side->size);
        d.subsampling = c.formatSubsampling;
        ImagePtr rgba = makeImage(4, 4);
        std::memset(rgba->pixels, 0xab, rgba->size);
        FilterPtr f(gil_filter_create(c.type));
        gil_filter_configure(f.get(), "format", &d);
        // The direction decides which image is input and which is output; the layout under test is
        // on the non-RGBA side either way.
        const bool toRgba = c.type == GIL_FILTER_PLANAR_TO_RGBA;
        const int result = runWhole(f.get(), toRgba ? side.get() : rgba.get(), toRgba ? rgba.get() : side.get());
        if (c.message) {
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(gil_last_error()->message, c.message);
        } else {
            // Two samples in an interleaved output are not an error: the run succeeds and the fill
            // pattern has to survive.
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(untouched(side.get()));
        }
        if (toRgba) {
            EXPECT_TRUE(untouched(rgba.get()));
        }
    }
}

// Images over memory of exactly their rows: a kernel reading past a row (or
// past the last one) is caught by the address checker of sanitizer builds.
ImagePtr exactImage(std::vector<uint8_t>& memory, gil_intrinsics d)
{
    ImagePtr img(gil_image_create_empty(&d));
    memory.assign(size_t(img->rowstride) * img->height, 0);
    // A fixed pattern that wraps at 256: byte 7 is 259 - 256 = 3. As 37 is odd, a value comes back
    // only after 256 bytes, so neighbouring samples differ.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = uint8_t(i * 37);
    gil_image_set_interleaved_ptr(img.get(), memory.data());
    return img;
}

TEST(KernelBounds, PackedRowsAtOddWidthsStayInsideTheirRows)
{
    for (int sub : {GIL_SUB_422, GIL_SUB_411})
        for (int width : {1, 3, 5, 7}) {
            SCOPED_TRACE(std::to_string(sub) + " width " + std::to_string(width));
            gil_intrinsics d;
            gil_intrinsics_default(&d, width, 2);
            d.colormodel = GIL_MODEL_YUV;
            d.subsampling = sub;
            d.channels = sub == GIL_SUB_422 ? 4 : 3;
            // Width 5 has 5 / 2 = 2 whole texels, giving 2 * 4 = 8 bytes for 4:2:2 and 2 * 3 = 6
            // for the other layout. The fifth pixel has no bytes of its own.
            d.rowstride = (width / 2) * (sub == GIL_SUB_422 ? 4 : 3); // just the whole texels
            // Width 1 holds no whole texel, and 1 / 2 * 4 is 0. One byte a row keeps the memory
            // from being empty: two rows make two bytes.
            if (d.rowstride == 0)
                d.rowstride = 1;
            std::vector<uint8_t> memory;
            ImagePtr packed = exactImage(memory, d);
            ImagePtr rgba = makeImage(width, 2);
            FilterPtr to(gil_filter_create(GIL_FILTER_INTERLEAVE_TO_RGBA));
            gil_filter_configure(to.get(), "format", &d);
            EXPECT_EQ(runWhole(to.get(), packed.get(), rgba.get()), 0);
            FilterPtr from(gil_filter_create(GIL_FILTER_INTERLEAVE_FROM_RGBA));
            gil_filter_configure(from.get(), "format", &d);
            // The way back writes into the same exactly sized memory, so writes past a row are
            // watched as well as reads.
            EXPECT_EQ(runWhole(from.get(), rgba.get(), packed.get()), 0);
            // The odd last pixel repeats the last whole texel's samples.
            if (width >= 3 && sub == GIL_SUB_422) {
                // At width 5 the last pixel is column 4 and is compared with column 2, the first
                // pixel of the last whole texel (columns 2 and 3). Width 1 has no such texel and
                // is left out.
                EXPECT_EQ(giltest::sample<uint8_t>(rgba.get(), 0, width - 1, 1),
                          giltest::sample<uint8_t>(rgba.get(), 0, width - 3, 1));
            }
        }
}

TEST(KernelBounds, DemosaicCellsAtOddEdgesClamp)
{
    // Steps through the filter types by number, so it relies on the demosaic types lying next to
    // each other between these two.
    for (int type = GIL_FILTER_DEMOSAIC_BGGR; type <= GIL_FILTER_DEMOSAIC_LUT3_GRBG; ++type) {
        SCOPED_TRACE(type);
        gil_intrinsics d;
        // Both sides are odd, so the 2 by 2 cells are cut at the right edge and at the bottom.
        // With three bytes a pixel the memory is exactly 3 * 15 = 45 bytes.
        gil_intrinsics_default(&d, 5, 3);
        d.channels = 3;
        d.rowstride = 5 * 3;
        std::vector<uint8_t> memory;
        ImagePtr mosaic = exactImage(memory, d);
        ImagePtr out = makeImage(5, 3);
        ImagePtr table = makeImage(160, 10, GIL_FORMAT_FLOAT);
        std::memset(table->pixels, 0, table->size);
        FilterPtr f(gil_filter_create(type));
        // Given to each type in the loop without asking which ones need it; the table-based types
        // fail without one, as the second-input test shows.
        gil_filter_configure(f.get(), "lut", table.get());
        EXPECT_EQ(runWhole(f.get(), mosaic.get(), out.get()), 0);
        // Row 2, column 4 is the corner pixel, whose cell is cut both ways. The mosaic has only
        // three channels, so an opaque alpha shows that the kernel wrote this pixel.
        EXPECT_EQ(giltest::sample<uint8_t>(out.get(), 2, 4, 3), 255);
    }
    // The RGGB cell cut by the right edge takes its red from the last column.
    gil_intrinsics d;
    gil_intrinsics_default(&d, 3, 2);
    ImagePtr in = makeImage(3, 2);
    std::memset(in->pixels, 0, in->size);
    // Two pixels of four bytes lead to row 0, column 2, channel 0. Its cell would span columns 2
    // and 3, but the picture ends at column 2.
    static_cast<uint8_t*>(in->pixels)[2 * 4] = 77; // red site of the cut cell
    ImagePtr out = makeImage(3, 2);
    FilterPtr f(gil_filter_create(GIL_FILTER_DEMOSAIC_RGGB));
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    // Row 1, column 2 lies in the same cut cell and has no red of its own, so 77 can only have
    // come from the red site above it.
    EXPECT_EQ(giltest::sample<uint8_t>(out.get(), 1, 2, 0), 77);
}

} // namespace
