#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "compositor_fakes.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/finisher.h"
#include "engine/render/stereo_kernels.h"
#include "testsupport/testsupport.h"

namespace {

const bool g_finisherCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

class FinisherRenderer : public TRMediaPlayerFinisherRendererInterface {
public:
    FinisherRenderer() : pool(this) { pool.maxPooledImages = 64; }
    ~FinisherRenderer() override {
        for (auto* set : delivered) {
            pool.releaseImageSet(set);
            delete set;
        }
    }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) override {
        std::lock_guard<std::mutex> hold(lock);
        frames.push_back(frame);
        delivered.push_back(set);
        return kTROk;
    }
    std::vector<uint32_t> deliveredFrames() {
        std::lock_guard<std::mutex> hold(lock);
        return frames;
    }
    TRMediaPlayerImageManager pool;
    std::mutex lock;
    std::vector<uint32_t> frames;
    std::vector<TRMediaPlayerImageSetAsyncPipeline*> delivered;
};

constexpr uint32_t kW = 16, kH = 10;

// Eyes from seeds 1 and 2 (the same for every set), outputs filled with 7.
TRMediaPlayerImageSetAsyncPipeline* stereoSet(TRMediaPlayerImageManager& pool, uint32_t frame,
                                              const std::vector<uint32_t>& keys) {
    auto* set = new TRMediaPlayerImageSetAsyncPipeline();
    set->frameNumber = frame;
    for (uint32_t key : keys) {
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(pool, kW, kH, key == 8 ? 1 : key == 16 ? 2 : 3);
        if (key != 8 && key != 16) image->fill(7 / 255.0, 7 / 255.0, 7 / 255.0, 7 / 255.0);
        set->images[key] = image;
    }
    return set;
}

std::vector<uint8_t> bytesOfView(TRMediaPlayerImageSetAsyncPipeline* set, uint32_t key) {
    TRMediaPlayerImage* image = set->images.at(key);
    if (image->getGPUTexture()) image->downloadFromGPU();
    const auto* b = static_cast<const uint8_t*>(image->getPixelData());
    return std::vector<uint8_t>(b, b + image->getPixelDataSize());
}

void dropSet(TRMediaPlayerImageManager& pool, TRMediaPlayerImageSetAsyncPipeline* set) {
    pool.releaseImageSet(set);
    delete set;
}

TEST(Finisher, BandsOfTheWorkers) {
    using Bands = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ((Bands{{0, 2}, {2, 4}, {4, 6}, {6, 10}}), finisherBands(10, 4));
    EXPECT_EQ(-1, stereoFilterType(SideBySideLetterbox));
    EXPECT_EQ(56, stereoFilterType(AnaglyphRedCyan));
    EXPECT_EQ(67, stereoFilterType(SideBySide));
}

TEST(Finisher, SynchronousRenderingsFollowTheRowKernels) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    TRMediaPlayerFinisherManager finisher(&renderer);
    ASSERT_TRUE(finisher.isInitialized());
    EXPECT_EQ(4u, finisher.workerCount());

    auto* set = stereoSet(renderer.pool, 1, {8, 16, 32, 4096, 0x8000, 0x10000, 0x20000});
    const std::vector<uint8_t> left = bytesOfView(set, 8), right = bytesOfView(set, 16);
    ASSERT_EQ(kTROk, finisher.finishSync(set));
    const size_t row = kW * 4;
    std::vector<uint8_t> expected(row);
    const std::vector<uint8_t> anaglyph = bytesOfView(set, 32), rows = bytesOfView(set, 4096),
                               overUnder = bytesOfView(set, 0x8000), sideBySide = bytesOfView(set, 0x10000),
                               centred = bytesOfView(set, 0x20000);
    for (uint32_t y = 0; y < kH; ++y) {
        combineRedCyan(&right[y * row], &left[y * row], expected.data(), kW);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &anaglyph[y * row])) << y;
        EXPECT_TRUE(std::equal(&rows[y * row], &rows[y * row] + row, &(y % 2 ? right : left)[y * row])) << y;
        combineSideBySide(&right[y * row], &left[y * row], expected.data(), kW);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &sideBySide[y * row])) << y;
    }
    averageRowPair(&right[0], &right[row], expected.data(), kW);  // row 5 of 10: right rows 0 and 1
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &overUnder[5 * row]));
    EXPECT_TRUE(std::all_of(&centred[0], &centred[2 * row], [](uint8_t b) { return b == 0; }))
        << "rows above the middle half are cleared";
    combineSideBySideLetterbox(&left[0], &left[row], &right[0], &right[row], expected.data(), kW);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &centred[2 * row]));
    dropSet(renderer.pool, set);

    // Swapped eyes: the anaglyph of the exchanged set.
    ASSERT_EQ(kTROk, finisher.setSwapEyes(true));
    set = stereoSet(renderer.pool, 2, {8, 16, 32});
    ASSERT_EQ(kTROk, finisher.finishSync(set));
    for (uint32_t y = 0; y < kH; ++y) {
        combineRedCyan(&left[y * row], &right[y * row], expected.data(), kW);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &bytesOfView(set, 32)[y * row])) << y;
    }
    dropSet(renderer.pool, set);
    finisher.setSwapEyes(false);

    // Sets the finisher leaves alone: no right eye, only the eyes, a left eye not in format 6.
    for (int variant = 0; variant < 3; ++variant) {
        set = stereoSet(renderer.pool, 3, variant == 0 ? std::vector<uint32_t>{8, 32}
                                                       : variant == 1 ? std::vector<uint32_t>{8, 16}
                                                                      : std::vector<uint32_t>{8, 16, 32});
        if (variant == 2) set->images[8]->configureSquarePixels(kW, kH, 3, 8, 1);
        const uint32_t last = variant == 1 ? 16 : 32;
        const std::vector<uint8_t> before = bytesOfView(set, last);
        EXPECT_EQ(kTROk, finisher.finishSync(set));
        EXPECT_EQ(before, bytesOfView(set, last)) << variant;
        dropSet(renderer.pool, set);
    }
    EXPECT_EQ(start, renderer.pool.imagesInUseCount());
}

