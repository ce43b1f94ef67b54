// The worked examples of the filter families: known inputs with known
// answers, on the CPU kernels (the agreement tests hold the GPU to them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gil_test_util.h"

using giltest::FilterPtr;
using giltest::ImagePtr;
using giltest::makeImage;
using giltest::runWhole;
using giltest::sample;

namespace {

// Writes channels from 0 upward into one interleaved pixel. T must be the image's sample type and
// the list no longer than its channel count, since neither is checked. In a float RGBA image,
// channel 3 of the first pixel lands at byte 3 * 4 = 12.
template <class T>
void setPixel(gil_image* img, int row, int col, std::initializer_list<double> values)
{
    int k = 0;
    for (double v : values) {
        // For integer samples the conversion drops the fraction, so the examples pass whole
        // numbers there. The copy through memcpy asks nothing of the address's alignment.
        T s = T(v);
        std::memcpy(static_cast<uint8_t*>(img->pixels) + size_t(row) * img->rowstride + size_t(col) * img->pixelstride +
                        size_t(k++) * sizeof(T),
                    &s, sizeof(T));
    }
}

// Complements makeImage for layouts other than plain RGBA: channel order, colour model and planes
// are set in the descriptor before the image is created, so that the allocation follows them.
ImagePtr makeLayout(int w, int h, uint32_t format, int channels, uint32_t order, int model, int planar = 0)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, w, h);
    in.format = format;
    in.channels = uint8_t(channels);
    in.channel_order = order;
    in.colormodel = model;
    in.planar = planar;
    ImagePtr img(gil_image_create_empty(&in));
    // An expectation, because the fatal assertions of GoogleTest return without a value and cannot
    // be used in a function that returns an image.
    EXPECT_EQ(gil_image_alloc(img.get()), 0);
    return img;
}

// Reads the layout back from the finished image, so the descriptor given to the filter agrees with
// the memory the filter will meet.
gil_intrinsics layoutOf(const gil_image* img)
{
    gil_intrinsics d;
    gil_intrinsics_default(&d, img->width, img->height);
    gil_image_get_intrinsics(img, &d);
    return d;
}

// A conversion filter of the type over images of one pixel (or two for the
// packed ones), with the non-RGBA side's layout as its "format".
struct ConversionExample {
    const char* name;
    int type;
    uint32_t format;
    int channels;
    uint32_t order;
    int model;
    int planar;
    std::vector<double> input;    // the non-RGBA side's samples for to-RGBA, RGBA for from-RGBA
    std::vector<double> expected; // of the other side
};

// Carries the parameter and nothing else. The plain TEST of the same name further down does not
// use this class, and the two do not clash because the parameterised suite is registered as
// Cases/ConversionExamples.
class ConversionExamples : public ::testing::TestWithParam<ConversionExample> {};

// The index counts samples from the start of pixels, not whole pixels, which is enough for images
// of one pixel. A plane can be read by first pointing pixels at it.
double readSample(const gil_image* img, int index)
{
    const int bytes = gil_format_bytes(img->format);
    return giltest::sampleValue(static_cast<const uint8_t*>(img->pixels) + size_t(index) * bytes, bytes);
}

// The base address is separate from the image, so the same function fills interleaved pixels and
// single planes; the image only supplies the sample size. For 16-bit samples, index 2 is written
// at byte 4.
void writeSample(gil_image* img, void* base, int index, double v)
{
    const int bytes = gil_format_bytes(img->format);
    uint8_t* p = static_cast<uint8_t*>(base) + size_t(index) * bytes;
    // The sample size alone picks the type: one byte, two bytes, and anything else is written as a
    // four-byte float. Integer values lose any fraction.
    if (bytes == 1) {
        *p = uint8_t(v);
    } else if (bytes == 2) {
        uint16_t s = uint16_t(v);
        std::memcpy(p, &s, 2);
    } else {
        float f = float(v);
        std::memcpy(p, &f, 4);
    }
}

