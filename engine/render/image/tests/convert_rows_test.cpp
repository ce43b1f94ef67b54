/*
 * Checks convertImageRows against two references: the whole-image convert, and a byte-by-byte
 * comparison of swapped channels. Sources are filled with seeded random bytes, then destinations
 * are compared as copied byte vectors. Refused formats, sizes and null sources are checked by
 * their exact status.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/render/image/image.h"

namespace {

void fillBandRandom(TRMediaPlayerImage& image, unsigned seed) {
    void* p = nullptr;
    size_t bytes = 0;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(kTROk, image.getPixelsForWriting(&p, &bytes));
    std::mt19937 rng(seed);
    auto* b = static_cast<uint8_t*>(p);
    for (int64_t i = 0; i < image.getPixelDataSize(); ++i) b[i] = uint8_t(rng());
}

std::vector<uint8_t> bandBytesOf(const TRMediaPlayerImage& image) {
    const auto* b = static_cast<const uint8_t*>(image.getPixelData());
    return std::vector<uint8_t>(b, b + image.getPixelDataSize());
}

// Bands of any split (odd starts included) give the whole image's conversion.
TEST(ConvertImageRows, BandsEqualTheWholeConversion) {
    for (uint32_t format : {11u, 12u, 13u, 14u, 2u, 3u}) {
        SCOPED_TRACE(format);
        TRMediaPlayerImage source;
        ASSERT_EQ(kTROk, source.configureSquarePixels(10, 7, format, 8, format == 3 ? 1 : 0));
        fillBandRandom(source, format);
        TRMediaPlayerImage whole;
        // convert works in place, so it runs on a copy and the source stays in its own format for
        // the bands.
        ASSERT_EQ(kTROk, whole.copyPixelsFrom(&source));
        ASSERT_EQ(kTROk, whole.convert(6, 8));

        TRMediaPlayerImage banded;
        ASSERT_EQ(kTROk, banded.configureSquarePixels(10, 7, 6, 8, 1));
        void* p = nullptr;
        ASSERT_EQ(kTROk, banded.getPixelsForWriting(&p, nullptr));
        // Bands are half-open: the first four cover rows 0 to 6 once, and {5, 5} is empty.
        // Starting at rows 1 and 3 splits row pairs that share chroma in a 4:2:0 image.
        for (auto band : {std::pair<int, int>{0, 1}, {1, 2}, {2, 3}, {3, 7}, {5, 5}})
            ASSERT_EQ(kTROk, convertImageRows(&source, &banded, band.first, band.second));
        EXPECT_EQ(bandBytesOf(whole), bandBytesOf(banded));
    }
}

TEST(ConvertImageRows, PairsAndRefusals) {
    TRMediaPlayerImage bgra, rgb, other;
    ASSERT_EQ(kTROk, bgra.configureSquarePixels(3, 2, 6, 8, 1));
    fillBandRandom(bgra, 1);
    ASSERT_EQ(kTROk, rgb.configureSquarePixels(3, 2, 2, 8, 0));
    void* rgbPixels = nullptr;
    ASSERT_EQ(kTROk, rgb.getPixelsForWriting(&rgbPixels, nullptr));
    ASSERT_EQ(kTROk, convertImageRows(&bgra, &rgb, 0, 2));
    const std::vector<uint8_t> in = bandBytesOf(bgra), out = bandBytesOf(rgb);
    // Six pixels are indexed straight through, so rows must be packed without padding. For pixel
    // 1, out[3] must equal in[6], the red byte of the BGRA pixel.
    for (size_t px = 0; px < 6; ++px)
        for (size_t b = 0; b < 3; ++b) EXPECT_EQ(in[px * 4 + 2 - b], out[px * 3 + b]);

    ASSERT_EQ(kTROk, other.configureSquarePixels(3, 2, 5, 8, 0));
    EXPECT_EQ(kTRNotSupported, convertImageRows(&other, &bgra, 0, 2)) << "format 5";
    // Only the height differs here, 3 against 2; the format is one that converted above, so the
    // status comes from the size.
    ASSERT_EQ(kTROk, other.configureSquarePixels(3, 3, 2, 8, 0));
    EXPECT_EQ(kTRNotAllowed, convertImageRows(&other, &bgra, 0, 2)) << "sizes differ";
    ASSERT_EQ(kTROk, other.configureSquarePixels(3, 2, 2, 16, 0));
    EXPECT_EQ(kTRNotSupported, convertImageRows(&other, &bgra, 0, 2)) << "16 bits";
    EXPECT_EQ(kTRBadArgument, convertImageRows(nullptr, &bgra, 0, 2));
    const std::vector<uint8_t> before = bandBytesOf(bgra);
    EXPECT_EQ(kTROk, convertImageRows(&rgb, &bgra, 1, 1));
    EXPECT_EQ(before, bandBytesOf(bgra)) << "an empty band converts nothing";
}

}  // namespace