TEST(Finisher, StageDeliversReleasesCancelledFramesAndMatchesFinishSync) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        ASSERT_EQ(kTROk, finisher.start());
        // Frame 2 is cancelled while queued; frame 3 before it arrives (as the
        // frame in work would be); frame 4 is delivered and empties the cancel set.
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 1, {8, 16, 32, 0x20000})));
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 2, {8, 16, 32})));
        ASSERT_EQ(kTROk, finisher.cancelFrames({2}));
        finisher.signal(1);
        ASSERT_TRUE(kztest::eventually([&] { return renderer.deliveredFrames().size() == 1; }));
        ASSERT_EQ(kTROk, finisher.cancelFrames({3}));
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 3, {8, 16, 32})));
        finisher.signal(1);
        ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, 4, {8, 16, 32})));
        finisher.signal(1);
        ASSERT_TRUE(kztest::eventually([&] { return renderer.deliveredFrames().size() == 2; }));
        EXPECT_EQ((std::vector<uint32_t>{1, 4}), renderer.deliveredFrames());
        EXPECT_EQ(kTRBadArgument, finisher.enqueueImageSet(nullptr));

        auto* same = stereoSet(renderer.pool, 9, {8, 16, 32, 0x20000});
        ASSERT_EQ(kTROk, finisher.finishSync(same));
        EXPECT_EQ(bytesOfView(same, 32), bytesOfView(renderer.delivered[0], 32));
        EXPECT_EQ(bytesOfView(same, 0x20000), bytesOfView(renderer.delivered[0], 0x20000));
        dropSet(renderer.pool, same);
    }
    EXPECT_EQ(start + 2 * 4 - 1, renderer.pool.imagesInUseCount()) << "only the delivered sets are out";
}

TEST(Finisher, ThousandFramesWithCancelsReturnEveryImage) {
    FinisherRenderer renderer;
    const uint32_t start = renderer.pool.imagesInUseCount();
    size_t cancelledQueued = 0;
    {
        TRMediaPlayerFinisherManager finisher(&renderer);
        ASSERT_EQ(kTROk, finisher.start());
        std::mt19937 rng(17);
        for (uint32_t frame = 1; frame <= 1000; ++frame) {
            ASSERT_EQ(kTROk, finisher.enqueueImageSet(stereoSet(renderer.pool, frame, {8, 16, 32})));
            if (rng() % 4 == 0) {
                finisher.cancelFrames({frame});
                ++cancelledQueued;
            }
            finisher.signal(1);
        }
        // Done when no set is queued or in work: every set out of the pool is a delivered one.
        EXPECT_TRUE(kztest::eventually(
            [&] { return renderer.pool.imagesInUseCount() == start + 3 * renderer.deliveredFrames().size(); },
            60000));
    }
    const size_t delivered = renderer.deliveredFrames().size();
    EXPECT_LE(delivered, 1000 - cancelledQueued);
    EXPECT_EQ(start + 3 * delivered, renderer.pool.imagesInUseCount()) << "every other set went back";
}

int centredOnBothPaths() {
    FinisherRenderer renderer;
    TRMediaPlayerFinisherManager finisher(&renderer);
    if (finisher.workerCount() != 1) return 2;
    auto* set = stereoSet(renderer.pool, 1, {8, 16, 32, 0x20000});
    for (uint32_t key : {8u, 16u}) {
        TRMediaPlayerImage* eye = set->images[key];
        eye->createGPUTexture();
        eye->uploadToGPU();
    }
    if (finisher.finishSync(set) != kTROk) return 3;
    const std::vector<uint8_t> gpu = bytesOfView(set, 0x20000);
    const std::vector<uint8_t> anaglyph = bytesOfView(set, 32);
    auto* cpuSet = stereoSet(renderer.pool, 2, {8, 16, 0x20000});
    if (renderStereoRows(0x20000, cpuSet->images[8], cpuSet->images[16], cpuSet->images[0x20000], 0, kH) != kTROk)
        return 4;
    if (gpu != bytesOfView(cpuSet, 0x20000)) return 5;
    if (std::all_of(anaglyph.begin(), anaglyph.end(), [](uint8_t b) { return b == 7; })) return 6;
    dropSet(renderer.pool, set);
    dropSet(renderer.pool, cpuSet);
    return 0;
}

KZTEST_CHILD_ROLE(FinisherGpuCentred) {
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    return centredOnBothPaths();
}

TEST(FinisherGpu, CentredHalfSizeEqualOnBothPaths) {
    const int pid = kztest::spawnChildRole("FinisherGpuCentred", {"KAVEX_GIL_RUNMODE=gpu"});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 110000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
