/*
 * Checks the kernels that join a right and a left row of BGRA pixels, in several ways: against
 * pixels worked out by hand, against formulas written out here, against scalar twins on the same
 * random rows, and for two anaglyphs against ffmpeg. A pair kernel takes the right row, the left
 * row, the output and the pixel count, and returns 0, or 2 for arguments it refuses. Row lengths
 * are chosen so that whole SIMD groups and remainder pixels both run, since the two may round
 * differently. The random generators have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/render/stereo_kernels.h"
#include "stereo_kernels_scalar.h"
#include "testsupport/testsupport.h"

namespace {

using Pixels = std::vector<uint8_t>;
using PairKernel = int (*)(const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

Pixels randomRow(std::mt19937& rng, size_t pixels) {
    Pixels row(pixels * 4);
    // Keeps the low 8 bits of each number. Alpha is random too, so its handling is tested along
    // with the colours.
    for (uint8_t& b : row) b = uint8_t(rng());
    return row;
}

Pixels repeat(std::initializer_list<uint8_t> pixel, size_t count) {
    Pixels row;
    for (size_t i = 0; i < count; ++i) row.insert(row.end(), pixel);
    return row;
}

TEST(StereoKernels, WorkedExamples) {
    // Bytes are blue, green, red, alpha. In red/cyan, 40 and 50 come from the right eye, 30 from
    // the left, and alpha is the larger of 0 and 255. Mixing 255 with 255 gives 254, because each
    // is halved to 127 before the sum.
    struct Case {
        const char* name;
        PairKernel kernel;
        Pixels right, left, expected;
    } cases[] = {
        {"red/cyan", combineRedCyan, {40, 50, 60, 0}, {10, 20, 30, 255}, {40, 50, 30, 255}},
        {"grey white and blue", combineRedCyanGray, {255, 255, 255, 9}, {255, 0, 0, 7}, {255, 255, 15, 9}},
        {"optimised white/white", combineRedCyanOptimized, {255, 255, 255, 255}, {255, 255, 255, 255},
         {255, 255, 255, 255}},
        {"optimised black left, white right", combineRedCyanOptimized, {255, 255, 255, 255}, {0, 0, 0, 255},
         {255, 255, 0, 255}},
        {"difference of equal pixels", combineDifference, {77, 200, 3, 1}, {77, 200, 3, 1}, {128, 128, 128, 1}},
        {"mix of 255 and 255", combineMix, {255, 255, 255, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
        {"amber/blue", combineAmberBlue, {1, 2, 3, 4}, {5, 6, 7, 8}, {1, 6, 7, 8}},
        {"green/magenta", combineGreenMagenta, {1, 2, 3, 4}, {5, 6, 7, 8}, {1, 6, 3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five pixels: one group of four and one remainder pixel.
        const Pixels right = repeat({c.right[0], c.right[1], c.right[2], c.right[3]}, 5);
        const Pixels left = repeat({c.left[0], c.left[1], c.left[2], c.left[3]}, 5);
        Pixels out(right.size());
        ASSERT_EQ(0, c.kernel(right.data(), left.data(), out.data(), 5));
        EXPECT_EQ(repeat({c.expected[0], c.expected[1], c.expected[2], c.expected[3]}, 5), out);
        // A null row and a width of zero are refused, not treated as an empty job.
        EXPECT_EQ(2, c.kernel(nullptr, left.data(), out.data(), 5));
        EXPECT_EQ(2, c.kernel(right.data(), left.data(), out.data(), 0));
    }
    const uint8_t white[4] = {255, 255, 255, 0}, blue[4] = {255, 0, 0, 0};
    // Alpha is 0 in both pixels and has no influence on the grey. White keeps the full 255, while
    // blue alone gives 15.
    EXPECT_EQ(255u, stereoGrey(white));
    EXPECT_EQ(15u, stereoGrey(blue));
}

TEST(StereoKernels, BlendRowOverFollowsGroupAndRemainderRules) {
    // Opacity 0.5 without source alpha: four pixels in 8.8 fixed point
    // (49 + 99), the fifth in doubles (150).
    Pixels source = repeat({200, 200, 200, 200}, 5), dest = repeat({100, 100, 100, 100}, 5);
    ASSERT_EQ(0, blendRowOver(source.data(), dest.data(), 5, 5, 0.5, 0, false));
    // Bytes 0 and 15 are the first and last of the group of four, byte 16 the first of the
    // remainder pixel. Byte 15 is an alpha: without source alpha it is blended like a colour, and
    // the source's own alpha of 200 is not used as a weight.
    EXPECT_EQ(148, dest[0]);
    EXPECT_EQ(148, dest[15]);
    EXPECT_EQ(150, dest[16]);

    // Source alpha 0 leaves the pixel, alpha included.
    source = repeat({200, 10, 30, 0}, 6);
    dest = repeat({1, 2, 3, 4}, 6);
    // Six pixels, so the group of four and two remainder pixels both have to keep the destination.
    ASSERT_EQ(0, blendRowOver(source.data(), dest.data(), 6, 6, 0.8, 0, true));
    EXPECT_EQ(repeat({1, 2, 3, 4}, 6), dest);

    // Offset -10: source pixels 10..59 land on destination 0..49.
    Pixels wide(100 * 4);
    // Each source pixel holds its own index, so a destination byte tells which pixel landed there.
    for (size_t i = 0; i < 100; ++i) std::fill_n(wide.begin() + long(4 * i), 4, uint8_t(i));
    Pixels narrow(50 * 4, 0);
    // The offset is where source pixel 0 lands: pixel x goes to x + offset, so with -10 pixel 10
    // goes to 0.
    ASSERT_EQ(0, blendRowOver(wide.data(), narrow.data(), 100, 50, 1.0, -10, false));
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(uint8_t(i + 10), narrow[4 * i]) << i;
    // Offset +48: two pixels land, nothing past the row.
    Pixels guarded(52 * 4, 7);
    // The buffer is 52 pixels but the row is declared as 50, so the last two are guards that must
    // keep their 7.
    ASSERT_EQ(0, blendRowOver(wide.data(), guarded.data(), 100, 50, 1.0, 48, false));
    EXPECT_EQ(0, guarded[4 * 48]);
    EXPECT_EQ(1, guarded[4 * 49]);
    EXPECT_EQ(7, guarded[4 * 50]);

    // An opacity outside 0 to 1 and an empty source are refused. An opacity of 1e-10 is valid and
    // returns 0 but is too small to change a byte, so the destination stays the same in all four
    // cases.
    struct Bad {
        double opacity;
        uint32_t sourceWidth;
        int expected;
    } bad[] = {{-0.1, 5, 2}, {1.1, 5, 2}, {0.5, 0, 2}, {1e-10, 5, 0}};
    for (const Bad& b : bad) {
        Pixels d = repeat({9, 9, 9, 9}, 5);
        EXPECT_EQ(b.expected, blendRowOver(source.data(), d.data(), b.sourceWidth, 5, b.opacity, 0, false));
        EXPECT_EQ(repeat({9, 9, 9, 9}, 5), d) << b.opacity;
    }
}

TEST(StereoKernels, SideBySideSplitsTheRowBetweenTheEyes) {
    // Half of 1366 is 683, which is no multiple of four (4 x 170 + 3), so remainder pixels run in
    // each half.
    const uint32_t width = 1366;
    Pixels left = repeat({10, 20, 30, 40}, width), right = repeat({50, 60, 70, 80}, width);
    Pixels out(width * 4);
    ASSERT_EQ(0, combineSideBySide(right.data(), left.data(), out.data(), width));
    // Pixel 682 is the last of the left eye's half and 683 the first of the right eye's.
    EXPECT_EQ(10, out[4 * 682]);
    EXPECT_EQ(50, out[4 * 683]);
    EXPECT_EQ(50, out[4 * 1365 + 0]);
    EXPECT_EQ(2, combineSideBySide(right.data(), left.data(), out.data(), 5)) << "odd widths read past a row";
}

// Every kernel through SIMD and its scalar twin on random rows.
TEST(StereoKernels, SimdAndScalarGiveTheSameBytes) {
    struct Pair {
        const char* name;
        PairKernel simd, scalar;
        // Set for side by side, which refuses odd widths because the row is split into two equal
        // halves.
        bool evenOnly;
    } pairs[] = {
        {"redcyan", combineRedCyan, trkernel_scalar::combineRedCyan, false},
        {"redcyangray", combineRedCyanGray, trkernel_scalar::combineRedCyanGray, false},
        {"optimised", combineRedCyanOptimized, trkernel_scalar::combineRedCyanOptimized, false},
        {"amberblue", combineAmberBlue, trkernel_scalar::combineAmberBlue, false},
        {"amberbluegray", combineAmberBlueGray, trkernel_scalar::combineAmberBlueGray, false},
        {"greenmagenta", combineGreenMagenta, trkernel_scalar::combineGreenMagenta, false},
        {"greenmagentagray", combineGreenMagentaGray, trkernel_scalar::combineGreenMagentaGray, false},
        {"mix", combineMix, trkernel_scalar::combineMix, false},
        {"difference", combineDifference, trkernel_scalar::combineDifference, false},
        {"rowpair", averageRowPair, trkernel_scalar::averageRowPair, false},
        {"sidebyside", combineSideBySide, trkernel_scalar::combineSideBySide, true},
    };
    std::mt19937 rng(53);
    // From rows shorter than a group up to 67 pixels, so every remainder of a division by 4, 8 or
    // 16 occurs.
    for (uint32_t n = 1; n <= 67; ++n) {
        SCOPED_TRACE(n);
        const Pixels a = randomRow(rng, n), b = randomRow(rng, n), c = randomRow(rng, n), d = randomRow(rng, n);
        for (const Pair& p : pairs) {
            if (p.evenOnly && n % 2) continue;
            // The two outputs start with different bytes, so a byte that neither kernel writes
            // shows as a difference.
            Pixels x(4 * n, 1), y(4 * n, 2);
            ASSERT_EQ(0, p.simd(a.data(), b.data(), x.data(), n));
            ASSERT_EQ(0, p.scalar(a.data(), b.data(), y.data(), n));
            EXPECT_EQ(x, y) << p.name;
        }
        if (n % 2 == 0) {
            Pixels x(4 * n, 1), y(4 * n, 2);
            ASSERT_EQ(0, combineSideBySideLetterbox(a.data(), b.data(), c.data(), d.data(), x.data(), n));
            ASSERT_EQ(0, trkernel_scalar::combineSideBySideLetterbox(a.data(), b.data(), c.data(), d.data(), y.data(), n));
            EXPECT_EQ(x, y) << "letterbox";
        }
        for (bool avx2 : {true, false}) {
            // If AVX2 cannot be switched on, that round is skipped; the round with it off still
            // runs.
            if (!trkernel_scalar::useAvx2Blend(avx2) && avx2) continue;
            for (bool sourceAlpha : {false, true})
                for (double opacity : {0.0, 0.3, 0.5, 0.999, 1.0})
                    for (int32_t offset : {0, 3, -2, int32_t(n) - 1}) {
                        // Blending reads the destination, so both versions must start from the
                        // same row.
                        Pixels x = c, y = c;
                        // The destination is shorter than the source, so the right end is clipped
                        // as well. For n = 9 it is 6 wide: offset 3 leaves room for three pixels,
                        // -2 drops two source pixels on the left, and 8 puts nothing in the row.
                        const uint32_t destWidth = std::max(1u, n - n / 3);
                        ASSERT_EQ(blendRowOver(a.data(), x.data(), n, destWidth, opacity, offset, sourceAlpha),
                                  trkernel_scalar::blendRowOver(a.data(), y.data(), n, destWidth, opacity, offset,
                                                                sourceAlpha));
                        EXPECT_EQ(x, y) << "blend " << opacity << " " << offset << " " << sourceAlpha << " avx2 "
                                        << avx2;
                    }
        }
        // The switch outlives this loop, so it is turned on again for whatever blends next.
        trkernel_scalar::useAvx2Blend(true);
    }
}

// The other kernels against their formulas, computed here.
TEST(StereoKernels, KernelsFollowTheirFormulas) {
    std::mt19937 rng(7);
    // 22 = 5 x 4 + 2 for the pair kernels, and half of it leaves a remainder in the letterbox
    // kernel too.
    const uint32_t n = 22;
    const Pixels r = randomRow(rng, n), l = randomRow(rng, n), r1 = randomRow(rng, n), l1 = randomRow(rng, n);
    Pixels out(4 * n);
    // Alpha follows the same rule in all the kernels of this table: the larger of the two.
    auto maxA = [&](size_t i) { return std::max(r[4 * i + 3], l[4 * i + 3]); };
    auto greyR = [&](size_t i) { return uint8_t(stereoGrey(&r[4 * i])); };
    auto greyL = [&](size_t i) { return uint8_t(stereoGrey(&l[4 * i])); };
    struct Case {
        const char* name;
        PairKernel kernel;
        std::function<Pixels(size_t)> pixel;
    } cases[] = {
        {"redcyangray", combineRedCyanGray, [&](size_t i) { return Pixels{greyR(i), greyR(i), greyL(i), maxA(i)}; }},
        {"amberbluegray", combineAmberBlueGray,
         [&](size_t i) { return Pixels{greyR(i), greyL(i), greyL(i), maxA(i)}; }},
        {"greenmagentagray", combineGreenMagentaGray,
         [&](size_t i) { return Pixels{greyR(i), greyL(i), greyR(i), maxA(i)}; }},
        {"mix", combineMix,
         [&](size_t i) {
             Pixels p(4);
             // Each sample is halved before the sum, so two odd values lose one: 3 and 5 give 1 +
             // 2 = 3, not 4.
             for (int c = 0; c < 3; ++c) p[c] = uint8_t(l[4 * i + c] / 2 + r[4 * i + c] / 2);
             p[3] = maxA(i);
             return p;
         }},
        {"difference", combineDifference,
         [&](size_t i) {
             Pixels p(4);
             // The result runs from 128 - 127 = 1 to 128 + 127 = 255, so it fits a byte without
             // clamping.
             for (int c = 0; c < 3; ++c) p[c] = uint8_t(128 + r[4 * i + c] / 2 - l[4 * i + c] / 2);
             p[3] = maxA(i);
             return p;
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, c.kernel(r.data(), l.data(), out.data(), n));
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(c.pixel(i), Pixels(out.begin() + long(4 * i), out.begin() + long(4 * i + 4))) << c.name << " " << i;
    }
    // Letterbox: groups of eight input pixels average columns of averaged
    // rows; the last pixels of each half-row (22 / 2 = 11 = 8 + 3) quarter each sample.
    ASSERT_EQ(0, combineSideBySideLetterbox(l.data(), l1.data(), r.data(), r1.data(), out.data(), n));
    // The letterbox kernel takes the left eye's two rows first and then the right eye's, the
    // reverse of the pair kernels' order.
    for (size_t i = 0; i < n; ++i) {
        const bool leftHalf = i < n / 2;
        // The position within the half-row: i = 11 is the first pixel of the right half, so j = 0.
        const size_t j = leftHalf ? i : i - n / 2;
        const Pixels& up = leftHalf ? l : r;
        const Pixels& down = leftHalf ? l1 : r1;
        for (int c = 0; c < 4; ++c) {
            // One output pixel covers two neighbouring input pixels, 4 bytes apart, in two rows.
            const int a = up[8 * j + c], b = up[8 * j + 4 + c], cc = down[8 * j + c], d = down[8 * j + 4 + c];
            // The two formulas truncate at different steps and must not be merged: four samples of
            // 3 give (1 + 1) / 2 + (1 + 1) / 2 = 2 in the first and 0 in the second.
            const int expected = j < 8 ? (a / 2 + cc / 2) / 2 + (b / 2 + d / 2) / 2 : a / 4 + b / 4 + cc / 4 + d / 4;
            EXPECT_EQ(expected, out[4 * i + c]) << i << " " << c;
        }
    }
    // Blend with source alpha on a remainder pixel: doubles, rounded.
    Pixels s{200, 100, 50, 128}, d{0, 50, 250, 200};
    ASSERT_EQ(0, blendRowOver(s.data(), d.data(), 1, 1, 0.6, 0, true));
    // About 0.301, source alpha times opacity. The colours become 60, 65 and 190, and the
    // destination's alpha stays 200, unlike in a blend without source alpha.
    const double a = 128 / 255.0 * 0.6;
    EXPECT_EQ((Pixels{uint8_t(int(200 * a + 0.5)), uint8_t(int(100 * a + 50 * (1 - a) + 0.5)),
                      uint8_t(int(50 * a + 250 * (1 - a) + 0.5)), 200}),
              d);
}

// Red/cyan anaglyphs against ffmpeg's stereo3d on side-by-side frames.
TEST(StereoKernels, AnaglyphsAgreeWithFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    // 70 pixels are 17 groups of four and two more, so both paths of the kernels are compared.
    const int eyeWidth = 70, height = 9;
    std::mt19937 rng(11);
    const Pixels frame = randomRow(rng, size_t(2 * eyeWidth) * height);
    kztest::TempDir dir;
    const std::string in = dir.file("sbs.raw");
    ASSERT_TRUE(kztest::writeFile(in, std::string(frame.begin(), frame.end())));
    struct Mode {
        const char* filter;
        PairKernel kernel;
        // The largest difference allowed in a sample: none where red/cyan merely copies channels,
        // one step where the optimised kind computes a weighted sum that may be rounded
        // differently.
        int tolerance;
    } modes[] = {{"stereo3d=sbsl:arcc", combineRedCyan, 0}, {"stereo3d=sbsl:arcd", combineRedCyanOptimized, 1}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.filter);
        const std::string out = dir.file("out.raw");
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
             std::to_string(2 * eyeWidth) + "x" + std::to_string(height), "-i", in, "-vf", m.filter, "-f",
             "rawvideo", "-pix_fmt", "bgra", out});
        ASSERT_EQ(0, r.exitCode) << r.output;
        const std::string expected = kztest::readFile(out);
        ASSERT_EQ(size_t(eyeWidth) * height * 4, expected.size());
        int worst = 0;
        for (int row = 0; row < height; ++row) {
            // Both eyes lie in one row of 140 pixels, the left one first; the right one starts 280
            // bytes later.
            const uint8_t* left = frame.data() + size_t(row) * 2 * eyeWidth * 4;
            const uint8_t* right = left + eyeWidth * 4;
            Pixels mine(size_t(eyeWidth) * 4);
            ASSERT_EQ(0, m.kernel(right, left, mine.data(), eyeWidth));
            // Compares the three colours and leaves alpha out.
            for (int x = 0; x < eyeWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(mine[4 * x + c]) -
                                                     int(uint8_t(expected[(size_t(row) * eyeWidth + x) * 4 + c]))));
        }
        EXPECT_LE(worst, m.tolerance);
    }
}

}  // namespace
