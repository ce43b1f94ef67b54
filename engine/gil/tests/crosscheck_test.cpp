// The filters against an outside tool's filters of the same raw frames, on the
// CPU and (where the chain needs no second image) on the GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gil_test_util.h"
#include "testsupport/testsupport.h"

using giltest::ImagePtr;
using giltest::impl;
using giltest::letters;
using giltest::makeImage;
using giltest::makePipeline;
using giltest::pushConfigured;

namespace {

// Both sizes are even, so 4:2:0 chroma planes come out at exactly 32 by 24 and packed 4:2:2 groups
// fill each row. They also differ, so mixing up width and height shows in the result.
constexpr int kW = 64, kH = 48;

// Each test feeds the same bytes to ffmpeg() and to one of our pipelines, then compares the two
// frames sample by sample. The outside result is the reference, so its graph must spell out the
// same formula, range and channel layout as our filter.
class FfmpegCrossCheck : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without the program
    // reports skips, not failures.
    void SetUp() override
    {
        if (!kztest::haveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg not installed";
    }

    // Runs a filter graph over raw inputs ({pix_fmt, size, bytes}) and returns
    // the raw frame it writes in outFormat.
    std::string ffmpeg(const std::vector<std::vector<std::string>>& inputs, const std::string& graph,
                       const std::string& outFormat)
    {
        // One filter thread: the outside tool's column convolution is off at its
        // slice joins when it threads.
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-filter_threads", "1",
                                         "-sws_flags", "accurate_rnd+full_chroma_int"};
        // Raw files carry no header, so format and size must stand before the -i they describe.
        // The order of inputs is the order of the graph's labels: inputs[0] is [0], inputs[1] is
        // [1].
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::string file = m_dir.file("in" + std::to_string(i) + ".raw");
            EXPECT_TRUE(kztest::writeFile(file, inputs[i][2]));
            argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", inputs[i][0], "-s", inputs[i][1], "-i", file});
        }
        // The simple -vf form takes one input; graphs that name [0] and [1] need -filter_complex.
        // Options placed after the last input describe the output file.
        argv.insert(argv.end(), {inputs.size() > 1 ? "-filter_complex" : "-vf", graph, "-f", "rawvideo", "-pix_fmt",
                                 outFormat, m_dir.file("out.raw")});
        kztest::CommandResult r = kztest::runCommand(argv);
        // An ASSERT can't be used in a function that returns a value, so a failed run is recorded
        // here and the test goes on to the comparison.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return kztest::readFile(m_dir.file("out.raw"));
    }

    // The test framework builds a new fixture for each test, so tests do not share this directory.
    // Calls within one test reuse the same file names, which is why the command line carries -y.
    kztest::TempDir m_dir;
};

