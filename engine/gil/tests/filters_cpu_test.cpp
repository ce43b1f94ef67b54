/*
 * Runs the flip, mosaic, crop, set-colour and channel-swap filters over generated images and
 * compares the samples they write with values worked out in the test, or with ffmpeg's output in
 * one flip test. Apart from that test, which goes through a pipeline, runs go through runWhole,
 * which sets CPU mode, input and output and covers the input's full area, so a rectangle, colour
 * or swizzle has to be configured before it. A result of 0 is success and 1 a refusal, whose text
 * is read from gil_last_error straight after the failing call. The set and swap tests are driven
 * by tables: a case struct, an empty fixture, one test body and a list of cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "gil_test_util.h"
#include "testsupport/testsupport.h"

using giltest::fillRandom;
using giltest::ImagePtr;
using giltest::FilterPtr;
using giltest::letters;
using giltest::makeImage;
using giltest::runWhole;
using giltest::sample;

namespace {

// Size and pixel stride come from a alone, so b must have at least that many rows and columns and
// the same sample layout.
bool samePixels(const gil_image* a, const gil_image* b)
{
    // Compares width times pixelstride bytes per row and steps by each image's own rowstride, so
    // padding at a row's end is ignored and the two strides may differ.
    for (int r = 0; r < a->height; ++r)
        if (std::memcmp(static_cast<uint8_t*>(a->pixels) + size_t(r) * a->rowstride,
                        static_cast<uint8_t*>(b->pixels) + size_t(r) * b->rowstride,
                        size_t(a->width) * a->pixelstride) != 0)
            return false;
    return true;
}

TEST(Flip, TwiceIsIdentityAndNarrowImagesAreKept)
{
    for (int type : {GIL_FILTER_FLIPV, GIL_FILTER_FLIPH}) {
        // One filter object serves both passes, because runWhole sets the input and output again
        // on each call.
        FilterPtr f(gil_filter_create(type));
        auto in = makeImage(7, 5, GIL_FORMAT_16);
        auto mid = makeImage(7, 5, GIL_FORMAT_16);
        auto out = makeImage(7, 5, GIL_FORMAT_16);
        fillRandom(in.get(), 3);
        ASSERT_EQ(runWhole(f.get(), in.get(), mid.get()), 0);
        // Without this check a filter that merely copied its input would pass the round trip
        // below.
        EXPECT_FALSE(samePixels(in.get(), mid.get()));
        ASSERT_EQ(runWhole(f.get(), mid.get(), out.get()), 0);
        EXPECT_TRUE(samePixels(in.get(), out.get())) << type;
    }
    FilterPtr h(gil_filter_create(GIL_FILTER_FLIPH));
    // With a single column the mirror of each row is the row itself, so the output must equal the
    // input.
    auto thin = makeImage(1, 4);
    auto thinOut = makeImage(1, 4);
    fillRandom(thin.get(), 4);
    ASSERT_EQ(runWhole(h.get(), thin.get(), thinOut.get()), 0);
    EXPECT_TRUE(samePixels(thin.get(), thinOut.get()));
    // Two channels: nothing is written and the call succeeds.
    auto two = makeImage(4, 2, GIL_FORMAT_8, 2);
    auto twoOut = makeImage(4, 2, GIL_FORMAT_8, 2);
    fillRandom(two.get(), 5);
    // The marker value makes an untouched output recognisable; the sample read afterwards is the
    // very last one of the 4 by 2 image.
    std::memset(twoOut->pixels, 0xab, twoOut->size);
    ASSERT_EQ(runWhole(h.get(), two.get(), twoOut.get()), 0);
    EXPECT_EQ(sample<uint8_t>(twoOut.get(), 1, 3, 1), 0xab);
}

// The row kernels against a sample-by-sample reference, for every sample width and
// three or four channels (odd widths, so no row is a whole number of vectors).
TEST(Flip, MirrorsEveryPixelOfEverySampleLayout)
{
    for (uint32_t format : {GIL_FORMAT_8, GIL_FORMAT_16, GIL_FORMAT_FLOAT})
        for (int channels : {3, 4}) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(channels));
            FilterPtr f(gil_filter_create(GIL_FILTER_FLIPH));
            auto in = makeImage(37, 3, format, channels);
            auto out = makeImage(37, 3, format, channels);
            fillRandom(in.get(), 41);
            ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
            // Whole pixels are compared, pixelstride bytes at a time, so a kernel that reversed
            // the channels inside a pixel would fail too.
            const size_t ps = size_t(in->pixelstride);
            // Output column c must hold input column 36 - c: column 0 takes 36, and the centre
            // column 18 keeps its own pixel.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 37; ++c)
                    ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(out->pixels) + size_t(r) * out->rowstride + c * ps,
                                          static_cast<uint8_t*>(in->pixels) + size_t(r) * in->rowstride + (36 - c) * ps,
                                          ps),
                              0)
                        << r << "," << c;
        }
}

TEST(Flip, RefusesSmallerOutputAndOddSampleWidths)
{
    FilterPtr f(gil_filter_create(GIL_FILTER_FLIPV));
    auto in = makeImage(4, 4);
    // One row fewer than the input is enough to be refused.
    auto small = makeImage(4, 3);
    EXPECT_EQ(runWhole(f.get(), in.get(), small.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "output image size smaller than input image size in flipv_run_cpu()");
    auto three = makeImage(4, 4, GIL_FORMAT_8, 3);
    // Changed after allocation, so only the description is odd: four pixels of 9 bytes would need
    // 36 bytes a row where 12 were allocated. The filter therefore has to refuse before it touches
    // any pixels.
    three->pixelstride = 9; // 3 bytes per channel
    auto threeOut = makeImage(4, 4, GIL_FORMAT_8, 3);
    threeOut->pixelstride = 9;
    EXPECT_EQ(runWhole(f.get(), three.get(), threeOut.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "pixel stride not supported in gil_filter_flipv_run_cpu()");
}

// The flips agree byte for byte with an outside tool's flips of the same raw
// frames, on the CPU and on the GPU.
TEST(Flip, MatchesFfmpegOnRawFrames)
{
    if (!kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    kztest::TempDir dir;
    // Each case pairs a gil filter with ffmpeg's name for the same flip; format and pixFmt must
    // describe the same bytes, since raw frames carry no header. The 16-bit case compares
    // little-endian samples.
    struct Case {
        int type;
        const char* vf;
        uint32_t format;
        const char* pixFmt;
    } cases[] = {
        {GIL_FILTER_FLIPV, "vflip", GIL_FORMAT_8, "rgba"},
        {GIL_FILTER_FLIPH, "hflip", GIL_FORMAT_8, "rgba"},
        {GIL_FILTER_FLIPH, "hflip", GIL_FORMAT_16, "rgba64le"},
    };
    // Odd in both directions, so a middle row and a middle column exist that must stay where they
    // are.
    const int w = 33, h = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vf);
        auto in = makeImage(w, h, c.format);
        auto out = makeImage(w, h, c.format);
        fillRandom(in.get(), 11);
        // The images are made with tight rows, so the buffer is exactly one raw frame: 33 x 17 x 4
        // = 2244 bytes for 8-bit RGBA.
        std::string raw(static_cast<char*>(in->pixels), in->size);
        ASSERT_TRUE(kztest::writeFile(dir.file("in.raw"), raw));
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        // The size and pixel format before -i describe the headerless input, those after it the
        // output. The -y flag lets later cases overwrite the out.raw left by the one before.
        auto res = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", c.pixFmt, "-s",
                                       size, "-i", dir.file("in.raw"), "-vf", c.vf, "-f", "rawvideo", "-pix_fmt",
                                       c.pixFmt, dir.file("out.raw")});
        ASSERT_EQ(res.exitCode, 0) << res.output;
        std::string expected = kztest::readFile(dir.file("out.raw"));
        // Has to hold before the memcmp below, which reads expected.size() bytes from both
        // buffers.
        ASSERT_EQ(expected.size(), size_t(in->size));

        for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
            // Cleared for each mode, so the GPU pass cannot succeed on pixels left behind by the
            // CPU pass.
            std::memset(out->pixels, 0, out->size);
            gil_pipeline* p = gil_pipeline_initialize(mode, nullptr, nullptr, nullptr);
            ASSERT_EQ(gil_pipeline_filter_push_back(p, c.type, nullptr), 0);
            ASSERT_EQ(gil_pipeline_render(p, in.get(), out.get()), 0);
            gil_pipeline_destroy(p);
            EXPECT_EQ(std::memcmp(out->pixels, expected.data(), expected.size()), 0) << "run mode " << mode;
        }
    }
}

TEST(Mosaic, RggbOnWhiteKeepsOneChannelPerSite)
{
    FilterPtr f(gil_filter_create(GIL_FILTER_MOSAIC_RGGB));
    auto in = makeImage(4, 4);
    auto out = makeImage(4, 4);
    std::memset(in->pixels, 255, in->size);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Even row and even column keep red (0), odd and odd keep blue (2), and the two mixed
            // sites keep green (1). For instance (0,1) and (1,0) both give 1.
            int keep = (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 2 : 1;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sample<uint8_t>(out.get(), r, c, k), k == keep ? 255 : 0) << r << "," << c;
            // Alpha is no part of the pattern and stays opaque at every site.
            EXPECT_EQ(sample<uint8_t>(out.get(), r, c, 3), 255);
        }
}

// The CPU crop follows the GLSL: pixel centres against the fractions, and
// opaque black outside. The old integer bounds kept row 945 and wrote alpha 0.
TEST(Crop, FollowsTheGpuFormula)
{
    FilterPtr f(gil_filter_create(GIL_FILTER_CROP));
    auto in = makeImage(1920, 1080);
    auto out = makeImage(1920, 1080);
    std::memset(in->pixels, 200, in->size);
    // Columns are kept in full and rows are limited to the fractions 0.125 to 0.875, which on 1080
    // rows are the edges 135 and 945.
    float rect[4] = {0.0f, 1.0f, 0.125f, 0.875f};
    gil_filter_configure(f.get(), "crop", rect);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    // Rows just outside the edges: the centre of row 134 is 134.5 / 1080 = 0.1245, below 0.125,
    // and that of row 945 is 945.5 / 1080 = 0.8755, above 0.875.
    for (int r : {0, 134, 945, 1079}) {
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 10, 0), 0) << r;
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 10, 3), 255) << r;
    }
    // Rows just inside: 135.5 / 1080 = 0.1255 and 944.5 / 1080 = 0.8745 both lie between the
    // fractions.
    for (int r : {135, 500, 944})
        EXPECT_EQ(sample<uint8_t>(out.get(), r, 10, 0), 200) << r;

    // A crop that was given no rectangle must pass the image through bit for bit, float samples
    // included.
    FilterPtr whole(gil_filter_create(GIL_FILTER_CROP));
    auto small = makeImage(9, 7, GIL_FORMAT_FLOAT);
    auto smallOut = makeImage(9, 7, GIL_FORMAT_FLOAT);
    fillRandom(small.get(), 8);
    ASSERT_EQ(runWhole(whole.get(), small.get(), smallOut.get()), 0);
    EXPECT_TRUE(samePixels(small.get(), smallOut.get()));
}

// One row of the set-filter table. A null key means the filter runs with its default colour, and
// name becomes part of the test's name.
struct SetCase {
    const char* name;
    int type;
    uint32_t format;
    const char* key;
    float value[4];
    // A negative number can serve as the marker because no case expects a negative sample.
    double want[4]; // negative: the input sample is kept
};

class SetFilter : public ::testing::TestWithParam<SetCase> {};

// Looks at one pixel only, the last of the 3 by 2 image; the row test further down covers every
// position.
TEST_P(SetFilter, WritesTheConfiguredChannels)
{
    const SetCase& c = GetParam();
    FilterPtr f(gil_filter_create(c.type));
    if (c.key)
        gil_filter_configure(f.get(), c.key, const_cast<float*>(c.value));
    auto in = makeImage(3, 2, c.format);
    auto out = makeImage(3, 2, c.format);
    fillRandom(in.get(), 21);
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    for (int k = 0; k < 4; ++k) {
        // The sample type has to follow the format, as sample copies sizeof(T) bytes and also uses
        // that size to find the channel. A double holds all three types exactly.
        double got = c.format == GIL_FORMAT_8    ? sample<uint8_t>(out.get(), 1, 2, k)
                     : c.format == GIL_FORMAT_16 ? sample<uint16_t>(out.get(), 1, 2, k)
                                                 : sample<float>(out.get(), 1, 2, k);
        double inVal = c.format == GIL_FORMAT_8    ? sample<uint8_t>(in.get(), 1, 2, k)
                       : c.format == GIL_FORMAT_16 ? sample<uint16_t>(in.get(), 1, 2, k)
                                                   : sample<float>(in.get(), 1, 2, k);
        // Compares at float precision with a tolerance of a few units in the last place; integer
        // samples of these sizes are still told apart.
        EXPECT_FLOAT_EQ(got, c.want[k] < 0 ? inVal : c.want[k]) << "channel " << k;
    }
}

// Integer wants are the fraction times full scale, rounded: 0.5 x 255 = 127.5 gives 128 and 0.5 x
// 65535 = 32767.5 gives 32768, while -2.0 is clamped to 0. The names must be unique and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFilter,
    ::testing::Values(
        SetCase{"defaultOpaqueRed", GIL_FILTER_SET_RGBA, GIL_FORMAT_8, nullptr, {}, {255, 0, 0, 255}},
        SetCase{"red8", GIL_FILTER_SET_R, GIL_FORMAT_8, "rgba", {0.5f, 0, 0, 0}, {128, -1, -1, -1}},
        SetCase{"red16", GIL_FILTER_SET_R, GIL_FORMAT_16, "rgba", {0.5f, 0, 0, 0}, {32768, -1, -1, -1}},
        // Float samples keep the colour, but a whole-pixel set clamps its alpha to 0..1.
        SetCase{"floatAlphaClamped", GIL_FILTER_SET_RGBA, GIL_FORMAT_FLOAT, "rgba", {1.7f, 0, 0, 1.7f}, {1.7f, 0, 0, 1.0f}},
        SetCase{"floatAlphaClampedBelow", GIL_FILTER_SET_RGBA, GIL_FORMAT_FLOAT, "rgba", {0, 0, 0, -0.5f}, {0, 0, 0, 0}},
        SetCase{"floatAlphaOnlyUnclamped", GIL_FILTER_SET_A, GIL_FORMAT_FLOAT, "rgba", {0, 0, 0, 1.7f}, {-1, -1, -1, 1.7f}},
        SetCase{"rgbKeepsAlpha", GIL_FILTER_SET_RGB, GIL_FORMAT_8, "rgb", {0, 1, 0, 0}, {0, 255, 0, -1}},
        SetCase{"alphaOnly", GIL_FILTER_SET_A, GIL_FORMAT_8, "alpha", {0.0f, 0, 0, 0}, {-1, -1, -1, 0}},
        SetCase{"colourAlphaViaAlphaKey", GIL_FILTER_SET_RGBA, GIL_FORMAT_8, "alpha", {0.0f, 0, 0, 0}, {255, 0, 0, 0}},
        SetCase{"clampedBelowZero", GIL_FILTER_SET_B, GIL_FORMAT_16, "rgba", {0, 0, -2.0f, 0}, {-1, -1, 0, -1}}),
    [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

// Every sample of every layout, into another image and in place: written channels
// hold the colour's bits, the others the input's.
TEST(SetFilterRows, EverySampleInPlaceAndNot)
{
    // Four different values, so a channel written with its neighbour's colour is noticed. In 8
    // bits they become 64, 128, 191 and 255.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (uint32_t format : {GIL_FORMAT_8, GIL_FORMAT_16, GIL_FORMAT_FLOAT})
        for (int channels : {3, 4})
            for (int type : {GIL_FILTER_SET_G, GIL_FILTER_SET_RGB, GIL_FILTER_SET_A})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(channels) + "/" + std::to_string(type) +
                                 (inPlace ? " in place" : ""));
                    FilterPtr f(gil_filter_create(type));
                    gil_filter_configure(f.get(), "rgba", const_cast<float*>(colour));
                    auto in = makeImage(19, 3, format, channels);
                    auto out = makeImage(19, 3, format, channels);
                    fillRandom(in.get(), 43);
                    // The expected untouched samples come from this copy, because an in-place run
                    // overwrites the input. Both images have the same layout, so in->size fits.
                    auto before = makeImage(19, 3, format, channels);
                    std::memcpy(before->pixels, in->pixels, in->size);
                    gil_image* target = inPlace ? in.get() : out.get();
                    ASSERT_EQ(runWhole(f.get(), in.get(), target), 0);
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 19; ++c)
                            for (int k = 0; k < channels; ++k) {
                                // With three channels k never reaches 3, so the alpha-only filter
                                // is expected to leave the whole image as it was.
                                const bool written = type == GIL_FILTER_SET_RGB ? k < 3
                                                     : type == GIL_FILTER_SET_G ? k == 1
                                                                                : k == 3;
                                double want = 0, got = 0;
                                if (format == GIL_FORMAT_8) {
                                    // lround takes halves away from zero, so 0.5 x 255 = 127.5 is
                                    // expected as 128.
                                    want = written ? std::lround(colour[k] * 255) : sample<uint8_t>(before.get(), r, c, k);
                                    got = sample<uint8_t>(target, r, c, k);
                                } else if (format == GIL_FORMAT_16) {
                                    want = written ? std::lround(colour[k] * 65535) : sample<uint16_t>(before.get(), r, c, k);
                                    got = sample<uint16_t>(target, r, c, k);
                                } else {
                                    // No rounding here: the float must come out exactly as
                                    // configured.
                                    want = written ? colour[k] : sample<float>(before.get(), r, c, k);
                                    got = sample<float>(target, r, c, k);
                                }
                                ASSERT_EQ(got, want) << r << "," << c << "," << k;
                            }
                }
}

// One row of the swap-filter table. A null swizzle leaves the filter's default order, which the
// identity case expects to be the input's own.
struct SwapCase {
    const char* name;
    int type;
    uint32_t format;
    const char* swizzle;
    int from[4]; // source per output channel: 0..3 input, 4 zero, 5 full, 6..9 background, -1 zero
};

class SwapFilter : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapFilter, RebuildsPixelsFromTheSwizzle)
{
    const SwapCase& c = GetParam();
    FilterPtr f(gil_filter_create(c.type));
    // When given, the swizzle must have four characters, since letters reads exactly s[0] to s[3]
    // and packs the first into the highest byte.
    if (c.swizzle)
        gil_filter_configure(f.get(), "swizzle", letters(c.swizzle));
    auto in = makeImage(5, 3, c.format);
    auto bg = makeImage(5, 3, c.format);
    auto out = makeImage(5, 3, c.format);
    // Different seeds give the input and the background different contents, so taking a channel
    // from the wrong image shows up.
    fillRandom(in.get(), 31);
    fillRandom(bg.get(), 32);
    gil_filter_configure(f.get(), "bg", bg.get());
    ASSERT_EQ(runWhole(f.get(), in.get(), out.get()), 0);
    // The value a swizzle letter 1 stands for depends on the sample format.
    double full = c.format == GIL_FORMAT_8 ? 255 : c.format == GIL_FORMAT_16 ? 65535 : 1.0;
    // Reads channel k of the last pixel of the 5 by 3 image, whichever image it is given.
    auto get = [&](const gil_image* img, int k) -> double {
        if (c.format == GIL_FORMAT_8)
            return sample<uint8_t>(img, 2, 4, k);
        if (c.format == GIL_FORMAT_16)
            return sample<uint16_t>(img, 2, 4, k);
        return sample<float>(img, 2, 4, k);
    };
    for (int k = 0; k < 4; ++k) {
        int s = c.from[k];
        // Negative codes are dealt with first, as -1 would otherwise pass the s < 4 test and be
        // used as a channel index. Code 9, for the A of rgbA, becomes background channel 9 - 6 =
        // 3.
        double want = s < 0 || s == 4 ? 0 : s == 5 ? full : s < 4 ? get(in.get(), s) : get(bg.get(), s - 6);
        EXPECT_EQ(get(out.get(), k), want) << "channel " << k;
    }
}

// Lower-case letters pick input channels, upper-case ones background channels, and 0 and 1 give
// constants. The letter's position is the output channel: argb puts input alpha into channel 0,
// hence {3, 0, 1, 2}.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwapFilter,
    ::testing::Values(SwapCase{"identity", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_8, nullptr, {0, 1, 2, 3}},
                      SwapCase{"bgra", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_8, "bgra", {2, 1, 0, 3}},
                      SwapCase{"opaque", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_8, "rgb1", {0, 1, 2, 5}},
                      SwapCase{"alphaOnBlack", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_8, "000a", {4, 4, 4, 3}},
                      SwapCase{"fullScale16", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_16, "1gb1", {5, 1, 2, 5}},
                      SwapCase{"float", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_FLOAT, "argb", {3, 0, 1, 2}},
                      SwapCase{"unknownLetterGivesZero", GIL_FILTER_SWAPCHANNEL, GIL_FORMAT_8, "rxba", {0, -1, 2, 3}},
                      SwapCase{"bgAlpha", GIL_FILTER_SWAPCHANNEL2, GIL_FORMAT_8, "rgbA", {0, 1, 2, 9}},
                      SwapCase{"bgColour", GIL_FILTER_SWAPCHANNEL2, GIL_FORMAT_16, "RGBa", {6, 7, 8, 3}}),
    [](const ::testing::TestParamInfo<SwapCase>& i) { return std::string(i.param.name); });

TEST(SwapFilter2, NeedsItsBackground)
{
    // No "bg" is configured on purpose; input and output are both valid, so the background is the
    // only image the error can be about.
    FilterPtr f(gil_filter_create(GIL_FILTER_SWAPCHANNEL2));
    auto in = makeImage(2, 2);
    auto out = makeImage(2, 2);
    EXPECT_EQ(runWhole(f.get(), in.get(), out.get()), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL image in gil_filter_swapchannel2_run_cpu()");
}

} // namespace
