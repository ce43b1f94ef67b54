#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "colour_rows.h"
#include "gil_test_util.h"

using giltest::ImagePtr;
using giltest::impl;
using giltest::makeImage;
using giltest::makePipeline;
using giltest::PipelinePtr;
using giltest::sample;

// The next n link-status queries answer a failed link: the program's own
// definition stands in for the driver's (the library is a shared object).
namespace {
int g_failLinks = 0;
}
extern "C" void glGetProgramiv(GLuint program, GLenum name, GLint* value)
{
    using Query = void (*)(GLuint, GLenum, GLint*);
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetProgramiv"));
    real(program, name, value);
    if (name == GL_LINK_STATUS && g_failLinks > 0) {
        --g_failLinks;
        *value = GL_FALSE;
    }
}

namespace {

// A 4x4 picture as a layer over two blank targets, one in RGBA and one in
// BGRA order.
struct OrderTargets {
    ImagePtr picture, blank;
    gil_image *rgba = nullptr, *bgra = nullptr;
    gil_composite_layer l{};
};

// Layers and a target as textures of a GPU pipeline's context.
class Compositing : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_p = makePipeline(GIL_RUNMODE_GPU);
        ASSERT_NE(impl(m_p.get())->context(), nullptr);
    }
    void TearDown() override
    {
        gil_pipeline_context_set(m_p.get());
        for (gil_image* img : m_textures)
            gil_opengl_image_destroy(img);
        gil_pipeline_context_clear(m_p.get());
    }

    // A texture image of the given CPU pixels.
    gil_image* texture(const gil_image* pixels)
    {
        gil_intrinsics in;
        gil_image_get_intrinsics(pixels, &in);
        in.rowstride = 0;
        EXPECT_EQ(gil_pipeline_context_set(m_p.get()), 0);
        gil_image* t = gil_opengl_image_create(&in);
        EXPECT_NE(t, nullptr);
        EXPECT_EQ(gil_opengl_copy_cpu_to_gpu(pixels, t), 0);
        gil_pipeline_context_clear(m_p.get());
        m_textures.push_back(t);
        return t;
    }

    ImagePtr readBack(gil_image* t)
    {
        ImagePtr out = makeImage(t->width, t->height);
        EXPECT_EQ(gil_pipeline_context_set(m_p.get()), 0);
        EXPECT_EQ(gil_opengl_copy_gpu_to_cpu(t, out.get()), 0);
        gil_pipeline_context_clear(m_p.get());
        return out;
    }

    static gil_composite_layer layer(gil_image* img, float rotation = 0, float sx = 1, float sy = 1)
    {
        gil_composite_layer l{};
        l.image = img;
        l.rotation = rotation;
        l.scale_x = sx;
        l.scale_y = sy;
        return l;
    }

    OrderTargets orderTargets();

    PipelinePtr m_p;
    std::vector<gil_image*> m_textures;
};

// A picture whose every pixel says where it is.
ImagePtr positions(int w, int h)
{
    ImagePtr img = makeImage(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            uint8_t* p = static_cast<uint8_t*>(img->pixels) + size_t(r) * img->rowstride + size_t(c) * 4;
            p[0] = uint8_t(c * 40);
            p[1] = uint8_t(r * 40);
            p[2] = 0;
            p[3] = 255;
        }
    return img;
}

OrderTargets Compositing::orderTargets()
{
    OrderTargets t;
    t.picture = positions(4, 4);
    t.l = layer(texture(t.picture.get()));
    t.blank = makeImage(4, 4);
    std::memset(t.blank->pixels, 0, t.blank->size);
    t.rgba = texture(t.blank.get());
    t.bgra = texture(t.blank.get());
    t.bgra->channel_order = GIL_ORDER_BGRA;
    return t;
}

TEST_F(Compositing, QuarterTurnsByTheWholeDegrees)
{
    ImagePtr picture = positions(4, 4);
    gil_image* layerTexture = texture(picture.get());
    ImagePtr blank = makeImage(4, 4);
    std::memset(blank->pixels, 0, blank->size);
    struct Case {
        float rotation;
        bool turned;
    } cases[] = {{0, false}, {90.7f, true}, {90, true}, {45, false}, {180.2f, false}};
    ImagePtr turned;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        gil_image* target = texture(blank.get());
        gil_composite_layer l = layer(layerTexture, c.rotation, 0.5f, 0.5f);
        ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &target, nullptr), 0);
        ImagePtr out = readBack(target);
        if (c.rotation == 90) {
            ASSERT_TRUE(turned);
            EXPECT_EQ(std::memcmp(out->pixels, turned->pixels, out->size), 0) << "90.7 draws as 90";
            continue;
        }
        if (!c.turned && c.rotation < 180) {
            // Unturned: scale factors count only with a quarter turn, so the
            // layer covers the target pixel for pixel.
            EXPECT_EQ(std::memcmp(out->pixels, picture->pixels, out->size), 0);
        } else if (c.rotation > 180) {
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(sample<uint8_t>(out.get(), r, x, 0), sample<uint8_t>(picture.get(), 3 - r, 3 - x, 0));
        } else {
            turned = std::move(out);
            // Scaled to half size: the outer ring of the target stays empty.
            EXPECT_EQ(sample<uint8_t>(turned.get(), 0, 0, 3), 0);
            EXPECT_EQ(sample<uint8_t>(turned.get(), 1, 1, 3), 255);
        }
    }
}

