// Pixel operations and YUV conversion checked against ffmpeg's own filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/render/image/image.h"
#include "testsupport/testsupport.h"

namespace {

// Returns the bytes ffmpeg produces when it applies one filter to a headerless w x h frame. The
// two files have fixed names in dir and -y overwrites them, so calls that share a directory have
// to run one after the other. The checks are EXPECT because gtest's ASSERT macros need a function
// that returns void.
std::string ffmpegRaw(const kztest::TempDir& dir, const std::string& input, const std::string& inFormat,
                      int w, int h, const std::string& filter, const std::string& outFormat) {
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    EXPECT_TRUE(kztest::writeFile(in, input));
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", inFormat, "-s",
         std::to_string(w) + "x" + std::to_string(h), "-i", in, "-vf", filter, "-f", "rawvideo", "-pix_fmt",
         outFormat, out});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return kztest::readFile(out);
}

// Copies the pixel bytes out with an explicit length, so zero bytes survive, and the copy stays
// valid when the image is changed in place afterwards.
std::string imageText(const TRMediaPlayerImage& im) {
    return std::string(static_cast<const char*>(im.getPixelData()), size_t(im.getPixelDataSize()));
}

TEST(EngineImageAgainstFfmpeg, TurnsAndFlipsAreByteEqual) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    // Pairs an engine layout with the ffmpeg pixel format that has the same bytes. Input and
    // output use the same name, so no colour conversion enters the comparison.
    const struct {
        uint32_t format, depth, alpha;
        const char* pixFmt;
    } layouts[] = {{2, 8, 0, "rgb24"}, {2, 16, 0, "rgb48le"}, {6, 8, 1, "bgra"}, {6, 16, 1, "bgra64le"}};
    // A cclock transpose has to equal rotate(1), a clock transpose rotate(3), and both flips
    // together the half turn rotate(2).
    const struct {
        const char* filter;
        int rotation;  // 0: flipVertical
    } ops[] = {{"transpose=cclock", 1}, {"transpose=clock", 3}, {"hflip,vflip", 2}, {"vflip", 0}};
    // The fixed seed gives the same pixels on each run. The generator is shared by the loops, so
    // the cases do not all test one picture.
    std::mt19937 rng(11);
    for (const auto& l : layouts) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(l.pixFmt) + " " + op.filter);
            TRMediaPlayerImage im;
            // Odd sizes leave a middle row and column with no partner to swap with, and 7 x 5
            // turns into 5 x 7, so mixed-up dimensions shift the bytes.
            ASSERT_EQ(kTROk, im.configureSquarePixels(7, 5, l.format, l.depth, l.alpha));
            auto* p = static_cast<uint8_t*>(im.getPixelData());
            for (int64_t i = 0; i < im.getPixelDataSize(); ++i) p[i] = uint8_t(rng());
            // The reference has to be made first, since the operation below replaces the pixels in
            // the same image.
            const std::string expected = ffmpegRaw(dir, imageText(im), l.pixFmt, 7, 5, op.filter, l.pixFmt);
            ASSERT_EQ(kTROk, op.rotation ? im.rotate(op.rotation) : im.flipVertical());
            EXPECT_EQ(expected, imageText(im));
        }
    }
}

struct Yuv {
    uint32_t format;
    const char* pixFmt;
};
// Planar 4:2:0 and 4:2:2 come first, then the two packed 4:2:2 byte orders. paintYuv branches on
// these format numbers.
const Yuv kYuvFormats[] = {{11, "yuv420p"}, {12, "yuv422p"}, {13, "yuyv422"}, {14, "uyvy422"}};

// Fills a YUV image from per-pixel luma and chroma functions, in each
// format's own layout.
template <class LumaFn, class ChromaFn>
void paintYuv(TRMediaPlayerImage& im, uint32_t format, uint32_t w, uint32_t h, LumaFn luma, ChromaFn chroma) {
    // The callbacks take full-resolution pixel coordinates; the last chroma argument selects Cb
    // (0) or Cr (1). Width must be even, and height too for format 11, because the halves below
    // are integer divisions.
    auto* p = static_cast<uint8_t*>(im.getPixelData());
    if (format == 11 || format == 12) {
        const uint32_t ch = format == 11 ? h / 2 : h;
        // The planes follow each other without padding: luma, Cb, Cr. For 128 x 64 in format 11,
        // Cb starts at byte 8192 and Cr at 8192 + 64 * 32 = 10240.
        uint8_t* cb = p + w * h;
        uint8_t* cr = cb + (w / 2) * ch;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) p[y * w + x] = luma(x, y);
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < w / 2; ++x) {
                // One 4:2:0 chroma row serves two luma rows, so row y takes its colour from pixel
                // row 2 * y.
                const uint32_t py = format == 11 ? 2 * y : y;
                cb[y * (w / 2) + x] = chroma(2 * x, py, 0);
                cr[y * (w / 2) + x] = chroma(2 * x, py, 1);
            }
        return;
    }
    const bool yuyv = format == 13;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; x += 2) {
            // Two pixels share a group of four bytes: Y Cb Y Cr for format 13, Cb Y Cr Y for
            // format 14. The pair at x = 2 in row 0 starts at byte 4.
            uint8_t* g = p + (y * w + x) * 2;
            g[yuyv ? 0 : 1] = luma(x, y);
            g[yuyv ? 2 : 3] = luma(x + 1, y);
            g[yuyv ? 1 : 0] = chroma(x, y, 0);
            g[yuyv ? 3 : 2] = chroma(x, y, 1);
        }
}