std::string sizeText(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// Tight rows of an interleaved image's pixels.
std::string rawOf(const gil_image* img, int bytesPerPixel)
{
    std::string raw;
    // Copying row by row drops any padding between width times bytesPerPixel and rowstride; the
    // outside tool expects rows with no gaps.
    for (int r = 0; r < img->height; ++r)
        raw.append(static_cast<const char*>(img->pixels) + size_t(r) * img->rowstride, size_t(img->width) * bytesPerPixel);
    return raw;
}

// Compares channels [0, channels) of each pixel of our RGBA output with an
// outside frame of `stride` bytes a pixel, over the region that counts.
void expectNear(const gil_image* ours, const std::string& theirs, int stride, int channels, int tolerance,
                int margin = 0)
{
    // The loops index theirs without further checks, so a short or empty frame has to stop here.
    // For 64 by 48 at stride 4 the length must be 12288.
    ASSERT_EQ(theirs.size(), size_t(ours->width) * ours->height * stride);
    int bad = 0;
    for (int r = margin; r < ours->height - margin; ++r)
        for (int c = margin; c < ours->width - margin; ++c)
            for (int k = 0; k < channels; ++k) {
                int a = giltest::sample<uint8_t>(ours, r, c, k);
                // Plain char may be signed: without the cast a byte of 200 could read as -56 and
                // look 256 away from ours.
                int b = uint8_t(theirs[(size_t(r) * ours->width + c) * stride + k]);
                // The tolerance test comes first, so bad counts only real mismatches, and the
                // first five are printed. With tolerance 1, 100 against 101 passes and 100 against
                // 102 fails.
                if (std::abs(a - b) > tolerance && bad++ < 5)
                    ADD_FAILURE() << "row " << r << " col " << c << " ch " << k << ": ours " << a << " theirs " << b;
            }
}

using Chain = std::function<void(gil_pipeline*)>;

// Our output of a chain on one path, from an RGBA input (or a layout).
ImagePtr render(int mode, gil_image* in, const Chain& chain, const gil_intrinsics* layout = nullptr,
                const gil_intrinsics* outLayout = nullptr, int w = kW, int h = kH)
{
    auto p = makePipeline(mode, layout, outLayout);
    // An empty chain, which is what a nullptr argument becomes, pushes no filter, so the render
    // shows only the conversion between layouts.
    if (chain)
        chain(p.get());
    ImagePtr out;
    // With an output layout the image takes its size from that layout; w and h count only in the
    // other branch.
    if (outLayout) {
        out.reset(gil_image_create_empty(outLayout));
        EXPECT_EQ(gil_image_alloc(out.get()), 0);
    } else {
        out = makeImage(w, h);
    }
    EXPECT_EQ(giltest::renderWith(p.get(), in, out.get()), 0) << gil_last_error()->message;
    return out;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    // The standard fixes this generator's sequence for a given seed, so a failure can be repeated
    // with the same bytes on another machine. The low eight bits of each draw are kept.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// YCbCr frames to RGBA: planar with BT.709, packed with BT.601, limited range.
TEST_F(FfmpegCrossCheck, YuvToRgba)
{
    struct Case {
        const char* name;
        const char* pixFmt;
        bool planar;
        // Zero stands for full-resolution chroma; the code below also tests this field as a yes or
        // no.
        int subsampling;
        uint32_t order; // packed: 'bgra' holds U Y0 V Y1, 'rgba' Y0 U Y1 V
        const char* matrix;
    } cases[] = {
        {"planar444", "yuv444p", true, 0, GIL_ORDER_RGBA, "bt709"},
        {"planar420", "yuv420p", true, GIL_SUB_420, GIL_ORDER_RGBA, "bt709"},
        {"uyvy", "uyvy422", false, GIL_SUB_422, GIL_ORDER_BGRA, "bt601"},
        {"yuyv", "yuyv422", false, GIL_SUB_422, GIL_ORDER_RGBA, "bt601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gil_intrinsics d;
        gil_intrinsics_default(&d, kW, kH);
        d.colormodel = GIL_MODEL_YUV;
        d.subsampling = c.subsampling;
        d.channel_order = c.order;
        d.planar = c.planar ? 1 : 0;
        d.channels = c.planar ? 3 : 4;
        // A packed group of four bytes covers two pixels, which gives four channels but two bytes
        // a pixel: 128 bytes a row. A planar image takes the luma width, 64.
        d.rowstride = c.planar ? kW : kW * 2;
        ImagePtr in(gil_image_create_empty(&d));
        ASSERT_EQ(gil_image_alloc(in.get()), 0);
        // Luma varies; chroma is flat where it is subsampled, so that no
        // upsampling filter shows. Samples stay in the legal limited range.
        std::vector<uint8_t> luma = randomBytes(size_t(kW) * kH, 3);
        // Two bytes per pixel, one for each chroma plane. Only the 4:4:4 case reads them; the
        // others use constants.
        std::vector<uint8_t> chroma = randomBytes(size_t(kW) * kH * 2, 4);
        // The sums are done in int, so nothing wraps before the cast. Luma 0 becomes 16, 128
        // becomes 125 and 255 becomes 235; the chroma loop below ends at 240 instead.
        for (auto& v : luma)
            v = uint8_t(16 + v * 219 / 255);
        for (auto& v : chroma)
            v = uint8_t(16 + v * 224 / 255);
        std::string raw;
        if (c.planar) {
            const int cw = c.subsampling ? kW / 2 : kW, ch = c.subsampling ? kH / 2 : kH;
            // One copy for the whole plane relies on rows without padding, here and in the chroma
            // planes below.
            std::memcpy(in->planes[0], luma.data(), luma.size());
            raw.append(reinterpret_cast<const char*>(luma.data()), luma.size());
            for (int k = 1; k < 3; ++k) {
                std::vector<uint8_t> plane(size_t(cw) * ch);
                // Subsampled planes are flat at 140 for k = 1 and 180 for k = 2. Otherwise plane 1
                // takes the even bytes of chroma and plane 2 the odd ones.
                for (size_t i = 0; i < plane.size(); ++i)
                    plane[i] = c.subsampling ? uint8_t(100 + 40 * k) : chroma[i * 2 + size_t(k - 1)];
                std::memcpy(in->planes[k], plane.data(), plane.size());
                raw.append(reinterpret_cast<const char*>(plane.data()), plane.size());
            }
        } else {
            auto* p = static_cast<uint8_t*>(in->pixels);
            // Group i starts at byte 4i and holds luma samples 2i and 2i + 1 with one shared
            // chroma pair. The 1536 groups run on across row ends because the stride has no
            // padding.
            for (int i = 0; i < kW * kH / 2; ++i) {
                uint8_t y0 = luma[size_t(i) * 2], y1 = luma[size_t(i) * 2 + 1], u = 110, v = 170;
                const uint8_t group[2][4] = {{u, y0, v, y1}, {y0, u, y1, v}};
                std::memcpy(p + size_t(i) * 4, group[c.order == GIL_ORDER_RGBA ? 1 : 0], 4);
            }
            raw.assign(static_cast<char*>(in->pixels), size_t(kW) * kH * 2);
        }
        // The matrix and both ranges are named outright, so the outside conversion does not depend
        // on its defaults: limited range in, full range out.
        std::string theirs = ffmpeg({{c.pixFmt, sizeText(kW, kH), raw}},
                                    std::string("scale=in_color_matrix=") + c.matrix + ":in_range=tv:out_range=pc,format=rgba",
                                    "rgba");
        for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
            SCOPED_TRACE(mode);
            ImagePtr ours = render(mode, in.get(), nullptr, &d);
            // Red, green and blue are compared and alpha is left out. A difference of 2 leaves
            // room for the rounding of two separate conversions.
            expectNear(ours.get(), theirs, 4, 3, 2);
        }
    }
}

TEST_F(FfmpegCrossCheck, RgbToLimitedRangeYcbcr)
{
    ImagePtr in = makeImage(kW, kH);
    giltest::fillRandom(in.get(), 21);
    // The outside frame has no alpha plane, so the input is made opaque to keep random alpha out
    // of the comparison.
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            static_cast<uint8_t*>(in->pixels)[size_t(r) * in->rowstride + size_t(c) * 4 + 3] = 255;
    std::string theirs = ffmpeg({{"rgba", sizeText(kW, kH), rawOf(in.get(), 4)}},
                                "scale=out_color_matrix=bt601:out_range=tv,format=yuv444p", "yuv444p");
    gil_intrinsics planar;
    gil_intrinsics_default(&planar, kW, kH);
    planar.planar = 1;
    planar.channels = 3;
    planar.colormodel = GIL_MODEL_YUV;
    for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
        SCOPED_TRACE(mode);
        ImagePtr ours = render(mode, in.get(), nullptr, nullptr, &planar);
        int bad = 0;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kW * kH; ++i) {
                // The outside file stores its planes one after another, 3072 bytes each, so sample
                // 0 of plane 1 is byte 3072. Our planes are separate pointers, read as rows
                // without padding.
                int a = static_cast<uint8_t*>(ours->planes[k])[i], b = uint8_t(theirs[size_t(k) * kW * kH + i]);
                if (std::abs(a - b) > 2 && bad++ < 5)
                    ADD_FAILURE() << "plane " << k << " sample " << i << ": ours " << a << " theirs " << b;
            }
    }
}

