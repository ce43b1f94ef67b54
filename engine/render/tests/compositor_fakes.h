#pragma once
// A renderer for the compositor's tests: a real image pool, the stereo keys
// it is told, and a finisher that keeps (or refuses) the sets it gets.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "engine/render/compositor.h"
#include "engine/render/pipeline/dispatcher.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"

namespace comptest {

class FakeRenderer : public TRMediaPlayerRendererVisualInterface, public TRMediaPlayerCompositorRendererInterface {
public:
    FakeRenderer() : pool(this) { pool.maxPooledImages = 64; }
    ~FakeRenderer() override { dropFinished(); }

    bool isSetUp() const override { return setUp; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }

    TRStatus getOutputKeys(std::set<uint32_t>* keys, uint32_t* primary) override {
        *keys = outputKeys;
        *primary = 8;
        return kTROk;
    }
    TRStatus enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) override {
        if (refuseSets) return kTRFailed;
        std::lock_guard<std::mutex> hold(lock);
        finished.emplace_back(set);
        ++finishedCount;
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
        for (auto& set : finished) pool.releaseImageSet(set.get());
        finished.clear();
    }

    TRMediaPlayerImageManager pool;
    bool setUp = true;
    std::atomic<bool> refuseSets{false};
    std::set<uint32_t> outputKeys{8, 16};
    TRMediaPlayerDispatcher* dispatcher = nullptr;
    std::mutex lock;
    std::vector<std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>> finished;
    std::atomic<int> finishedCount{0};
    std::set<uint32_t> failedFrames;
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

}  // namespace comptest
