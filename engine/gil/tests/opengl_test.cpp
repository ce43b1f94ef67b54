/*
 * Exercises the OpenGL ES side against real contexts: contexts that share a display, pixels sent
 * to textures and read back, refused transfers, shader errors and images wrapped around existing
 * memory. The context tests make and delete their own contexts, while the others run in the GlTest
 * fixture and make GL calls directly, relying on it for a current context. Transfers pair a CPU
 * image with a texture image from gil_opengl_image_create(). The current context is shared state,
 * so the order of make-current, GL and delete calls matters.
 */
#include <gtest/gtest.h>

#include <GLES3/gl31.h> // texture level queries; Mesa offers ES 3.1+

#include <cstring>
#include <functional>

#include "gil_test_util.h"

using giltest::fillRandom;
using giltest::GlTest;
using giltest::makeImage;

namespace {

// A tiny GL job proving a context still works.
bool contextWorks(gil_context* c)
{
    // GL calls act on the current context, so one that cannot be made current already counts as
    // broken.
    if (gil_opengl_context_make_current(c) != 0)
        return false;
    GLuint t = 0;
    glGenTextures(1, &t);
    // glGetError() also returns an error still pending from earlier calls on this context, so such
    // a leftover fails the check too.
    bool good = t != 0 && glGetError() == GL_NO_ERROR;
    glDeleteTextures(1, &t);
    // Nothing is current after this, so a caller must make a context current again before its own
    // GL calls.
    gil_opengl_context_make_current(nullptr);
    return good;
}

// Follows the display count from base to base + 2 with two sharing contexts, then to base + 1 once
// the context they were made from is deleted. The two that remain must keep working without it,
// whichever goes next.
TEST(GlContext, SharedContextsCountTheirDisplay)
{
    gil_context* view = gil_opengl_create_shared_context(nullptr);
    ASSERT_NE(view, nullptr);
    // The starting count is measured, not assumed, because only the changes matter here.
    int base = gil_opengl_display_refcount(view);
    gil_context* a = gil_opengl_create_shared_context(view);
    gil_context* b = gil_opengl_create_shared_context(view);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gil_opengl_display_refcount(view), base + 2);
    EXPECT_EQ(gil_opengl_get_display(a), gil_opengl_get_display(view));

    // Objects made on one context are visible on the others.
    ASSERT_EQ(gil_opengl_context_make_current(a), 0);
    GLuint t = 0;
    glGenTextures(1, &t);
    // glGenTextures() only reserves a name; glIsTexture() reports true once the name has been
    // bound, so the check on the other context needs this bind.
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Another context can rely on seeing the new texture only after the commands that made it have
    // completed, so they are finished before switching.
    glFinish();
    ASSERT_EQ(gil_opengl_context_make_current(b), 0);
    EXPECT_TRUE(glIsTexture(t));
    gil_opengl_context_make_current(nullptr);

    EXPECT_EQ(gil_opengl_delete_context(view), 0);
    // Read through a, since view has just been deleted.
    EXPECT_EQ(gil_opengl_display_refcount(a), base + 1);
    EXPECT_TRUE(contextWorks(b));
    EXPECT_EQ(gil_opengl_delete_context(b), 0);
    EXPECT_TRUE(contextWorks(a));
    EXPECT_EQ(gil_opengl_delete_context(a), 0);
    EXPECT_EQ(gil_opengl_delete_context(nullptr), 1);
}

