/*
 * Checks how Image accepts, owns, copies and converts pixel memory. The tests wrap or allocate
 * small pictures with known samples, then compare what the getters and copies return with values
 * worked out by hand. Wrapped pixels stay in the test's vector, which must outlive the image,
 * while allocated ones belong to the image. Refused calls are tested next to accepted ones, to pin
 * down where the limits lie.
 */
#include "engine/render/lib-openglplayer/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using openglplayer::Image;

namespace {

TEST(PlayerImage, WrapChecksDepthTypeAndCountsSamples) {
    std::vector<uint16_t> pixels(64);
    struct Case {
        uint32_t type, depth, extra;
        bool accepted;
        uint32_t samples;
        uint64_t bytes;
    };
    // Every case is 4 x 2 pixels, so samples are 8 times components plus extra channels. Type 6
    // with one extra gives 8 * (3 + 1) = 32 samples, which at 12 bits take 64 bytes.
    const Case cases[] = {
        {8, 8, 0, true, 32, 32},    // four components
        {3, 8, 1, true, 32, 32},    // three and an extra channel
        {6, 12, 1, true, 32, 64},   // two bytes a sample above 8 bits
        {6, 14, 1, false, 0, 0},    // 14 bits is no depth of ours
        {11, 8, 0, false, 0, 0},    // unknown type
        {1, 16, 0, true, 8, 16},
        {10, 10, 0, true, 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " depth " << c.depth);
        Image image;
        EXPECT_EQ(image.wrapPixels(pixels.data(), 4, 2, c.type, c.depth, c.extra), c.accepted);
        EXPECT_EQ(image.isValid(), c.accepted);
        if (!c.accepted) continue;
        uint64_t bytes = 0;
        ASSERT_TRUE(image.getByteSize(&bytes));
        EXPECT_EQ(image.sampleCount(), c.samples);
        EXPECT_EQ(bytes, c.bytes);
        ASSERT_TRUE(image.getByteSizeWithHeader(&bytes));
        // The size with header is 72 bytes more than the pixels, whatever the type or depth of the
        // accepted case.
        EXPECT_EQ(bytes, c.bytes + 72);
    }
    // Null pixels and a zero width are refused. In the last call 65536 * 65536 is already 2^32,
    // which 32 bits would hold as 0.
    Image image;
    EXPECT_FALSE(image.wrapPixels(nullptr, 4, 2, 6, 8, 1));
    EXPECT_FALSE(image.wrapPixels(pixels.data(), 0, 2, 6, 8, 1));
    // A count past the 32-bit field is refused instead of wrapping round.
    EXPECT_FALSE(image.allocatePixels(nullptr, 65536, 65536, 8, 8, 0));
}

TEST(PlayerImage, OwnershipRulesAndRewrap) {
    std::vector<uint8_t> a(32, 1), b(32, 2);
    Image borrowed;
    ASSERT_TRUE(borrowed.wrapPixels(a.data(), 4, 2, 8, 8, 0));
    ASSERT_TRUE(borrowed.setMode(2));
    borrowed.setBottomUp(false);
    // A borrowing image wraps again, and the wrap resets what was set.
    ASSERT_TRUE(borrowed.wrapPixels(b.data(), 2, 4, 8, 8, 0));
    // Starts at a value no mode has, so the -1 below must have been written by getMode.
    int mode = 7;
    EXPECT_TRUE(borrowed.getMode(&mode));
    EXPECT_EQ(mode, -1);
    EXPECT_TRUE(borrowed.isBottomUp());

    // An image that owns its pixels refuses to wrap, allocate or copy over them. The equal bytes
    // at another address show that allocatePixels copied its source.
    Image owned;
    ASSERT_TRUE(owned.allocatePixels(a.data(), 4, 2, 8, 8, 0));
    EXPECT_FALSE(owned.wrapPixels(b.data(), 4, 2, 8, 8, 0));
    EXPECT_FALSE(owned.allocatePixels(nullptr, 4, 2, 8, 8, 0));
    EXPECT_FALSE(owned.copyFrom(borrowed));
    void* p = nullptr;
    ASSERT_TRUE(owned.getPixels(&p, nullptr));
    EXPECT_EQ(std::memcmp(p, a.data(), 32), 0);
    EXPECT_NE(p, a.data());

    // By now borrowed wraps b as 2 x 4, so the copy must hold twos. allocateLike takes over the
    // layout alone and leaves the bytes zero.
    Image copy, zeros;
    ASSERT_TRUE(copy.copyFrom(borrowed));
    ASSERT_TRUE(zeros.allocateLike(borrowed));
    EXPECT_TRUE(copy.sameLayout(borrowed));
    EXPECT_TRUE(zeros.sameLayout(borrowed));
    ASSERT_TRUE(copy.getPixels(&p, nullptr));
    EXPECT_EQ(std::memcmp(p, b.data(), 32), 0);
    ASSERT_TRUE(zeros.getPixels(&p, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 32),
              std::vector<uint8_t>(32, 0));
    EXPECT_FALSE(copy.sameLayout(owned));  // 2 x 4 against 4 x 2

    // Depth changes keep the bytes per sample.
    std::vector<uint16_t> wide(32, 5);
    // Going from 10 to 12 or 16 bits stays at two bytes a sample and is accepted; 8 bits would
    // halve the buffer and is refused. Type 3 with an extra channel needs just as many bytes, yet
    // is refused because the layout differs.
    Image deep;
    ASSERT_TRUE(deep.allocatePixels(nullptr, 4, 2, 8, 10, 0));
    EXPECT_TRUE(deep.copyPixelsIn(wide.data(), 4, 2, 8, 12, 0));
    EXPECT_FALSE(deep.copyPixelsIn(wide.data(), 4, 2, 8, 8, 0));
    EXPECT_FALSE(deep.copyPixelsIn(wide.data(), 4, 2, 3, 12, 1));
    EXPECT_TRUE(deep.setBitDepth(16));
    EXPECT_FALSE(deep.setBitDepth(8));
    uint32_t depth = 0;
    EXPECT_TRUE(deep.getBitDepth(&depth));
    EXPECT_EQ(depth, 16u);
}

TEST(PlayerImage, RegionsAndCopiesAreFreedByFreeCopy) {
    // 4 x 2, four samples a pixel: sample value = its index.
    std::vector<uint8_t> pixels(32);
    std::iota(pixels.begin(), pixels.end(), 0);
    Image image;
    ASSERT_TRUE(image.wrapPixels(pixels.data(), 4, 2, 8, 8, 0));

    // The arguments are top, left, bottom and right, with both ends included. Rows 0 to 1 and
    // columns 1 to 2 give samples 4 to 11 and 20 to 27, 16 in all.
    void* region = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(image.copyRegion(&region, 1, 0, 1, 3, &count)) << "one row: top must be above bottom";
    EXPECT_FALSE(image.copyRegion(&region, 0, 0, 2, 3, &count)) << "bottom outside";
    ASSERT_TRUE(image.copyRegion(&region, 0, 1, 1, 2, &count));
    EXPECT_EQ(count, 16u);
    const std::vector<uint8_t> expected = {4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 23, 24, 25, 26, 27};
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(region), static_cast<uint8_t*>(region) + 16), expected);
    // A pointer still holding a copy is refused, so that copy is not lost. freeCopy nulls the
    // pointer, which makes it usable again and a second free fail.
    EXPECT_FALSE(image.copyRegion(&region, 0, 1, 1, 2, &count)) << "the output must be empty";
    EXPECT_TRUE(image.freeCopy(&region));
    EXPECT_EQ(region, nullptr);
    EXPECT_FALSE(image.freeCopy(&region));

    // The normalised whole of a 1920 x 1080 frame is copyAll.
    std::vector<uint8_t> frame(size_t(1920) * 1080 * 4);
    // i * 7 alone repeats every 256 bytes, and a row is 30 * 256 = 7680 bytes, so all rows would
    // be alike. The shifted term sets neighbouring rows apart and lets the comparison notice a
    // wrong one.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + (i >> 12));
    Image big;
    ASSERT_TRUE(big.wrapPixels(frame.data(), 1920, 1080, 6, 8, 1));
    void* whole = nullptr;
    void* all = nullptr;
    ASSERT_TRUE(big.copyRegionNormalised(&whole, 0, 0, 1, 1));
    ASSERT_TRUE(big.copyAll(&all, &count));
    EXPECT_EQ(count, 1920u * 1080 * 4);
    EXPECT_EQ(std::memcmp(whole, all, frame.size()), 0);
    EXPECT_EQ(std::memcmp(whole, frame.data(), frame.size()), 0);
    EXPECT_TRUE(big.freeCopy(&whole));
    EXPECT_TRUE(big.freeCopy(&all));
    // The pointer is null again here, so the refusals come from the regions: one without height,
    // one reaching past 1.
    EXPECT_FALSE(big.copyRegionNormalised(&whole, 0.5, 0, 0.5, 1));
    EXPECT_FALSE(big.copyRegionNormalised(&whole, 0, 0, 1.5, 1));
    // The lower right quarter: rows round(1080 * .5)..round(1079), columns likewise.
    ASSERT_TRUE(big.copyRegionNormalised(&whole, 0.5, 0.5, 1, 1));
    // Compares the first row of the quarter: 960 pixels from row 540, column 960.
    EXPECT_EQ(std::memcmp(whole, frame.data() + (540 * 1920 + 960) * 4, 960 * 4), 0);
    EXPECT_TRUE(big.freeCopy(&whole));
}