TEST_F(Compositing, LayersBlendBySourceAlphaAndTheSecondListNeedsItsFlag)
{
    ImagePtr red = makeImage(4, 4), green = makeImage(4, 4), blank = makeImage(4, 4);
    for (int i = 0; i < 16; ++i) {
        uint8_t* r = static_cast<uint8_t*>(red->pixels) + i * 4;
        uint8_t* g = static_cast<uint8_t*>(green->pixels) + i * 4;
        r[0] = 255, r[1] = 0, r[2] = 0, r[3] = 255;
        g[0] = 0, g[1] = 255, g[2] = 0, g[3] = 128;
    }
    std::memset(blank->pixels, 0, blank->size);
    gil_image* redTexture = texture(red.get());
    gil_image* greenTexture = texture(green.get());
    gil_composite_layer first = layer(redTexture);
    gil_composite_layer second[2] = {layer(greenTexture), layer(greenTexture)};

    gil_image* target = texture(blank.get());
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &first, 1, second, 2, &target, nullptr), 0);
    ImagePtr out = readBack(target);
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 2, 0), 255);
    EXPECT_EQ(sample<uint8_t>(out.get(), 2, 2, 1), 0);

    int flag = 1;
    gil_composite_layer both[2] = {layer(redTexture), layer(greenTexture)};
    target = texture(blank.get());
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), both, 2, nullptr, 0, &target, &flag), 0);
    out = readBack(target);
    EXPECT_NEAR(sample<uint8_t>(out.get(), 1, 3, 0), 127, 1);
    EXPECT_NEAR(sample<uint8_t>(out.get(), 1, 3, 1), 128, 1);
}

TEST_F(Compositing, RefusesWhatItCannotDraw)
{
    ImagePtr blank = makeImage(4, 4);
    std::memset(blank->pixels, 0, blank->size);
    gil_image* target = texture(blank.get());
    gil_image* good = texture(blank.get());
    ImagePtr cpuOnly = makeImage(4, 4);
    gil_composite_layer layers[2] = {layer(good), layer(cpuOnly.get())};
    EXPECT_EQ(gil_pipeline_composite_render(m_p.get(), layers, 2, nullptr, 0, &target, nullptr), 1);
    gil_composite_layer empty = layer(nullptr);
    EXPECT_EQ(gil_pipeline_composite_render(m_p.get(), &empty, 1, nullptr, 0, &target, nullptr), 1);
    gil_image* cpuTarget = cpuOnly.get();
    EXPECT_EQ(gil_pipeline_composite_render(m_p.get(), layers, 1, nullptr, 0, &cpuTarget, nullptr), 1);
    EXPECT_EQ(gil_pipeline_composite_render(nullptr, layers, 1, nullptr, 0, &target, nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL object in gil_pipeline_composite_render()");
    // A CPU pipeline draws nothing.
    auto cpu = makePipeline(GIL_RUNMODE_CPU);
    EXPECT_EQ(gil_pipeline_composite_render(cpu.get(), layers, 1, nullptr, 0, &target, nullptr), 1);
}

// A target whose texture came without a texture target is drawn as the 2D
// texture it is, and its record is left as the caller gave it.
TEST_F(Compositing, LeavesTheTargetRecordAlone)
{
    const OrderTargets t = orderTargets();
    gil_image* target = t.rgba;
    target->texture_target = 0;
    gil_composite_layer l = t.l;
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &target, nullptr), 0);
    EXPECT_EQ(target->texture_target, 0u);
    EXPECT_EQ(std::memcmp(readBack(target)->pixels, t.picture->pixels, t.picture->size), 0);
}

// The overlay program follows the target: one in another channel order gets
// a program of its own, and the first target's program still draws right.
TEST_F(Compositing, RebuildsItsProgramForAnotherTarget)
{
    const OrderTargets t = orderTargets();
    const ImagePtr& picture = t.picture;
    const ImagePtr& blank = t.blank;
    gil_image *rgba = t.rgba, *bgra = t.bgra;
    gil_composite_layer l = t.l;
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &rgba, nullptr), 0);
    const std::string first = impl(m_p.get())->lastFragmentText();
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &bgra, nullptr), 0);
    gil_image* again = texture(blank.get());
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &again, nullptr), 0);
    EXPECT_EQ(impl(m_p.get())->lastFragmentText(), first);
    EXPECT_EQ(std::memcmp(readBack(again)->pixels, picture->pixels, picture->size), 0);
}