// Independent contexts share the one display handle: deleting one must not
// terminate it under the other.
TEST(GlContext, IndependentContextsSurviveEachOther)
{
    gil_context* a = gil_opengl_create_shared_context(nullptr);
    // Both are created without a share, so the display is what links them, not any GL objects.
    gil_context* b = gil_opengl_create_shared_context(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    gil_opengl_delete_context(a);
    EXPECT_TRUE(contextWorks(b));
    gil_opengl_delete_context(b);
}

// A host record stands for a context that already exists: it reports the same handle, and deleting
// it gives back its display count but leaves the context running.
// gil_opengl_create_context_from_display() makes a new context instead, which must have a handle
// of its own and can be deleted without harm to the host.
TEST(GlContext, HostRecordLeavesTheHostContextAlone)
{
    gil_context* host = gil_opengl_create_shared_context(nullptr);
    ASSERT_NE(host, nullptr);
    int before = gil_opengl_display_refcount(host);
    gil_context* rec =
        gil_opengl_create_context_for_host(gil_opengl_get_display(host), gil_opengl_get_context(host));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(gil_opengl_get_context(rec), gil_opengl_get_context(host));
    // contextWorks() leaves nothing current, so the record is deleted while its context is not in
    // use.
    EXPECT_TRUE(contextWorks(rec));
    EXPECT_EQ(gil_opengl_delete_context(rec), 0);
    EXPECT_EQ(gil_opengl_display_refcount(host), before);
    EXPECT_TRUE(contextWorks(host));

    gil_context* shared =
        gil_opengl_create_context_from_display(gil_opengl_get_display(host), gil_opengl_get_context(host));
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(gil_opengl_get_context(shared), gil_opengl_get_context(host));
    gil_opengl_delete_context(shared);
    EXPECT_TRUE(contextWorks(host));
    gil_opengl_delete_context(host);
}

// A share without its display record is refused: a fresh display in its
// place would share nothing with it.
TEST(GlContext, ShareWithoutDisplayIsRefused)
{
    // A real window is passed so that the share's missing display is what the call trips over.
    gil_window* window = gil_opengl_create_hidden_window();
    ASSERT_NE(window, nullptr);
    gil_context share{};
    // The record is zeroed apart from its kind, so it is recognised as a context while its display
    // stays null.
    share.kind = GIL_KIND_CONTEXT;
    EXPECT_EQ(gil_opengl_create_context_on_dc(window, nullptr, &share), nullptr);
    EXPECT_STREQ(gil_last_error()->message, "shared context has no display");
    gil_opengl_destroy_window(window);
}

TEST(GlContext, ReleasingWithNothingCurrentFails)
{
    // The first release drops whatever an earlier test may have left current, and its result is
    // ignored for that reason. By the third call nothing can be current, so that one has to fail.
    gil_opengl_context_make_current(nullptr);
    gil_opengl_context_make_current(nullptr);
    EXPECT_EQ(gil_opengl_context_make_current(nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "error in gil_opengl_context_make_current()");
}

// halfFloat goes into the texture's intrinsics only, so rgba8HalfFloat sends 8-bit pixels through
// a texture with that setting and still expects the same bytes back.
struct RoundTrip {
    const char* name;
    uint32_t format;
    int halfFloat;
};

// WithParamInterface adds GetParam() to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class TextureRoundTrip : public GlTest, public ::testing::WithParamInterface<RoundTrip> {};

// Upload and read-back are exact at full-HD width with padded rows on both
// sides, and the padding of the destination is left alone.
TEST_P(TextureRoundTrip, IsExactWithPaddedRows)
{
    const RoundTrip& c = GetParam();
    const int w = 1920, h = 3;
    int bytes = gil_format_bytes(c.format);
    // The two sides are padded differently, here by 64 pixels and below by 16. For rgba8 the rows
    // are 7936 and 7744 bytes long around 7680 bytes of pixels, so a copy that used one rowstride
    // for both sides would go wrong from row 1 on.
    auto src = makeImage(w, h, c.format, 4, (w + 64) * 4 * bytes);
    fillRandom(src.get(), 41);
    gil_intrinsics in;
    // Taking the intrinsics from the source makes the texture agree with it in size, channels and
    // format; only half_float is then changed.
    gil_image_get_intrinsics(src.get(), &in);
    in.half_float = c.halfFloat;
    gil_image* tex = gil_opengl_image_create(&in);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(gil_opengl_copy_cpu_to_gpu(src.get(), tex), 0);
    auto dst = makeImage(w, h, c.format, 4, (w + 16) * 4 * bytes);
    // Fills the whole destination, padding included, with a known byte, so that a write beyond a
    // row's pixels can be seen.
    std::memset(dst->pixels, 0x5a, dst->size);
    ASSERT_EQ(gil_opengl_copy_gpu_to_cpu(tex, dst.get()), 0);
    for (int r = 0; r < h; ++r) {
        const uint8_t* a = static_cast<uint8_t*>(src->pixels) + size_t(r) * src->rowstride;
        const uint8_t* b = static_cast<uint8_t*>(dst->pixels) + size_t(r) * dst->rowstride;
        ASSERT_EQ(std::memcmp(a, b, size_t(w) * 4 * bytes), 0) << "row " << r;
        // This is the first padding byte of the row, at offset 7680 for rgba8, where an overlong
        // row copy would show first.
        EXPECT_EQ(b[size_t(w) * 4 * bytes], 0x5a) << "padding written in row " << r;
    }
    gil_opengl_image_destroy(tex);
}

INSTANTIATE_TEST_SUITE_P(Formats, TextureRoundTrip,
                         ::testing::Values(RoundTrip{"rgba8", GIL_FORMAT_8, 0},
                                           RoundTrip{"rgba32f", GIL_FORMAT_FLOAT, 0},
                                           RoundTrip{"rgba16", GIL_FORMAT_16, 0},
                                           RoundTrip{"rgba8HalfFloat", GIL_FORMAT_8, 1}),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

using TextureErrors = GlTest;

TEST_F(TextureErrors, RefusedCombinationsNameTheirCause)
{
    auto src = makeImage(8, 2);
    gil_intrinsics in;
    gil_image_get_intrinsics(src.get(), &in);
    gil_image* tex = gil_opengl_image_create(&in);
    ASSERT_NE(tex, nullptr);

    auto tenBit = makeImage(8, 2, GIL_FORMAT_10);
    EXPECT_EQ(gil_opengl_copy_gpu_to_cpu(tex, tenBit.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "invalid format for opengl texture in gil_opengl_copy_gpu_to_cpu()");

    // The kind is read from the start of an object, so an array with just that element set passes
    // for a curve table. The copy must refuse it by its kind, as the destination is an image.
    int32_t curveTable[8] = {GIL_KIND_CURVE_TABLE};
    EXPECT_EQ(gil_opengl_copy_cpu_to_gpu(curveTable, tex), 1);
    EXPECT_STREQ(gil_last_error()->message, "objects not same type in gil_opengl_copy_cpu_to_gpu()");

    EXPECT_EQ(gil_opengl_copy_gpu_to_cpu(nullptr, src.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL/invalid object in gil_opengl_copy_gpu_to_cpu()");
    gil_opengl_image_destroy(tex);
}

// Each upload names its own operation, and a table without texture is
// refused for that before its contents are looked at.
TEST_F(TextureErrors, UploadRefusalsNameTheirOperationAndCheckTheTextureFirst)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, 8, 4);
    in.channels = 3;
    in.planar = 1;
    in.colormodel = GIL_MODEL_YUV;
    // This image has a layout but gil_image_alloc() is not called on it, so its plane pointers are
    // still null when the second case uploads it.
    gil_image* planes = gil_image_create_empty(&in);
    ASSERT_NE(planes, nullptr);
    gil_image* tex = gil_opengl_image_create(&in);
    ASSERT_NE(tex, nullptr);
    gil_curve_table* curve = gil_curve_table_create_empty(GIL_TABLE_16);
    gil_lut3d* lut = gil_lut3d_create(2, 2, 2);
    ASSERT_TRUE(curve && lut);
    // An unknown format gives each table two faults at once, and the message expected below tells
    // which one is checked first.
    curve->format = 0x4;
    lut->format = 0x4;
    // The calls are stored as functions so that each runs in the loop just before its message is
    // read, since the last error describes the latest call. The curve and the lattice are passed
    // as both source and destination, which makes the kinds match and lets the call get as far as
    // the texture check.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {"planar null source", [&] { return gil_opengl_copy_cpu_to_gpu_planar(nullptr, tex); },
         "NULL object in gil_opengl_copy_cpu_to_gpu_planar()"},
        {"planar plane without memory", [&] { return gil_opengl_copy_cpu_to_gpu_planar(planes, tex); },
         "NULL object in gil_opengl_copy_cpu_to_gpu_planar()"},
        {"curve of unknown format without texture", [&] { return gil_opengl_copy_cpu_to_gpu(curve, curve); },
         "invalid opengl id in gil_opengl_copy_cpu_to_gpu()"},
        {"lattice of unknown format without texture", [&] { return gil_opengl_copy_cpu_to_gpu(lut, lut); },
         "invalid opengl id in gil_opengl_copy_cpu_to_gpu()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_STREQ(gil_last_error()->message, c.message) << c.name;
    }
    // Known formats go back in before the tables are handed to their destroy functions.
    curve->format = int32_t(GIL_TABLE_16);
    lut->format = GIL_TABLE_FLOAT;
    gil_curve_table_destroy(curve);
    gil_lut3d_destroy(lut);
    gil_opengl_image_destroy(tex);
    gil_image_destroy(planes);
}

// Tables are never read back: a known format succeeds without copying, any
// other fails.
TEST_F(TextureErrors, TableReadBackChecksTheTableFormat)
{
    auto cpu = makeImage(8, 2);
    gil_curve_table* curve = gil_curve_table_create_empty(GIL_TABLE_16);
    gil_lut3d* lut = gil_lut3d_create(2, 2, 2);
    ASSERT_TRUE(curve && lut);
    // format points into the table under test. The loop sets the field through it and also tells
    // from its address which table to pass.
    struct Case {
        const char* name;
        int32_t* format;
        uint32_t value;
        int result;
    } cases[] = {{"curve 16-bit", &curve->format, GIL_TABLE_16, 0},
                 {"curve 0x4", &curve->format, 0x4, 1},
                 {"lut float", reinterpret_cast<int32_t*>(&lut->format), GIL_TABLE_FLOAT, 0},
                 {"lut 0x4", reinterpret_cast<int32_t*>(&lut->format), 0x4, 1}};
    for (const Case& c : cases) {
        *c.format = int32_t(c.value);
        // The read-back takes its source as a gil_image pointer, so a table has to be cast and is
        // then told apart by its kind.
        const gil_image* table = c.format == &curve->format ? reinterpret_cast<const gil_image*>(curve)
                                                             : reinterpret_cast<const gil_image*>(lut);
        EXPECT_EQ(gil_opengl_copy_gpu_to_cpu(table, cpu.get()), c.result) << c.name;
        if (c.result) {
            EXPECT_STREQ(gil_last_error()->message,
                         "invalid format for opengl texture in gil_opengl_copy_gpu_to_cpu()") << c.name;
        }
    }
    curve->format = int32_t(GIL_TABLE_16);
    gil_curve_table_destroy(curve);
    gil_lut3d_destroy(lut);
}

TEST_F(TextureErrors, PlanarAndSubsampledTexturesHaveTheirSizes)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, 64, 32);
    in.channels = 3;
    in.planar = 1;
    in.subsampling = GIL_SUB_420;
    in.colormodel = GIL_MODEL_YUV;
    gil_image* planar = gil_opengl_image_create(&in);
    ASSERT_NE(planar, nullptr);
    // 4:2:0 halves the two chroma planes in both directions, so 64 by 32 becomes 32 by 16.
    int sizes[3][2] = {{64, 32}, {32, 16}, {32, 16}};
    for (int i = 0; i < 3; ++i) {
        GLint w = 0, h = 0;
        // The size is asked of GL itself, which shows what was allocated and not merely what the
        // image record says.
        glBindTexture(GL_TEXTURE_2D, planar->plane_textures[i]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, sizes[i][0]) << i;
        EXPECT_EQ(h, sizes[i][1]) << i;
    }
    gil_opengl_image_destroy(planar);

    gil_intrinsics packed;
    gil_intrinsics_default(&packed, 1920, 2);
    packed.subsampling = GIL_SUB_422;
    gil_image* p = gil_opengl_image_create(&packed);
    ASSERT_NE(p, nullptr);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, p->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    // In packed 4:2:2 two horizontal neighbours share one texel, so 1920 pixels take 960 texels.
    EXPECT_EQ(w, 960);
    gil_opengl_image_destroy(p);
}

using Shaders = GlTest;

TEST_F(Shaders, SyntaxErrorPrintsTheLogAndFails)
{
    gil_shader* s = gil_opengl_shader_create(2);
    ASSERT_NE(s, nullptr);
    ::testing::internal::CaptureStdout();
    // The missing expression after the equals sign is the one syntax error in this source.
    int r = gil_opengl_shader_string(s, "#version 300 es\nprecision highp float;\nout vec4 c;\nvoid main() { c = ; }\n");
    // The capture ends before the checks, otherwise their failure output would be captured as
    // well.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 1);
    EXPECT_NE(out.find("shader compiler log: "), std::string::npos) << out;
    EXPECT_NE(out.find("shader failed to compile in gil_opengl_shader_string()"), std::string::npos);
    // The shader object outlives the failed compile and still has to be destroyed.
    gil_opengl_shader_destroy(s);
    EXPECT_EQ(gil_opengl_shader_create(3), nullptr);
    EXPECT_STREQ(gil_last_error()->message, "unrecognized shader type in gil_opengl_shader_create()");
}

} // namespace

