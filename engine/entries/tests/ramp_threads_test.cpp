/*
 * Uses the ramps from two threads at once, so that ThreadSanitizer can report unsynchronised
 * access and a deadlock would show as a hang. One test edits a ramp while the main thread maps
 * through it; the other assigns ramps in opposite directions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/entries/normalized_ramp.h"
#include "engine/entries/speed_ramp.h"
#include "engine/entries/time_mapper.h"

namespace {

// Run under ThreadSanitizer (-DKZ_SANITIZE=thread): every access goes
// through the ramps' own locks, and assignments never hold two of them.
TEST(RampThreads, EditingWhileMapping) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    const TRTimeContext c{1001, 30000, 1001, 30000, 600};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            ramp.insertNodeAfter(0);
            // Node 1 exists because the line above has just inserted it and no other thread edits.
            // The reset on each fifth pass keeps the list at six nodes or fewer.
            ramp.setNodeSpeed(1, 1 + (i % 7) * 0.25);
            ramp.setSpeedMultiplier(1 + (i % 3) * 0.5);
            if (i % 5 == 0) ramp.resetToForward();
        }
        stop = true;
    });
    uint32_t frame = 0;
    double d = 0;
    while (!stop) {
        // Statuses and results are ignored, since they depend on how far the editor has got.
        ramp.mapOutputToSourceFrame(c, 0, 1, 10, &frame);
        ramp.getRangeDuration(c, 0, 1, &d);
        ramp.hasVaryingSpeed();
        auto mapper = TRMediaPlayerPlayListRenderInfoTimeMapper::create(1001, 30000, 0, 600, 0, 1001, 30000, 600,
                                                                        0, 1, ramp);
        mapper->mapPosition(20, 1, 2);
    }
    editor.join();
}

TEST(RampThreads, AssigningBothWays) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp a, b;
    b.insertNodeAfter(0);
    TRMediaPlayerNormalizedRamp p, q;
    p.addNode(0.5, 1);
    std::thread first([&] {
        for (int i = 0; i < 2000; ++i) {
            // The other thread assigns b = a meanwhile; if an assignment held both locks, each
            // thread could wait for the other forever.
            a = b;
            p = q;
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 2000; ++i) {
            b = a;
            q = p;
            a.setSpeedMultiplier(1.5);
        }
    });
    first.join();
    second.join();
    EXPECT_TRUE(a.isUsable());
    EXPECT_TRUE(b.isUsable());
}

}  // namespace