// Single-input filters, each against the outside filter of the same formula.
struct FilterCheck {
    const char* name;
    Chain chain;
    std::string graph;
    int tolerance;
    int margin; // border pixels the outside tool treats its own way
    // False leaves out the GPU pass for this row.
    bool gpu;
    // These defaults let a table row stop after gpu and still get the full range of samples.
    int lo = 0, hi = 255; // input samples; where the outside formula differs beyond them
};

// The kernels are filled in by filterChecks(), so it must run before a chain that uses them. At
// namespace scope they need no capture in the lambdas, and their addresses stay valid while a
// pipeline reads them.
float xConv3[9], xConv5[25], xFir5[5], xLevels[4] = {0.1f, 0.85f, 0.05f, 0.95f};
// Each row of three makes one output channel, as the mixer graph shows: red is 0.8 of green, green
// is 1.2 of blue and blue is 0.6 of red. Such a matrix gives a different picture if it is
// transposed.
float xCc[9] = {0, 0.8f, 0, 0, 0, 1.2f, 0.6f, 0, 0}, xZero[3] = {0, 0, 0};
float xLift[3] = {0.05f, -0.02f, 0.0f}, xGain[3] = {0.9f, 1.1f, 1.3f}, xGamma[3] = {0.8f, 1.2f, 1.0f};
// One value above 1, one below and one exactly 1, so both branches of contrastExpression() and the
// identity curve are covered.
float xContrast[3] = {1.5f, 0.7f, 1.0f};

