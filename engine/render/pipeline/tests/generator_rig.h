/*
 * Joins the real solid colour, title and telemetry stages to a FakePipeline, so that frames pass
 * through the real dispatcher and originator and end at the fake router. Stages and pipeline hold
 * plain pointers to each other, so the pipeline is the rig's first member and is destroyed last. A
 * test sets the pipeline's options, calls startAll, wakes the dispatcher and waits on the router.
 * SyncFrame instead builds a render info by hand, with no dispatcher involved.
 */
#pragma once
// The fake renderer of pipeline_fakes.h with the real generating stages in
// place of its test producers, and small helpers of their tests.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/entries/string_attribute.h"
#include "engine/render/pipeline/solid_color_generator.h"
#include "engine/render/pipeline/telemetry_renderer.h"
#include "engine/render/pipeline/title_generator.h"
#include "pipeline_fakes.h"

namespace gentest {

using pipelinetest::FakePipeline;
using pipelinetest::Info;
using pipelinetest::NodePtr;

// The dispatcher and the cancel manager call into the stages, so they stop
// before the stages go.
struct GeneratorRig {
    explicit GeneratorRig(int32_t renderMode = 2) {
        p.renderMode = renderMode;
        telemetry = std::make_unique<TRMediaPlayerTelemetryRendererManager>(&p);
        solid.initialised = 1;
        p.solidStage = &solid;
        p.titleStage = &title;
        p.telemetryStage = telemetry.get();
        // The pipeline's cancelFrames calls this with the node keys of the cancelled frames. The
        // telemetry stage is not told.
        p.cancelKeys = [this](const std::set<std::string>& keys) {
            solid.cancelKeys(keys);
            title.cancel(keys);
        };
    }
    // The originator is left running while the stages stop, since they may still submit images to
    // it; the pipeline's own destructor stops it afterwards.
    ~GeneratorRig() {
        p.dispatcher.stop();
        p.cancelManager.stop();
        solid.stop();
        title.stop();
        telemetry->stop();
    }
    // A failed ASSERT leaves only this function, so the calling test goes on. The cancel manager
    // is not started here: a test that cancels frames starts it itself.
    void startAll() {
        ASSERT_EQ(kTROk, p.originator.start());
        ASSERT_EQ(kTROk, p.dispatcher.start());
        ASSERT_EQ(kTROk, solid.start());
        ASSERT_EQ(kTROk, title.start());
        ASSERT_EQ(kTROk, telemetry->start());
    }
    // Waits until the router holds at least count images.
    bool waitRouted(size_t count) {
        // routed grows only while assembleFrames is off; with it on, a count above zero waits out
        // the whole limit and gives false.
        return p.waitRouter([&] { return p.routed.size() >= count; });
    }
    // The image stays with the pipeline, whose destructor releases it to the pool, so the caller
    // must not release it.
    TRMediaPlayerImageAsyncPipeline* routedAt(size_t i) {
        std::lock_guard<std::mutex> hold(p.routerLock);
        return i < p.routed.size() ? p.routed[i] : nullptr;
    }

    FakePipeline p;
    TRMediaPlayerSolidColorGeneratorManager solid{&p};
    TRMediaPlayerTitleGeneratorManager title{&p};
    std::unique_ptr<TRMediaPlayerTelemetryRendererManager> telemetry;
};

// A Sync render info of one size and reduction code; nodes go on top.
template <class Node>
struct SyncFrame {
    SyncFrame(uint32_t width, uint32_t height, int32_t code, bool stereo = false) {
        info.width = width;
        info.height = height;
        info.decodeResolution = code;
        info.stereo = stereo ? 1 : 0;
    }
    Node* add() {
        auto node = std::make_unique<Node>();
        // Taken before the move empties node; the render info owns the node from then on.
        Node* raw = node.get();
        NodePtr owned = std::move(node);
        EXPECT_EQ(0u, info.addNode(owned, true));
        return raw;
    }
    TRMediaPlayerPlayListRenderInfoVisualSync info;
};

// Holds chosen pool creations until the test opens the gate.
class CreationGate {
public:
    void install(pipelinetest::InjectablePool& pool, int creation) {
        pool.beforeCreate = [this, creation](int n) {
            if (n != creation) return;
            std::unique_lock<std::mutex> hold(m_lock);
            m_entered = true;
            m_changed.notify_all();
            // This wait has no time limit, so a test must reach open() or the creating thread
            // stays here. Once opened, the gate does not close again.
            m_changed.wait(hold, [this] { return m_open; });
        };
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_entered; });
    }
    void open() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_open = false;
};

// The bytes of the image's layout.
inline std::vector<uint8_t> imageBytes(const TRMediaPlayerImage* image) {
    // A null image or a failed query gives an empty vector, so check for empty before comparing
    // two results.
    int32_t rowBytes = 0, height = 0;
    void* pixels = nullptr;
    if (!image || image->getRowBytes(&rowBytes) != kTROk || image->getHeight(&height) != kTROk ||
        image->getPixels(&pixels, nullptr) != kTROk || !pixels)
        return {};
    const auto* p = static_cast<const uint8_t*>(pixels);
    return std::vector<uint8_t>(p, p + size_t(rowBytes) * size_t(height));
}

inline std::pair<int32_t, int32_t> imageSize(const TRMediaPlayerImage* image) {
    int32_t w = -1, h = -1;
    if (image) image->getDimensions(&w, &h);
    return {w, h};
}

inline const char* dejaVuSans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

inline TRMediaPlayerStringAttribute dejaVuStyle(float height) {
    TRMediaPlayerStringAttribute style;
    style.setFontName(dejaVuSans());
    style.setHeight(height);
    style.setColor(1, 1, 0.5f, 1);
    style.setDrawDropShadow(false);
    return style;
}

}  // namespace gentest