TEST_P(ConversionExamples, GiveTheKnownValues)
{
    const ConversionExample& c = GetParam();
    // The two to-RGBA types read the special layout and the other two write it. This decides which
    // image the example's input goes into and which one is compared.
    const bool toRgba = c.type == GIL_FILTER_PLANAR_TO_RGBA || c.type == GIL_FILTER_INTERLEAVE_TO_RGBA;
    ImagePtr side = makeLayout(1, 1, c.format, c.channels, c.order, c.model, c.planar);
    // Has the same sample format as the other side, so an example tests the change of layout or
    // colour model and not a change of sample width.
    ImagePtr rgba = makeImage(1, 1, c.format);
    gil_intrinsics format = layoutOf(side.get());
    FilterPtr f(gil_filter_create(c.type));
    gil_filter_configure(f.get(), "format", &format);
    if (toRgba) {
        // For a planar side, value k is the first sample of plane k; for an interleaved one it is
        // sample k of the only pixel.
        for (size_t k = 0; k < c.input.size(); ++k)
            writeSample(side.get(), c.planar ? side->planes[k] : side->pixels, c.planar ? 0 : int(k), c.input[k]);
        ASSERT_EQ(runWhole(f.get(), side.get(), rgba.get()), 0) << gil_last_error()->message;
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(readSample(rgba.get(), int(k)), c.expected[k], 1e-4) << "channel " << k;
    } else {
        for (size_t k = 0; k < c.input.size(); ++k)
            writeSample(rgba.get(), rgba->pixels, int(k), c.input[k]);
        ASSERT_EQ(runWhole(f.get(), rgba.get(), side.get()), 0) << gil_last_error()->message;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            // A shallow copy of the image structure with pixels pointed at plane k, because
            // readSample looks only at pixels. It owns nothing and is simply dropped; the memory
            // stays with side.
            gil_image probe = *side;
            probe.pixels = c.planar ? side->planes[k] : side->pixels;
            // For integer samples a tolerance of 1e-4 amounts to equality; the room is for the
            // float example.
            EXPECT_NEAR(readSample(&probe, c.planar ? 0 : int(k)), c.expected[k], 1e-4) << "sample " << k;
        }
    }
}

// The 16-bit YCbCr rows are the 8-bit codes times 257: 16 becomes 4112, 128 becomes 32896 and full
// scale is 65535. In floatUnclamped a Y of 8 lies 8 below black, and 1.164 * -8 = -9.312. In
// toLuma pure red gives 255 / 3 = 85, with alpha left out of the mean.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionExamples,
    ::testing::Values(
        ConversionExample{"planarBlack", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 1,
                          {16, 128, 128}, {0, 0, 0, 255}},
        ConversionExample{"planarWhite", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 1,
                          {235, 128, 128}, {255, 255, 255, 255}},
        ConversionExample{"planarRed", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 1,
                          {81, 90, 240}, {255, 24, 0, 255}},
        ConversionExample{"planar16Black", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_16, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 1,
                          {4112, 32896, 32896}, {0, 0, 0, 65535}},
        ConversionExample{"whiteToYuv", GIL_FILTER_PLANAR_FROM_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 1,
                          {255, 255, 255, 255}, {235, 128, 128}},
        ConversionExample{"blackToYuv", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV,
                          0, {0, 0, 0, 255}, {16, 128, 128}},
        ConversionExample{"redToYuv", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA, GIL_MODEL_YUV, 0,
                          {255, 0, 0, 255}, {82, 90, 240}},
        ConversionExample{"black16ToYuvKeepsAlpha", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_16, 4, GIL_ORDER_RGBA,
                          GIL_MODEL_YUV, 0, {0, 0, 0, 1234}, {4112, 32896, 32896, 1234}},
        ConversionExample{"bgraIn", GIL_FILTER_INTERLEAVE_TO_RGBA, GIL_FORMAT_8, 4, GIL_ORDER_BGRA, GIL_MODEL_RGB, 0,
                          {10, 20, 30, 40}, {30, 20, 10, 40}},
        ConversionExample{"bgraOut", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_8, 4, GIL_ORDER_BGRA, GIL_MODEL_RGB, 0,
                          {30, 20, 10, 40}, {10, 20, 30, 40}},
        ConversionExample{"argbIn", GIL_FILTER_INTERLEAVE_TO_RGBA, GIL_FORMAT_8, 4, GIL_ORDER_ARGB, GIL_MODEL_RGB, 0,
                          {40, 10, 20, 30}, {10, 20, 30, 40}},
        ConversionExample{"threePlanesOpaque", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_8, 3, GIL_ORDER_RGBA,
                          GIL_MODEL_RGB, 1, {1, 2, 3}, {1, 2, 3, 255}},
        ConversionExample{"bgraPlanes", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_16, 4, GIL_ORDER_BGRA, GIL_MODEL_RGB, 1,
                          {3, 2, 1, 9}, {1, 2, 3, 9}},
        // Out to planes of an order without alpha: only the letters it holds.
        ConversionExample{"rgbPlanesOut", GIL_FILTER_PLANAR_FROM_RGBA, GIL_FORMAT_16, 3, 0x72676200u, GIL_MODEL_RGB, 1,
                          {1, 2, 3, 9}, {1, 2, 3}},
        // Float YCbCr stays unclamped on the CPU (the GPU clamps): Y below 16 gives negative RGB.
        ConversionExample{"floatUnclamped", GIL_FILTER_PLANAR_TO_RGBA, GIL_FORMAT_FLOAT, 3, GIL_ORDER_RGBA,
                          GIL_MODEL_YUV, 1, {8.0 / 255, 128.0 / 255, 128.0 / 255}, {-9.312 / 255, -9.312 / 255, -9.312 / 255, 1}},
        // Both one-channel forms on both paths: luma is the mean, mask the alpha.
        ConversionExample{"toLuma", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_8, 1, GIL_ORDER_RGBA, GIL_MODEL_LUMA, 0,
                          {255, 0, 0, 0}, {85}},
        ConversionExample{"toMask", GIL_FILTER_INTERLEAVE_FROM_RGBA, GIL_FORMAT_8, 1, GIL_ORDER_RGBA, GIL_MODEL_MASK, 0,
                          {255, 0, 0, 17}, {17}}),
    [](const ::testing::TestParamInfo<ConversionExample>& i) { return std::string(i.param.name); });

