// The same chain renders alike on the CPU and on the GPU: one export must not
// look different on a machine whose run mode differs. Full-HD rows with padded
// row strides, 8-bit, 16-bit and float samples; within one 8-bit step (float:
// 1e-3) unless a case says otherwise.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gil_test_util.h"
#include "plane_layout.h"

using giltest::fillRandom;
using giltest::impl;
using giltest::ImagePtr;
using giltest::letters;
using giltest::makePipeline;
using giltest::PipelinePtr;
using giltest::push;
using giltest::pushConfigured;
using giltest::sampleValue;

namespace {

// An even width, so the packed layouts that store two pixels together hold whole pairs.
constexpr int kAgreeWidth = 1920;
constexpr int kAgreeHeight = 10;

// The run mode alone is not enough: without a context there is nothing to create textures in.
bool isGpuPipeline(gil_pipeline* p)
{
    return gil_pipeline_runmode(p) == GIL_RUNMODE_GPU && impl(p)->context();
}

// Images, tables and lattices a chain refers to, made once and shared by the
// chain's CPU and GPU pipelines. GPU textures of them are made in the GPU
// pipeline's context and deleted there (releaseGl).
class AgreeFixtures {
public:
    explicit AgreeFixtures(uint32_t format) : m_format(format) {}
    // Images free themselves through ImagePtr, while curves and lattices are held as plain
    // pointers and are freed here. Textures must be gone by now, since this destructor has no
    // current context; releaseGl sees to that.
    ~AgreeFixtures()
    {
        for (auto& kv : m_curves)
            gil_curve_table_destroy(kv.second);
        for (auto& kv : m_lattices)
            gil_lut3d_destroy(kv.second);
    }

    uint32_t format() const { return m_format; }

    // The key alone identifies an image. Size, seed and format count only on the first call; later
    // calls return the same image whatever they pass. The returned pointer stays valid for the
    // life of the fixtures, since moving the ImagePtr into the map does not move the image.
    gil_image* image(const std::string& key, int w, int h, unsigned seed, uint32_t format = 0, int channels = 4)
    {
        auto it = m_images.find(key);
        if (it != m_images.end())
            return it->second.get();
        ImagePtr img = giltest::makeImage(w, h, format ? format : m_format, channels);
        fillRandom(img.get(), seed);
        gil_image* raw = img.get();
        m_images[key] = std::move(img);
        return raw;
    }

    // A location holding an image, as the displacement map's key wants it.
    gil_image** handle(const std::string& key, gil_image* img)
    {
        // The location is allocated separately, so its address stays the same as the map grows. A
        // key that already exists keeps the image it was first given.
        auto& slot = m_handles[key];
        if (!slot)
            slot = std::make_unique<gil_image*>(img);
        return slot.get();
    }

    // Does nothing for a CPU pipeline or for an image that already has a texture, so a builder can
    // call it for both pipelines. The context has to be current before the texture is created, and
    // the texture has to exist before the pixels are copied into it.
    void textured(gil_pipeline* p, gil_image* img)
    {
        if (!isGpuPipeline(p) || img->texture)
            return;
        ASSERT_EQ(gil_pipeline_context_set(p), 0);
        ASSERT_EQ(gil_opengl_texture_create(img), 0);
        ASSERT_EQ(gil_opengl_copy_cpu_to_gpu(img, img), 0);
        gil_pipeline_context_clear(p);
    }

    // The key decides here too: format and seed are used only when the curve is first made. The
    // fixed seed gives the same curve on every run.
    gil_curve_table* curve(const std::string& key, uint32_t tableFormat, unsigned seed)
    {
        auto it = m_curves.find(key);
        if (it != m_curves.end())
            return it->second;
        gil_curve_table* t = gil_curve_table_create_empty(tableFormat);
        std::mt19937 rng(seed);
        for (int i = 0; i < t->length; ++i) {
            // A rising curve with some wobble, over the whole range.
            double x = double(i) / (t->length - 1);
            // The wobble is at most 0.025 either way. Clamping keeps the result between 0 and 1,
            // so the scaled casts below cannot leave their integer range.
            double y = std::min(1.0, std::max(0.0, std::pow(x, 0.7) + (double(rng() % 1000) / 1000.0 - 0.5) * 0.05));
            switch (tableFormat) {
            case GIL_TABLE_8: static_cast<uint8_t*>(t->table)[i] = uint8_t(y * 255 + 0.5); break;
            // 10-bit entries lie in 16-bit slots but end at 1023.
            case GIL_TABLE_10: static_cast<uint16_t*>(t->table)[i] = uint16_t(y * 1023 + 0.5); break;
            case GIL_TABLE_16: static_cast<uint16_t*>(t->table)[i] = uint16_t(y * 65535 + 0.5); break;
            default: static_cast<float*>(t->table)[i] = float(y); break;
            }
        }
        m_curves[key] = t;
        return t;
    }

    // Builds a lattice of random entries, with three values for each point. A key that has been
    // seen before returns the existing lattice, whatever sizes are passed.
    gil_lut3d* lattice(const std::string& key, int w, int h, int d, uint32_t latticeFormat, unsigned seed)
    {
        auto it = m_lattices.find(key);
        if (it != m_lattices.end())
            return it->second;
        gil_lut3d* l = gil_lut3d_create(w, h, d);
        std::mt19937 rng(seed);
        const size_t n = size_t(w) * h * d * 3;
        // gil_lut3d_create makes float data only, so for 8-bit entries the buffer is swapped for a
        // smaller one. It comes from calloc because gil_lut3d_destroy hands it to free(). A 5 x 7
        // x 6 lattice needs 630 bytes.
        if (latticeFormat == GIL_TABLE_8) {
            void* bytes = std::calloc(n, 1);
            for (size_t i = 0; i < n; ++i)
                static_cast<uint8_t*>(bytes)[i] = uint8_t(rng());
            std::free(l->data);
            l->data = bytes;
            l->format = GIL_TABLE_8;
        } else {
            for (size_t i = 0; i < n; ++i)
                static_cast<float*>(l->data)[i] = float(rng() % 100000) / 100000.0f;
        }
        m_lattices[key] = l;
        return l;
    }

