/*
 * Tests the gil filter interface both through its public functions and through the callbacks
 * stored in a filter record. Most tests create a filter by type id, configure it with a string key
 * and a pointer, run it over row and column ranges, then check the return code, the last error and
 * some pixels. The last error belongs to the calling thread and later calls can replace it, so
 * each message is compared right after the call that should have set it. Allocation failures come
 * from a replacement calloc with a per-thread countdown, which is built in only without
 * sanitizers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gil_test_util.h"

using giltest::FilterPtr;
using giltest::makeImage;
using giltest::runWhole;
using giltest::sample;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros, while Clang answers through __has_feature below.
// Either way the switch becomes 0, which drops the calloc replacement and makes the test that
// depends on it skip itself.
#define GIL_TEST_CALLOC_SEAM 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature calls sit in an #if of their own because a preprocessor without that operator
// could not parse them, even behind a defined() check on the same line.
#define GIL_TEST_CALLOC_SEAM 0
#endif
#endif
#ifndef GIL_TEST_CALLOC_SEAM
// Reached when neither branch above has set the switch, so a plain build gets the replacement.
#define GIL_TEST_CALLOC_SEAM 1
#endif

#if GIL_TEST_CALLOC_SEAM
// Counts this thread's callocs down to one that fails (0: none fails). The
// library's calls reach this definition before the C library's; the
// sanitizers bring allocators of their own, so their builds go without it.
static thread_local int t_failCalloc = 0;
// glibc's own entry point to its allocator. The replacement has to forward to this name, since
// calling calloc from inside calloc would recurse without end.
extern "C" void* __libc_calloc(size_t count, size_t size);
// Replaces calloc for the whole process, so other threads and libraries pass through here too. The
// countdown is thread-local, so arming it on one thread leaves the others alone. The noexcept
// matches the non-throwing declaration in glibc's header.
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    // The first test stops the decrement at 0, so an unarmed counter stays unarmed. Armed with 2,
    // the first call lowers it to 1 and succeeds, the second lowers it to 0 and returns null, and
    // later calls succeed again.
    if (t_failCalloc > 0 && --t_failCalloc == 0)
        return nullptr;
    return __libc_calloc(count, size);
}
#endif

namespace {

// Every id of the table, and past it, gives a usable record with the defaults
// the framework promises; families only add to them.
TEST(FilterTable, EveryIdGivesAUsableRecord)
{
    // Declared outside the loop because configure receives its address, so it outlives each filter
    // made below. The defaults are filled in first and the channel order is set on top of them.
    gil_intrinsics layout;
    gil_intrinsics_default(&layout, 4, 4);
    layout.channel_order = GIL_ORDER_BGRA;
    // The bound is inclusive on purpose: the last round asks for GIL_FILTER_TYPE_COUNT itself, an
    // id just past the table, which must still give a record carrying that id as its type.
    for (int type = 0; type <= GIL_FILTER_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type);
        FilterPtr f(gil_filter_create(type));
        // Fatal, unlike most checks here, because everything below dereferences the record.
        ASSERT_NE(f, nullptr);
        // The layout conversions write their GLSL only once they know the layout.
        if (type >= GIL_FILTER_INTERLEAVE_TO_RGBA && type <= GIL_FILTER_PLANAR_FROM_RGBA) {
            std::vector<char> buf(GIL_GLSL_BUFFER_SIZE);
            // Must come before the format is configured: at this point the callback has to return
            // 1. The same call further down, made after configure, has to return 0, so the two
            // together show that the format makes the difference.
            EXPECT_EQ(f->declare_glsl_function(f.get(), buf.data()), 1);
            gil_filter_configure(f.get(), "format", &layout);
        }
        EXPECT_EQ(f->kind, GIL_KIND_FILTER);
        EXPECT_EQ(f->type, type);
        EXPECT_EQ(f->runmode, 0);
        EXPECT_EQ(f->enable, 1);
        EXPECT_EQ(f->src_image, 0);
        // GIL_FILTER_BIND is the one type in the loop that starts with source index 1; the others
        // start with 0.
        EXPECT_EQ(f->src_index, type == GIL_FILTER_BIND ? 1 : 0);
        // -1 is what OpenGL reports for a uniform or attribute that was not found, whereas 0 is a
        // valid location. A fresh record must therefore hold -1 and not a zero left by calloc.
        EXPECT_EQ(f->width_location, -1);
        EXPECT_EQ(f->vertex_position_location, -1);
        EXPECT_GE(f->pass_kind, 0);
        EXPECT_LE(f->pass_kind, 5);
        std::vector<char> buf(GIL_GLSL_BUFFER_SIZE);
        EXPECT_EQ(f->declare_glsl_uniforms(f.get(), 0, buf.data()), 0);
        EXPECT_EQ(f->declare_glsl_function(f.get(), buf.data()), 0);
        EXPECT_EQ(f->invoke_glsl_function(f.get(), 0, buf.data()), 0);
        int zero = 0;
        // The value travels by address, so configure reads the int through the pointer. The filter
        // stays disabled for the CPU run that follows.
        EXPECT_EQ(gil_filter_configure(f.get(), "enable", &zero), 0);
        EXPECT_EQ(f->enable, 0);
        // Without images a CPU run reports its failure instead of touching memory.
        int cpu = GIL_RUNMODE_CPU;
        gil_filter_configure(f.get(), "runmode", &cpu);
        // No input or output has been configured at this point. Either result is accepted, but a
        // nonzero one has to come with the error flag set.
        int result = gil_filter_run_ex(f.get(), 0, 4, 0, 4);
        if (result != 0) {
            EXPECT_EQ(gil_last_error()->flag, 1);
        }
    }
}

// Checks both fields straight after creation, before any configure call. Neither can be derived
// from the other: flipv has pass kind 2 and is not in place, while side-by-side stereo has pass
// kind 2 and is. A change to a family's pass kind or in-place flag needs its row here changed as
// well.
TEST(FilterTable, PassKindsAndInPlaceOfTheFamilies)
{
    struct Case {
        int type, passKind, inPlace;
    } cases[] = {
        {GIL_FILTER_FLIPV, 2, 0},  {GIL_FILTER_FLIPH, 2, 0},     {GIL_FILTER_MOSAIC_RGGB, 2, 0},
        {GIL_FILTER_CROP, 0, 1},   {GIL_FILTER_SET_R, 0, 1},     {GIL_FILTER_SWAPCHANNEL, 0, 1},
        {GIL_FILTER_SWAPCHANNEL2, 4, 1}, {GIL_FILTER_STORE, 3, 1}, {GIL_FILTER_BIND, 3, 1},
        {GIL_FILTER_NOP, 3, 1},    {GIL_FILTER_SHADER, 3, 0},    {GIL_FILTER_COMPOSITE, 1, 1},
        {121, 0, 1},
        {GIL_FILTER_TONEMAP, 0, 1}, {GIL_FILTER_TONEMAP_RGB, 0, 1}, {GIL_FILTER_CONVOLUTION3X3, 1, 0},
        {GIL_FILTER_CONVOLUTION5X5, 1, 0}, {GIL_FILTER_CCMATRIX, 0, 1}, {GIL_FILTER_SHADOWS, 0, 1},
        {GIL_FILTER_BRIGHTNESS, 0, 1}, {GIL_FILTER_VIBRANCE, 0, 1}, {GIL_FILTER_LEVELS, 0, 1},
        {GIL_FILTER_LGG, 0, 1}, {GIL_FILTER_CONTRAST, 0, 1}, {GIL_FILTER_LUT3D, 0, 1},
        {GIL_FILTER_LUT3D_DISSOLVE, 0, 1}, {GIL_FILTER_BLEND_INFRONT, 4, 1}, {GIL_FILTER_BLEND_MASK_LUMA_SWAP, 4, 1},
        {GIL_FILTER_DISPLACEMENTMAP, 2, 0}, {GIL_FILTER_DISPLACEMENTMAP_LANCZOS, 2, 0},
        {GIL_FILTER_GEOMMATRIX, 2, 0}, {GIL_FILTER_GEOMMATRIX_LANCZOS, 2, 0}, {GIL_FILTER_DEMOSAIC_BGGR, 2, 0},
        {GIL_FILTER_DEMOSAIC_LUT, 2, 0}, {GIL_FILTER_DEMOSAIC_LUT3_GRBG, 2, 0}, {GIL_FILTER_RAMP_LINEAR, 0, 1},
        {GIL_FILTER_RAMP_RADIAL, 0, 1}, {GIL_FILTER_SPRITE, 2, 0}, {GIL_FILTER_SPRITE_LANCZOS, 2, 0},
        {GIL_FILTER_STEREO_RED_CYAN, 0, 1}, {GIL_FILTER_STEREO_SIDE_BY_SIDE, 2, 1}, {GIL_FILTER_STEREO_OVER_UNDER, 2, 1}, {GIL_FILTER_VIGNETTE, 0, 1},
        {GIL_FILTER_GEOMETRY, 2, 0}, {GIL_FILTER_GEOMETRY_LAST, 2, 0}, {GIL_FILTER_FIR_V3, 1, 0},
        {GIL_FILTER_FIR_H9, 1, 0}, {GIL_FILTER_INTERLEAVE_TO_RGBA, 0, 1}, {GIL_FILTER_INTERLEAVE_FROM_RGBA, 0, 1},
        {GIL_FILTER_PLANAR_TO_RGBA, 5, 1}, {GIL_FILTER_PLANAR_FROM_RGBA, 0, 1},
    };
    // The checks are non-fatal and print the type id, so one run lists all the rows that disagree.
    for (const Case& c : cases) {
        FilterPtr f(gil_filter_create(c.type));
        EXPECT_EQ(f->pass_kind, c.passKind) << c.type;
        EXPECT_EQ(f->in_place, c.inPlace) << c.type;
    }
}

// A family whose state cannot be made still installs its callbacks: its runs
// then fail with their own texts on the CPU and on the GPU instead of
// passing pixels through, and mosaic, which never reads its state, still
// draws its pattern.
TEST(Filter, FamilyWithoutStateFailsThroughItsCallbacks)
{
#if !GIL_TEST_CALLOC_SEAM
    GTEST_SKIP() << "allocation failures are not injected under a sanitizer";
#else
    // One row per family with the exact texts expected. A null gpuMessage means that the GPU run
    // is left out for that row. An empty glslMessage differs from a null one: the callback must
    // still return 1, but without leaving a text.
    const struct {
        int type;
        const char* allocMessage;
        const char* cpuMessage; // null: the kernel draws
        const char* gpuMessage;
        const char* glslMessage; // of declare_glsl_function; null: it writes its text
    } cases[] = {
        {GIL_FILTER_CROP, "error allocating memory in gil_filter_crop_constructor()",
         "NULL object in gil_filter_crop_run_ex()", "NULL object in gil_filter_crop_run_opengl()", ""},
        {GIL_FILTER_STEREO_RED_CYAN, "error allocating memory in gil_filter_stereo_create()",
         "NULL object in gil_filter_stereo_run()", "NULL object in gil_filter_stereo_run_opengl()",
         "NULL object in gil_filter_stereo_declare_glsl_function()"},
        {GIL_FILTER_MOSAIC_RGGB, "error allocating memory in gil_filter_mosaic_constructor()", nullptr, nullptr,
         nullptr},
        {GIL_FILTER_LGG, "error allocating memory in gil_filter_lgg_constructor()",
         "NULL object in gil_filter_lgg_run_ex()", "NULL object in gil_filter_lgg_run_opengl()", nullptr},
        {GIL_FILTER_CONTRAST, "error allocating memory in gil_filter_contrast_constructor()",
         "NULL object in gil_filter_contrast_run_ex()", "NULL object in gil_filter_contrast_run_opengl()", nullptr},
        {GIL_FILTER_LEVELS, "error allocating memory in gil_filter_levels_constructor()",
         "NULL object in gil_filter_levels_run_ex()", "NULL object in gil_filter_levels_run_opengl()", nullptr},
        {GIL_FILTER_BRIGHTNESS, "error allocating memory in gil_filter_brightness_constructor()",
         "NULL object in gil_filter_brightness_run()", "NULL object in gil_filter_brightness_prepare_opengl()",
         nullptr},
        {GIL_FILTER_VIBRANCE, "error allocating memory in gil_filter_vibrance_constructor()",
         "NULL object in gil_filter_vibrance_run()", "NULL object in gil_filter_vibrance_prepare_opengl()", nullptr},
        {GIL_FILTER_SHADOWS, "error allocating memory in gil_filter_shadows_constructor()",
         "NULL object in gil_filter_shadows_run()", "NULL object in gil_filter_shadows_prepare_opengl()", nullptr},
        {GIL_FILTER_COMPOSITE, "error allocating memory in gil_filter_composite_create()",
         "NULL object in gil_filter_composite_run()", "NULL object in gil_filter_composite_run()", nullptr},
        {GIL_FILTER_PLANAR_TO_RGBA, "error allocating memory in gil_filter_planar_to_rgba_constructor()",
         "NULL image in gil_filter_planar_run_cpu()", nullptr, "NULL object in gil_filter_planar_glsl_function()"},
        {GIL_FILTER_PLANAR_FROM_RGBA, "error allocating memory in gil_filter_planar_from_rgba_constructor()",
         "NULL image in gil_filter_planar_run_cpu()", nullptr, "NULL object in gil_filter_planar_glsl_function()"},
        {GIL_FILTER_INTERLEAVE_TO_RGBA, "error allocating memory in gil_filter_interleave_to_rgba_constructor()",
         "NULL image in gil_filter_interleave_run_cpu()", nullptr,
         "NULL object in gil_filter_interleave_glsl_function()"},
        {GIL_FILTER_INTERLEAVE_FROM_RGBA, "error allocating memory in gil_filter_interleave_from_rgba_constructor()",
         "NULL image in gil_filter_interleave_run_cpu()", nullptr,
         "NULL object in gil_filter_interleave_glsl_function()"},
        {GIL_FILTER_SET_R, "error allocating memory in gil_filter_set_constructor()",
         "NULL object in gil_filter_set_run_ex()", "NULL object in gil_filter_set_run_opengl()", ""},
        {GIL_FILTER_SWAPCHANNEL, "error allocating memory in gil_filter_swapchannel_constructor()",
         "NULL object in gil_filter_swapchannel_run()", "NULL object in gil_filter_swapchannel_prepare_opengl()",
         nullptr},
        {GIL_FILTER_GEOMETRY + 1, "error allocating memory in gil_filter_geometry_constructor()",
         "NULL object in gil_filter_geometry_run()", "NULL object in gil_filter_geometry_prepare_opengl()", nullptr},
        {GIL_FILTER_SPRITE, "error allocating memory in gil_filter_sprite_constructor()",
         "NULL object in gil_filter_sprite_run()", "NULL object in gil_filter_sprite_prepare_opengl()", nullptr},
        {GIL_FILTER_SWAPCHANNEL2, "error allocating memory in gil_filter_swapchannel2_constructor()",
         "NULL object in gil_filter_swapchannel2_run()", "NULL object in gil_filter_swapchannel2_prepare_opengl()",
         nullptr},
        {GIL_FILTER_DISPLACEMENTMAP, "error allocating memory in gil_filter_displacementmap_constructor()",
         "NULL object in gil_filter_displacementmap_run()", "NULL object in gil_filter_displacementmap_run_opengl()",
         nullptr},
        {GIL_FILTER_GEOMMATRIX_LANCZOS, "error allocating memory in gil_filter_geommatrix_constructor()",
         "NULL object in gil_filter_geommatrix_run()", "NULL object in gil_filter_geommatrix_prepare_opengl()", nullptr},
        {GIL_FILTER_CONVOLUTION3X3, "error allocating memory in gil_filter_convolution3x3_create()",
         "NULL object in gil_filter_convolution3x3_run()", "NULL object in gil_filter_convolution3x3_prepare_opengl()",
         nullptr},
        {GIL_FILTER_CONVOLUTION5X5, "error allocating memory in gil_filter_convolution5x5_create()",
         "NULL object in gil_filter_convolution5x5_run()", "NULL object in gil_filter_convolution5x5_prepare_opengl()",
         nullptr},
        {GIL_FILTER_DEMOSAIC_GBRG, "error allocating memory in gil_filter_demosiac_constructor()",
         "NULL object in gil_filter_demosiac_run()", "NULL object in gil_filter_demosiac_run_opengl()", nullptr},
        {GIL_FILTER_DEMOSAIC_LUT3_RGGB, "error allocating memory in gil_filter_demosiac_lut_constructor()",
         "NULL object in gil_filter_demosiac_run()", "NULL object in gil_filter_demosiac_run_opengl()", nullptr},
        {GIL_FILTER_TONEMAP, "error allocating memory in gil_filter_tonemap_create()",
         "NULL object in gil_filter_tonemap_run_cpu()", "NULL object in gil_filter_tonemap_run_opengl()", nullptr},
        {GIL_FILTER_TONEMAP_RGB, "error allocating memory in gil_filter_tonemap_rgbcreate()",
         "NULL object in gil_filter_tonemap_rgb_run_cpu()", "NULL object in gil_filter_tonemap_rgb_run_opengl()",
         nullptr},
        {GIL_FILTER_LUT3D_DISSOLVE, "error allocating memory in gil_filter_lut3d_create()",
         "NULL object in gil_filter_lut3d_run_cpu()", "NULL object in gil_filter_lut3d_run_opengl()", nullptr},
        {GIL_FILTER_CCMATRIX, "error allocating memory in gil_filter_ccmatrix_constructor()",
         "NULL object in gil_filter_ccmatrix_run()", "NULL object in gil_filter_ccmatrix_prepare_opengl()", nullptr},
        {GIL_FILTER_VIGNETTE, "error allocating memory in gil_filter_vignette_constructor()",
         "NULL object in gil_filter_vignette_run_ex()", "NULL object in gil_filter_vignette_run_opengl()", nullptr},
        {GIL_FILTER_BLEND_DISSOLVE, "error allocating memory in gil_filter_blend_dissolve_constructor()",
         "NULL object in gil_filter_blend_dissolve_run_ex()", "NULL object in gil_filter_blend_infront_run_opengl()",
         ""},
        {GIL_FILTER_BLEND_MASK_LUMA_SWAP, "error allocating memory in gil_filter_blend_mask_luma_dissolve_constructor()",
         "NULL object in gil_filter_blend_mask_luma_dissolve_run_ex()",
         "NULL object in gil_filter_blend_infront_run_opengl()", ""},
        {GIL_FILTER_RAMP_RADIAL, "error allocating memory in gil_filter_ramp_radial_constructor()",
         "NULL object in gil_filter_ramp_radial_run_ex()", "NULL object in gil_filter_ramp_radial_run_opengl()", nullptr},
        {GIL_FILTER_FIR_H5, "error allocating memory in gil_filter_fir_create()", "NULL object in gil_filter_fir_run()",
         "NULL object in gil_filter_fir_prepare_opengl()", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Armed directly before the create call so that no other calloc on this thread uses up the
        // count. If the library added a calloc ahead of the state, this number would have to
        // change.
        t_failCalloc = 2; // the record is the first calloc, the state the second
        FilterPtr f(gil_filter_create(c.type));
        // Disarms the countdown in case creation made fewer callocs than expected. A count left at
        // 1 would otherwise fail some unrelated allocation later in the test.
        t_failCalloc = 0;
        ASSERT_NE(f, nullptr);
        // Confirms that the injected failure hit the state and not something else; without this
        // the messages checked below would prove little.
        ASSERT_EQ(f->state, nullptr);
        EXPECT_STREQ(gil_last_error()->message, c.allocMessage);

        auto in = makeImage(2, 2);
        // Input and output get different fill bytes, so a filter that merely copied its input
        // would turn the output from 0xab into 0xff and be noticed.
        std::memset(in->pixels, 0xff, in->size);
        auto out = makeImage(2, 2);
        std::memset(out->pixels, 0xab, out->size);
        int cpu = GIL_RUNMODE_CPU;
        gil_filter_configure(f.get(), "runmode", &cpu);
        gil_filter_configure(f.get(), "input", in.get());
        gil_filter_configure(f.get(), "output", out.get());
        // Each family is given a second image as well, so that a blend finds its background and
        // its run fails for the missing state. The result of configure is not checked here.
        gil_filter_configure(f.get(), "bg", in.get());
        ASSERT_NE(f->run_ex, nullptr);
        // Calls the callback in the record directly instead of going through gil_filter_run_ex, so
        // the result and the text are those of the family's own run function.
        int result = f->run_ex(f.get(), 0, 2, 0, 2);
        if (c.cpuMessage) {
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(gil_last_error()->message, c.cpuMessage);
            // The top-left red sample still holds the fill byte, so the failed run did not write
            // there.
            EXPECT_EQ(sample<uint8_t>(out.get(), 0, 0, 0), 0xab);
        } else {
            EXPECT_EQ(result, 0);
            // RGGB: red alone at (0, 0), blue alone at (1, 1).
            EXPECT_EQ(sample<uint8_t>(out.get(), 0, 0, 0), 0xff);
            // With the input at 0xff everywhere, a 0 can only come from the mosaic pattern masking
            // a channel; a plain copy would give 0xff here.
            EXPECT_EQ(sample<uint8_t>(out.get(), 0, 0, 1), 0);
            EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 2), 0xff);
            EXPECT_EQ(sample<uint8_t>(out.get(), 1, 1, 0), 0);
        }
        if (c.gpuMessage) {
            // Sets the field directly and keeps the same record and images. The test itself sets
            // up no GL context, so the callback is expected to stop at the missing state and
            // return 1.
            f->runmode = GIL_RUNMODE_GPU;
            EXPECT_EQ(f->run_ex(f.get(), 0, 2, 0, 2), 1);
            EXPECT_STREQ(gil_last_error()->message, c.gpuMessage);
        }
        std::vector<char> buf(GIL_GLSL_BUFFER_SIZE);
        // Wipes the text left by the runs above. Without this, a row expecting an empty message
        // would see the earlier run's text and fail.
        gil_set_last_error(0, "");
        int glsl = f->declare_glsl_function(f.get(), buf.data());
        // Return value and text are tied together: a null glslMessage expects 0 even though the
        // state is missing, as for mosaic or lgg, while any other value, the empty string
        // included, expects 1.
        EXPECT_EQ(glsl, c.glslMessage ? 1 : 0);
        if (c.glslMessage) {
            EXPECT_STREQ(gil_last_error()->message, c.glslMessage);
        }
    }
#endif
}

// The null filter has to be caught before the key or value matters, since the value passed is null
// as well.
TEST(Filter, NullArgumentsAndMissingInput)
{
    EXPECT_EQ(gil_filter_configure(nullptr, "enable", nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL object in gil_filter_configure()");
    FilterPtr f(gil_filter_create(GIL_FILTER_NOP));
    // Starting from 7 makes the zeroing visible: on failure get_size must write 0 to both outputs,
    // not leave them as they were.
    int h = 7, w = 7;
    EXPECT_EQ(gil_filter_get_size(f.get(), &h, &w), 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(w, 0);
    EXPECT_STREQ(gil_last_error()->message, "NULL image in gil_filter_get_size()");
}

// The two curve-table filters are families of their own: each run names itself.
TEST(Filter, CurveTableRunsNameTheirFilter)
{
    const struct {
        int type;
        const char* message;
    } cases[] = {{GIL_FILTER_TONEMAP, "NULL object in gil_filter_tonemap_run()"},
                 {GIL_FILTER_TONEMAP_RGB, "NULL object in gil_filter_tonemap_rgbrun()"}};
    for (const auto& c : cases) {
        FilterPtr f(gil_filter_create(c.type));
        ASSERT_NE(f->run_ex, nullptr);
        // With a null filter the callback has no record to take a name from, so the text has to
        // come from the function itself. One run function shared by both types could not pass both
        // rows. The comparison is exact, including the joined "rgbrun".
        EXPECT_EQ(f->run_ex(nullptr, 0, 1, 0, 1), 1);
        EXPECT_STREQ(gil_last_error()->message, c.message);
    }
}

// The curve-table and lattice runs clear the last error when they succeed, on
// the CPU and when their runmode asks for nothing.
TEST(Filter, TableRunsClearTheLastErrorOnSuccess)
{
    // Both objects are created once and stay alive across the whole loop, because the filters are
    // handed plain pointers to them.
    gil_curve_table* table = gil_curve_table_create(3, 2.2);
    gil_lut3d* lattice = gil_lut3d_create(2, 2, 2);
    const struct {
        int type;
        // The RGB filter takes one table per channel, so the same table is configured under three
        // keys; the other two filters need a single key.
        std::vector<const char*> keys;
        void* value;
    } cases[] = {{GIL_FILTER_TONEMAP, {"tonemap"}, table},
                 {GIL_FILTER_TONEMAP_RGB, {"r_tonemap", "g_tonemap", "b_tonemap"}, table},
                 {GIL_FILTER_LUT3D, {"map"}, lattice}};
    auto in = makeImage(2, 2);
    auto out = makeImage(2, 2);
    for (const auto& c : cases) {
        FilterPtr f(gil_filter_create(c.type));
        for (const char* key : c.keys)
            gil_filter_configure(f.get(), key, c.value);
        gil_filter_configure(f.get(), "input", in.get());
        gil_filter_configure(f.get(), "output", out.get());
        // Runmode 0 requests neither CPU nor GPU work, yet it must return 0 and clear the error
        // just as a real CPU run does.
        for (int runmode : {0, int(GIL_RUNMODE_CPU)}) {
            SCOPED_TRACE(std::to_string(c.type) + " runmode " + std::to_string(runmode));
            f->runmode = runmode;
            // Plants an error before each run. Without it the flag could be 0 merely because
            // nothing had failed yet, and the check would not show that the run clears it.
            gil_set_last_error(1, "an earlier failure");
            EXPECT_EQ(f->run_ex(f.get(), 0, 2, 0, 2), 0);
            EXPECT_EQ(gil_last_error()->flag, 0);
            EXPECT_STREQ(gil_last_error()->message, "");
        }
    }
    // The test frees these itself, after the last filter has gone out of scope. The table served
    // two filters in turn, so destroying a filter must not free it.
    gil_curve_table_destroy(table);
    gil_lut3d_destroy(lattice);
}

// A kernel's failure is the result of the run and stays the last error.
TEST(Filter, FailingKernelIsVisible)
{
    FilterPtr shader(gil_filter_create(GIL_FILTER_SHADER));
    auto img = makeImage(4, 4);
    // The return value, the flag and the text are all checked, so the kernel's error must survive
    // the way back through the run and not be cleared as if the run had succeeded.
    EXPECT_EQ(runWhole(shader.get(), img.get(), img.get()), 1);
    EXPECT_EQ(gil_last_error()->flag, 1);
    EXPECT_STREQ(gil_last_error()->message, "No CPU support for gil_filter_shader_run_cpu()");

    FilterPtr nop(gil_filter_create(GIL_FILTER_NOP));
    // Two pixels wide and four high against a 4 by 4 input, so the width alone is too small and
    // has to be enough for the refusal.
    auto small = makeImage(2, 4);
    EXPECT_EQ(runWhole(nop.get(), img.get(), small.get()), 1);
    EXPECT_STREQ(gil_last_error()->message,
                 "output image size smaller than input image size in gil_filter_nop_run_cpu()");
    auto same = makeImage(4, 4);
    // The same image serves as input and output, which nop allows. The run follows a failed one on
    // the same filter, so it also shows that a success clears the flag.
    EXPECT_EQ(runWhole(nop.get(), img.get(), img.get()), 0);
    EXPECT_EQ(gil_last_error()->flag, 0);
}

// Each thread sees only its own last error.
TEST(Filter, LastErrorIsPerThread)
{
    // Puts a known error on the main thread, which the final checks expect to find unchanged.
    gil_filter_configure(nullptr, "x", nullptr);
    ASSERT_EQ(gil_last_error()->flag, 1);
    int otherFlag = -1;
    std::string otherMessage;
    std::thread t([&] {
        // Read before anything else on the new thread, so it shows the initial state: flag 0,
        // although the main thread's flag is already 1.
        otherFlag = gil_last_error()->flag;
        FilterPtr f(gil_filter_create(GIL_FILTER_NOP)); // a success on this thread
        otherMessage = gil_last_error()->message;
    });
    // The lambda writes to locals captured by reference, so they may be read only after the join,
    // which also ensures that the other thread's successful create has already happened when the
    // main thread looks at its own error again.
    t.join();
    EXPECT_EQ(otherFlag, 0);
    EXPECT_EQ(otherMessage, "");
    EXPECT_EQ(gil_last_error()->flag, 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL object in gil_filter_configure()");
}

// Composite of two pointwise filters on the CPU: the second reads the first's
// result; after the band both images hold it, rows outside are untouched.
TEST(Filter, CompositeChainsMembersOnTheCpu)
{
    FilterPtr setRed(gil_filter_create(GIL_FILTER_SET_R));
    // For an 8-bit channel 0.5 means 127.5 out of 255, which the checks below expect as 128. The
    // zeros for the other channels must have no effect, as this filter sets red alone.
    float half[4] = {0.5f, 0, 0, 0};
    gil_filter_configure(setRed.get(), "rgba", half);
    FilterPtr swap(gil_filter_create(GIL_FILTER_SWAPCHANNEL));
    // This key carries its value in the pointer argument itself, unlike "rgba" above, which passes
    // an address. The cast through uintptr_t widens the 32-bit code to pointer size first.
    gil_filter_configure(swap.get(), "swizzle", reinterpret_cast<void*>(uintptr_t(0x62677261u))); // bgra
    FilterPtr comp(gil_filter_create(GIL_FILTER_COMPOSITE));
    // The order matters. Swapping first and setting red afterwards would leave red at 128 and blue
    // at 10, the reverse of what is expected below.
    gil_filter* members[2] = {setRed.get(), swap.get()};
    ASSERT_EQ(gil_filter_composite_add(comp.get(), members, 2), 0);
    // Both members can work in place, so the composite can as well.
    EXPECT_EQ(comp->in_place, 1);

    auto in = makeImage(3, 20);
    auto out = makeImage(3, 20);
    // The two images start with different values, 10 and 0, so that each can be checked for
    // untouched rows.
    std::memset(in->pixels, 10, in->size);
    std::memset(out->pixels, 0, out->size);
    ASSERT_EQ(gil_filter_prepare(comp.get(), GIL_RUNMODE_CPU), 0);
    gil_filter_configure(comp.get(), "input", in.get());
    gil_filter_configure(comp.get(), "output", out.get());
    // The range ends are exclusive: rows 0 to 9 and columns 0 to 2, which is the full width but
    // half of the 20 rows.
    ASSERT_EQ(gil_filter_run_ex(comp.get(), 0, 10, 0, 3), 0);
    for (int r = 0; r < 20; ++r) {
        bool inBand = r < 10;
        // set red 128, then swap red and blue: blue 128, red 10
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 1, 2), inBand ? 128 : 0) << r;
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 1, 0), inBand ? 10 : 0) << r;
        // The chain writes its result into the input too, so in the band the source pixels are
        // lost: blue goes from 10 to 128 there and stays 10 from row 10 on. A caller that still
        // needs the source has to keep a copy.
        EXPECT_EQ(sample<uint8_t>(in.get(), r, 1, 2), inBand ? 128 : 10) << r;
    }

    FilterPtr flip(gil_filter_create(GIL_FILTER_FLIPV));
    // Flipv cannot run in place, and one such member is enough to make the whole composite report
    // 0.
    gil_filter* withFlip[2] = {setRed.get(), flip.get()};
    gil_filter_composite_add(comp.get(), withFlip, 2);
    EXPECT_EQ(comp->in_place, 0);
}

// A small image is handed out a row at a time; every row runs exactly once.
TEST(Filter, RunNextRowHandsOutEachRowOnce)
{
    FilterPtr f(gil_filter_create(GIL_FILTER_NOP));
    auto img = makeImage(2, 5);
    int cpu = 1;
    gil_filter_configure(f.get(), "runmode", &cpu);
    gil_filter_configure(f.get(), "input", img.get());
    gil_filter_configure(f.get(), "output", img.get());
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    // The job refers to the filter and the mutex by pointer, so both must outlive it. The range
    // covers the five rows of the image.
    gil_row_job job{f.get(), &m, 0, 5, 0};
    int calls = 0;
    // A return of 0 means that a row was taken and run. After rows 0 to 4 the sixth call returns
    // nonzero, which ends the loop and must leave next_row at 5.
    while (gil_filter_run_next_row(&job, nullptr) == 0)
        ++calls;
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(job.next_row, 5);
    // Rows are available here but there is no filter, so the first call must return 1. A loop like
    // the one above would then stop at once instead of spinning.
    gil_row_job empty{nullptr, &m, 0, 5, 0};
    EXPECT_EQ(gil_filter_run_next_row(&empty, nullptr), 1);
}

} // namespace
