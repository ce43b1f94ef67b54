#pragma once
// A renderer for the compositor's tests: a real image pool, the stereo keys
// it is told, and a finisher that keeps (or refuses) the sets it gets.
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "engine/render/compositor.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

namespace comptest {

// Runs the test program's child role on the GPU (KAVEX_GIL_RUNMODE=gpu) and
// answers its exit code; -1 when it could not start or did not exit.
inline int gpuChildExit(const char* role) {
    const int pid = kztest::spawnChildRole(role, {"KAVEX_GIL_RUNMODE=gpu"});
    if (pid <= 0) return -1;
    const int status = kztest::waitChild(pid, 110000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The compositor's renderer calls: the output keys it is told and a
// finisher that keeps (or refuses) the sets it gets; failed frames recorded.
class RecordingFrames : public TRMediaPlayerCompositorRendererInterface {
public:
    explicit RecordingFrames(TRMediaPlayerImageManager* setPool) : m_setPool(setPool) {}
    ~RecordingFrames() override { dropFinished(); }

    TRStatus getOutputKeys(std::set<uint32_t>* keys, uint32_t* primary) override {
        *keys = outputKeys;
        *primary = 8;
        return kTROk;
    }
    TRStatus enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) override {
        if (refuseSets) return kTRFailed;
        std::lock_guard<std::mutex> hold(lock);
        finishedFrames.insert(set->frameNumber);
        finished.emplace_back(set);
        return kTROk;
    }
    TRStatus wakeFinisher(int32_t) override { return kTROk; }
    TRMediaPlayerDispatcher* getCompositorDispatcher() override { return dispatcher; }
    TRStatus postFailedFrame(uint32_t frame) override {
        std::lock_guard<std::mutex> hold(lock);
        failedFrames.insert(frame);
        return kTROk;
    }

    // Returns the finished sets' images to the pool.
    void dropFinished() {
        std::lock_guard<std::mutex> hold(lock);
        for (auto& set : finished) m_setPool->releaseImageSet(set.get());
        finished.clear();
    }
    bool finishedFrame(uint32_t frame) {
        std::lock_guard<std::mutex> hold(lock);
        return finishedFrames.count(frame) != 0;
    }
    bool failedFrame(uint32_t frame) {
        std::lock_guard<std::mutex> hold(lock);
        return failedFrames.count(frame) != 0;
    }

    std::atomic<bool> refuseSets{false};
    std::set<uint32_t> outputKeys{8, 16};
    TRMediaPlayerDispatcher* dispatcher = nullptr;
    std::mutex lock;
    std::vector<std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>> finished;
    std::set<uint32_t> finishedFrames, failedFrames;

private:
    TRMediaPlayerImageManager* m_setPool;
};

// A renderer with a real image pool for the synchronous composite.
class FakeRenderer : public TRMediaPlayerRendererVisualInterface, public RecordingFrames {
public:
    FakeRenderer() : RecordingFrames(&pool), pool(this) { pool.maxPooledImages = 64; }
    ~FakeRenderer() override { dropFinished(); }

    bool isSetUp() const override { return setUp; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }

    TRMediaPlayerImageManager pool;
    bool setUp = true;
};

// A BGRA pool image of w x h, filled with a pattern from seed, every alpha
// byte set to alpha (or random when alpha < 0).
inline TRMediaPlayerImageAsyncPipeline* poolImage(TRMediaPlayerImageManager& pool, uint32_t w, uint32_t h,
                                                  unsigned seed, int alpha = 255) {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    if (pool.acquireImageChecked(&image, w, h) != kTROk) return nullptr;
    image->configureSquarePixels(w, h, 6, 8, 1);
    void* p = nullptr;
    image->getPixelsForWriting(&p, nullptr);
    auto* b = static_cast<uint8_t*>(p);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size_t(w) * h * 4; ++i) b[i] = uint8_t(rng());
    if (alpha >= 0)
        for (size_t i = 3; i < size_t(w) * h * 4; i += 4) b[i] = uint8_t(alpha);
    return image;
}

struct Layer {
    uint32_t width, height;
    double x = 0, y = 0, opacity = 1.0;
    bool sourceAlpha = false;
    int alpha = 255;
    bool right = false;  // also a right-eye image
    double angle = 0;
};

// A synchronous render info of w x h over a background, one video node per layer.
inline std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualSync> renderInfo(TRMediaPlayerImageManager& pool,
                                                                             uint32_t w, uint32_t h,
                                                                             const std::vector<Layer>& layers,
                                                                             bool stereo = false) {
    auto info = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualSync>();
    info->width = w;
    info->height = h;
    info->decodeResolution = 1;
    info->stereo = stereo ? 1 : 0;
    info->setBackgroundColor(0.2, 0.4, 0.6, 1.0);
    unsigned seed = 1;
    for (const Layer& l : layers) {
        auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
        node->originX = l.x;
        node->originY = l.y;
        node->opacity = l.opacity;
        node->useImplicitAlpha = l.sourceAlpha;
        if (l.angle != 0) {
            node->angle = l.angle;
            node->noAngle = 0;
        }
        node->leftEyeImage.reset(poolImage(pool, l.width, l.height, seed++, l.alpha));
        if (l.right) node->rightEyeImage.reset(poolImage(pool, l.width, l.height, seed++, l.alpha));
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
        info->addTypedNode(base);
    }
    return info;
}

// A renderer whose play list gives every frame the same layers (or none),
// with the compositor's renderer calls; a failed frame is cancelled by the
// test, as the cancel manager would.
class AssemblyRenderer : public TRMediaPlayerRendererVisualPipelineInterface, public RecordingFrames {
public:
    AssemblyRenderer() : RecordingFrames(&pool), pool(this), pipelineDispatcher(this), compositor(this, this) {
        pool.maxPooledImages = 256;
        outputKeys = {8};
        dispatcher = &pipelineDispatcher;
    }
    ~AssemblyRenderer() override {
        compositor.stop();
        pipelineDispatcher.stop();
        dropFinished();
    }

    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus needsStereoProcessing(bool* both) override {
        *both = false;
        return kTROk;
    }
    TRStatus nextRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info) override {
        std::lock_guard<std::mutex> hold(lock);
        info->frameNumber = nextFrame++;
        info->width = width;
        info->height = height;
        info->decodeResolution = 1;
        info->setBackgroundColor(0.2, 0.4, 0.6, 1.0);
        info->createdTime -= describedAgoUs;
        info->stereo = stereo ? 1 : 0;
        std::vector<TRMediaPlayerUUID>& keys = nodeKeys[info->frameNumber];
        for (const Layer& l : layers) {
            auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>();
            node->originX = l.x;
            node->originY = l.y;
            node->opacity = l.opacity;
            node->useImplicitAlpha = l.sourceAlpha;
            keys.push_back(node->leftEyeGuid);
            rightKeys[info->frameNumber].push_back(node->rightEyeGuid);
            std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
            info->addNode(base, true);
        }
        return kTROk;
    }
    TRMediaPlayerVideoImportConsumer* getVideoImportConsumer() override { return nullptr; }
    TRMediaPlayerStillImportConsumer* getStillImportConsumer() override { return nullptr; }
    TRMediaPlayerSolidColorConsumer* getSolidColorConsumer() override { return nullptr; }
    TRMediaPlayerTitleConsumer* getTitleConsumer() override { return nullptr; }
    TRMediaPlayerTelemetryConsumer* getTelemetryConsumer() override { return nullptr; }
    TRMediaPlayerDispatcher* getDispatcher() override { return &pipelineDispatcher; }
    TRStatus routeImportedImage(TRMediaPlayerImageAsyncPipeline*) override { return kTRFailed; }
    TRStatus cancelFrames(const std::set<uint32_t>& frames) override {
        std::set<std::string> keys;
        pipelineDispatcher.takeRenderInfos(frames, &keys);
        return compositor.cancelFramesAndNodes(frames, keys);
    }