// The contrast curve as an expression of x for lutrgb.
std::string contrastExpression(float c)
{
    // Amounts above 1 are stretched threefold: 1.5 gives an exponent of 2.5, while 0.7 stays 0.7.
    double p = c >= 1 ? (c - 1) * 3 + 1 : c;
    // b7 scales the power so that each half reaches 0.5 at the middle, where the two must meet. b8
    // is the curve's share against a straight line: for p = 2.5 it is 0.6, so at x = 0.5 the sum
    // is 0.4 * 0.5 + 0.6 * 0.5 = 0.5. Up to p = 1 the curve stands alone.
    double b7 = 0.5 / std::pow(0.5, p), b8 = p > 1 ? 1 - 1 / p : 1.0;
    char text[1024];
    // The backslashes keep the graph parser from splitting the expression at its commas. The same
    // four numbers are passed twice, once for each half of the curve, and adding 0.5 turns the
    // final truncation into rounding.
    std::snprintf(text, sizeof(text),
                  "clip(255*if(lt((clip(val\\,0\\,255)/255)\\,0.5)\\,((clip(val\\,0\\,255)/255))*%.9f+%.9f*pow((clip(val\\,0\\,255)/255)\\,%.9f)*%.9f\\,((clip(val\\,0\\,255)/255))*%.9f+%.9f*(1-pow(1-(clip(val\\,0\\,255)/255)\\,%.9f)*%.9f))+0.5\\,0\\,255)",
                  1 - b8, b8, p, b7, 1 - b8, b8, p, b7);
    return text;
}

std::string lggExpression(int k)
{
    char text[256];
    // The max comes before pow because a negative base with a fractional exponent has no real
    // result. Green needs it: with a lift of -0.02, sample 5 gives 0.0196 - 0.02, which is below
    // zero.
    std::snprintf(text, sizeof(text), "clip(255*pow(max(((clip(val\\,0\\,255)/255)+%.9f)*%.9f\\,0)\\,%.9f)+0.5\\,0\\,255)",
                  double(xLift[k]), double(xGain[k]), double(xGamma[k]));
    return text;
}

