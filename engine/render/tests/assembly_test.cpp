// The compositor's frame assembly with its threads running, fed from a real
// dispatcher's store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "compositor_fakes.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "testsupport/testsupport.h"

using comptest::Layer;

namespace {

const bool g_assemblyCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

using comptest::AssemblyRenderer;

struct Assembly : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(g_assemblyCpuMode);
        r.layers = {{96, 54}, {40, 20, 10, 5, 0.5}, {30, 30, 50.4, 20.5, 1.0, true, 128}, {96, 10, 0, 30.0}};
        ASSERT_EQ(kTROk, r.pipelineDispatcher.start());
        ASSERT_EQ(kTROk, r.compositor.start());
    }
    AssemblyRenderer r;
};

TEST_F(Assembly, ImagesArrivingInReverseAreLaidInNodeOrder) {
    ASSERT_TRUE(r.makeFrames(1));
    for (size_t i = r.layers.size(); i-- > 1;) r.submit(r.nodeImage(0, i));
    // Nothing is laid before the first node's image is there.
    const uint64_t before = r.passes();
    ASSERT_TRUE(kztest::eventually([&] { return r.passes() > before + 1; }));
    EXPECT_FALSE(r.finishedFrame(0));
    r.submit(r.nodeImage(0, 0));
    ASSERT_TRUE(kztest::eventually([&] { return r.finishedFrame(0); }));
    EXPECT_EQ(0u, r.pipelineDispatcher.storedCount()) << "the finished frame left the dispatcher";

    // The synchronous composite of the same layers gives the same bytes.
    comptest::FakeRenderer syncRenderer;
    TRMediaPlayerCompositorManager syncStage(&syncRenderer, &syncRenderer);
    auto info = comptest::renderInfo(syncRenderer.pool, r.width, r.height, r.layers);
    TRMediaPlayerImageSetAsyncPipeline expected;
    ASSERT_EQ(kTROk, syncStage.compositeRenderInfo(info.get(), &expected));
    std::lock_guard<std::mutex> hold(r.lock);
    const TRMediaPlayerImage* mine = r.finished[0]->images[8];
    ASSERT_EQ(expected.images[8]->getPixelDataSize(), mine->getPixelDataSize());
    EXPECT_EQ(0, std::memcmp(expected.images[8]->getPixelData(), mine->getPixelData(), size_t(mine->getPixelDataSize())));
    syncRenderer.pool.releaseImageSet(&expected);
}

// The set of a frame is as old as the frame's render info, so that the render
// time measured from it spans the whole pipeline, import included.
TEST_F(Assembly, AFinishedSetIsAsOldAsItsRenderInfo) {
    constexpr uint64_t kAgoUs = 30ull * 1000 * 1000;
    r.describedAgoUs = kAgoUs;
    r.layers.resize(1);
    ASSERT_TRUE(r.makeFrames(1));
    r.submit(r.nodeImage(0, 0));
    ASSERT_TRUE(kztest::eventually([&] { return r.finishedFrame(0); }));
    const TRMediaPlayerImageSetAsyncPipeline now;  // made now, on the sets' clock
    std::lock_guard<std::mutex> hold(r.lock);
    const uint64_t age = now.creationTime - r.finished[0]->creationTime;
    EXPECT_GE(age, kAgoUs);
    EXPECT_LT(age, kAgoUs + 20ull * 1000 * 1000);
}

TEST_F(Assembly, ImagesWithoutAFrameToJoinGoBack) {
    const uint32_t idle = r.pool.imagesInUseCount();
    // No render info stored for frame 0 yet: not started.
    r.layers.resize(1);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.nodeKeys[0].push_back(TRMediaPlayerUUID());
    }
    r.submit(r.nodeImage(0, 0));
    ASSERT_TRUE(kztest::eventually([&] { return r.pool.imagesInUseCount() == idle; }));
    EXPECT_EQ(0u, r.framesInAssembly());

    // A cancelled frame: its set goes, and a later image of it as well.
    r.nodeKeys.clear();
    r.nextFrame = 1;
    r.layers = {{96, 54}, {40, 20, 10, 5, 0.5}};
    ASSERT_TRUE(r.makeFrames(1));
    r.submit(r.nodeImage(1, 1));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 1; }));
    ASSERT_EQ(kTROk, r.cancelFrames({1}));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 0; }));
    r.submit(r.nodeImage(1, 0));
    ASSERT_TRUE(kztest::eventually([&] { return r.pool.imagesInUseCount() == idle; }));
    EXPECT_FALSE(r.finishedFrame(1));

    // With nothing arriving the pulse still runs passes.
    const uint64_t before = r.passes();
    EXPECT_TRUE(kztest::eventually([&] { return r.passes() >= before + 2; }));
}

// An image whose layout lacks its pixel format or depth is no usable node
// image, whatever its size: it goes back at intake and its frame waits.
struct LayoutlessImage : TRMediaPlayerImageAsyncPipeline {
    bool isConfigured() const override { return false; }
};