// Packed 4:2:2 in both orders gives a black and a white pixel.
TEST(ConversionExamples, Packed422Orders)
{
    // Both packings are built from the same descriptor but for the channel order, so that field
    // alone must tell the kernel where luma and chroma sit.
    for (uint32_t order : {GIL_ORDER_BGRA, GIL_ORDER_RGBA}) {
        gil_intrinsics d;
        gil_intrinsics_default(&d, 2, 1);
        d.channel_order = order;
        d.colormodel = GIL_MODEL_YUV;
        d.subsampling = GIL_SUB_422;
        ImagePtr in(gil_image_create_empty(&d));
        ASSERT_EQ(gil_image_alloc(in.get()), 0);
        // Two pixels share four bytes. The first row has chroma in front of each luma, the second
        // has luma first; both hold luma 16 and 235 with neutral chroma of 128.
        const uint8_t bytes[2][4] = {{128, 16, 128, 235}, {16, 128, 235, 128}};
        std::memcpy(in->pixels, bytes[order == GIL_ORDER_RGBA ? 1 : 0], 4);
        ImagePtr out = makeImage(2, 1);
        FilterPtr f(gil_filter_create(GIL_FILTER_INTERLEAVE_TO_RGBA));
        gil_filter_configure(f.get(), "format", &d);
        ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sample<uint8_t>(out.get(), 0, 0, k), 0);
            EXPECT_EQ(sample<uint8_t>(out.get(), 0, 1, k), 255);
        }
        EXPECT_EQ(sample<uint8_t>(out.get(), 0, 1, 3), 255);
    }
}