std::vector<FilterCheck> filterChecks()
{
    // Integer weights over their sum; ours are the transpose of the outside
    // tool's row-major matrices.
    const int m3[9] = {1, 2, 0, 3, 4, 1, 0, 2, 3};
    // Each row of this matrix is 0 2 4 1 3, so sum5 ends at 50. Rows and columns differ, so a
    // missed transposition shows.
    int m5[25], sum5 = 0;
    for (int i = 0; i < 25; ++i)
        sum5 += (m5[i] = (i * 7) % 5);
    std::string t3, t5;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            // The weight 3 at dy = 1, dx = 0 is entry 3 of m3 but goes to entry 1 of xConv3, as
            // 3/16. The text for the outside tool keeps the row-major order.
            xConv3[3 * dx + dy] = m3[3 * dy + dx] / 16.0f;
            t3 += std::to_string(m3[3 * dy + dx]) + " ";
        }
    for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 5; ++dx) {
            xConv5[5 * dx + dy] = float(m5[5 * dy + dx]) / float(sum5);
            t5 += std::to_string(m5[5 * dy + dx]) + " ";
        }
    // The weights add up to 11 and are not symmetric, so a kernel applied back to front gives a
    // different result.
    const int f5[5] = {1, 3, 4, 2, 1};
    std::string tf;
    for (int i = 0; i < 5; ++i) {
        xFir5[i] = f5[i] / 11.0f;
        tf += std::to_string(f5[i]) + " ";
    }
    // The planar format lets each colour plane take its own matrix. Planes 0 to 2 are set to the
    // same one; plane 3, alpha, is given none, and the closing format step restores interleaved
    // RGBA.
    auto conv = [](const std::string& m, const std::string& rdiv, const char* mode) {
        std::string g = "format=gbrap,convolution=";
        for (int p = 0; p < 3; ++p)
            g += std::to_string(p) + "m='" + m + "':" + std::to_string(p) + "rdiv=" + rdiv + ":" + std::to_string(p) +
                 "mode=" + mode + (p < 2 ? ":" : "");
        return g + ",format=rgba";
    };
    char levels[256];
    std::snprintf(levels, sizeof(levels),
                  "colorlevels=rimin=%f:gimin=%f:bimin=%f:rimax=%f:gimax=%f:bimax=%f:romin=%f:gomin=%f:bomin=%f:romax=%f:"
                  "gomax=%f:bomax=%f",
                  double(xLevels[0]), double(xLevels[0]), double(xLevels[0]), double(xLevels[1]),
                  double(xLevels[1]), double(xLevels[1]), double(xLevels[2]), double(xLevels[2]),
                  double(xLevels[2]), double(xLevels[3]), double(xLevels[3]), double(xLevels[3]));
    // The margins of the convolution rows equal the kernel radius: 1 for three taps, 2 for five.
    // Filters that read one pixel at a time need none.
    return {
        {"convolution3x3", [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_CONVOLUTION3X3, "kernel", xConv3); },
         conv(t3, "1/16", "square"), 1, 1, true},
        {"convolution5x5", [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_CONVOLUTION5X5, "kernel", xConv5); },
         conv(t5, "1/" + std::to_string(sum5), "square"), 1, 2, true},
        {"firHorizontal", [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_FIR_H5, "kernel", xFir5); },
         conv(tf, "1/11", "row"), 1, 2, true},
        {"firVertical", [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_FIR_V5, "kernel", xFir5); },
         conv(tf, "1/11", "column"), 1, 2, true},
        {"ccmatrix",
         [](gil_pipeline* p) {
             // Two parameters go to one filter, so the chain keeps the index from the push and
             // configures each by name.
             int index = -1;
             ASSERT_EQ(gil_pipeline_filter_push_back(p, GIL_FILTER_CCMATRIX, &index), 0);
             gil_pipeline_filter_configure(p, index, "matrix", xCc);
             gil_pipeline_filter_configure(p, index, "vector", xZero);
         },
         "colorchannelmixer=rr=0:rg=0.8:rb=0:gr=0:gg=0:gb=1.2:br=0.6:bg=0:bb=0", 1, 0, true},
        {"levels",
         [](gil_pipeline* p) {
             // The input points 0.1 and 0.85 are 25.5 and 216.75 on the 8-bit scale, so samples
             // from 27 to 216 stay between them.
             int index = -1;
             ASSERT_EQ(gil_pipeline_filter_push_back(p, GIL_FILTER_LEVELS, &index), 0);
             const char* keys[4] = {"input_bp", "input_wp", "output_bp", "output_wp"};
             for (int k = 0; k < 4; ++k)
                 gil_pipeline_filter_configure(p, index, keys[k], &xLevels[k]);
         },
         levels, 1, 0, true, 27, 216}, // the outside tool does not clamp to the output points
        {"lgg",
         [](gil_pipeline* p) {
             int index = -1;
             ASSERT_EQ(gil_pipeline_filter_push_back(p, GIL_FILTER_LGG, &index), 0);
             gil_pipeline_filter_configure(p, index, "lift", xLift);
             gil_pipeline_filter_configure(p, index, "gain", xGain);
             gil_pipeline_filter_configure(p, index, "gamma", xGamma);
         },
         "lutrgb=r='" + lggExpression(0) + "':g='" + lggExpression(1) + "':b='" + lggExpression(2) + "'", 1, 0, true},
        {"contrast", [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_CONTRAST, "amount", xContrast); },
         "lutrgb=r='" + contrastExpression(xContrast[0]) + "':g='" + contrastExpression(xContrast[1]) + "':b='" +
             contrastExpression(xContrast[2]) + "'",
         1, 0, true},
        // A negative zoom mirrors the picture; a quarter turn of a square one
        // is a transposition.
        {"geometryMirror",
         [](gil_pipeline* p) {
             // The chain returns before the render starts, so the array is static to stay valid
             // until then. It holds angle 0, horizontal zoom -1 and vertical zoom 1.
             static float data[9] = {0, -1, 1, 0, 0, 1, 0, 0, 0};
             pushConfigured(p, GIL_FILTER_GEOMETRY, "data", data);
         },
         "hflip", 0, 0, true},
    };
}