    // Stores count render infos in the dispatcher.
    // false when they are not stored in time.
    bool makeFrames(uint32_t count) {
        uint32_t last = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            last = nextFrame + count - 1;
        }
        pipelineDispatcher.wake(int32_t(count));
        // The dispatcher stores its frames in order: the last one stored
        // means all are.
        return kztest::eventually([&] {
            TRMediaPlayerPlayListRenderInfoVisual copy;
            return pipelineDispatcher.copyRenderInfo(last, &copy) == kTROk;
        });
    }
    // The image of layer index of frame, with the layer's pixels (seeded by
    // the layer index, so every frame shows the same picture).
    TRMediaPlayerImageAsyncPipeline* nodeImage(uint32_t frame, size_t index, bool rightEye = false) {
        const Layer& l = layers[index];
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(pool, l.width, l.height, unsigned(index + 1), l.alpha);
        std::lock_guard<std::mutex> hold(lock);
        image->setIdentifier(rightEye ? rightKeys[frame][index] : nodeKeys[frame][index]);
        image->frameNumber = frame;
        return image;
    }
    void submit(TRMediaPlayerImageAsyncPipeline* image) {
        compositor.submitImage(image);
        compositor.wake(1);
    }
    uint64_t passes() { return compositor.runningData()->masterPasses.load(); }
    size_t framesInAssembly() { return compositor.runningData()->renderInfoQueue.size(); }

    TRMediaPlayerImageManager pool;
    TRMediaPlayerDispatcher pipelineDispatcher;
    TRMediaPlayerCompositorManager compositor;
    std::vector<Layer> layers;
    uint32_t width = 96, height = 54;
    uint32_t nextFrame = 0;
    // How long before now the render infos say they were made.
    uint64_t describedAgoUs = 0;
    bool stereo = false;  // render infos of both eyes
    std::map<uint32_t, std::vector<TRMediaPlayerUUID>> nodeKeys, rightKeys;
};

}  // namespace comptest