// Each site of the cell carries only its own colour: red at the top left, blue at the bottom right
// and two different greens, 120 and 100, on the other diagonal.
TEST(DemosaicExamples, RggbCell)
{
    FilterPtr f(gil_filter_create(GIL_FILTER_DEMOSAIC_RGGB));
    ImagePtr in = makeImage(2, 2);
    ImagePtr out = makeImage(2, 2);
    std::memset(in->pixels, 0, in->size);
    setPixel<uint8_t>(in.get(), 0, 0, {200, 0, 0, 0});
    setPixel<uint8_t>(in.get(), 1, 0, {0, 100, 0, 0});
    setPixel<uint8_t>(in.get(), 0, 1, {0, 120, 0, 0});
    setPixel<uint8_t>(in.get(), 1, 1, {0, 0, 50, 0});
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    // Red 200 and blue 50 spread over the whole cell. A green site keeps its own green, 120 or
    // 100, while the red and blue sites take the mean of the two, (120 + 100) / 2 = 110. Unequal
    // greens make a swapped pair visible.
    const int expected[2][2][4] = {{{200, 110, 50, 255}, {200, 120, 50, 255}}, {{200, 100, 50, 255}, {200, 110, 50, 255}}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(sample<uint8_t>(out.get(), r, c, k), expected[r][c][k]) << r << "," << c << "," << k;
}

TEST(CurveTableExamples, GeneratedEntries)
{
    // One expected table entry: the curve type and its parameter, then the position and the byte
    // there. For the first row, 255 * (128 / 255)^2.2 is about 55.98, stored as 56.
    struct Entry {
        int type;
        double parameter;
        int index, value;
    } entries[] = {
        {3, 2.2, 128, 56}, {3, 2.2, 255, 255}, {3, 2.2, 0, 0}, {13, 0, 128, 61}, {20, 0, 0, 0},
        {20, 0, 127, 127}, {20, 0, 128, 128},  {20, 0, 255, 255}, {19, 1, 200, 0},
        // A log-to-linear curve far above 1 saturates instead of wrapping to a low byte.
        {9, 17, 255, 255},
    };
    for (const Entry& e : entries) {
        gil_curve_table* t = gil_curve_table_create(e.type, e.parameter);
        // The checks below read through the pointer, so a refused type has to stop the test here.
        ASSERT_NE(t, nullptr) << e.type;
        EXPECT_EQ(t->kind, GIL_KIND_CURVE_TABLE);
        EXPECT_EQ(t->length, 256);
        EXPECT_EQ(static_cast<uint8_t*>(t->table)[e.index], e.value) << "type " << e.type << " entry " << e.index;
        gil_curve_table_destroy(t);
    }
    gil_curve_table* saturated = gil_curve_table_create(9, 17);
    // A value that wrapped past 255 would show as a drop from one entry to the next. Starting at 1
    // gives each comparison a predecessor.
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(static_cast<uint8_t*>(saturated->table)[i], static_cast<uint8_t*>(saturated->table)[i - 1]) << i;
    gil_curve_table_destroy(saturated);
    // Types without a curve, one inside the range of numbers used above and one past it, give null
    // and so leave nothing to destroy.
    EXPECT_EQ(gil_curve_table_create(5, 1.0), nullptr);
    EXPECT_EQ(gil_curve_table_create(21, 1.0), nullptr);

    // The S-curve is symmetric; the log pair undo each other.
    gil_curve_table* s = gil_curve_table_create(20, 0);
    gil_curve_table* toLinear = gil_curve_table_create(15, 0);
    gil_curve_table* toLog = gil_curve_table_create(16, 0);
    // These pointers lead into the tables and are valid only until the destroy calls at the end.
    const auto* se = static_cast<uint8_t*>(s->table);
    const auto* a = static_cast<uint8_t*>(toLinear->table);
    const auto* b = static_cast<uint8_t*>(toLog->table);
    for (int i = 0; i < 256; ++i) {
        // Mirrored entries add up to full scale, such as 127 + 128 = 255. The allowance of 1
        // covers the rounding of the two entries.
        EXPECT_NEAR(se[i] + se[255 - i], 255, 1) << i;
        if (a[i] > 20 && a[i] < 250) { // where the linear side has steps to spare
            // Sends i through the first table and its result through the second. The value passes
            // through 8 bits on the way, so it may come back up to 2 steps off.
            EXPECT_NEAR(b[a[i]], i, 2) << i;
        }
    }
    gil_curve_table_destroy(s);
    gil_curve_table_destroy(toLinear);
    gil_curve_table_destroy(toLog);
}

TEST(LatticeExamples, LatticePointsReturnTheirEntriesAndDissolveEnds)
{
    gil_lut3d* zero = gil_lut3d_create(33, 33, 33);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->format, GIL_TABLE_FLOAT);
    // The index 33 * 33 * 33 * 3 - 1 = 107810 is the last float of the lattice, so the zeros are
    // checked at the far end of the block.
    EXPECT_EQ(static_cast<float*>(zero->data)[33 * 33 * 33 * 3 - 1], 0.0f);
    gil_lut3d_destroy(zero);
    // A zero side, a negative side, and three positive sides whose product is 2^60. That product
    // would wrap to 0 in 32-bit arithmetic, so the size has to be checked without such a wrap.
    for (auto size : {std::vector<int>{0, 4, 4}, {4, -1, 4}, {1 << 20, 1 << 20, 1 << 20}})
        EXPECT_EQ(gil_lut3d_create(size[0], size[1], size[2]), nullptr) << gil_last_error()->message;

    // Three different sides, so that mixing up two axes leads to another entry instead of passing
    // unnoticed.
    gil_lut3d* a = gil_lut3d_create(4, 3, 2);
    gil_lut3d* b = gil_lut3d_create(4, 3, 2);
    // Each float gets its own value, and the second lattice holds one minus the first, so a result
    // shows both the entry and the lattice it came from.
    for (int i = 0; i < 4 * 3 * 2 * 3; ++i) {
        static_cast<float*>(a->data)[i] = float(i) / 100.0f;
        static_cast<float*>(b->data)[i] = 1.0f - float(i) / 100.0f;
    }
    ImagePtr in = makeImage(1, 1, GIL_FORMAT_FLOAT);
    ImagePtr out = makeImage(1, 1, GIL_FORMAT_FLOAT);
    const int ir = 2, ig = 1, ib = 1; // lattice point i of n stands for coordinate i / (n - 1)
    // The point falls exactly on the lattice, at 2/3, 1/2 and 1, so interpolation has nothing to
    // blend and the entry should come back as stored.
    setPixel<float>(in.get(), 0, 0, {ir / 3.0, ig / 2.0, ib / 1.0, 0.7});
    // Red runs fastest and blue slowest, with three floats an entry: (2 + 4 * (1 + 3 * 1)) * 3 =
    // 54. The first lattice holds 0.54, 0.55 and 0.56 there, the second 0.46, 0.45 and 0.44.
    const int entry = (ir + 4 * (ig + 3 * ib)) * 3;
    FilterPtr f(gil_filter_create(GIL_FILTER_LUT3D));
    gil_filter_configure(f.get(), "map", a);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, k), static_cast<float*>(a->data)[entry + k]);
    // The lattice has no alpha, so the input's alpha must pass through.
    EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, 3), 0.7f);
    // Only the two ends are tried: 0 has to give the first lattice alone and 1 the destination
    // alone.
    for (float dissolve : {0.0f, 1.0f}) {
        FilterPtr d(gil_filter_create(GIL_FILTER_LUT3D_DISSOLVE));
        gil_filter_configure(d.get(), "map", a);
        gil_filter_configure(d.get(), "map_dst", b);
        gil_filter_configure(d.get(), "dissolve", &dissolve);
        ASSERT_EQ(runWhole(d.get(), in.get(), out.get()), 0);
        const float* expect = static_cast<float*>(dissolve == 0.0f ? a->data : b->data);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, k), expect[entry + k]) << dissolve;
    }
    gil_lut3d_destroy(a);
    gil_lut3d_destroy(b);
}