TEST_F(FfmpegCrossCheck, SingleInputFilters)
{
    for (const FilterCheck& c : filterChecks()) {
        SCOPED_TRACE(c.name);
        ImagePtr in = makeImage(kW, kH);
        giltest::fillRandom(in.get(), 31);
        auto* bytes = static_cast<uint8_t*>(in->pixels);
        // Squeezes all channels, alpha included, into lo to hi. For 27 to 216, 0 becomes 27, 128
        // becomes 121 and 255 becomes 216; the default range leaves a byte as it was.
        for (uint32_t i = 0; i < in->size; ++i)
            bytes[i] = uint8_t(c.lo + bytes[i] * (c.hi - c.lo) / 255);
        const std::string raw = rawOf(in.get(), 4);
        // The outside frame is made once per filter and serves both modes.
        std::string theirs = ffmpeg({{"rgba", sizeText(kW, kH), raw}}, c.graph, "rgba");
        for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
            if (mode == GIL_RUNMODE_GPU && !c.gpu)
                continue;
            SCOPED_TRACE(mode);
            ImagePtr ours = render(mode, in.get(), c.chain);
            expectNear(ours.get(), theirs, 4, 4, c.tolerance, c.margin);
        }
    }
}

TEST_F(FfmpegCrossCheck, QuarterTurnOfASquareIsATransposition)
{
    // A quarter turn swaps width and height, so only a square input gives an output of the same
    // shape.
    ImagePtr in = makeImage(kH, kH);
    giltest::fillRandom(in.get(), 41);
    std::string theirs = ffmpeg({{"rgba", sizeText(kH, kH), rawOf(in.get(), 4)}}, "transpose=cclock", "rgba");
    static float data[9] = {90, 1, 1, 0, 0, 1, 0, 0, 0};
    for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
        SCOPED_TRACE(mode);
        ImagePtr ours = render(mode, in.get(), [](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_GEOMETRY, "data", data); },
                               nullptr, nullptr, kH, kH);
        // The turn moves whole pixels without blending them, so no difference is allowed.
        expectNear(ours.get(), theirs, 4, 4, 0);
    }
}

// Curve tables entry by entry: a ramp of every 8-bit value through tonemap.
TEST_F(FfmpegCrossCheck, CurveTablesEntryByEntry)
{
    ImagePtr ramp = makeImage(256, 1);
    // Column i holds the value i in all four channels, so the column named in a failure is the
    // table entry that is off.
    for (int i = 0; i < 256; ++i)
        std::memset(static_cast<uint8_t*>(ramp->pixels) + i * 4, i, 4);
    const struct {
        // The expression beside each type gives its formula. For type 1, sample 255 gives (10 - 1)
        // / 9 = 1 and so 255 again; for type 20, sample 0 gives sin(-PI/2) * 0.5 + 0.5 = 0.
        int type;
        double parameter;
        const char* expression;
    } curves[] = {
        {3, 2.2, "clip(255*pow((clip(val\\,0\\,255)/255)\\,2.2)+0.5\\,0\\,255)"},
        {4, 2.2, "clip(255*pow((clip(val\\,0\\,255)/255)\\,1/2.2)+0.5\\,0\\,255)"},
        {1, 10, "clip(255*(pow(10\\,(clip(val\\,0\\,255)/255))-1)/9+0.5\\,0\\,255)"},
        {20, 0, "clip(255*(sin((clip(val\\,0\\,255)/255)*PI-PI/2)*0.5+0.5)+0.5\\,0\\,255)"},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.type);
        gil_curve_table* t = gil_curve_table_create(c.type, c.parameter);
        ASSERT_NE(t, nullptr);
        std::string e = c.expression;
        std::string theirs = ffmpeg({{"rgba", "256x1", rawOf(ramp.get(), 4)}}, "lutrgb=r='" + e + "':g='" + e + "':b='" + e + "'",
                                    "rgba");
        ImagePtr ours = render(GIL_RUNMODE_CPU, ramp.get(),
                               [t](gil_pipeline* p) { pushConfigured(p, GIL_FILTER_TONEMAP, "tonemap", t); }, nullptr,
                               nullptr, 256, 1);
        expectNear(ours.get(), theirs, 4, 3, 1);
        // The chain hands the pipeline a pointer to the table, so it is freed only after render()
        // has returned.
        gil_curve_table_destroy(t);
    }
}