    // Deletes every texture made for the fixtures; the context must be current.
    void releaseGl()
    {
        for (auto& kv : m_images)
            if (kv.second->texture) {
                GLuint t = kv.second->texture;
                glDeleteTextures(1, &t);
                // Clearing the name keeps a deleted texture from being taken for a live one, as
                // textured() tests this field.
                kv.second->texture = 0;
            }
        for (auto& kv : m_curves)
            gil_opengl_table_texture_destroy(kv.second);
        for (auto& kv : m_lattices)
            gil_opengl_table_texture_destroy(kv.second);
    }

private:
    uint32_t m_format;
    std::map<std::string, ImagePtr> m_images;
    std::map<std::string, std::unique_ptr<gil_image*>> m_handles;
    std::map<std::string, gil_curve_table*> m_curves;
    std::map<std::string, gil_lut3d*> m_lattices;
};

using AgreeBuilder = std::function<void(gil_pipeline*, AgreeFixtures&)>;
using LayoutFn = std::function<void(gil_intrinsics&)>;

// One case of the comparison. The builder runs twice, once for the CPU and once for the GPU
// pipeline, with the same fixtures, so it must produce the same chain and the same data both
// times.
struct AgreeCase {
    std::string name;
    uint32_t format;
    AgreeBuilder build;
    LayoutFn in, out;           // caller layouts; none: RGBA
    // Applied to the CPU's samples in the comparison only; the rendering itself is the same.
    bool clampCpuFloat = false; // float YCbCr stays unclamped on the CPU, clamped on the GPU
    bool smooth = false;        // a smooth picture, for warps whose positions may differ in the last bits
    bool inputExtent = false;   // a larger output: the CPU kernel writes the input's extent of it only
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const AgreeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds one filter and sets its keys in the order given, through the index that the push returned.
// It returns void because the ASSERT macros need that, and a failure leaves only this function,
// not the test that called it.
void pushKeys(gil_pipeline* p, int type, std::initializer_list<std::pair<const char*, void*>> keys)
{
    int index = -1;
    ASSERT_EQ(gil_pipeline_filter_push_back(p, type, &index), 0) << type;
    for (const auto& kv : keys)
        ASSERT_EQ(gil_pipeline_filter_configure(p, index, kv.first, kv.second), 0) << kv.first;
}

int bytesOf(uint32_t format)
{
    return gil_format_bytes(format);
}

// Layouts for the conversions: interleaved orders and models, packed and
// planar YCbCr; rows padded past the pixels.
LayoutFn interleaved(uint32_t order, int channels, int model = GIL_MODEL_RGB)
{
    // The returned function runs later, so it captures by value. It reads width and format from
    // the description, which must be set before the call. At 1920 pixels, four channels and 8 bits
    // the stride is 1927 * 4 = 7708 bytes, of which 7680 hold pixels.
    return [=](gil_intrinsics& d) {
        d.channel_order = order;
        d.channels = uint8_t(channels);
        d.colormodel = model;
        d.rowstride = (d.width + 7) * channels * bytesOf(d.format);
    };
}

LayoutFn packed(int subsampling, uint32_t order)
{
    // Two pixels share four samples in 4:2:2 and three otherwise. The stride leaves room for two
    // samples per pixel in both: at 8 bits (1920 + 9) * 2 = 3858 bytes, against 3840 or 2880 used.
    return [=](gil_intrinsics& d) {
        d.channel_order = order;
        d.channels = subsampling == GIL_SUB_422 ? 4 : 3;
        d.colormodel = GIL_MODEL_YUV;
        d.subsampling = subsampling;
        d.rowstride = (d.width + 9) * 2 * bytesOf(d.format);
    };
}

LayoutFn planar(int channels, int model, int subsampling, uint32_t order = GIL_ORDER_RGBA)
{
    // The one stride is set from the full width, also where the chroma planes are subsampled; the
    // comparison asks planeGeometry for each plane's real size.
    return [=](gil_intrinsics& d) {
        d.planar = 1;
        d.channel_order = order;
        d.channels = uint8_t(channels);
        d.colormodel = model;
        d.subsampling = subsampling;
        d.rowstride = (d.width + 5) * bytesOf(d.format);
    };
}

// Starts from four channels with three pixels of padding, 7692 bytes a row at 8 bits. The layout
// runs last, since it reads width and format and overrides the stride.
gil_intrinsics describe(uint32_t format, const LayoutFn& layout)
{
    gil_intrinsics d;
    gil_intrinsics_default(&d, kAgreeWidth, kAgreeHeight);
    d.format = format;
    d.rowstride = (kAgreeWidth + 3) * 4 * bytesOf(format);
    if (layout)
        layout(d);
    return d;
}

// Samples are zeroed, padding included, so whatever neither path writes is equal in both outputs.
// In a planar image size counts the bytes of one plane. EXPECT is used because ASSERT cannot be
// placed in a function that returns a value.
ImagePtr allocate(const gil_intrinsics& d)
{
    ImagePtr img(gil_image_create_empty(&d));
    EXPECT_EQ(gil_image_alloc(img.get()), 0);
    for (int k = 0; k < (img->planar ? img->channels : 1); ++k)
        std::memset(img->planar ? img->planes[k] : img->pixels, 0, img->size);
    return img;
}

// Fills interleaved pixels only, since it writes through the pixels pointer; planar input goes to
// fillPlanes.
void fillSmooth(gil_image* img)
{
    const int channels = img->channels, bytes = bytesOf(img->format);
    for (int r = 0; r < img->height; ++r)
        for (int c = 0; c < img->width; ++c)
            for (int k = 0; k < channels; ++k) {
                // Values stay between 0.1 and 0.9, so nothing clips. Across a row the 8-bit value
                // changes by at most about 0.4 * 0.013 * 255 = 1.3 per pixel, so a tiny difference
                // in a sampling position cannot jump between unrelated values as it would in
                // noise. The phase depends on the channel, which keeps the channels distinct.
                double v = 0.5 + 0.4 * std::sin(c * 0.013 + k * 1.7) * std::cos(r * 0.21 + k * 0.9);
                uint8_t* p = static_cast<uint8_t*>(img->pixels) + size_t(r) * img->rowstride +
                             (size_t(c) * channels + k) * bytes;
                if (bytes == 1) {
                    *p = uint8_t(v * 255 + 0.5);
                } else if (bytes == 2) {
                    uint16_t s = uint16_t(v * 65535 + 0.5);
                    // Copying bytes avoids writing a wider type through a byte pointer.
                    std::memcpy(p, &s, 2);
                } else {
                    float f = float(v);
                    std::memcpy(p, &f, 4);
                }
            }
}

// Fills each plane to its full size, row padding included, so a path that reads padding as pixels
// meets noise there instead of zeros.
void fillPlanes(gil_image* img, unsigned seed)
{
    std::mt19937 rng(seed);
    const int bytes = bytesOf(img->format);
    for (int k = 0; k < img->channels; ++k) {
        uint8_t* base = static_cast<uint8_t*>(img->planes[k]);
        for (size_t i = 0; i < img->size; i += size_t(bytes)) {
            // Floats are drawn as numbers from 0 up to just below 1; random bytes could form NaN
            // or infinity.
            if (bytes == 4) {
                float f = float(rng() % 100000) / 100000.0f;
                std::memcpy(base + i, &f, 4);
            } else {
                for (int b = 0; b < bytes; ++b)
                    base[i + size_t(b)] = uint8_t(rng());
            }
        }
    }
}

// Compares every sample the layout holds; a few mismatches are reported.
void expectAgreement(const gil_image* cpu, const gil_image* gpu, const AgreeCase& c)
{
    const int bytes = bytesOf(cpu->format);
    // One 8-bit step is 65535 / 255 = 257 in 16-bit samples, so the integer formats are held to
    // the same visible difference.
    const double tolerance = bytes == 4 ? 1e-3 : bytes == 2 ? 257.0 : 1.0;
    int bad = 0;
    auto compare = [&](const uint8_t* a, const uint8_t* b, int plane, int row, int index) {
        double x = sampleValue(a, bytes), y = sampleValue(b, bytes);
        if (c.clampCpuFloat && bytes == 4)
            x = std::min(1.0, std::max(0.0, x));
        // The comparison is negated so that a NaN counts as a mismatch. The counter rises only on
        // a mismatch, and after five reports the rest stay silent, though the test has failed
        // already.
        if (!(std::fabs(x - y) <= tolerance) && bad++ < 5)
            ADD_FAILURE() << "plane " << plane << " row " << row << " sample " << index << ": cpu " << x << " gpu " << y;
    };
    if (cpu->planar) {
        for (int k = 0; k < cpu->channels; ++k) {
            gil::PlaneGeometry ga, gb;
            // Subsampled planes are smaller than the image, so each plane's size is asked for.
            // Both images keep their own row length, while the loops follow the CPU's extent.
            ASSERT_TRUE(gil::planeGeometry(cpu, k, &ga));
            ASSERT_TRUE(gil::planeGeometry(gpu, k, &gb));
            for (int r = 0; r < ga.height; ++r)
                for (int i = 0; i < ga.width; ++i)
                    compare(static_cast<const uint8_t*>(cpu->planes[k]) + size_t(r) * ga.rowBytes + size_t(i) * bytes,
                            static_cast<const uint8_t*>(gpu->planes[k]) + size_t(r) * gb.rowBytes + size_t(i) * bytes,
                            k, r, i);
        }
        return;
    }
    // With a larger output only the input's extent is compared, because the CPU kernel leaves the
    // rest unwritten.
    const int width = c.inputExtent ? kAgreeWidth : cpu->width;
    int samples = width * cpu->channels;
    // Packed rows hold shared samples, so width times channels would run past the data: 1920
    // pixels give 3840 samples in 4:2:2 and 2880 in 4:1:1.
    if (cpu->subsampling == GIL_SUB_422)
        samples = width / 2 * 4;
    else if (cpu->subsampling == GIL_SUB_411)
        samples = width / 2 * 3;
    for (int r = 0; r < (c.inputExtent ? kAgreeHeight : cpu->height); ++r)
        for (int i = 0; i < samples; ++i)
            compare(static_cast<const uint8_t*>(cpu->pixels) + size_t(r) * cpu->rowstride + size_t(i) * bytes,
                    static_cast<const uint8_t*>(gpu->pixels) + size_t(r) * gpu->rowstride + size_t(i) * bytes, 0, r, i);
}

class CpuGpuAgreement : public ::testing::TestWithParam<AgreeCase> {};

// Renders one input through two pipelines that differ only in run mode, then compares the outputs
// sample by sample within the format's tolerance.
TEST_P(CpuGpuAgreement, SameChainSamePixels)
{
    const AgreeCase& c = GetParam();
    // Declared before the pipelines, so it is destroyed after them: they hold pointers to its
    // images and tables.
    AgreeFixtures fx(c.format);
    gil_intrinsics inDesc = describe(c.format, c.in);
    gil_intrinsics outDesc = describe(c.format, c.out);
    ImagePtr in = allocate(inDesc);
    // Planar input has its own filler because the other two write interleaved pixels.
    if (inDesc.planar)
        fillPlanes(in.get(), 61);
    else if (c.smooth)
        fillSmooth(in.get());
    else
        fillRandom(in.get(), 61);
    ImagePtr cpuOut = allocate(outDesc);
    ImagePtr gpuOut = allocate(outDesc);

    // A description is passed only when the case sets a layout function. Even an empty function
    // counts as set, which the cases with larger outputs rely on.
    auto cpu = makePipeline(GIL_RUNMODE_CPU, c.in ? &inDesc : nullptr, c.out ? &outDesc : nullptr);
    c.build(cpu.get(), fx);
    ASSERT_EQ(gil_pipeline_render(cpu.get(), in.get(), cpuOut.get()), 0) << gil_last_error()->message;

    auto gpu = makePipeline(GIL_RUNMODE_GPU, c.in ? &inDesc : nullptr, c.out ? &outDesc : nullptr);
    // Without a context the GPU path could not be what is being compared, so the test stops here.
    ASSERT_NE(impl(gpu.get())->context(), nullptr);
    c.build(gpu.get(), fx);
    // Each filter of the chain needs a counterpart on the GPU side; a missing one would otherwise
    // show up only as wrong pixels.
    ASSERT_EQ(impl(gpu.get())->gpuFilters().size(), impl(gpu.get())->cpuFilters().size());
    ASSERT_EQ(giltest::renderWith(gpu.get(), in.get(), gpuOut.get()), 0) << gil_last_error()->message;
    expectAgreement(cpuOut.get(), gpuOut.get(), c);

    // Textures can be deleted only while their context is current, and the context goes with the
    // pipeline, so this must happen before the test returns.
    ASSERT_EQ(gil_pipeline_context_set(gpu.get()), 0);
    fx.releaseGl();
    gil_pipeline_context_clear(gpu.get());
}

// These parameters live at namespace scope so that the pointers given to the filters are still
// valid when the chain is rendered.
float g_crop[4] = {0.1f, 0.83f, 0.21f, 0.77f};
float g_colour[4] = {0.25f, 0.5f, 0.75f, 0.4f};
// The weights add up to 1 but differ at the two ends, -0.05 against -0.1, so applying the kernel
// back to front on one path changes the result.
float g_fir[9] = {-0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.2f, 0.15f, 0.1f, -0.1f};
// Also adds up to 1 and is not symmetric, so a transposed or turned kernel shows in the
// comparison.
float g_conv3[9] = {0.05f, 0.1f, 0.0f, 0.2f, 0.3f, 0.1f, -0.05f, 0.2f, 0.1f};
float g_ccMatrix[9] = {0.9f, 0.2f, -0.1f, 0.05f, 0.8f, 0.2f, -0.2f, 0.3f, 1.1f};
float g_ccVector[3] = {0.05f, -0.02f, 0.1f};
float g_geommatrix[9] = {0.93f, 0.2f, 3.5f, -0.15f, 1.1f, -0.7f, 0, 0, 1};
float g_geommatrixTwice[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
float g_geommatrixTranspose[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
// Shrinking warps: the Lanczos taps spread with the scale.
float g_geommatrixShrink[9] = {2.6f, 0.4f, 1.5f, -0.3f, 1.8f, 0.5f, 0, 0, 1};
float g_geommatrixThird[9] = {0, 3, 0, 3, 0, 0, 0, 0, 1};
float g_spriteMatrix[9] = {1.3f, 0.05f, -0.1f, 0.02f, 1.2f, -0.05f, 0, 0, 1};
float g_spriteShrink[9] = {6.0f, 0.2f, -0.5f, 0.1f, 3.0f, -0.4f, 0, 0, 1};

// Pointwise filters, each configured away from its neutral setting.
struct PointwiseCase {
    const char* name;
    std::function<void(gil_pipeline*, AgreeFixtures&)> push;
};

std::vector<PointwiseCase> pointwiseCases()
{
    // The builders run long after this function has returned, so the parameters they point to must
    // be static. Static locals also need no capture.
    static float lift[3] = {-0.05f, 0.02f, 0.1f}, gain[3] = {1.2f, 0.9f, 1.05f}, gamma[3] = {0.8f, 1.3f, 1.0f};
    static float contrast[3] = {0.7f, 1.2f, 1.6f};
    static float levels[4] = {0.1f, 0.85f, 0.05f, 0.95f};
    static float step = 0.5f, lowOut = 0.1f, highOut = 0.9f;
    static float centre[2] = {0.4f, 0.6f}, radius[2] = {0.1f, 0.3f}, vgain = 0.3f, noBand[2] = {0.2f, 0.0f};
    static float pt1[2] = {0.1f, 0.2f}, pt2[2] = {0.8f, 0.9f}, smooth[2] = {0.2f, 0.7f};
    static float rcentre[2] = {0.3f, 0.5f}, rradius = 0.15f;
    // Three pairs, one low and one high setting each for shadows, brightness and vibrance in that
    // order.
    static float values[6] = {0.4f, 1.6f, 0.6f, 1.7f, 0.4f, 1.8f};
    static float dissolve = 0.3f;
    std::vector<PointwiseCase> cases = {
        {"ccmatrix", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_CCMATRIX, {{"matrix", g_ccMatrix}, {"vector", g_ccVector}});
         }},
        {"shadowsLow", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_SHADOWS, "shadows", &values[0]); }},
        {"shadowsHigh", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_SHADOWS, "shadows", &values[1]); }},
        {"brightnessLow", [](gil_pipeline* p, AgreeFixtures&) {
             pushConfigured(p, GIL_FILTER_BRIGHTNESS, "brightness", &values[2]);
         }},
        {"brightnessHigh", [](gil_pipeline* p, AgreeFixtures&) {
             pushConfigured(p, GIL_FILTER_BRIGHTNESS, "brightness", &values[3]);
         }},
        {"vibranceLow", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_VIBRANCE, "vibrance", &values[4]); }},
        {"vibranceHigh", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_VIBRANCE, "vibrance", &values[5]); }},
        {"levels", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_LEVELS, {{"input_bp", &levels[0]}, {"input_wp", &levels[1]},
                                             {"output_bp", &levels[2]}, {"output_wp", &levels[3]}});
         }},
        {"levelsStep", [](gil_pipeline* p, AgreeFixtures&) {
             // Equal input points leave an input range of zero width, where a plain rescaling
             // would divide by zero. The case checks that both paths settle on the same result
             // there.
             pushKeys(p, GIL_FILTER_LEVELS, {{"input_bp", &step}, {"input_wp", &step}, {"output_bp", &lowOut},
                                             {"output_wp", &highOut}});
         }},
        {"lgg", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_LGG, {{"lift", lift}, {"gain", gain}, {"gamma", gamma}});
         }},
        {"contrastDefault", [](gil_pipeline* p, AgreeFixtures&) { push(p, GIL_FILTER_CONTRAST); }},
        {"contrast", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_CONTRAST, "amount", contrast); }},
        {"vignette", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_VIGNETTE, {{"center", centre}, {"radius", radius}, {"gain", &vgain}});
         }},
        {"vignetteNoBand", [](gil_pipeline* p, AgreeFixtures&) {
             // The second radius value is 0, and the centre is left at the filter's own setting.
             pushKeys(p, GIL_FILTER_VIGNETTE, {{"radius", noBand}, {"gain", &vgain}});
         }},
        {"rampLinear", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_RAMP_LINEAR, {{"pt1", pt1}, {"pt2", pt2}, {"smooth", smooth}});
         }},
        {"rampRadial", [](gil_pipeline* p, AgreeFixtures&) {
             pushKeys(p, GIL_FILTER_RAMP_RADIAL, {{"center", rcentre}, {"radius", &rradius}, {"smooth", smooth}});
         }},
        {"lut3d", [](gil_pipeline* p, AgreeFixtures& fx) {
             // The three sides differ in length, so mixing up two axes of the lattice on one path
             // would show.
             pushConfigured(p, GIL_FILTER_LUT3D, "map", fx.lattice("a", 17, 9, 13, GIL_TABLE_FLOAT, 1));
         }},
        {"lut3d8bitEntries", [](gil_pipeline* p, AgreeFixtures& fx) {
             pushConfigured(p, GIL_FILTER_LUT3D, "map", fx.lattice("b", 5, 7, 6, GIL_TABLE_8, 2));
         }},
        {"lut3dDissolve", [](gil_pipeline* p, AgreeFixtures& fx) {
             // The two lattices differ in size as well as in content, so neither path can get by
             // with applying one's dimensions to the other.
             pushKeys(p, GIL_FILTER_LUT3D_DISSOLVE, {{"map", fx.lattice("a", 17, 9, 13, GIL_TABLE_FLOAT, 1)},
                                                     {"map_dst", fx.lattice("c", 9, 9, 9, GIL_TABLE_FLOAT, 3)},
                                                     {"dissolve", &dissolve}});
         }},
    };
    const struct {
        const char* name;
        uint32_t format;
    } tables[] = {{"tonemap8", GIL_TABLE_8}, {"tonemap10", GIL_TABLE_10}, {"tonemap16", GIL_TABLE_16},
                  {"tonemapFloat", GIL_TABLE_FLOAT}};
    for (const auto& t : tables) {
        // Copied so that the builder holds the format itself, not a reference to a loop variable
        // that is gone when it runs. The key "t" can serve all four formats because each test has
        // fixtures of its own.
        const uint32_t tf = t.format;
        cases.push_back({t.name, [tf](gil_pipeline* p, AgreeFixtures& fx) {
                             pushConfigured(p, GIL_FILTER_TONEMAP, "tonemap", fx.curve("t", tf, 5));
                         }});
    }
    cases.push_back({"tonemapRgb", [](gil_pipeline* p, AgreeFixtures& fx) {
                         pushKeys(p, GIL_FILTER_TONEMAP_RGB, {{"r_tonemap", fx.curve("r", GIL_TABLE_8, 6)},
                                                               {"g_tonemap", fx.curve("g", GIL_TABLE_8, 7)},
                                                               {"b_tonemap", fx.curve("b", GIL_TABLE_8, 8)}});
                     }});
    for (int type = GIL_FILTER_STEREO_RED_CYAN; type <= GIL_FILTER_STEREO_SIDE_BY_SIDE; ++type)
        cases.push_back({nullptr, [type](gil_pipeline* p, AgreeFixtures& fx) {
                             gil_image* bg = fx.image("right", kAgreeWidth, kAgreeHeight, 77);
                             // The texture must exist before the image is handed to the filter of
                             // a GPU pipeline. For the CPU pipeline this call does nothing.
                             fx.textured(p, bg);
                             pushConfigured(p, type, "bg", bg);
                         }});
    return cases;
}