// One-parameter colour filters and tone filters on float samples.
struct ToneExample {
    const char* name;
    int type;
    // Null leaves the filter at its default settings; the value is then empty and is not passed
    // on.
    const char* key;
    // Must hold as many floats as the key reads, one for a single amount and three for a setting
    // with one value per channel, because only a pointer is handed over and no length.
    std::vector<float> value;
    std::vector<double> in;
    std::vector<double> expected;
    // An absolute difference, set for each example: wider where the expected numbers are rounded,
    // as in 0.2836.
    double tolerance;
};

// Only a carrier for the parameter, like the conversion class above; the plain tests named
// ToneExamples are a separate suite.
class ToneExamples : public ::testing::TestWithParam<ToneExample> {};

TEST_P(ToneExamples, MapKnownColours)
{
    const ToneExample& c = GetParam();
    FilterPtr f(gil_filter_create(c.type));
    // The values live in the parameter and are const there, while the configure call takes a
    // pointer to non-const; the cast bridges that.
    if (c.key)
        gil_filter_configure(f.get(), c.key, const_cast<float*>(c.value.data()));
    ImagePtr in = makeImage(1, 1, GIL_FORMAT_FLOAT);
    ImagePtr out = makeImage(1, 1, GIL_FORMAT_FLOAT);
    setPixel<float>(in.get(), 0, 0, {c.in[0], c.in[1], c.in[2], c.in[3]});
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    // Alpha is compared along with the colours, so each row also says that the filter leaves alpha
    // as it was.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(sample<float>(out.get(), 0, 0, k), c.expected[k], c.tolerance) << "channel " << k;
}

// The rows favour points that stay put whatever the strength, such as contrast at 0.5 with three
// different amounts, or ends such as brightness 0. The lift row sets red alone: its base falls
// below zero and gives 0, while green and blue keep 0.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneExamples,
    ::testing::Values(
        ToneExample{"shadowsLiftsTenPercent", GIL_FILTER_SHADOWS, "shadows", {2.0f}, {0.1, 0.1, 0.1, 0.5}, {0.2836, 0.2836, 0.2836, 0.5}, 1e-3},
        ToneExample{"shadowsZeroDeepens", GIL_FILTER_SHADOWS, "shadows", {0.0f}, {0.02, 0.5, 1, 0.5}, {0, 0.425, 1, 0.5}, 1e-3},
        ToneExample{"vibranceZeroIsGrey", GIL_FILTER_VIBRANCE, "vibrance", {0.0f}, {0.2, 0.5, 0.9, 0.3}, {0.45, 0.45, 0.45, 0.3}, 1e-6},
        ToneExample{"brightnessZeroIsBlack", GIL_FILTER_BRIGHTNESS, "brightness", {0.0f}, {0.2, 0.5, 0.9, 0.3}, {0, 0, 0, 0.3}, 1e-6},
        ToneExample{"brightnessTwoKeepsWhite", GIL_FILTER_BRIGHTNESS, "brightness", {2.0f}, {1, 0.0, 0.5, 0.3}, {1, 0, 0.668, 0.3}, 2e-3},
        ToneExample{"neutralBrightness", GIL_FILTER_BRIGHTNESS, nullptr, {}, {0.2, 0.5, 0.9, 0.3}, {0.2, 0.5, 0.9, 0.3}, 1e-5},
        ToneExample{"contrastMidGreyFixed", GIL_FILTER_CONTRAST, "amount", {1.7f, 0.4f, 3.0f}, {0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5, 1}, 1e-6},
        ToneExample{"contrastEnds", GIL_FILTER_CONTRAST, nullptr, {}, {0, 1, 0.5, 1}, {0, 1, 0.5, 1}, 1e-6},
        ToneExample{"levelsPoints", GIL_FILTER_LEVELS, nullptr, {}, {0.2, 0.8, 0.1, 1}, {0.2, 0.8, 0.1, 1}, 1e-6},
        ToneExample{"lggNegativeBaseIsZero", GIL_FILTER_LGG, "lift", {-0.5f, 0, 0}, {0.2, 0.2, 0.2, 1}, {0, 0.2, 0.2, 1}, 1e-6}),
    [](const ::testing::TestParamInfo<ToneExample>& i) { return std::string(i.param.name); });