TEST_F(FfmpegCrossCheck, DissolveAsABlendExpression)
{
    ImagePtr a = makeImage(kW, kH), b = makeImage(kW, kH);
    giltest::fillRandom(a.get(), 51);
    giltest::fillRandom(b.get(), 52);
    float amount = 0.3f;
    // The background b goes in first and becomes A, the front image a becomes B, so amount is the
    // front's share: a = 200 over b = 100 gives 130.
    std::string theirs = ffmpeg({{"rgba", sizeText(kW, kH), rawOf(b.get(), 4)}, {"rgba", sizeText(kW, kH), rawOf(a.get(), 4)}},
                                "[0][1]blend=all_expr='A*0.7+B*0.3'", "rgba");
    ImagePtr ours = render(GIL_RUNMODE_CPU, a.get(), [&](gil_pipeline* p) {
        int index = -1;
        ASSERT_EQ(gil_pipeline_filter_push_back(p, GIL_FILTER_BLEND_DISSOLVE, &index), 0);
        gil_pipeline_filter_configure(p, index, "bg", b.get());
        gil_pipeline_filter_configure(p, index, "amount", &amount);
    });
    expectNear(ours.get(), theirs, 4, 4, 1);
}

// Stereo renderings of a side-by-side pair (left half first).
TEST_F(FfmpegCrossCheck, StereoRenderings)
{
    ImagePtr left = makeImage(kW, kH), right = makeImage(kW, kH);
    giltest::fillRandom(left.get(), 61);
    giltest::fillRandom(right.get(), 62);
    std::string pair;
    // Each output row is 64 pixels of the left view followed by 64 of the right, three bytes each,
    // 384 in all.
    for (int r = 0; r < kH; ++r)
        for (const gil_image* view : {left.get(), right.get()})
            for (int c = 0; c < kW; ++c) {
                uint8_t* p = static_cast<uint8_t*>(view->pixels) + size_t(r) * view->rowstride + size_t(c) * 4;
                // This writes into the view itself, so our renders below read opaque pixels as
                // well.
                p[3] = 255;
                pair.append(reinterpret_cast<const char*>(p), 3);
            }
    const struct {
        int type;
        const char* mode;
        int tolerance;
        // True swaps the roles: the right view becomes the main input and the left one goes in as
        // "bg".
        bool exchange;
    } cases[] = {{GIL_FILTER_STEREO_RED_CYAN, "arcc", 0, false},
                 {GIL_FILTER_STEREO_YELLOW_BLUE, "aybc", 0, false},
                 {GIL_FILTER_STEREO_GREEN_MAGENTA, "agmc", 0, false},
                 {GIL_FILTER_STEREO_ROW_INTERLEAVE, "irr", 0, false},
                 {GIL_FILTER_STEREO_MATRIX_ANAGLYPH, "arcd", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string theirs =
            ffmpeg({{"rgb24", sizeText(2 * kW, kH), pair}}, std::string("stereo3d=sbsl:") + c.mode, "rgb24");
        gil_image* l = c.exchange ? right.get() : left.get();
        gil_image* r = c.exchange ? left.get() : right.get();
        for (int mode : {GIL_RUNMODE_CPU, GIL_RUNMODE_GPU}) {
            SCOPED_TRACE(mode);
            auto p = makePipeline(mode);
            // The second view needs its own texture before the render. The GL calls work only
            // while the context is current, so it is set around them and cleared before the
            // pipeline renders.
            if (mode == GIL_RUNMODE_GPU) {
                ASSERT_EQ(gil_pipeline_context_set(p.get()), 0);
                ASSERT_EQ(gil_opengl_texture_create(r), 0);
                ASSERT_EQ(gil_opengl_copy_cpu_to_gpu(r, r), 0);
                gil_pipeline_context_clear(p.get());
            }
            pushConfigured(p.get(), c.type, "bg", r);
            ImagePtr ours = makeImage(kW, kH);
            ASSERT_EQ(gil_pipeline_render(p.get(), l, ours.get()), 0);
            if (c.type == GIL_FILTER_STEREO_ROW_INTERLEAVE) {
                // The outside tool keeps every row of both views (twice the
                // height): our row y is its row 2y for the right view on even
                // rows and 2y + 1 for the left on odd ones.
                std::string rows;
                // Adding y & 1 picks the view: row 2 comes from outside row 4 and row 3 from
                // outside row 7. Each row is 192 bytes.
                for (int y = 0; y < kH; ++y)
                    rows += theirs.substr(size_t(2 * y + (y & 1)) * kW * 3, size_t(kW) * 3);
                expectNear(ours.get(), rows, 3, 3, 0);
            } else {
                // The outside frame has three bytes a pixel, hence the stride of 3; our alpha is
                // not compared.
                expectNear(ours.get(), theirs, 3, 3, c.tolerance);
            }
            // The same views serve the next case and mode, so the texture is released here and
            // made anew there, again with the context current.
            if (mode == GIL_RUNMODE_GPU) {
                gil_pipeline_context_set(p.get());
                gil_opengl_texture_destroy(r);
                gil_pipeline_context_clear(p.get());
            }
        }
    }
}

// Two layers composited on the GPU against the outside tool's overlay.
TEST_F(FfmpegCrossCheck, TwoLayerComposite)
{
    ImagePtr base = makeImage(kW, kH), top = makeImage(kW, kH), blank = makeImage(kW, kH);
    giltest::fillRandom(base.get(), 71);
    giltest::fillRandom(top.get(), 72);
    std::memset(blank->pixels, 0, blank->size);
    // Only the base is made opaque. The top keeps its random alpha, so the blend takes many
    // different weights over a solid ground.
    for (int i = 0; i < kW * kH; ++i)
        static_cast<uint8_t*>(base->pixels)[i * 4 + 3] = 255;
    std::string theirs = ffmpeg({{"rgba", sizeText(kW, kH), rawOf(base.get(), 4)}, {"rgba", sizeText(kW, kH), rawOf(top.get(), 4)}},
                                "[0][1]overlay=format=rgb", "rgba");
    auto p = makePipeline(GIL_RUNMODE_GPU);
    ASSERT_NE(impl(p.get())->context(), nullptr);
    ASSERT_EQ(gil_pipeline_context_set(p.get()), 0);
    gil_image* textures[3] = {};
    const gil_image* sources[3] = {base.get(), top.get(), blank.get()};
    // The third texture is the target; uploading the blank image gives it known zero content
    // before the composite.
    for (int i = 0; i < 3; ++i) {
        gil_intrinsics in;
        gil_image_get_intrinsics(sources[i], &in);
        textures[i] = gil_opengl_image_create(&in);
        ASSERT_EQ(gil_opengl_copy_cpu_to_gpu(sources[i], textures[i]), 0);
    }
    gil_pipeline_context_clear(p.get());
    // Zeroing the array leaves the layer fields that are not set below at zero. The base comes
    // first, matching the graph, where the second input is laid over the first.
    gil_composite_layer layers[2] = {};
    layers[0].image = textures[0];
    layers[1].image = textures[1];
    gil_image* target = textures[2];
    ASSERT_EQ(gil_pipeline_composite_render(p.get(), layers, 2, nullptr, 0, &target, nullptr), 0);
    ImagePtr ours = makeImage(kW, kH);
    // Reading the target back and destroying the textures both need the context current again, so
    // it stays set until the last texture is gone.
    ASSERT_EQ(gil_pipeline_context_set(p.get()), 0);
    ASSERT_EQ(gil_opengl_copy_gpu_to_cpu(target, ours.get()), 0);
    for (gil_image* t : textures)
        gil_opengl_image_destroy(t);
    gil_pipeline_context_clear(p.get());
    expectNear(ours.get(), theirs, 4, 3, 1);
}

} // namespace