// ffmpeg interpolates chroma here, the engine repeats each sample for its
// pixel pair.
const char kBt709Filter[] = "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,format=bgra";
// Repeated chroma as the engine does: on content with saturated edges the
// interpolated form differs by far more than the conversion does.
const char kBt709NearestFilter[] =
    "scale=in_color_matrix=bt709:in_range=tv:flags=neighbor+full_chroma_int+accurate_rnd,format=bgra";

// Chroma constant over 16 x 16 blocks and a luma ramp: away from the block
// edges, where the two upsample chroma differently, the BT.709 results agree
// within 2 (coefficients of another matrix miss by more).
TEST(EngineImageAgainstFfmpeg, YuvBlocksMatchBt709) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    const uint32_t w = 128, h = 64;
    // Both callbacks stay in video range: luma runs from 16 to 16 + 219 = 235, chroma from 16 to
    // 240.
    auto luma = [](uint32_t x, uint32_t y) { return uint8_t(16 + (x + 2 * y) % 220); };
    auto chroma = [](uint32_t x, uint32_t y, int plane) {
        // Eight blocks fill a 128-pixel row, so blocks count 0 to 31. Block 1 gets Cb 16 + 37 = 53
        // and Cr 240 - 53 = 187.
        const uint32_t block = (y / 16) * 8 + x / 16;
        return uint8_t(plane == 0 ? 16 + (block * 37) % 225 : 240 - (block * 53) % 225);
    };
    for (const Yuv& f : kYuvFormats) {
        SCOPED_TRACE(f.pixFmt);
        TRMediaPlayerImage im;
        ASSERT_EQ(kTROk, im.configureSquarePixels(w, h, f.format, 8, 0));
        paintYuv(im, f.format, w, h, luma, chroma);
        const std::string expected = ffmpegRaw(dir, imageText(im), f.pixFmt, w, h, kBt709Filter, "bgra");
        // The loop below indexes expected directly, so a short result has to end the test here.
        ASSERT_EQ(size_t(w * h * 4), expected.size());
        ASSERT_EQ(kTROk, im.convert(6, 8));
        const auto* got = static_cast<const uint8_t*>(im.getPixelData());
        int worst = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Keeps positions 3 to 12 in both directions, the inner 10 x 10 pixels of each
                // block.
                if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) continue;
                for (int c = 0; c < 4; ++c) {
                    const size_t at = (y * w + x) * 4 + size_t(c);
                    // The cast to uint8_t matters where char is signed: a byte of 200 would
                    // otherwise count as -56.
                    worst = std::max(worst, std::abs(int(got[at]) - int(uint8_t(expected[at]))));
                }
            }
        EXPECT_LE(worst, 2);
    }
}

// Natural content with the same chroma upsampling: the conversions agree.
TEST(EngineImageAgainstFfmpeg, TestPatternPsnrPerChannel) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    const int w = 320, h = 240;
    for (const Yuv& f : kYuvFormats) {
        SCOPED_TRACE(f.pixFmt);
        const std::string frame = dir.file("frame.yuv");
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=1", "-frames:v", "1",
             "-pix_fmt", f.pixFmt, "-f", "rawvideo", frame});
        ASSERT_EQ(0, r.exitCode) << r.output;
        const std::string yuv = kztest::readFile(frame);
        TRMediaPlayerImage im;
        ASSERT_EQ(kTROk, im.configureSquarePixels(w, h, f.format, 8, 0));
        // Equal sizes show that both sides lay the frame out without padding, and they keep the
        // memcpy inside the image.
        ASSERT_EQ(size_t(im.getPixelDataSize()), yuv.size());
        std::memcpy(im.getPixelData(), yuv.data(), yuv.size());
        const std::string expected = ffmpegRaw(dir, yuv, f.pixFmt, w, h, kBt709NearestFilter, "bgra");
        ASSERT_EQ(kTROk, im.convert(6, 8));
        const auto* got = static_cast<const uint8_t*>(im.getPixelData());
        // Blue, green and red are scored separately, so an error in one channel is not averaged
        // away by the others. Alpha is left out.
        for (int c = 0; c < 3; ++c) {
            double se = 0;
            for (int i = 0; i < w * h; ++i) {
                const double d = double(got[i * 4 + c]) - double(uint8_t(expected[size_t(i) * 4 + size_t(c)]));
                se += d * d;
            }
            const double mse = se / (w * h);
            // Identical channels would divide by zero, so they score 99. The limit of 40 dB allows
            // a mean squared error of 65025 / 10000, about 6.5, or roughly 2.5 levels per sample.
            const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
            EXPECT_GE(psnr, 40.0) << "channel " << c;
        }
    }
}

TEST(EngineImageAgainstFfmpeg, DumpReadsBackAsBgra) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    TRMediaPlayerImage im;
    ASSERT_EQ(kTROk, im.configureSquarePixels(2, 2, 6, 8, 1));
    const uint8_t px[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    std::memcpy(im.getPixelData(), px, 16);
    ASSERT_EQ(kTROk, im.dumpRaw(dir.file("frame.raw")));
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "2x2", "-i", dir.file("frame.raw"),
         "-f", "rawvideo", "-pix_fmt", "rgb24", dir.file("rgb.raw")});
    ASSERT_EQ(0, r.exitCode) << r.output;
    // The first pixel is B 10, G 20, R 30, so its RGB bytes are 1e 14 0a. None of the twelve bytes
    // is zero, which lets the plain literal hold them all.
    EXPECT_EQ(std::string("\x1e\x14\x0a\x3c\x32\x28\x5a\x50\x46\x78\x6e\x64"), kztest::readFile(dir.file("rgb.raw")));
}

}  // namespace