TEST_F(Assembly, AnImageWithoutAFullLayoutGoesBackAtIntake) {
    r.layers.resize(1);
    ASSERT_TRUE(r.makeFrames(1));
    auto* bare = new LayoutlessImage;
    ASSERT_EQ(kTROk, bare->configureSquarePixels(r.layers[0].width, r.layers[0].height, 6, 8, 1));
    {
        std::lock_guard<std::mutex> hold(r.lock);
        bare->setIdentifier(r.nodeKeys[0][0]);
    }
    bare->frameNumber = 0;
    r.submit(bare);
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 1 || r.finishedFrame(0); }));
    const uint64_t before = r.passes();
    ASSERT_TRUE(kztest::eventually([&] { return r.passes() > before + 1; }));
    EXPECT_FALSE(r.finishedFrame(0)) << "laid as a node image";
    EXPECT_FALSE(r.failedFrame(0));
    r.submit(r.nodeImage(0, 0));
    EXPECT_TRUE(kztest::eventually([&] { return r.finishedFrame(0); }));
}

TEST_F(Assembly, RefusedSetsAndFailedRowCopiesLeaveNothingBehind) {
    const uint32_t idle = r.pool.imagesInUseCount();
    r.refuseSets = true;
    ASSERT_TRUE(r.makeFrames(1));
    for (size_t i = 0; i < r.layers.size(); ++i) r.submit(r.nodeImage(0, i));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 0 && r.pool.imagesInUseCount() == idle; }));
    r.refuseSets = false;

    // The fourth layer is a row copy whose image queries fail: its image
    // goes back and the frame is reported; its cancellation clears the rest.
    TRMediaPlayerCompositorManager::failRowCopyQueriesForTesting(true);
    ASSERT_TRUE(r.makeFrames(1));
    for (size_t i = 0; i < r.layers.size(); ++i) r.submit(r.nodeImage(1, i));
    ASSERT_TRUE(kztest::eventually([&] { return r.failedFrame(1); }));
    ASSERT_EQ(kTROk, r.cancelFrames({1}));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 0 && r.pool.imagesInUseCount() == idle; }));
    EXPECT_FALSE(r.finishedFrame(1));
}

// A stereoscopic frame whose set has no right-eye member cannot lay its
// right images: the frame is reported, not finished with its left eye only,
// and its cancellation leaves no right image behind.
TEST_F(Assembly, AStereoFrameWithoutARightMemberIsReported) {
    const uint32_t idle = r.pool.imagesInUseCount();
    r.stereo = true;  // the renderer asks for member 8 only
    r.layers.resize(1);
    ASSERT_TRUE(r.makeFrames(1));
    r.submit(r.nodeImage(0, 0));
    r.submit(r.nodeImage(0, 0, true));
    ASSERT_TRUE(kztest::eventually([&] { return r.failedFrame(0) || r.finishedFrame(0); }));
    EXPECT_TRUE(r.failedFrame(0));
    ASSERT_EQ(kTROk, r.cancelFrames({0}));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 0; }));
    EXPECT_TRUE(kztest::eventually([&] { return r.pool.imagesInUseCount() == idle; }));
    EXPECT_FALSE(r.finishedFrame(0));
}

TEST_F(Assembly, ManyFramesWithRandomCancelsReturnEveryImage) {
    const uint32_t idle = r.pool.imagesInUseCount();
    r.layers = {{96, 54}, {40, 20, 10, 5, 0.5}, {30, 30, 50, 20, 1.0, true, 128}};
    std::mt19937 rng(500);
    const uint32_t frames = 500;
    std::set<uint32_t> cancelled;
    for (uint32_t base = 0; base < frames; base += 50) {
        ASSERT_TRUE(r.makeFrames(50));
        for (uint32_t f = base; f < base + 50; ++f) {
            std::vector<size_t> order = {0, 1, 2};
            std::shuffle(order.begin(), order.end(), rng);
            const size_t cancelAt = rng() % 8;  // cancel after that many images, or never
            for (size_t k = 0; k < order.size(); ++k) {
                if (k == cancelAt) {
                    r.cancelFrames({f});
                    cancelled.insert(f);
                }
                r.submit(r.nodeImage(f, order[k]));
            }
        }
    }
    ASSERT_TRUE(kztest::eventually(
        [&] {
            std::lock_guard<std::mutex> hold(r.lock);
            return r.finishedFrames.size() + cancelled.size() >= frames;
        },
        60000));
    ASSERT_TRUE(kztest::eventually([&] { return r.framesInAssembly() == 0; }));
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (uint32_t f : cancelled) EXPECT_EQ(0u, r.finishedFrames.count(f)) << f;
        for (auto& set : r.finished) r.pool.releaseImageSet(set.get());
        r.finished.clear();
    }
    EXPECT_TRUE(kztest::eventually([&] { return r.pool.imagesInUseCount() == idle; }));
}

