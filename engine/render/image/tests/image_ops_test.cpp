/*
 * Checks image layout, memory reuse, pixel operations, dump files and YUV row converters against
 * values worked out by hand or derived from seeded random bytes. Most tests configure an image,
 * load known bytes through the helpers, run an operation and compare a copy of the pixels or the
 * returned status. Refused calls are tested beside accepted ones, often with a check that the
 * image kept its former state. Several tests reuse one image over many steps, so the order of
 * their statements is part of the test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "engine/render/image/image.h"
#include "engine/render/image/yuv_row_converters.h"
#include "testsupport/testsupport.h"

namespace {

// Returns a copy, so a snapshot taken before an operation can still be compared after the image's
// memory is rewritten or replaced.
std::vector<uint8_t> opsBytes(const TRMediaPlayerImage& image) {
    const uint8_t* p = static_cast<const uint8_t*>(image.getPixelData());
    return std::vector<uint8_t>(p, p + image.getPixelDataSize());
}

// The byte count has to match the configured layout exactly, so a literal list also checks the
// bytes per pixel. A failed ASSERT leaves only this helper: the copy is skipped, but the calling
// test goes on.
void setBytes(TRMediaPlayerImage& image, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(size_t(image.getPixelDataSize()), bytes.size());
    std::memcpy(image.getPixelData(), bytes.data(), bytes.size());
}

// The same seed gives the same bytes, so a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

// Puts a counting allocator into the inherited pixel buffer before the first layout is configured,
// so that the first allocation is counted too. The image keeps a raw pointer, so the allocator has
// to be declared first and outlive it.
class CountedImage : public TRMediaPlayerImage {
public:
    explicit CountedImage(CountingAllocator* a) { m_buffer.setAllocator(a); }
};

TEST(EngineImageLayout, ConfigurationTable) {
    CountingAllocator counter;
    // The steps run in order on one image, and each starts from the layout the last accepted step
    // left. The refused rows therefore all expect the aspect 1.0000000001 set earlier.
    struct Step {
        const char* what;
        uint32_t w, h, format, depth, alpha;
        double ax, ay;
        // Selects reconfigure() instead of configure(). With an identical layout reconfigure() has
        // to keep memory and pixels, while an aspect off by 1e-10 already counts as a new layout.
        bool reconfigure;
        TRStatus status;
        // True when the step has to raise the allocator's count of aligned allocations.
        bool newMemory;
        double aspectAfter;
    } steps[] = {
        {"first layout", 64, 32, 6, 8, 1, 1.0, 1.0, false, kTROk, true, 1.0},
        {"same layout reconfigured", 64, 32, 6, 8, 1, 1.0, 1.0, true, kTROk, false, 1.0},
        {"aspect off by 1e-10 reconfigured", 64, 32, 6, 8, 1, 1.0000000001, 1.0, true, kTROk, true, 1.0000000001},
        {"new alpha count keeps the memory", 64, 32, 6, 8, 0, 1.0000000001, 1.0, false, kTROk, false, 1.0000000001},
        {"format 11 at depth 16", 64, 32, 11, 16, 0, 1.0, 1.0, false, kTRBadArgument, false, 1.0000000001},
        {"format 1", 64, 32, 1, 8, 0, 1.0, 1.0, false, kTRBadArgument, false, 1.0000000001},
        {"format 8", 64, 32, 8, 8, 0, 1.0, 1.0, false, kTRBadArgument, false, 1.0000000001},
        {"depth 9", 64, 32, 6, 9, 1, 1.0, 1.0, false, kTRBadArgument, false, 1.0000000001},
        {"aspect 0", 64, 32, 6, 8, 1, 0.0, 1.0, false, kTRBadArgument, false, 1.0000000001},
    };
    CountedImage image(&counter);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Records the layout before the step, to compare with if the step is refused.
        int32_t w = 0, h = 0, f = 0, d = 0;
        image.getDimensions(&w, &h);
        image.getFormat(&f);
        image.getBitDepth(&d);
        const int before = counter.aligned;
        // Leaves a marker in the pixels that shows later whether they were touched. Before the
        // first step there is no memory to mark.
        if (image.getPixelData()) std::memset(image.getPixelData(), 0x5a, 16);
        const TRStatus got = s.reconfigure ? image.reconfigure(s.w, s.h, s.format, s.depth, s.alpha, s.ax, s.ay)
                                           : image.configure(s.w, s.h, s.format, s.depth, s.alpha, s.ax, s.ay);
        EXPECT_EQ(s.status, got);
        EXPECT_EQ(s.newMemory, counter.aligned > before);
        double ax = 0;
        image.getPixelAspectRatio(&ax, nullptr);
        // Compared exactly on purpose: a tolerance would hide the difference of 1e-10 that the
        // table depends on.
        EXPECT_EQ(s.aspectAfter, ax);
        if (s.status != kTROk) {  // the previous layout stands
            int32_t w2 = 0, h2 = 0, f2 = 0, d2 = 0;
            image.getDimensions(&w2, &h2);
            image.getFormat(&f2);
            image.getBitDepth(&d2);
            EXPECT_EQ(std::vector<int32_t>({w, h, f, d}), std::vector<int32_t>({w2, h2, f2, d2}));
        }
        // The marker is checked just for reconfigure(). The configure() step that keeps its memory
        // is not required to keep the pixels.
        if (s.reconfigure && !s.newMemory) {
            EXPECT_EQ(0x5a, static_cast<uint8_t*>(image.getPixelData())[3]) << "the pixels stay";
        }
    }
}

TEST(EngineImageLayout, FrameSizeAspects) {
    // The narrow frame sizes stand for 16:9 pictures: 1440 * 4/3 = 1920 and 1280 * 1.5 = 1920,
    // both against 1080 rows. At 1440 x 1088 the height does not match, so the pixels stay square.
    const struct {
        uint32_t w, h;
        double aspect;
    } cases[] = {{1440, 1080, 4.0 / 3.0}, {720, 540, 4.0 / 3.0}, {360, 270, 4.0 / 3.0}, {1280, 1080, 1.5},
                 {640, 540, 1.5},         {320, 270, 1.5},       {1440, 1088, 1.0},      {1920, 1080, 1.0}};
    for (const auto& c : cases) {
        TRMediaPlayerImage image;
        ASSERT_EQ(kTROk, image.configureForFrameSize(c.w, c.h, 6, 8, 1));
        double x = 0, y = 0;
        image.getPixelAspectRatio(&x, &y);
        EXPECT_EQ(c.aspect, x) << c.w << "x" << c.h;
        EXPECT_EQ(1.0, y);
    }
}

TEST(EngineImageLayout, ExceedsSize) {
    // Three histories of the same class: a large image, a large one configured smaller, and one
    // that was small from the start. The second has the third's dimensions but gives a different
    // answer, because the memory it holds counts as well.
    TRMediaPlayerImage big, reused, fitting;
    ASSERT_EQ(kTROk, big.configureSquarePixels(1920, 1080, 6, 8, 1));
    ASSERT_EQ(kTROk, reused.configureSquarePixels(1920, 1080, 6, 8, 1));
    ASSERT_EQ(kTROk, reused.configureSquarePixels(1280, 720, 6, 8, 1));
    ASSERT_EQ(kTROk, fitting.configureSquarePixels(1280, 720, 6, 8, 1));
    EXPECT_TRUE(big.exceedsSize(1280, 720));
    EXPECT_TRUE(reused.exceedsSize(1280, 720)) << "its memory once held 1080p";
    EXPECT_FALSE(fitting.exceedsSize(1280, 720));
    EXPECT_FALSE(fitting.exceedsSize(1920, 1080));
    // One pixel too wide is enough, even though the height fits.
    EXPECT_TRUE(fitting.exceedsSize(1279, 720));
}

TEST(EngineImageLayout, SetLayoutAndRowLayout) {
    // setLayout() describes an image without giving it pixel memory, so isConfigured() is true
    // while the pixel pointer is null. Code that reads pixels cannot rely on isConfigured() alone.
    TRMediaPlayerImage gpuOnly, other;
    EXPECT_EQ(kTRBadArgument, gpuOnly.setLayout(64, 64, 11, 16, 0));
    EXPECT_EQ(kTRBadArgument, gpuOnly.setLayout(64, 64, 1, 8, 0));
    ASSERT_EQ(kTROk, gpuOnly.setLayout(64, 64, 6, 16, 1));
    EXPECT_TRUE(gpuOnly.isConfigured());
    EXPECT_EQ(nullptr, gpuOnly.getPixelData());
    // Width, format, depth and alpha match and the heights are 64 and 8, so the rows are alike but
    // the whole layouts are not.
    ASSERT_EQ(kTROk, other.configureSquarePixels(64, 8, 6, 16, 1));
    EXPECT_TRUE(gpuOnly.hasSameRowLayout(&other));
    EXPECT_FALSE(gpuOnly.hasSameLayout(&other));
}

TEST(EngineImageIdentity, TextParsesAsAVersion4Uuid) {
    if (!kztest::haveProgram("python3")) return kztest::reportMissingTool("python3");
    // Python's uuid module reads the text independently of the engine. It prints each value in
    // upper case with its version and variant, so lower-case engine output would fail as well.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys, uuid\n"
                                     "for a in sys.argv[1:]:\n"
                                     "    u = uuid.UUID(a)\n"
                                     "    print(str(u).upper(), u.version, u.variant == uuid.RFC_4122)\n"};
    std::string expected;
    // All twenty texts go to one Python process as arguments, and the expected output grows in the
    // same order.
    for (int i = 0; i < 20; ++i) {
        const std::string text = guidToString(TRMediaPlayerUUID());
        // 32 hex digits and four hyphens make 36 characters.
        ASSERT_EQ(36u, text.size());
        argv.push_back(text);
        expected += text + " 4 True\n";
    }
    const kztest::CommandResult r = kztest::runCommand(argv);
    ASSERT_EQ(0, r.exitCode) << r.output;
    EXPECT_EQ(expected, r.output);
}

// Geometry and content operations (the edge cases of the pixel operations).
TEST(EngineImageOps, FlipAndRotateTable) {
    // 3 x 2 RGB pixels numbered 1..6 in reading order.
    auto numbered = [](TRMediaPlayerImage& im, uint32_t w, uint32_t h) {
        ASSERT_EQ(kTROk, im.configureSquarePixels(w, h, 2, 8, 0));
        auto* p = static_cast<uint8_t*>(im.getPixelData());
        // All three bytes of a pixel carry its number, so its first byte is enough to tell which
        // pixel it is.
        for (uint32_t i = 0; i < w * h; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i + 1);
    };
    auto firstOf = [](const TRMediaPlayerImage& im) { return static_cast<const uint8_t*>(im.getPixelData())[0]; };
    // The start is 1 2 3 over 4 5 6. Kind 1 turns counterclockwise and brings 3 to the top left,
    // kind 3 turns clockwise and brings 4 there, and the half turn brings 6. Kind 0 succeeds
    // without a change, and kind 5 is refused and leaves the image alone.
    const struct {
        int kind;
        TRStatus status;
        int32_t w, h;
        uint8_t topLeft;
    } cases[] = {{1, kTROk, 2, 3, 3}, {3, kTROk, 2, 3, 4}, {2, kTROk, 3, 2, 6}, {0, kTROk, 3, 2, 1}, {5, kTRBadArgument, 3, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TRMediaPlayerImage im;
        numbered(im, 3, 2);
        // An aspect other than 1:1 is needed to see the exchange: after a quarter turn 2:1 becomes
        // 1:2, so the x value reads 1.0.
        ASSERT_EQ(kTROk, im.setPixelAspectRatio(2.0, 1.0));
        EXPECT_EQ(c.status, im.rotate(c.kind));
        int32_t w = 0, h = 0;
        im.getDimensions(&w, &h);
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.topLeft, firstOf(im));
        double ax = 0;
        im.getPixelAspectRatio(&ax, nullptr);
        EXPECT_EQ(c.kind == 1 || c.kind == 3 ? 1.0 : 2.0, ax) << "quarter turns exchange the aspect";
    }
    TRMediaPlayerImage twice;
    numbered(twice, 3, 2);
    const std::vector<uint8_t> original = opsBytes(twice);
    twice.rotate(2);
    twice.rotate(2);
    EXPECT_EQ(original, opsBytes(twice));

    // 16-bit RGB 4 x 3: rows 0 and 2 swap as whole 24-byte rows.
    TRMediaPlayerImage deep;
    ASSERT_EQ(kTROk, deep.configureSquarePixels(4, 3, 2, 16, 0));
    // Four pixels of three 16-bit samples make 24 bytes a row, and three rows make 72.
    const std::vector<uint8_t> rows = randomBytes(72, 3);
    setBytes(deep, rows);
    ASSERT_EQ(kTROk, deep.flipVertical());
    const std::vector<uint8_t> flipped = opsBytes(deep);
    // Bytes 48 to 71, the last row, are now at the top, and the middle row keeps its place.
    EXPECT_TRUE(std::equal(rows.begin() + 48, rows.end(), flipped.begin()));
    EXPECT_TRUE(std::equal(rows.begin() + 24, rows.begin() + 48, flipped.begin() + 24));
    int32_t order = 0;
    deep.getRowOrder(&order);
    // A flip also switches the recorded row order from 1 to 2, and the second flip switches it
    // back along with the pixels.
    EXPECT_EQ(2, order);
    deep.flipVertical();
    deep.getRowOrder(&order);
    EXPECT_EQ(1, order);
    EXPECT_EQ(rows, opsBytes(deep));
    TRMediaPlayerImage oneRow;
    numbered(oneRow, 3, 1);
    // With a single row there is nothing to swap, and the row order stays 1.
    EXPECT_EQ(kTROk, oneRow.flipVertical());
    oneRow.getRowOrder(&order);
    EXPECT_EQ(1, order);
}

TEST(EngineImageOps, RegionAndDownscale) {
    TRMediaPlayerImage src, dst;
    ASSERT_EQ(kTROk, src.configureSquarePixels(4, 4, 6, 8, 1));
    setBytes(src, randomBytes(64, 5));
    // Both corners belong to the region, so -1 to 1 gives three pixels each way.
    ASSERT_EQ(kTROk, src.copyRegionTo(-1, -1, 1, 1, &dst));
    int32_t w = 0, h = 0;
    dst.getDimensions(&w, &h);
    ASSERT_EQ(3, w);
    ASSERT_EQ(3, h);
    const auto* s = static_cast<const uint8_t*>(src.getPixelData());
    const auto* d = static_cast<const uint8_t*>(dst.getPixelData());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* px = d + (y * 3 + x) * 4;
            // Column 0 and row 0 lie outside the source and have to be cleared. The remaining
            // pixels are shifted by one, so target (1, 1) is source (0, 0).
            if (x == 0 || y == 0)
                EXPECT_EQ(0u, px[0] | px[1] | px[2] | px[3]) << x << "," << y;
            else
                EXPECT_EQ(0, std::memcmp(px, s + ((y - 1) * 4 + (x - 1)) * 4, 4)) << x << "," << y;
        }
    EXPECT_EQ(kTRBadArgument, src.copyRegionTo(2, 0, 2, 3, &dst));
    EXPECT_EQ(kTRBadArgument, src.copyRegionTo(0, 0, 2, 2, &src)) << "into itself";
    ASSERT_EQ(kTROk, src.copyRegionTo(10, 10, 12, 12, &dst)) << "wholly outside: cleared";

    TRMediaPlayerImage big, small;
    ASSERT_EQ(kTROk, big.configureSquarePixels(1920, 1080, 6, 8, 1));
    setBytes(big, randomBytes(size_t(big.getPixelDataSize()), 7));
    // Level 3 keeps one pixel in four each way: 1920 / 4 = 480 and 1080 / 4 = 270.
    ASSERT_EQ(kTROk, small.copyDownscaledFrom(&big, 3));
    small.getDimensions(&w, &h);
    ASSERT_EQ(480, w);
    ASSERT_EQ(270, h);
    // Reading 32-bit words compares a whole BGRA pixel at once. Equality with the source pixel at
    // (4x, 4y) shows that pixels are picked, not averaged.
    const auto* b = static_cast<const uint32_t*>(big.getPixelData());
    const auto* sm = static_cast<const uint32_t*>(small.getPixelData());
    for (int y = 0; y < 270; y += 37)
        for (int x = 0; x < 480; x += 41) ASSERT_EQ(b[(4 * y) * 1920 + 4 * x], sm[y * 480 + x]);
    // 1919 / 4 is 479.75, and the width is rounded down to 479.
    ASSERT_EQ(kTROk, big.configureSquarePixels(1919, 1080, 6, 8, 1));
    ASSERT_EQ(kTROk, small.copyDownscaledFrom(&big, 3));
    small.getDimensions(&w, nullptr);
    EXPECT_EQ(479, w);
    EXPECT_EQ(kTRBadArgument, small.copyDownscaledFrom(&big, 5));
    EXPECT_EQ(kTRBadArgument, small.copyDownscaledFrom(&small, 2));
}

TEST(EngineImageOps, AlphaAndConversionTable) {
    TRMediaPlayerImage im;
    ASSERT_EQ(kTROk, im.configureSquarePixels(2, 1, 6, 8, 1));
    // One pixel with alpha 200 and one with alpha 0, both with other colour values, so that a
    // copied alpha is easy to tell from a kept colour.
    setBytes(im, {10, 20, 30, 200, 1, 2, 3, 0});
    EXPECT_FALSE(im.isFullyTransparent());
    // With true the alpha value spreads to the colours and stays in place. With false, below, the
    // colours are the same but alpha becomes opaque.
    ASSERT_EQ(kTROk, im.alphaToColour(true));
    EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 200, 0, 0, 0, 0}), opsBytes(im));
    setBytes(im, {10, 20, 30, 200, 1, 2, 3, 0});
    ASSERT_EQ(kTROk, im.alphaToColour(false));
    EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 255, 0, 0, 0, 255}), opsBytes(im));
    // The colours are not zero here: alpha alone decides whether an image is transparent.
    setBytes(im, {10, 20, 30, 0, 1, 2, 3, 0});
    EXPECT_TRUE(im.isFullyTransparent());

    TRMediaPlayerImage deep;
    ASSERT_EQ(kTROk, deep.configureSquarePixels(1, 1, 7, 16, 1));  // A, B, G, R
    // Alpha comes first in this layout and is stored low byte first, so 34 12 is 0x1234. After the
    // call it is 0xffff, and the three colours hold the old value.
    setBytes(deep, {0x34, 0x12, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(kTROk, deep.alphaToColour(false));
    EXPECT_EQ((std::vector<uint8_t>{0xff, 0xff, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}), opsBytes(deep));

    TRMediaPlayerImage rgb;
    // The 2:1 aspect is set so that the return to square pixels after this conversion can be seen.
    ASSERT_EQ(kTROk, rgb.configure(1, 1, 2, 8, 0, 2.0, 1.0));
    setBytes(rgb, {1, 2, 3});
    ASSERT_EQ(kTROk, rgb.convert(6, 8));
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 255}), opsBytes(rgb));
    int32_t alpha = 0;
    rgb.getAlphaChannels(&alpha);
    EXPECT_EQ(1, alpha);
    EXPECT_TRUE(rgb.hasSquarePixels()) << "6 <-> 2 leave square pixels";
    // Neither a 16-bit target nor a YUV target is supported. The conversion back to RGB below
    // shows that the refusals left the pixels intact.
    EXPECT_EQ(kTRNotSupported, rgb.convert(2, 16));
    EXPECT_EQ(kTRNotSupported, rgb.convert(11, 8));
    ASSERT_EQ(kTROk, rgb.convert(2, 8));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), opsBytes(rgb));
    TRMediaPlayerImage rgba;
    // RGBA to BGRA swaps red and blue but keeps alpha 4 and the 2:1 aspect, unlike the conversion
    // from RGB, which adds alpha 255.
    ASSERT_EQ(kTROk, rgba.configure(1, 1, 3, 8, 1, 2.0, 1.0));
    setBytes(rgba, {1, 2, 3, 4});
    ASSERT_EQ(kTROk, rgba.convert(6, 8));
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 4}), opsBytes(rgba));
    EXPECT_FALSE(rgba.hasSquarePixels());
    rgba.getAlphaChannels(&alpha);
    EXPECT_EQ(1, alpha);
    // RGBA pixels without their alpha byte are not the BGRA pixels of one alpha channel.
    TRMediaPlayerImage bare;
    ASSERT_EQ(kTROk, bare.configureSquarePixels(1, 1, 3, 8, 0));
    setBytes(bare, {1, 2, 3});
    EXPECT_EQ(kTRNotSupported, bare.convert(6, 8));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), opsBytes(bare));

    uint16_t rgb16[3] = {};
    const uint8_t bgra[4] = {10, 20, 30, 40};
    // Each 8-bit sample moves to the high byte and the order becomes R, G, B: 30 * 256 = 7680, 20
    // * 256 = 5120, 10 * 256 = 2560. Alpha is dropped.
    ASSERT_EQ(kTROk, convertToRGB16(rgb16, bgra, 2, 6, 1));
    EXPECT_EQ((std::vector<uint16_t>{7680, 5120, 2560}), std::vector<uint16_t>(rgb16, rgb16 + 3));
    EXPECT_EQ(kTRNotSupported, convertToRGB16(rgb16, bgra, 6, 6, 1));
    uint8_t out[4] = {};
    const uint16_t in16[3] = {0x1234, 0x5678, 0x9abc};
    // Going down to 8 bits keeps the high byte, so 0x9abc becomes 0x9a and, being blue, comes
    // first.
    ASSERT_EQ(kTROk, convertRGB16ToBGRA8(out, in16, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x9a, 0x56, 0x12, 255}), std::vector<uint8_t>(out, out + 4));
    EXPECT_EQ(kTRBadArgument, convertRGB16ToBGRA8(nullptr, in16, 1));
    EXPECT_EQ(kTRBadArgument, convertRGB16ToBGRA8(out, in16, 0));
    EXPECT_EQ(kTRBadArgument, convertToRGB16(rgb16, nullptr, 2, 2, 1));
}

// Formats that are not interleaved RGB are refused before any pixel is
// touched, and mismatched alpha counts stay inside the buffer.
TEST(EngineImageOps, PlanarAndPackedImagesAreRefused) {
    for (uint32_t format : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(format);
        TRMediaPlayerImage im, other;
        ASSERT_EQ(kTROk, im.configureSquarePixels(6, 4, format, 8, 0));
        EXPECT_EQ(kTRNotAllowed, im.rotate(1));
        EXPECT_EQ(kTRNotAllowed, im.rotate(2));
        EXPECT_EQ(kTRNotAllowed, im.flipVertical());
        // The unconfigured image is the target here, so the refusal comes from the format of the
        // source.
        EXPECT_EQ(kTRNotAllowed, other.copyDownscaledFrom(&im, 2));
        EXPECT_EQ(kTRNotAllowed, im.copyRegionTo(0, 0, 1, 1, &other));
        // Only a clear of packed 4:2:2; the planar formats are not filled at all.
        EXPECT_EQ(format == 14 ? kTRNotValid : kTRNotAllowed, im.fill(1, 0, 0, 1));
        EXPECT_EQ(kTRNotValid, im.alphaToColour(false));
        // An image without an alpha channel does not count as transparent, whatever its bytes are.
        EXPECT_FALSE(im.isFullyTransparent());
    }
    // Alpha formats configured without their alpha channel.
    for (uint32_t format : {3u, 4u, 6u, 7u}) {
        TRMediaPlayerImage im, other;
        // These formats normally carry four samples per pixel. With an alpha count of 0 the pixel
        // size has to follow the count, not the format.
        ASSERT_EQ(kTROk, im.configureSquarePixels(5, 3, format, 16, 0));
        EXPECT_EQ(kTROk, im.rotate(1));
        EXPECT_EQ(kTROk, im.rotate(2));
        EXPECT_EQ(kTROk, other.copyDownscaledFrom(&im, 2));
        EXPECT_FALSE(im.isFullyTransparent());
        // The status is left open: the call just has to stay inside the smaller buffer.
        im.alphaToColour(true);
    }
}

TEST(EngineImageDump, DescriptionBlockAndRefusals) {
    kztest::TempDir dir;
    TRMediaPlayerImage im;
    ASSERT_EQ(kTROk, im.configureSquarePixels(2, 2, 6, 8, 1));
    setBytes(im, randomBytes(16, 9));
    ASSERT_EQ(kTROk, im.dumpRaw(dir.file("frame.raw")));
    // The description goes next to the raw file, with _FileProperties.txt in place of the
    // extension.
    const std::string block = kztest::readFile(dir.file("frame_FileProperties.txt"));
    ASSERT_EQ(1024u, block.size());
    // Finding the text at position 0 means the block starts with it. What follows in the 1024
    // bytes is not compared, apart from the last byte.
    EXPECT_EQ(0u, block.find("Width:2\nHeight:2\nNumCC:3\nNumAC:1\nBitDepth:8\nColorspace:BGRA\nRaw File Name:'" +
                             dir.file("frame.raw") + "'\n"));
    EXPECT_EQ('\0', block.back());
    const std::string raw = kztest::readFile(dir.file("frame.raw"));
    EXPECT_EQ(std::string(static_cast<const char*>(im.getPixelData()), 16), raw);

    // A dot in a folder name is no extension.
    ASSERT_EQ(0, mkdir(dir.file("a.b").c_str(), 0700));
    // Cutting at the last dot of the whole path would give a_FileProperties.txt in the parent
    // folder, so the search for an extension has to stop at the last slash.
    ASSERT_EQ(kTROk, im.dumpRaw(dir.file("a.b/frame")));
    EXPECT_EQ(1024u, kztest::readFile(dir.file("a.b/frame_FileProperties.txt")).size());

    // A path longer than the block is cut inside it.
    std::string deep = dir.path();
    // mkdir creates one level at a time, so the path grows folder by folder. Each name has 120
    // characters, well within the usual limit of 255 for one name.
    while (deep.size() < 3000) {
        deep += "/" + std::string(120, 'd');
        ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
    }
    const std::string longPath = deep + "/frame.raw";
    ASSERT_EQ(kTROk, im.dumpRaw(longPath));
    const std::string cut = kztest::readFile(deep + "/frame_FileProperties.txt");
    // The block keeps its fixed size and its closing zero byte even though the path alone is
    // longer than the block.
    ASSERT_EQ(1024u, cut.size());
    EXPECT_EQ('\0', cut.back());

    EXPECT_EQ(kTRCannotOpen, im.dumpRaw(dir.file("missing/frame.raw")));
    TRMediaPlayerImage yuv;
    ASSERT_EQ(kTROk, yuv.configureSquarePixels(4, 4, 11, 8, 0));
    EXPECT_EQ(kTRNotAllowed, yuv.dumpRaw(dir.file("yuv.raw")));
    // The refusal has to come before any output, so no bytes are found under that name.
    EXPECT_TRUE(kztest::readFile(dir.file("yuv.raw")).empty());
    EXPECT_EQ(kTRNotSupported, yuv.dumpRawRGB8(dir.file("yuv.raw")));

    // The RGB dump of a BGRA image holds R, G, B.
    setBytes(im, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_EQ(kTROk, im.dumpRawRGB8(dir.file("rgb.raw")));
    // The escapes are octal: \13 \12 \11 are 11, 10, 9. Each pixel gives up its fourth byte and
    // has its first three reversed, which is why the description reports NumAC:0.
    EXPECT_EQ(std::string("\3\2\1\7\6\5\13\12\11\17\16\15"), kztest::readFile(dir.file("rgb.raw")));
    EXPECT_EQ(0u, kztest::readFile(dir.file("rgb_FileProperties.txt")).find("Width:2\nHeight:2\nNumCC:3\nNumAC:0\nBitDepth:8\nColorspace:RGB\n"));
}

TEST(YuvRowConverters, MissingArgumentsAndOddWidths) {
    uint8_t out[8], luma[2] = {16, 16}, chroma[1] = {128};
    // The buffers are tiny because each of these calls has to be refused for a null pointer or a
    // zero width before it converts anything.
    EXPECT_EQ(kTRBadArgument, convertYUV420RowsToBGRA(nullptr, out, luma, luma, chroma, chroma, 1));
    EXPECT_EQ(kTRBadArgument, convertYUV420RowsToBGRA(out, out, luma, luma, chroma, nullptr, 1));
    EXPECT_EQ(kTRBadArgument, convertYUV420RowsToBGRA(out, out, luma, luma, chroma, chroma, 0));
    EXPECT_EQ(kTRBadArgument, convertYUV422PlanarRowToBGRA(out, nullptr, chroma, chroma, 1));
    EXPECT_EQ(kTRBadArgument, convertYUV422PlanarRowToBGRA(out, luma, chroma, chroma, 0));
    EXPECT_EQ(kTRBadArgument, convertYUV422InterleavedRowToBGRA(out, nullptr, 1, 0, 1, 2, 3));
    EXPECT_EQ(kTRBadArgument, convertYUV422InterleavedRowToBGRA(out, luma, 0, 0, 1, 2, 3));

    // Exactly sized heap rows: the address sanitizer reports any byte read or
    // written past them.
    for (uint32_t w : {1u, 3u, 5u, 17u}) {
        SCOPED_TRACE(w);
        // Chroma is rounded up: a row of 5 pixels has 3 samples, and the last one serves a single
        // pixel.
        const uint32_t cw = (w + 1) / 2;
        // An odd packed row ends in half a group. For w = 5 there are 10 bytes, two full groups of
        // four and two bytes, so the last pixel has to be converted without the missing half.
        std::vector<uint8_t> y0(w, 200), y1(w, 100), cb(cw, 90), cr(cw, 240), packed(2 * w, 128), o0(4 * w), o1(4 * w);
        ASSERT_EQ(kTROk, convertYUV420RowsToBGRA(o0.data(), o1.data(), y0.data(), y1.data(), cb.data(), cr.data(), w));
        // The rows start as zeros, so 255 in the last alpha byte shows that the odd final pixel of
        // the second row was written.
        EXPECT_EQ(255, o1[4 * w - 1]);
        ASSERT_EQ(kTROk, convertYUV422PlanarRowToBGRA(o0.data(), y0.data(), cb.data(), cr.data(), w));
        ASSERT_EQ(kTROk, convertYUV422InterleavedRowToBGRA(o0.data(), packed.data(), w, 1, 0, 3, 2));
        EXPECT_EQ(255, o0[4 * w - 1]);
        // Odd-sized images of every YUV format convert inside their buffers.
        for (uint32_t format : {11u, 12u, 13u, 14u}) {
            TRMediaPlayerImage im;
            // Three rows leave the last luma row of format 11 without a partner, which the
            // conversion from row pairs has to handle.
            ASSERT_EQ(kTROk, im.configureSquarePixels(w, 3, format, 8, 0));
            setBytes(im, randomBytes(size_t(im.getPixelDataSize()), w));
            ASSERT_EQ(kTROk, im.convert(6, 8)) << format;
            // The image now holds four bytes per pixel, for example 17 * 3 * 4 = 204.
            EXPECT_EQ(int64_t(w) * 3 * 4, im.getPixelDataSize());
        }
    }
}

}  // namespace