namespace {

using Wrap = giltest::GlTest;

// A displacement map over caller memory: the image takes the memory over and
// mirrors it in a two-channel float texture.
TEST_F(Wrap, TwoChannelFloatImageOwnsItsPixels)
{
    const int w = 5, h = 3;
    void* mem = nullptr;
    // A pixel is two 4-byte floats, so this is 5 * 8 * 3 = 120 bytes. The memory comes from
    // posix_memalign() and can therefore be released with free().
    ASSERT_EQ(posix_memalign(&mem, 16, size_t(w) * 8 * h), 0);
    float* f = static_cast<float*>(mem);
    // Multiples of 0.25 are exact in a float, so the result can be compared byte for byte. They
    // run up to 29 * 0.25 = 7.25, so a texture that clamped to 1 would fail too.
    for (int i = 0; i < w * h * 2; ++i)
        f[i] = float(i) * 0.25f;
    gil_image_holder* holder = gil_opengl_image_wrap(w, h, w * 8, mem, 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->image->kind, GIL_KIND_IMAGE_WRAPPED);
    EXPECT_EQ(holder->image->channels, 2);
    EXPECT_NE(holder->image->texture, 0u);
    auto back = giltest::makeImage(w, h, GIL_FORMAT_FLOAT, 2);
    // The test itself uploads nothing, so equal bytes show that wrapping already filled the
    // texture.
    ASSERT_EQ(gil_opengl_copy_gpu_to_cpu(holder->image, back.get()), 0);
    EXPECT_EQ(std::memcmp(back->pixels, mem, size_t(w) * 8 * h), 0);
    gil_opengl_image_unwrap(holder); // frees mem (ASan checks)
    // Refused input gives a null holder: there is no memory here, and a rowstride of 4 is less
    // than the 40 bytes a row needs.
    EXPECT_EQ(gil_opengl_image_wrap(w, h, 4, nullptr, 0), nullptr);
}

} // namespace
