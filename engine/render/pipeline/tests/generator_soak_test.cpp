/*
 * Runs a thousand frames of four nodes each through the threaded pipeline and then balances the
 * pool's count of images in use against its value before the start. The main thread only wakes the
 * dispatcher and posts cancellations; the stages and the originator work meanwhile, so cancels
 * meet frames at different points of their way. The balance is read only after every thread has
 * stopped.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/entries/telemetry_entry.h"
#include "generator_rig.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

namespace {

using namespace gentest;

// A solid colour, two titles and an overlay per frame through the real
// dispatcher, originator and cancel manager while frames are cancelled at
// random: every image ends at the router or back in the pool.
TEST(GeneratorSoak, EveryImageEndsAtTheRouterOrInThePool) {
    Kinetrax::FakeOverlayEngine engine;
    auto entry = std::make_unique<TRMediaPlayerTelemetryEntry>();
    int32_t index = -1;
    ASSERT_EQ(kTROk, entry->addDataFile("ride.csv", &index));

    const uint32_t kFrames = 1000;
    GeneratorRig rig;
    rig.p.assembleFrames = true;
    // Must equal the nodes that describe adds below: one solid colour, two titles and one overlay.
    // With a larger number no frame would ever complete.
    rig.p.nodesPerFrame = 4;
    rig.p.pool.maxPooledImages = 32;
    rig.telemetry->playMode = 1;
    const uint32_t inUseAtStart = rig.p.pool.imagesInUseCount();
    rig.p.describe = [&](uint32_t frame, Info* info) {
        info->width = 160;
        info->height = 90;
        // Alternates the reduction code: frame 6 gets 1, frame 7 gets 2.
        info->decodeResolution = 1 + int32_t(frame % 2);
        auto solid = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor>();
        solid->green = 1.0, solid->alpha = 1.0;
        NodePtr owned = std::move(solid);
        info->addNode(owned, true);
        for (int i = 0; i < 2; ++i) {
            auto title = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitle>();
            title->text = i ? "B" : "A";
            title->style = dejaVuStyle(12);
            title->originX = 10 + 20 * i;
            title->originY = 10;
            owned = std::move(title);
            info->addNode(owned, true);
        }
        auto overlay = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay>();
        overlay->setTelemetryEntry(TRMediaPlayerTelemetryEntry::clone(entry.get(), true, false));
        overlay->telemetryRenderPoint = int32_t(frame * 40);
        owned = std::move(overlay);
        info->addNode(owned, true);
    };
    rig.startAll();
    ASSERT_EQ(kTROk, rig.p.cancelManager.start());

    // The seed fixes the random sequence but not the victims, which also depend on how many frames
    // have been described by then.
    std::mt19937 random(55);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        rig.p.dispatcher.wake(1);
        if (random() % 8 == 0) {
            const uint32_t described = rig.p.described.load();
            const uint32_t victim = described > 0 ? uint32_t(random() % described) : 0;
            // With 100 frames described the victim is 0 to 99, so the pair may name a finished
            // frame or, as with 99 and 100, one not yet described.
            rig.p.cancelManager.postCancel({victim, victim + 1});
            rig.p.cancelManager.wake(1);
        }
    }
    // Every frame is assembled or cancelled.
    ASSERT_TRUE(rig.p.waitRouter([&] {
        for (uint32_t frame = 0; frame < kFrames; ++frame)
            if (!rig.p.completedFrames.count(frame) && !rig.p.cancelledFrames.count(frame)) return false;
        return true;
    }, 100));
    rig.p.dispatcher.stop();
    rig.p.cancelManager.stop();
    rig.solid.stop();
    rig.title.stop();
    rig.telemetry->stop();
    // Stopped after the stages, which submit their images to it.
    rig.p.originator.stop();
    {
        std::lock_guard<std::mutex> hold(rig.p.routerLock);
        EXPECT_EQ(0, rig.p.doubleHeld);
        // About 125 of the 1000 rounds cancel two frames each, some 250 at most on average, so
        // more than 500 should complete.
        EXPECT_GT(rig.p.completed, int(kFrames / 2));
        for (auto& frame : rig.p.partial)
            for (auto* image : frame.second) rig.p.pool.releaseImage(image);
        // Cleared so that the pipeline's destructor does not release the same images again.
        rig.p.partial.clear();
    }
    EXPECT_EQ(inUseAtStart, rig.p.pool.imagesInUseCount());
}

}  // namespace
