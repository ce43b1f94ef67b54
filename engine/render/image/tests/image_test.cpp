/*
 * Checks the pixel image type through its public calls: a layout is configured, pixels are filled,
 * cleared or copied, and the resulting bytes and statuses are compared. Byte counts and row sizes
 * are measured against libavutil, while colour results are compared with literal bytes. Content
 * checks go through bytesOf, which takes a snapshot of the current layout's bytes. Set-up steps
 * use ASSERT, since the checks after them would mean nothing, or read out of range, if they had
 * failed.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/image/image.h"

namespace {

// The first three fields go to configureSquarePixels as they are; only av is handed to libavutil,
// as the reference for the same size.
struct LayoutCase {
    uint32_t format;
    uint32_t depth;
    uint32_t alpha;
    AVPixelFormat av;  // a libavutil format of the same memory layout
};

// libavutil has no 16-bit ARGB or ABGR; RGBA64 has their layout.
const LayoutCase kLayouts[] = {
    {2, 8, 0, AV_PIX_FMT_RGB24},    {3, 8, 1, AV_PIX_FMT_RGBA},     {4, 8, 1, AV_PIX_FMT_ARGB},
    {5, 8, 0, AV_PIX_FMT_BGR24},    {6, 8, 1, AV_PIX_FMT_BGRA},     {7, 8, 1, AV_PIX_FMT_ABGR},
    {2, 16, 0, AV_PIX_FMT_RGB48LE}, {3, 16, 1, AV_PIX_FMT_RGBA64LE}, {4, 16, 1, AV_PIX_FMT_RGBA64LE},
    {5, 16, 0, AV_PIX_FMT_BGR48LE}, {6, 16, 1, AV_PIX_FMT_BGRA64LE}, {7, 16, 1, AV_PIX_FMT_RGBA64LE},
    {11, 8, 0, AV_PIX_FMT_YUV420P}, {12, 8, 0, AV_PIX_FMT_YUV422P}, {13, 8, 0, AV_PIX_FMT_YUYV422},
    {14, 8, 0, AV_PIX_FMT_UYVY422},
};

TEST(EngineImage, ByteCountsAndRowBytesMatchLibavutil) {
    // Every width and height is even, so the halved chroma planes of the 4:2:0 and 4:2:2 layouts
    // come out whole and no rounding rule is tested here.
    const uint32_t sizes[][2] = {{1920, 1080}, {64, 2}, {2, 2}, {3840, 2160}};
    for (const LayoutCase& c : kLayouts) {
        for (const auto& sz : sizes) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " depth " << c.depth << " " << sz[0] << "x"
                                            << sz[1]);
            // A new image for each size, so the result can't depend on a buffer left by the
            // previous one.
            TRMediaPlayerImage image;
            ASSERT_EQ(kTROk, image.configureSquarePixels(sz[0], sz[1], c.format, c.depth, c.alpha));
            // Alignment 1 asks libavutil for rows without padding, so the image must be tightly
            // packed too. For 1920x1080 in format 11 that is 1920 * 1080 * 3 / 2 = 3110400 bytes.
            EXPECT_EQ(av_image_get_buffer_size(c.av, int(sz[0]), int(sz[1]), 1), image.getPixelDataSize());
            int lines[4] = {};
            ASSERT_GE(av_image_fill_linesizes(lines, c.av, int(sz[0])), 0);
            int32_t row = 0;
            ASSERT_EQ(kTROk, image.getRowBytes(&row));
            // Only the first plane counts: a planar format answers its luma row (1920 bytes at
            // width 1920), a packed 4:2:2 one its whole row (3840).
            EXPECT_EQ(lines[0], row);
            // The pixel pointer must lie on a 16-byte boundary in each layout, the three-byte ones
            // included.
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image.getPixelData()) % 16);
        }
    }
}

// A refused configure must leave size, format, depth and buffer untouched, so arguments have to be
// checked before any of them is stored.
TEST(EngineImage, BadLayoutKeepsThePreviousOne) {
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(32, 16, 6, 8, 1));
    void* pixels = image.getPixelData();
    // Each entry breaks one thing: a planar format at 16 bits, formats 1, 8 and 0, a depth of 9,
    // then a zero and a negative aspect value.
    const struct {
        uint32_t format, depth;
        double aspect;
    } bad[] = {{11, 16, 1.0}, {1, 8, 1.0}, {8, 8, 1.0}, {6, 9, 1.0}, {0, 8, 1.0}, {6, 8, 0.0}, {6, 8, -1.0}};
    for (const auto& b : bad) {
        EXPECT_EQ(kTRBadArgument, image.configure(64, 64, b.format, b.depth, 1, b.aspect, 1.0));
        int32_t w = 0, h = 0, f = 0, d = 0;
        image.getDimensions(&w, &h);
        image.getFormat(&f);
        image.getBitDepth(&d);
        EXPECT_EQ(32, w);
        EXPECT_EQ(16, h);
        EXPECT_EQ(6, f);
        EXPECT_EQ(8, d);
        EXPECT_EQ(pixels, image.getPixelData());
    }
    int32_t out = 0;
    EXPECT_EQ(kTRBadArgument, image.getWidth(nullptr));
    EXPECT_EQ(kTROk, image.getWidth(&out));
}

// Shrinking from 8294400 to 12288 bytes keeps the same allocation: getPixelDataSize follows the
// new layout, whereas getPixels still reports the capacity of the first one.
TEST(EngineImage, SmallerLayoutReusesMemory) {
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(1920, 1080, 6, 8, 1));
    void* pixels = image.getPixelData();
    ASSERT_EQ(kTROk, image.configureSquarePixels(64, 64, 2, 8, 0));
    EXPECT_EQ(pixels, image.getPixelData());
    EXPECT_EQ(64 * 64 * 3, image.getPixelDataSize());
    size_t capacity = 0;
    void* p = nullptr;
    ASSERT_EQ(kTROk, image.getPixels(&p, &capacity));
    EXPECT_EQ(size_t(1920 * 1080 * 4), capacity);
}

// Copies getPixelDataSize bytes, not the capacity, so stale bytes behind a smaller layout in a
// reused buffer never enter a comparison.
std::vector<uint8_t> bytesOf(const TRMediaPlayerImage& image) {
    const uint8_t* p = static_cast<const uint8_t*>(image.getPixelData());
    return std::vector<uint8_t>(p, p + image.getPixelDataSize());
}

TEST(EngineImage, FillWritesEveryPixelInTheFormatsOrder) {
    // Components are scaled to the depth's maximum and cut, not rounded: 0.5 * 255 = 127.5 gives
    // 127. At 10 bits, 1.0 gives 1023, stored in the low bits of a little-endian 16-bit word as ff
    // 03.
    struct Case {
        uint32_t format, depth, alpha;
        double r, g, b, a;
        // The expected bytes of one pixel in memory order; its length is also the bytes per pixel
        // used below.
        std::vector<uint8_t> pixel;
    } cases[] = {
        {6, 8, 1, 1, 0, 0, 1, {0, 0, 255, 255}},
        {6, 8, 1, 0.5, 0, 0, 1, {0, 0, 127, 255}},
        {3, 8, 1, 0.2, 0.4, 0.6, 0.8, {51, 102, 153, 204}},
        {4, 8, 1, 1, 0, 0, 0.5, {127, 255, 0, 0}},
        {2, 8, 0, 0, 1, 0, 1, {0, 255, 0}},
        {6, 16, 1, 1, 0, 0, 1, {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {2, 10, 0, 1, 0, 0, 0, {0xff, 0x03, 0, 0, 0, 0}},
    };
    // Small images, and frame-sized ones of odd sizes (filled another way).
    for (const Case& c : cases)
        for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{7, 5}, {1283, 817}}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " depth " << c.depth << " " << w << "x" << h);
            TRMediaPlayerImage image;
            ASSERT_EQ(kTROk, image.configureSquarePixels(w, h, c.format, c.depth, c.alpha));
            ASSERT_EQ(kTROk, image.fill(c.r, c.g, c.b, c.a));
            const std::vector<uint8_t> bytes = bytesOf(image);
            // Proves the rows are unpadded even at odd widths (7 * 5 * 4 = 140 bytes), and keeps
            // the comparison below from reading past the end.
            ASSERT_EQ(bytes.size(), c.pixel.size() * w * h);
            for (size_t i = 0; i < bytes.size(); i += c.pixel.size())
                ASSERT_TRUE(std::equal(c.pixel.begin(), c.pixel.end(), bytes.begin() + long(i))) << "pixel " << i;
        }
}

// The status tells the cases apart: not allowed for planar or unconfigured images, not valid for a
// non-zero colour on packed 4:2:2, bad argument for a component outside 0 to 1.
TEST(EngineImage, FillRefusals) {
    TRMediaPlayerImage yuv420, packed, bgra, empty;
    ASSERT_EQ(kTROk, yuv420.configureSquarePixels(8, 8, 11, 8, 0));
    ASSERT_EQ(kTROk, packed.configureSquarePixels(8, 8, 14, 8, 0));
    ASSERT_EQ(kTROk, bgra.configureSquarePixels(8, 8, 6, 8, 1));
    EXPECT_EQ(kTRNotAllowed, yuv420.fill(1, 1, 1, 1));
    EXPECT_EQ(kTRNotValid, packed.fill(1, 1, 1, 1)) << "only a clear of packed 4:2:2";
    // Non-zero bytes first, so the zeros expected afterwards can only come from the fill.
    std::memset(packed.getPixelData(), 7, size_t(packed.getPixelDataSize()));
    EXPECT_EQ(kTROk, packed.fill(0, 0, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(size_t(packed.getPixelDataSize()), 0), bytesOf(packed));
    EXPECT_EQ(kTRBadArgument, bgra.fill(1.5, 0, 0, 1));
    EXPECT_EQ(kTRBadArgument, bgra.fill(0, 0, 0, -0.1));
    EXPECT_EQ(kTRNotAllowed, empty.fill(1, 0, 0, 1));  // format 0
}

TEST(EngineImage, FillStaysInsideAMismatchedAlphaCount) {
    // Format 6 with no alpha channel holds three bytes a pixel: B, G, R are
    // written, the alpha that has no place is left out.
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(5, 3, 6, 8, 0));
    EXPECT_EQ(kTROk, image.fill(1, 0.5, 0, 1));
    const std::vector<uint8_t> bytes = bytesOf(image);
    // 5 * 3 pixels of three bytes; a multiple of 3 also keeps the three-byte slices below in
    // range.
    ASSERT_EQ(bytes.size(), 45u);
    for (size_t i = 0; i < bytes.size(); i += 3) EXPECT_EQ((std::vector<uint8_t>{0, 127, 255}), std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(i) + 3));
    // Format 4 without its alpha: R, G fit, B (fourth place) does not.
    ASSERT_EQ(kTROk, image.configureSquarePixels(5, 3, 4, 8, 0));
    EXPECT_EQ(kTROk, image.fill(1, 1, 1, 1));
}

// At 16x8, format 11 has 128 luma bytes, expected 0, then two 8x4 chroma planes, expected 128.
// Format 12 is expected to be 0 throughout, chroma included.
TEST(EngineImage, ClearBlacksOutPlanarChroma) {
    TRMediaPlayerImage i420, i422;
    ASSERT_EQ(kTROk, i420.configureSquarePixels(16, 8, 11, 8, 0));
    ASSERT_EQ(kTROk, i422.configureSquarePixels(16, 8, 12, 8, 0));
    // 9 is neither 0 nor 128, so a byte that clear misses fails the checks.
    for (TRMediaPlayerImage* im : {&i420, &i422}) std::memset(im->getPixelData(), 9, size_t(im->getPixelDataSize()));
    ASSERT_EQ(kTROk, i420.clear());
    ASSERT_EQ(kTROk, i422.clear());
    const std::vector<uint8_t> a = bytesOf(i420), b = bytesOf(i422);
    EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 128, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(a.begin() + 128, a.end(), [](uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }));
    TRMediaPlayerImage empty;
    EXPECT_EQ(kTRNotValid, empty.clear());
}

TEST(EngineImage, CopyPixelsFromReusedImagesEitherWay) {
    TRMediaPlayerImage small, large;
    ASSERT_EQ(kTROk, small.configureSquarePixels(4, 4, 6, 8, 1));
    ASSERT_EQ(kTROk, small.fill(0.2, 0.4, 0.6, 1));
    // The target once held a frame far larger than the source.
    ASSERT_EQ(kTROk, large.configureSquarePixels(1920, 1080, 6, 8, 1));
    // The copy must take over the source's layout and its 64 bytes, not the target's former size.
    ASSERT_EQ(kTROk, large.copyPixelsFrom(&small));
    EXPECT_EQ(bytesOf(small), bytesOf(large));
    EXPECT_TRUE(large.hasSameLayout(&small));
    // The identifier stays each image's own; a copy doesn't carry it over.
    EXPECT_NE(guidToString(small.getIdentifier()), guidToString(large.getIdentifier()));

    // A reused source whose buffer is larger than its layout.
    TRMediaPlayerImage fresh;
    ASSERT_EQ(kTROk, large.configureSquarePixels(8, 2, 2, 8, 0));
    ASSERT_EQ(kTROk, large.fill(1, 0, 1, 1));
    // The target has no layout yet, so the copy has to set one up; just the 48 bytes of the 8x2
    // layout are compared.
    ASSERT_EQ(kTROk, fresh.copyPixelsFrom(&large));
    EXPECT_EQ(bytesOf(large), bytesOf(fresh));

    // Copying an image onto itself is accepted, while a null source is refused.
    EXPECT_EQ(kTROk, fresh.copyPixelsFrom(&fresh));
    EXPECT_EQ(kTRBadArgument, fresh.copyPixelsFrom(nullptr));
}

TEST(EngineImage, IdentifierText) {
    TRMediaPlayerImage image;
    const std::string text = guidToString(image.getIdentifier());
    // 32 hexadecimal digits, upper case, and four hyphens.
    ASSERT_EQ(36u, text.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789ABCDEF-"));
    TRMediaPlayerUUID unset;
    // The flag alone decides: with it at 0 the text is empty and guidToText answers false.
    unset.isSet = 0;
    EXPECT_EQ("", guidToString(unset));
    // 36 characters and the terminating zero.
    char buf[37];
    EXPECT_FALSE(guidToText(unset, buf));
    EXPECT_TRUE(guidToText(image.getIdentifier(), buf));
    EXPECT_EQ(text, buf);
}

}  // namespace