TEST(ToneExamples, LevelsMapBlackAndWhitePoints)
{
    // Input 0.2 to 0.8 is stretched onto output 0.1 to 0.9. The third sample, 0.05, lies below the
    // input black point and must stop at 0.1 instead of running on below it.
    float bp = 0.2f, wp = 0.8f, obp = 0.1f, owp = 0.9f;
    FilterPtr f(gil_filter_create(GIL_FILTER_LEVELS));
    gil_filter_configure(f.get(), "input_bp", &bp);
    gil_filter_configure(f.get(), "input_wp", &wp);
    gil_filter_configure(f.get(), "output_bp", &obp);
    gil_filter_configure(f.get(), "output_wp", &owp);
    ImagePtr in = makeImage(1, 1, GIL_FORMAT_FLOAT);
    ImagePtr out = makeImage(1, 1, GIL_FORMAT_FLOAT);
    setPixel<float>(in.get(), 0, 0, {0.2, 0.8, 0.05, 1});
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    EXPECT_NEAR(sample<float>(out.get(), 0, 0, 0), 0.1, 1e-6);
    EXPECT_NEAR(sample<float>(out.get(), 0, 0, 1), 0.9, 1e-6);
    EXPECT_NEAR(sample<float>(out.get(), 0, 0, 2), 0.1, 1e-6);
    // Equal input points step at the black point instead of dividing by zero.
    gil_filter_configure(f.get(), "input_wp", &bp);
    // One sample just below the step, one exactly on it and one well above. The one on it already
    // counts as white, so 0.19 gives 0.1 while 0.2 and 0.7 give 0.9.
    setPixel<float>(in.get(), 0, 0, {0.19, 0.2, 0.7, 1});
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, 0), 0.1f);
    EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, 1), 0.9f);
    EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, 2), 0.9f);
    // An output black point above the white point wins everywhere.
    gil_filter_configure(f.get(), "output_bp", &owp);
    gil_filter_configure(f.get(), "output_wp", &obp);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(sample<float>(out.get(), 0, 0, k), 0.9f);
}

// Neutral settings leave 8-bit pictures exactly as they were.
TEST(ToneExamples, NeutralSettingsKeep8BitPixels)
{
    ImagePtr in = makeImage(64, 3);
    giltest::fillRandom(in.get(), 5);
    // These types are neutral as created and are run without any setting. Contrast is handled
    // after the loop, where it is given an amount of 1 for each of its three channels.
    for (int type : {GIL_FILTER_BRIGHTNESS, GIL_FILTER_VIBRANCE, GIL_FILTER_SHADOWS, GIL_FILTER_VIGNETTE, GIL_FILTER_LGG,
                     GIL_FILTER_LEVELS, GIL_FILTER_CCMATRIX}) {
        FilterPtr f(gil_filter_create(type));
        // A new output for each type, so that a kernel which wrote nothing could not pass on the
        // picture left by the one before.
        ImagePtr out = makeImage(64, 3);
        ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0) << type;
        EXPECT_EQ(std::memcmp(in->pixels, out->pixels, in->size), 0) << type;
    }
    float one[3] = {1, 1, 1};
    FilterPtr contrast(gil_filter_create(GIL_FILTER_CONTRAST));
    gil_filter_configure(contrast.get(), "amount", one);
    ImagePtr out = makeImage(64, 3);
    ASSERT_EQ(runWhole(contrast.get(), in.get(), out.get()), 0);
    EXPECT_EQ(std::memcmp(in->pixels, out->pixels, in->size), 0);
}

