/*
 * Checks the image scaler from its smallest part upwards: the weights of a Lanczos run, the
 * one-call bilinear scaler, the threaded Lanczos scaler, and the thread pool. Pixels are four
 * bytes each, in rows whose pitch is given in bytes, and all Lanczos output is expected to have
 * byte 3 at 255. Most tests build a small source in memory and compare exact bytes; one compares a
 * large reduction with ffmpeg's output by signal-to-noise ratio. Refused calls are checked by
 * filling the destination with a known byte first and finding it unchanged afterwards.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <random>
#include <vector>

#include "engine/render/lib-imgconvert/image_scaler.h"
#include "testsupport/testsupport.h"

namespace {

using imgconvert::CImageScaler;
using imgconvert::CMemAlloc;
using imgconvert::LanczosTap;

// The generator is seeded by the caller, so a given size and seed yields the same bytes on every
// run. Widening to size_t before multiplying keeps large sizes out of int overflow.
std::vector<uint8_t> randomPixels(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (auto& b : px)
        b = static_cast<uint8_t>(rng());
    return px;
}

std::vector<LanczosTap> tapsOf(int source, int destination, int i) {
    std::vector<LanczosTap> taps(imgconvert::kMaxLanczosTaps);
    // The call writes into the full-size buffer and returns how many taps it used; resize then
    // trims to that count. A refused call returns 0 and so gives an empty vector.
    taps.resize(imgconvert::lanczosTaps(source, destination, i, taps.data(), 3));
    return taps;
}

// Weights are fixed point with 256 as one. A run summing to 255 or 257 would darken or brighten
// flat areas, so the sum must be exact for each destination index, including those at the edges
// where the window is cut off.
TEST(LanczosTaps, EveryRunSumsTo256WithinTheSource) {
    const int sizes[][2] = {{1, 4},     {2, 7},    {3, 1},     {7, 3},    {100, 100}, {640, 2561},
                            {1920, 1280}, {3840, 1920}, {4000, 500}, {1001, 199}, {5, 1}, {10000, 33}};
    for (auto& sz : sizes) {
        for (int i = 0; i < sz[1]; ++i) {
            auto taps = tapsOf(sz[0], sz[1], i);
            ASSERT_FALSE(taps.empty()) << sz[0] << "->" << sz[1] << " at " << i;
            int sum = 0;
            for (auto& t : taps) {
                sum += t.weight;
                ASSERT_GE(t.index, 0);
                ASSERT_LT(t.index, sz[0]);
            }
            ASSERT_EQ(sum, 256) << sz[0] << "->" << sz[1] << " at " << i;
        }
    }
}

TEST(LanczosTaps, LongReductionHalvesTheSourceAndDoublesIndices) {
    // 4000 -> 500: ratio 8 becomes 2000 -> 500 (ratio 4) read at every 2nd sample.
    for (int i : {0, 1, 250, 499}) {
        auto taps = tapsOf(4000, 500, i);
        // Six samples would cover the window at ratio 1; more than that shows the window was
        // widened for the reduction.
        ASSERT_GT(taps.size(), 6u);
        for (auto& t : taps)
            EXPECT_EQ(t.index % 2, 0) << i;
        // The window spans about 6 destination samples = 24 reduced ones.
        EXPECT_LE(taps.size(), 25u);
    }
    // Destination 250 of 500 maps to about 250 * 8 = 2000 in the source, so the run has to reach
    // both sides of that index.
    auto mid = tapsOf(4000, 500, 250);
    int lo = mid.front().index, hi = mid.back().index;
    EXPECT_LE(lo, 2000);
    EXPECT_GE(hi, 2000);
}

TEST(LanczosTaps, EqualSizesAreTheIdentity) {
    for (int i = 0; i < 50; ++i) {
        auto taps = tapsOf(50, 50, i);
        ASSERT_EQ(taps.size(), 1u);
        EXPECT_EQ(taps[0].index, i);
        EXPECT_EQ(taps[0].weight, 256);
    }
}

TEST(LanczosTaps, ZeroWeightWindowTakesTheNearestSample) {
    // Enlarging one sample to four: destination 3 keeps only d = -1, where the kernel is 0.
    auto taps = tapsOf(1, 4, 3);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].index, 0);
    EXPECT_EQ(taps[0].weight, 256);
}

TEST(LanczosTaps, RefusesBadSizes) {
    LanczosTap taps[imgconvert::kMaxLanczosTaps];
    EXPECT_EQ(imgconvert::lanczosTaps(0, 4, 0, taps, 3), 0);
    EXPECT_EQ(imgconvert::lanczosTaps(4, 0, 0, taps, 3), 0);
    // Valid destination indices for size 4 are 0 to 3, so index 4 is the first one refused.
    EXPECT_EQ(imgconvert::lanczosTaps(4, 4, 4, taps, 3), 0);
}

TEST(Bilinear, TwoByTwoToFourByFour) {
    // Byte 3 carries 255 - v, so swap and flip show in the same table.
    const uint8_t values[2][2] = {{0, 128}, {64, 192}};
    std::vector<uint8_t> src(2 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = &src[(y * 2 + x) * 4];
            p[0] = p[1] = p[2] = values[y][x];
            p[3] = static_cast<uint8_t>(255 - values[y][x]);
        }
    // The table matches sampling at (x + 0.5) / 2 source pixels, held at the last one: 0.25, 0.75,
    // 1, 1, and the same down the rows. A step right adds 128 and a step down adds 64, so the
    // first entry is 128 * 0.25 + 64 * 0.25 = 48 and the one at (1, 1) is 96 + 48 = 144.
    const int expected[4][4] = {{48, 112, 144, 144}, {80, 144, 176, 176}, {96, 160, 192, 192}, {96, 160, 192, 192}};
    for (bool flipSwap : {false, true}) {
        std::vector<uint8_t> dst(4 * 4 * 4 + 8, 7);
        imgconvert::scaleBilinear(nullptr, src.data(), 2, 2, 8, dst.data(), 4, 4, 16, flipSwap, flipSwap);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // With the flip on, expected row y is found in output row 3 - y.
                const uint8_t* p = &dst[((flipSwap ? 3 - y : y) * 4 + x) * 4];
                int v = expected[y][x];
                // The swap exchanges bytes 0 and 3, so the inverted value arrives first; byte 1
                // stays v in both passes.
                int first = flipSwap ? 255 - v : v, last = flipSwap ? v : 255 - v;
                EXPECT_EQ(p[0], first) << y << "," << x;
                EXPECT_EQ(p[1], v);
                EXPECT_EQ(p[3], last);
            }
        EXPECT_EQ(dst[64], 7);  // nothing past the destination
    }
}

TEST(Bilinear, NarrowSourcesReadOnlyTheirColumns) {
    // One pixel wide: every output pixel is that column's (ASan catches a read of column -1).
    for (int width : {1, 2}) {
        std::vector<uint8_t> src(size_t(width) * 3 * 4);
        // Byte 0 is 100 in each pixel while the others hold at most 30 + 23 = 53, so any blend
        // that mixes in another channel moves the result off 100.
        for (size_t n = 0; n < src.size(); ++n)
            src[n] = static_cast<uint8_t>(n % 4 == 0 ? 100 : 30 + n);
        std::vector<uint8_t> dst(7 * 5 * 4);
        imgconvert::scaleBilinear(nullptr, src.data(), width, 3, width * 4, dst.data(), 7, 5, 28, false, false);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(dst[(y * 7 + x) * 4], 100);
    }
}

TEST(Bilinear, RefusesEmptySizesUntouched) {
    std::vector<uint8_t> src(16, 1), dst(16, 9);
    imgconvert::scaleBilinear(nullptr, src.data(), 2, 2, 8, dst.data(), 0, 2, 8, false, false);
    imgconvert::scaleBilinear(nullptr, src.data(), 0, 2, 8, dst.data(), 2, 2, 8, false, false);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 9));
}

// At equal sizes each run is one tap of 256, so colour bytes must come through exactly, while the
// random source alpha is replaced by 255.
TEST(Lanczos, EqualSizesKeepPixelsAndSetAlpha) {
    CMemAlloc alloc;
    CImageScaler scaler(&alloc, 3);
    auto src = randomPixels(37, 21, 5);
    std::vector<uint8_t> dst(src.size());
    scaler.scaleLanczos(src.data(), 37, 21, 37 * 4, dst.data(), 37, 21, 37 * 4);
    for (size_t n = 0; n < src.size(); ++n)
        ASSERT_EQ(dst[n], n % 4 == 3 ? 255 : src[n]) << n;
}

TEST(Lanczos, ThreadCountsGiveIdenticalBytes) {
    CMemAlloc alloc;
    auto src = randomPixels(301, 203, 9);
    std::vector<uint8_t> first;
    // Holds the single-thread result, which the runs with 8 and 33 threads must reproduce.
    for (int threads : {1, 8, 33}) {
        CImageScaler scaler(&alloc, threads);
        std::vector<uint8_t> dst(171 * 97 * 4, 0);
        scaler.scaleLanczos(src.data(), 301, 203, 301 * 4, dst.data(), 171, 97, 171 * 4);
        for (size_t n = 3; n < dst.size(); n += 4)
            ASSERT_EQ(dst[n], 255);
        if (first.empty())
            first = dst;
        else
            EXPECT_EQ(dst, first) << threads << " threads";
        // A second scale on the same pools gives the same bytes again.
        std::vector<uint8_t> again(dst.size());
        scaler.scaleLanczos(src.data(), 301, 203, 301 * 4, again.data(), 171, 97, 171 * 4);
        EXPECT_EQ(again, first);
    }
}

TEST(Lanczos, TinySourcesAndWideDestinations) {
    CMemAlloc alloc;
    CImageScaler scaler(&alloc, 4);
    // One pixel to many: every output pixel is the source's.
    const uint8_t one[4] = {10, 20, 30, 40};
    std::vector<uint8_t> dst(9 * 5 * 4);
    scaler.scaleLanczos(one, 1, 1, 4, dst.data(), 9, 5, 36);
    for (size_t n = 0; n < dst.size(); n += 4) {
        EXPECT_EQ(dst[n], 10);
        EXPECT_EQ(dst[n + 2], 30);
        EXPECT_EQ(dst[n + 3], 255);
    }
    // A destination far wider than any fixed column table would hold.
    auto src = randomPixels(100, 4, 3);
    std::vector<uint8_t> wide(10000 * 2 * 4);
    scaler.scaleLanczos(src.data(), 100, 4, 400, wide.data(), 10000, 2, 40000);
    // The last byte of the last row is the alpha of the final pixel, so 255 there shows the full
    // 10000-pixel width was written.
    EXPECT_EQ(wide[wide.size() - 1], 255);
}

TEST(Lanczos, RefusalsLeaveTheDestinationUntouched) {
    CMemAlloc alloc;
    auto src = randomPixels(8, 8, 1);
    std::vector<uint8_t> dst(4 * 4 * 4, 9);
    CImageScaler noAlloc(nullptr, 2);
    noAlloc.scaleLanczos(src.data(), 8, 8, 32, dst.data(), 4, 4, 16);
    CImageScaler scaler(&alloc, 2);
    scaler.scaleLanczos(src.data(), 8, 8, 32, dst.data(), 0, 4, 16);
    // Eight pixels need 32 bytes, and the pitch given is 16.
    scaler.scaleLanczos(src.data(), 8, 8, 16, dst.data(), 4, 4, 16);  // pitch shorter than a row
    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 9));
}

// Peak signal-to-noise ratio of one channel in dB; b must be at least as long as a. A mean squared
// error of 6.5025 gives 10 * log10(65025 / 6.5025) = 40.
double channelPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channel) {
    double se = 0;
    size_t n = 0;
    for (size_t i = channel; i < a.size(); i += 4, ++n) {
        double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    // Identical channels would divide by zero below, so they get a fixed high score instead.
    if (se == 0)
        return 99;
    return 10 * log10(255.0 * 255.0 / (se / n));
}

TEST(Lanczos, UhdToHdMatchesFfmpegLanczos) {
    if (!kztest::haveProgram("ffmpeg"))
        return kztest::reportMissingTool("ffmpeg");
    kztest::TempDir dir;
    const std::string src = dir.file("src.bgra"), ref = dir.file("ref.bgra");
    auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=size=3840x2160,gblur=sigma=2", "-frames:v", "1", "-pix_fmt", "bgra",
                                 "-f", "rawvideo", "-y", src});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = kztest::runCommand({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "3840x2160", "-i",
                            src, "-vf", "scale=1920:1080:flags=lanczos", "-pix_fmt", "bgra", "-f", "rawvideo", "-y",
                            ref});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string in = kztest::readFile(src), expected = kztest::readFile(ref);
    // The scaler is handed raw pointers, so both file sizes are confirmed before it reads the
    // source and before the output is sized from the reference.
    ASSERT_EQ(in.size(), size_t(3840) * 2160 * 4);
    ASSERT_EQ(expected.size(), size_t(1920) * 1080 * 4);
    CMemAlloc alloc;
    CImageScaler scaler(&alloc);
    std::vector<uint8_t> out(expected.size());
    scaler.scaleLanczos(reinterpret_cast<const uint8_t*>(in.data()), 3840, 2160, 3840 * 4, out.data(), 1920, 1080,
                        1920 * 4);
    std::vector<uint8_t> want(expected.begin(), expected.end());
    // Alpha is left out because the scaler sets it itself.
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(channelPsnr(out, want, c), 40.0) << "channel " << c;
}

TEST(ThreadPool, DoesEveryItemOnceAndRefusesBadCounts) {
    imgconvert::ThreadPool bad;
    auto noop = [](void*, int) {};
    EXPECT_EQ(bad.create(0, noop, nullptr), 2);
    EXPECT_EQ(bad.threadCount(), 0);
    EXPECT_EQ(bad.run(), 1);

    // Declared before the pool, so the pool is destroyed first and its workers cannot outlive the
    // counters they write.
    std::vector<std::atomic<int>> hits(1000);
    imgconvert::ThreadPool pool;
    ASSERT_EQ(pool.create(
                  40, [](void* ctx, int item) { (*static_cast<std::vector<std::atomic<int>>*>(ctx))[item]++; },
                  &hits),
              0);
    // 40 threads were requested; the pool accepts the request but caps the count.
    EXPECT_EQ(pool.threadCount(), imgconvert::THREAD_POOL_MAX);
    EXPECT_EQ(pool.create(2, noop, nullptr), 2);  // already running
    for (int round = 1; round <= 3; ++round) {
        // Rounds 1 and 3 run 1000 items and round 2 runs none, so each counter must end at exactly
        // 2. An item skipped or done twice shows up as another number.
        pool.setWorkCount(round == 2 ? 0 : 1000);
        EXPECT_EQ(pool.run(), 0);
    }
    for (auto& h : hits)
        ASSERT_EQ(h.load(), 2);
    pool.stop();
    EXPECT_EQ(pool.threadCount(), 0);
}

}  // namespace