// A program that fails to build leaves no record behind: the next render for
// the target and order built before builds afresh and draws.
TEST_F(Compositing, AFailedProgramBuildIsNotKept)
{
    const OrderTargets t = orderTargets();
    const ImagePtr& picture = t.picture;
    const ImagePtr& blank = t.blank;
    gil_image *rgba = t.rgba, *bgra = t.bgra;
    gil_composite_layer l = t.l;
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &rgba, nullptr), 0);
    g_failLinks = 1;
    EXPECT_NE(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &bgra, nullptr), 0);
    g_failLinks = 0;
    gil_image* again = texture(blank.get());
    ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &again, nullptr), 0);
    EXPECT_EQ(std::memcmp(readBack(again)->pixels, picture->pixels, picture->size), 0);
}

// Placed layers cover their own rectangle and blend as the CPU row blend:
// by opacity on every channel, or by source alpha times opacity with the
// larger alpha kept.
TEST_F(Compositing, PlacedLayersCoverTheirRectangleAndBlendByOpacity)
{
    const int W = 7, H = 6;
    ImagePtr background = makeImage(W, H);
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        uint8_t* p = static_cast<uint8_t*>(background->pixels) + i * 4;
        p[0] = 100, p[1] = 40, p[2] = 200, p[3] = 60;
    }
    ImagePtr small = makeImage(3, 2);
    for (int i = 0; i < 6; ++i) {
        uint8_t* p = static_cast<uint8_t*>(small->pixels) + i * 4;
        p[0] = 200, p[1] = 240, p[2] = 0, p[3] = uint8_t(i == 0 ? 0 : 128);
    }
    gil_image* layerTexture = texture(small.get());
    struct Case {
        double opacity;
        int placement;
        uint8_t inside[4];
    } cases[] = {
        {1.0, GIL_LAYER_PLACED, {200, 240, 0, 128}},
        {0.5, GIL_LAYER_PLACED, {150, 140, 100, 94}},
        {0.5, GIL_LAYER_PLACED | GIL_LAYER_SOURCE_ALPHA, {125, 90, 150, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement * 10 + c.opacity);
        gil_image* target = texture(background.get());
        gil_composite_layer l = layer(layerTexture);
        l.placement = c.placement;
        l.opacity = c.opacity;
        l.x = 2;
        l.y = 3;
        ASSERT_EQ(gil_pipeline_composite_render(m_p.get(), &l, 1, nullptr, 0, &target, nullptr), 0);
        ImagePtr out = readBack(target);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                const bool inside = r >= 3 && r < 5 && x >= 2 && x < 5;
                const bool transparentCorner = r == 3 && x == 2 && (c.placement & GIL_LAYER_SOURCE_ALPHA);
                for (int k = 0; k < 4; ++k) {
                    int expected = inside && !transparentCorner ? c.inside[k]
                                                                : sample<uint8_t>(background.get(), r, x, k);
                    // The corner's own alpha is 0: mixed by opacity it thins the background's.
                    if (inside && r == 3 && x == 2 && k == 3 && !transparentCorner)
                        expected = int(60 * (1.0 - c.opacity) + 0.5);
                    EXPECT_NEAR(sample<uint8_t>(out.get(), r, x, k), expected, 1) << r << "," << x << " " << k;
                }
            }
    }
}

// The SSE2 colour kernels and their scalar twins write the same bytes.
TEST(ColourKernels, ScalarTwinsWriteTheSameBytes)
{
    float ccm[9] = {0.9f, 0.2f, -0.1f, 0.05f, 0.8f, 0.2f, -0.2f, 0.3f, 1.1f}, vec[3] = {0.05f, -0.02f, 0.1f};
    const struct {
        int type;
        const char* key;
        float value;
    } cases[] = {{GIL_FILTER_BRIGHTNESS, "brightness", 0.7f}, {GIL_FILTER_BRIGHTNESS, "brightness", 1.9f},
                 {GIL_FILTER_VIBRANCE, "vibrance", 0.3f},     {GIL_FILTER_VIBRANCE, "vibrance", 1.7f},
                 {GIL_FILTER_SHADOWS, "shadows", 0.4f},       {GIL_FILTER_SHADOWS, "shadows", 1.5f},
                 {GIL_FILTER_CCMATRIX, nullptr, 0}};
    for (uint32_t format : {GIL_FORMAT_8, GIL_FORMAT_16, GIL_FORMAT_FLOAT})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value) + " format " + std::to_string(format));
            giltest::FilterPtr f(gil_filter_create(c.type));
            float v = c.value;
            if (c.key)
                gil_filter_configure(f.get(), c.key, &v);
            else {
                gil_filter_configure(f.get(), "matrix", ccm);
                gil_filter_configure(f.get(), "vector", vec);
            }
            ImagePtr in = makeImage(67, 5, format); // a row length that leaves a partial group
            giltest::fillRandom(in.get(), 8);
            ImagePtr vector = makeImage(67, 5, format), scalar = makeImage(67, 5, format);
            ASSERT_EQ(giltest::runWhole(f.get(), in.get(), vector.get()), 0);
            gil::g_scalarColourKernels = true;
            ASSERT_EQ(giltest::runWhole(f.get(), in.get(), scalar.get()), 0);
            gil::g_scalarColourKernels = false;
            EXPECT_EQ(std::memcmp(vector->pixels, scalar->pixels, vector->size), 0);
        }
}

} // namespace