// The picture is twice as wide as it is high, so distances measured against the width and against
// the height give different answers.
TEST(RampExamples, DefaultsOnAThousandByFiveHundred)
{
    ImagePtr in = makeImage(1000, 500);
    ImagePtr out = makeImage(1000, 500);
    FilterPtr linear(gil_filter_create(GIL_FILTER_RAMP_LINEAR));
    ASSERT_EQ(runWhole(linear.get(), in.get(), out.get()), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 0, 0, 3), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 499, 999, 3), 255);
    // The middle is bounded loosely, to between 100 and 155, which holds the ramp to roughly half
    // way without fixing its exact shape.
    EXPECT_GT(sample<uint8_t>(out.get(), 250, 500, 3), 100);
    EXPECT_LT(sample<uint8_t>(out.get(), 250, 500, 3), 155);
    // The linear ramp runs along the columns, so a column has the same alpha on the top, a middle
    // and the bottom row. Its colour is full, and only alpha carries the ramp.
    for (int r : {0, 123, 499}) {
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 700, 3), sample<uint8_t>(out.get(), 0, 700, 3));
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 700, 0), 255);
    }
    FilterPtr radial(gil_filter_create(GIL_FILTER_RAMP_RADIAL));
    ASSERT_EQ(runWhole(radial.get(), in.get(), out.get()), 0);
    // The radial ramp is opaque at the centre, row 250 and column 500. Columns 701 and 299 are
    // each 201 pixels from it and must be fully transparent on both sides.
    EXPECT_EQ(sample<uint8_t>(out.get(), 250, 500, 3), 255);
    EXPECT_EQ(sample<uint8_t>(out.get(), 250, 701, 3), 0);
    EXPECT_EQ(sample<uint8_t>(out.get(), 250, 299, 3), 0);
    float half = 0.5f;
    // The same filter runs again with only the radius changed. At 0.5 the reach is about half the
    // width, 500 pixels; half the height would be 250 and would leave column 850 transparent.
    gil_filter_configure(radial.get(), "radius", &half);
    ASSERT_EQ(runWhole(radial.get(), in.get(), out.get()), 0);
    EXPECT_GT(sample<uint8_t>(out.get(), 250, 850, 3), 0);  // 350 pixels away: still inside
    EXPECT_GT(sample<uint8_t>(out.get(), 499, 500, 3), 0);  // 250 down, inside as well
    EXPECT_EQ(sample<uint8_t>(out.get(), 250, 999, 3), 0);  // about 500 away
}

// Picture and sprite have the same size, so with the default placement each picture pixel has its
// sprite pixel and the blend can be worked out by hand.
TEST(SpriteExamples, AmountAndOutsideKeepThePicture)
{
    ImagePtr in = makeImage(8, 6);
    giltest::fillRandom(in.get(), 12);
    ImagePtr sprite = makeImage(8, 6);
    std::memset(sprite->pixels, 200, sprite->size); // opaque enough: alpha 200
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            setPixel<uint8_t>(sprite.get(), r, c, {10, 20, 30, 255});
    // Amount 0 keeps the picture, 1 lays the opaque sprite over it, and half
    // of it is truncated, not rounded (odd sums end on .5); alpha stays.
    for (float amount : {0.0f, 0.5f, 1.0f}) {
        // Built anew for each amount, along with the output, so that the three results are
        // independent of each other.
        FilterPtr f(gil_filter_create(GIL_FILTER_SPRITE));
        gil_filter_configure(f.get(), "sprite", sprite.get());
        gil_filter_configure(f.get(), "amount", &amount);
        ImagePtr out = makeImage(8, 6);
        ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c) {
                for (int k = 0; k < 3; ++k) {
                    // Repeats the sprite colour set above, 10, 20 and 30 for channels 0 to 2. If
                    // one changes, the other must follow.
                    const int picture = sample<uint8_t>(in.get(), r, c, k), drawn = 10 * (k + 1);
                    // The integer division truncates just as the kernel should: a picture value of
                    // 13 under a drawn 10 gives 23 / 2 = 11, not 12.
                    const int expected = amount == 0.0f ? picture : amount == 1.0f ? drawn : (picture + drawn) / 2;
                    EXPECT_EQ(sample<uint8_t>(out.get(), r, c, k), expected) << amount << " " << r << " " << c;
                }
                // The sprite's alpha of 255 weighs the blend but is not written; the output keeps
                // the picture's own alpha.
                EXPECT_EQ(sample<uint8_t>(out.get(), r, c, 3), sample<uint8_t>(in.get(), r, c, 3));
            }
    }
    // A matrix that moves the sprite far away leaves the picture as it was.
    float away[9] = {1, 0, 5, 0, 1, 5, 0, 0, 1};
    FilterPtr f(gil_filter_create(GIL_FILTER_SPRITE_LANCZOS));
    gil_filter_configure(f.get(), "sprite", sprite.get());
    gil_filter_configure(f.get(), "matrix", away);
    ImagePtr out = makeImage(8, 6);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    EXPECT_EQ(std::memcmp(in->pixels, out->pixels, in->size), 0);
}