// Lists the cases once for each sample format. The format's suffix keeps the names unique, as
// GoogleTest requires within a suite.
std::vector<AgreeCase> agreeCases()
{
    std::vector<AgreeCase> cases;
    const struct {
        const char* suffix;
        uint32_t format;
    } formats[] = {{"8", GIL_FORMAT_8}, {"16", GIL_FORMAT_16}, {"Float", GIL_FORMAT_FLOAT}};
    for (auto fmt : formats) {
        // The reference points into the vector, and the next add may move its elements. Set the
        // extra fields of a case before adding another one.
        auto add = [&](std::string name, AgreeBuilder b) -> AgreeCase& {
            cases.push_back({name + fmt.suffix, fmt.format, std::move(b), nullptr, nullptr});
            return cases.back();
        };
        add("flipv", [](gil_pipeline* p, AgreeFixtures&) { push(p, GIL_FILTER_FLIPV); });
        add("fliph", [](gil_pipeline* p, AgreeFixtures&) { push(p, GIL_FILTER_FLIPH); });
        // The loop relies on the mosaic types having consecutive values. The type is captured by
        // value, as the builder outlives the loop.
        for (int m = GIL_FILTER_MOSAIC_BGGR; m <= GIL_FILTER_MOSAIC_GRBG; ++m)
            add("mosaic" + std::to_string(m), [m](gil_pipeline* p, AgreeFixtures&) { push(p, m); });
        add("crop", [](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, GIL_FILTER_CROP, "crop", g_crop); });
        for (int s = GIL_FILTER_SET_RGBA; s <= GIL_FILTER_SET_A; ++s)
            add("set" + std::to_string(s),
                  [s](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, s, "rgba", g_colour); });
        add("swapchannel", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_SWAPCHANNEL, "swizzle", letters("rb1a"));
        });
        // One composite pass of pointwise filters, then a flip, then a mosaic.
        add("chain", [](gil_pipeline* p, AgreeFixtures&) {
            push(p, GIL_FILTER_FLIPH);
            pushConfigured(p, GIL_FILTER_SET_G, "rgba", g_colour);
            pushConfigured(p, GIL_FILTER_CROP, "crop", g_crop);
            pushConfigured(p, GIL_FILTER_SWAPCHANNEL, "swizzle", letters("bgra"));
            push(p, GIL_FILTER_FLIPV);
            push(p, GIL_FILTER_MOSAIC_GBRG);
        });
        // The background of swapchannel2 is a stored image bound to unit 1.
        add("swapchannel2", [](gil_pipeline* p, AgreeFixtures&) {
            int store = -1;
            ASSERT_EQ(gil_pipeline_push_store(p, &store), 0);
            // The image is stored before it is overwritten with a flat colour, so the two sources
            // of the swizzle differ and a channel taken from the wrong one is noticed.
            pushConfigured(p, GIL_FILTER_SET_RGBA, "rgba", g_colour);
            ASSERT_EQ(gil_pipeline_push_bind(p, store, 1), 0);
            pushConfigured(p, GIL_FILTER_SWAPCHANNEL2, "swizzle", letters("RbGa"));
        });

        // Each pointwise filter alone, and inside a merged pass at index 1.
        for (const PointwiseCase& pc : pointwiseCases()) {
            // The counter is static and runs on through the three formats, so the remainder wraps
            // it: the names go from stereo56 to stereo67 and start again. This fits twelve unnamed
            // cases; a thirteenth would repeat a name within one format.
            static int stereoCount = 0;
            std::string name = pc.name ? pc.name : "stereo" + std::to_string(56 + stereoCount++ % 12);
            // Copied because the list being looped over is a temporary, gone by the time the
            // builder runs.
            auto one = pc.push;
            add(name, one);
            add(name + "InChain", [one](gil_pipeline* p, AgreeFixtures& fx) {
                // The two neighbours are left unconfigured, so this case is about how the filter
                // is joined to others, not about what they do.
                push(p, GIL_FILTER_SWAPCHANNEL);
                one(p, fx);
                push(p, GIL_FILTER_CROP);
            });
        }

        add("convolution3x3", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_CONVOLUTION3X3, "kernel", g_conv3);
        });
        add("convolution5x5", [](gil_pipeline* p, AgreeFixtures&) { push(p, GIL_FILTER_CONVOLUTION5X5); });
        // The FIR types must have consecutive values. They all receive the same nine weights,
        // enough for the longest kernel.
        for (int type = GIL_FILTER_FIR_V3; type <= GIL_FILTER_FIR_H9; ++type)
            add("fir" + std::to_string(type),
                [type](gil_pipeline* p, AgreeFixtures&) { pushConfigured(p, type, "kernel", g_fir); });
        add("geommatrix", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_GEOMMATRIX, "matrix", g_geommatrix);
        }).smooth = true;
        add("geommatrixLanczos", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_GEOMMATRIX_LANCZOS, "matrix", g_geommatrix);
        }).smooth = true;
        add("geommatrixLanczosShrunk", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_GEOMMATRIX_LANCZOS, "matrix", g_geommatrixShrink);
        }).smooth = true;
        add("geommatrixLanczosThirdTurned", [](gil_pipeline* p, AgreeFixtures&) {
            pushConfigured(p, GIL_FILTER_GEOMMATRIX_LANCZOS, "matrix", g_geommatrixThird);
        }).smooth = true;
        // Outputs larger than the input (the CPU kernel refuses smaller ones
        // and fills the input's extent): positions and bounds are the input's
        // texels, not the output's.
        for (int type : {GIL_FILTER_GEOMMATRIX, GIL_FILTER_GEOMMATRIX_LANCZOS}) {
            const std::string name = type == GIL_FILTER_GEOMMATRIX ? "geommatrix" : "geommatrixLanczos";
            AgreeCase& twice = add(name + "Twice", [type](gil_pipeline* p, AgreeFixtures&) {
                pushConfigured(p, type, "matrix", g_geommatrixTwice);
            });
            // An empty function is not the same as none: it makes the test pass the input's
            // description to the pipeline, here with the default layout unchanged.
            twice.in = [](gil_intrinsics&) {};
            // Doubling the stride along with the width keeps the row long enough: 15384 bytes at 8
            // bits for 3840 * 4 = 15360 bytes of pixels.
            twice.out = [](gil_intrinsics& d) {
                d.width = 2 * kAgreeWidth;
                d.height = 2 * kAgreeHeight;
                d.rowstride = 2 * d.rowstride;
            };
            // Finished before the next add, which may invalidate the reference.
            twice.smooth = twice.inputExtent = true;
            AgreeCase& turned = add(name + "Transposed", [type](gil_pipeline* p, AgreeFixtures&) {
                pushConfigured(p, type, "matrix", g_geommatrixTranspose);
            });
            turned.in = [](gil_intrinsics&) {};
            // Only the height grows, to 40 rows; the comparison still covers the input's 1920 by
            // 10.
            turned.out = [](gil_intrinsics& d) { d.height = 4 * kAgreeHeight; };
            turned.smooth = turned.inputExtent = true;
        }
        for (int type : {GIL_FILTER_DISPLACEMENTMAP, GIL_FILTER_DISPLACEMENTMAP_LANCZOS}) {
            add("displacement" + std::to_string(type), [type](gil_pipeline* p, AgreeFixtures& fx) {
                // The map has two floats per pixel, hence the eight bytes per step below. The
                // image is created by the first pipeline's builder and found again by the second.
                gil_image* map = fx.image("map", kAgreeWidth, kAgreeHeight, 0, GIL_FORMAT_FLOAT, 2);
                // The generator is seeded anew in each build, so the second pipeline writes the
                // same offsets into the shared map again.
                std::mt19937 rng(4);
                for (int r = 0; r < map->height; ++r)
                    for (int c = 0; c < map->width; ++c) {
                        // The offsets reach 0.004 in the first channel and 0.1 in the second, to
                        // either side. The cast to int comes before the subtraction, since the
                        // generator's unsigned values would wrap below zero.
                        float d[2] = {float(int(rng() % 2001) - 1000) * 4e-6f, float(int(rng() % 2001) - 1000) * 1e-4f};
                        std::memcpy(static_cast<uint8_t*>(map->pixels) + size_t(r) * map->rowstride + size_t(c) * 8, d, 8);
                    }
                pushConfigured(p, type, "dmap", fx.handle("map", map));
            }).smooth = true;
        }
        for (int type = GIL_FILTER_DEMOSAIC_BGGR; type <= GIL_FILTER_DEMOSAIC_LUT3_GRBG; ++type)
            add("demosaic" + std::to_string(type), [type](gil_pipeline* p, AgreeFixtures& fx) {
                gil_image* lut = fx.image("lut", 160, 10, 0, GIL_FORMAT_FLOAT, 4);
                std::mt19937 rng(9);
                for (int r = 0; r < lut->height; ++r)
                    for (int i = 0; i < lut->width * 4; ++i) {
                        // Weights run from -0.05 to 0.15, so negative ones are covered too.
                        float w = float(int(rng() % 2001) - 500) * 1e-4f;
                        std::memcpy(static_cast<uint8_t*>(lut->pixels) + size_t(r) * lut->rowstride + size_t(i) * 4, &w, 4);
                    }
                int index = -1;
                ASSERT_EQ(gil_pipeline_filter_push_back(p, type, &index), 0);
                // Only the types from GIL_FILTER_DEMOSAIC_LUT on take a table; the plain ones are
                // pushed without a key.
                if (type >= GIL_FILTER_DEMOSAIC_LUT) {
                    ASSERT_EQ(gil_pipeline_filter_configure(p, index, "lut", lut), 0);
                }
            });
        // Blends take the pipeline image, a stored background and a stored
        // mask. The steps that make them are exact on both paths, so that
        // only the blend itself is compared.
        for (int type = GIL_FILTER_BLEND_INFRONT; type <= GIL_FILTER_BLEND_MASK_LUMA_SWAP; ++type)
            add("blend" + std::to_string(type), [type](gil_pipeline* p, AgreeFixtures&) {
                // Static, because the filters are given addresses and the chain is rendered after
                // this builder has returned.
                static float amount = 0.6f, rampCentre[2] = {0.6f, 0.4f}, rampRadius = 0.2f;
                // Slots of the three stored images: the untouched input, its channel-swapped
                // version, and the ramp used as the mask.
                int original = -1, altered = -1, mask = -1;
                ASSERT_EQ(gil_pipeline_push_store(p, &original), 0);
                pushConfigured(p, GIL_FILTER_SWAPCHANNEL, "swizzle", letters("gbra"));
                ASSERT_EQ(gil_pipeline_push_store(p, &altered), 0);
                pushKeys(p, GIL_FILTER_RAMP_RADIAL, {{"center", rampCentre}, {"radius", &rampRadius}});
                ASSERT_EQ(gil_pipeline_push_store(p, &mask), 0);
                // The ramp has replaced the pipeline image by now, so the altered picture is
                // brought back before the blend. The original then serves as background on unit 1
                // and the mask on unit 2.
                ASSERT_EQ(gil_pipeline_push_blit(p, altered), 0);
                ASSERT_EQ(gil_pipeline_push_bind(p, original, 1), 0);
                ASSERT_EQ(gil_pipeline_push_bind(p, mask, 2), 0);
                pushConfigured(p, type, "amount", &amount);
            });
        for (int type : {GIL_FILTER_SPRITE, GIL_FILTER_SPRITE_LANCZOS})
            add("sprite" + std::to_string(type), [type](gil_pipeline* p, AgreeFixtures& fx) {
                static float amount = 0.8f;
                // The sprite, 700 by 7 pixels, is smaller than the frame, so areas outside it can
                // be compared as well.
                pushKeys(p, type, {{"sprite", fx.image("sprite", 700, 7, 31)}, {"matrix", g_spriteMatrix},
                                   {"amount", &amount}});
            }).smooth = true;
        add("spriteLanczosShrunk", [](gil_pipeline* p, AgreeFixtures& fx) {
            static float amount = 0.9f;
            pushKeys(p, GIL_FILTER_SPRITE_LANCZOS,
                     {{"sprite", fx.image("sprite", 700, 7, 31)}, {"matrix", g_spriteShrink}, {"amount", &amount}});
        }).smooth = true;
        // The planar transform and one projection per output model, with
        // each source model once; wrap mode 1 clamps, 2 repeats.
        const struct {
            int type;
            float data[9];
            int wrap;
        } geometries[] = {
            {70, {30, 1.2f, 0.8f, 0.05f, -0.02f, 1, 0, 0, 0}, 1},
            {70, {90, -1, 1, 0, 0, 1, 0, 0, 0}, 2},
            {71, {10, 1, 1, 0, 0, 1, 0, 0, 0}, 2},
            {79, {0, 1.1f, 1.1f, 0, 0, 0.9f, 0, 0, 0}, 1},
            {87, {0, 1, 1, 0, 0, 1, 0, 0, 0}, 2},
            {95, {-20, 1, 1, 0, 0, 1, 0, 0, 0}, 2},
            {103, {0, 1, 1, 0, 0, 1.1f, 0, 0, 0}, 2},
            {76, {0, 1, 1, 0, 0, 1, 0, 0, 0}, 2},
            {77, {5, 1, 1, 0, 0, 1, 0.3f, 0.2f, 0.1f}, 2},
        };
        int geometryCount = 0;
        for (const auto& g : geometries) {
            // The table is local to this function, so each builder shares ownership of a copy. The
            // address stays the same even when the case itself is copied.
            auto data = std::make_shared<std::vector<float>>(g.data, g.data + 9);
            const int type = g.type, wrap = g.wrap;
            // The running number tells apart entries that use the same type: the first two become
            // geometry70_0 and geometry70_1. It restarts for each format, where the suffix keeps
            // the names distinct.
            add("geometry" + std::to_string(type) + "_" + std::to_string(geometryCount++),
                [type, data, wrap](gil_pipeline* p, AgreeFixtures&) {
                    // The wrap mode travels in the pointer value itself; nothing is stored at that
                    // address.
                    pushKeys(p, type, {{"data", data->data()}, {"wrapMode", reinterpret_cast<void*>(intptr_t(wrap))}});
                }).smooth = true;
        }

        // Layout conversions on both sides of an empty chain.
        auto none = [](gil_pipeline*, AgreeFixtures&) {};
        // A null layout leaves that side at the default RGBA. The last argument marks YCbCr input,
        // whose float results are clamped on the CPU side before they are compared.
        auto convert = [&](std::string name, LayoutFn in, LayoutFn out, bool yuvIn) {
            AgreeCase& c = add("convert" + name, none);
            c.in = std::move(in);
            c.out = std::move(out);
            c.clampCpuFloat = yuvIn;
        };
        convert("FromBgra", interleaved(GIL_ORDER_BGRA, 4), nullptr, false);
        convert("FromArgb", interleaved(GIL_ORDER_ARGB, 4), nullptr, false);
        convert("FromRgb3", interleaved(GIL_ORDER_BGRA, 3), nullptr, false);
        convert("FromYuv444", interleaved(GIL_ORDER_RGBA, 4, GIL_MODEL_YUV), nullptr, true);
        convert("FromYuv444Bgr", interleaved(GIL_ORDER_BGRA, 3, GIL_MODEL_YUV), nullptr, true);
        convert("FromYuv422", packed(GIL_SUB_422, GIL_ORDER_RGBA), nullptr, true);
        convert("FromUyvy422", packed(GIL_SUB_422, GIL_ORDER_BGRA), nullptr, true);
        convert("FromYuv411", packed(GIL_SUB_411, GIL_ORDER_RGBA), nullptr, true);
        convert("FromLuma", interleaved(GIL_ORDER_RGBA, 1, GIL_MODEL_LUMA), nullptr, false);
        convert("FromMask", interleaved(GIL_ORDER_RGBA, 1, GIL_MODEL_MASK), nullptr, false);
        convert("FromPlanarRgb", planar(3, GIL_MODEL_RGB, 0), nullptr, false);
        convert("FromPlanarBgra", planar(4, GIL_MODEL_RGB, 0, GIL_ORDER_BGRA), nullptr, false);
        convert("FromPlanarYuv444", planar(3, GIL_MODEL_YUV, 0), nullptr, true);
        convert("FromPlanarYuv422", planar(3, GIL_MODEL_YUV, GIL_SUB_422), nullptr, true);
        convert("FromPlanarYuv420", planar(3, GIL_MODEL_YUV, GIL_SUB_420), nullptr, true);
        convert("ToBgra", nullptr, interleaved(GIL_ORDER_BGRA, 4), false);
        convert("ToArgb", nullptr, interleaved(GIL_ORDER_ARGB, 4), false);
        convert("ToRgb3", nullptr, interleaved(GIL_ORDER_RGBA, 3), false);
        convert("ToYuv444", nullptr, interleaved(GIL_ORDER_RGBA, 4, GIL_MODEL_YUV), false);
        convert("ToYuv444Bgr", nullptr, interleaved(GIL_ORDER_BGRA, 3, GIL_MODEL_YUV), false);
        convert("ToYuv422", nullptr, packed(GIL_SUB_422, GIL_ORDER_RGBA), false);
        convert("ToYuv411", nullptr, packed(GIL_SUB_411, GIL_ORDER_RGBA), false);
        convert("ToLuma", nullptr, interleaved(GIL_ORDER_RGBA, 1, GIL_MODEL_LUMA), false);
        convert("ToMask", nullptr, interleaved(GIL_ORDER_RGBA, 1, GIL_MODEL_MASK), false);
        convert("ToPlanarRgb", nullptr, planar(4, GIL_MODEL_RGB, 0, GIL_ORDER_BGRA), false);
        convert("ToPlanarYuv444", nullptr, planar(3, GIL_MODEL_YUV, 0), false);
        convert("ToPlanarYuv444Bgra", nullptr, planar(4, GIL_MODEL_YUV, 0, GIL_ORDER_BGRA), false);
        // The one case that converts on both sides, so an input and an output conversion have to
        // work together in one render.
        convert("BgraToYuv422Through", interleaved(GIL_ORDER_BGRA, 4), packed(GIL_SUB_422, GIL_ORDER_BGRA), false);
    }
    return cases;
}

// The case's own name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Filters, CpuGpuAgreement, ::testing::ValuesIn(agreeCases()),
                         [](const ::testing::TestParamInfo<AgreeCase>& i) { return i.param.name; });

} // namespace