TEST(PlayerImage, ExpandTo16BitAndStoredValues) {
    struct Case {
        uint32_t depth;
        uint16_t in, out;
    };
    // Expanding shifts samples up to fill 16 bits and leaves the low bits zero: 1023 << 6 = 65472
    // and 4095 << 4 = 65520, while 16-bit samples stay. It works in place, so the result is read
    // from the wrapped vector.
    for (const Case& c : {Case{10, 1023, 65472}, Case{12, 4095, 65520}, Case{16, 1023, 1023}}) {
        std::vector<uint16_t> samples(3, c.in);
        Image image;
        ASSERT_TRUE(image.wrapPixels(samples.data(), 1, 1, 2, c.depth, 0));
        EXPECT_TRUE(image.expandTo16Bit());
        EXPECT_EQ(samples[2], c.out) << c.depth;
        uint32_t depth = 0;
        image.getBitDepth(&depth);
        EXPECT_EQ(depth, 16u);
    }

    std::vector<uint8_t> pixels(4);
    Image image;
    EXPECT_FALSE(image.setMode(0)) << "not valid yet";
    ASSERT_TRUE(image.wrapPixels(pixels.data(), 1, 1, 8, 8, 0));
    // The accepted modes run from -1, the value after a wrap, up to 3.
    EXPECT_FALSE(image.setMode(4));
    EXPECT_TRUE(image.setMode(-1));
    EXPECT_TRUE(image.setMode(3));
    EXPECT_TRUE(image.setUserValue(9));
    EXPECT_TRUE(image.setUserPair(3, 4));
    int mode = 0, value = 0, first = 0, second = 0;
    // Either half of the pair may be skipped with null. A getter that fails stops the chain and
    // leaves zeros, which none of the values expected below is.
    EXPECT_TRUE(image.getMode(&mode) && image.getUserValue(&value) && image.getUserPair(&first, nullptr) &&
                image.getUserPair(nullptr, &second));
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
}

}  // namespace