TEST(LanczosExamples, TapSetAsPrinted)
{
    // The centre tap is returned apart from the other sixteen, so the whole set has seventeen
    // taps.
    double centre = 0, w[16];
    gil_lanczos4x4_weights(&centre, w);
    char text[32];
    // The weights are compared as printed text, which holds them to six decimals including the
    // rounding and the sign.
    std::snprintf(text, sizeof(text), "%f", centre);
    EXPECT_STREQ(text, "0.105719");
    std::snprintf(text, sizeof(text), "%f %f %f", w[5], w[4], w[0]);
    EXPECT_STREQ(text, "0.369575 -0.082128 0.018251");
    // Starts from the centre tap, which is not in the array. A total of 1 is what lets an area of
    // one flat colour keep its value.
    double sum = centre;
    for (double v : w)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

// Shrinking noise through the Lanczos warps: the taps spread with the scale,
// so each output pixel averages the source under it instead of picking a few
// neighbouring pixels (which keeps the noise nearly as strong as it was).
TEST(LanczosExamples, ShrinkingAveragesTheSourceUnderEachPixel)
{
    const int size = 240;
    ImagePtr noise = makeImage(size, size);
    giltest::fillRandom(noise.get(), 7);
    // Alpha is made opaque after the random fill, because the sprite run blends by it and random
    // alpha would let the picture underneath show through.
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            static_cast<uint8_t*>(noise->pixels)[size_t(r) * noise->rowstride + size_t(c) * 4 + 3] = 255;
    // Returns the standard deviation of green over the top left square of the given side, and its
    // mean through the pointer. Four pixels at each edge are skipped to keep edge effects out, so
    // the side must be larger than 8 or no sample is counted.
    auto spread = [&](const gil_image* img, int extent, double* mean) {
        double sum = 0, squares = 0;
        int n = 0;
        for (int r = 4; r < extent - 4; ++r)
            for (int c = 4; c < extent - 4; ++c) {
                const double v = sample<uint8_t>(img, r, c, 1);
                sum += v, squares += v * v, ++n;
            }
        *mean = sum / n;
        // Mean of the squares minus the square of the mean, taken in doubles: the values 10 and 20
        // give 250 - 225 = 25, a deviation of 5.
        return std::sqrt(squares / n - *mean * *mean);
    };
    double sourceMean = 0;
    const double sourceSpread = spread(noise.get(), size, &sourceMean);
    for (int type : {GIL_FILTER_GEOMMATRIX_LANCZOS, GIL_FILTER_SPRITE_LANCZOS})
        for (float scale : {2.0f, 4.0f}) {
            // Source positions per output pixel (the sprite's relative
            // coordinates give the same over an equal-sized picture).
            float m[9] = {scale, 0, 0, 0, scale, 0, 0, 0, 1};
            FilterPtr f(gil_filter_create(type));
            gil_filter_configure(f.get(), "matrix", m);
            // In the sprite case this is the picture underneath and the noise is drawn over it;
            // the geometry case reads the noise directly and leaves it unused.
            ImagePtr in = makeImage(size, size), out = makeImage(size, size);
            if (type == GIL_FILTER_SPRITE_LANCZOS) {
                gil_filter_configure(f.get(), "sprite", noise.get());
                ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
            } else {
                ASSERT_EQ(runWhole(f.get(), noise.get(), out.get()), 0);
            }
            double mean = 0;
            // Only the part covered by the shrunk source is measured: 240 / 2 = 120 pixels a side
            // at scale 2, and 60 at scale 4.
            const double shrunk = spread(out.get(), int(size / scale), &mean);
            EXPECT_NEAR(mean, sourceMean, 3.0) << type << " at 1/" << scale;
            // The mean of four independent pixels has half their deviation and that of sixteen a
            // quarter, so real averaging gets below 0.55 at both scales. Picking single source
            // pixels would leave the ratio near 1.
            EXPECT_LT(shrunk, 0.55 * sourceSpread) << type << " at 1/" << scale;
        }
}

} // namespace