// Pool images that count their deletions, so that a second owner shows.
struct CountedImage : TRMediaPlayerImageAsyncPipeline {
    explicit CountedImage(std::atomic<int>* deleted) : m_deleted(deleted) {}
    ~CountedImage() override { ++*m_deleted; }
    std::atomic<int>* m_deleted;
};

class CountingPool : public TRMediaPlayerImageManager {
public:
    CountingPool(TRMediaPlayerRendererVisualInterface* renderer, std::atomic<int>* deleted)
        : TRMediaPlayerImageManager(renderer) {
        setImageMakerForTesting([deleted]() -> TRMediaPlayerImageAsyncPipeline* { return new CountedImage(deleted); });
    }
};

class NotSetUpRenderer : public TRMediaPlayerRendererVisualInterface, public comptest::RecordingFrames {
public:
    explicit NotSetUpRenderer(std::atomic<int>* deleted) : RecordingFrames(&pool), pool(this, deleted) {}
    bool isSetUp() const override { return false; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    CountingPool pool;
};

// An image taken back from the intake while the renderer is not set up stays
// the pool's: the pool deletes it when it goes, and nothing before it does.
TEST(AssemblyCancel, AnImageTakenBackBeforeSetUpIsLeftToItsPool) {
    ASSERT_TRUE(g_assemblyCpuMode);
    std::atomic<int> deleted{0};
    {
        NotSetUpRenderer renderer(&deleted);
        TRMediaPlayerCompositorManager stage(&renderer, &renderer);
        ASSERT_EQ(kTROk, stage.start());
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(renderer.pool, 4, 4, 1);
        ASSERT_NE(nullptr, image);
        const std::string key = image->getKey();
        // Not woken: the image waits in the intake queue.
        ASSERT_EQ(kTROk, stage.submitImage(image));
        EXPECT_EQ(kTROk, stage.cancelFramesAndNodes({7}, {key}));
        EXPECT_EQ(0, deleted.load()) << "deleted behind its pool's back";
        EXPECT_EQ(1u, renderer.pool.imagesInUseCount());
        stage.stop();
    }
    EXPECT_EQ(1, deleted.load()) << "deleted once, by its pool";
}

}  // namespace

namespace {

// The assembly on the GPU (one slice worker drawing layers, row copies on
// the CPU) against the CPU blend of the same layers.
KZTEST_CHILD_ROLE(AssemblyGpuAgainstCpu) {
    AssemblyRenderer r;
    if (!TRMediaPlayerGLContext::getInstance()->isGPU() || r.compositor.workerCount != 1) return 20;
    r.layers = {{96, 54}, {40, 20, 10, 5, 0.5}, {30, 30, 50.4, 20.5, 1.0, true, 128}, {96, 10, 0, 30.0},
                {18, 4, 60, 0, 0.7}};  // apart from the others: blend errors of stacked layers add up
    if (r.pipelineDispatcher.start() != kTROk || r.compositor.start() != kTROk || !r.makeFrames(1)) return 21;
    // The reference, from copies of the same pictures.
    TRMediaPlayerImage reference;
    reference.configureSquarePixels(r.width, r.height, 6, 8, 1);
    reference.fill(0.2, 0.4, 0.6, 1.0);
    std::vector<TRMediaPlayerImageAsyncPipeline*> images;
    for (size_t i = 0; i < r.layers.size(); ++i) images.push_back(r.nodeImage(0, i));
    for (size_t i = 0; i < r.layers.size(); ++i) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo node;
        node.originX = r.layers[i].x;
        node.originY = r.layers[i].y;
        node.opacity = r.layers[i].opacity;
        node.useImplicitAlpha = r.layers[i].sourceAlpha;
        if (compositeSlice(&node, images[i], &reference, nullptr, 0, int32_t(r.height), 0, nullptr) != kTROk) return 22;
    }
    for (size_t i = images.size(); i-- > 0;) r.submit(images[i]);
    if (!kztest::eventually([&] { return r.finishedFrame(0); }, 30000)) return 23;
    std::lock_guard<std::mutex> hold(r.lock);
    TRMediaPlayerImage* out = r.finished[0]->images[8];
    if (!out->isCpuCurrent() && out->downloadFromGPU() != kTROk) return 24;
    const auto* a = static_cast<const uint8_t*>(out->getPixelData());
    const auto* b = static_cast<const uint8_t*>(reference.getPixelData());
    int worst = 0;
    for (int64_t i = 0; i < reference.getPixelDataSize(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst <= 2 ? 0 : 25;
}

TEST(AssemblyGpu, LayersDrawnByTheMastersWorkerMatchTheCpuBlend) {
    EXPECT_EQ(0, comptest::gpuChildExit("AssemblyGpuAgainstCpu"));
}

}  // namespace
