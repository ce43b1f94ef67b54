/*
 * Checks when a gauge overlay is drawn anew and when an earlier drawing is copied. The fake engine
 * counts its draws and stamps their times, so a stamp older than the node's own time reveals a
 * copy. Most tests call the renderer directly on a hand-built frame; the last one runs frames
 * through the dispatcher and the stage thread. The pool's count of images in use shows what the
 * cache still holds once the nodes' images are given back.
 */
#include <gtest/gtest.h>

#include "engine/entries/telemetry_entry.h"
#include "generator_rig.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

namespace {

using namespace gentest;
using OverlayNode = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay;
using OverlaySync = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync;

// The fake overlay engine stamps each drawing's time into its first pixel.
struct StampingEngine {
    StampingEngine() { engine.stampDrawTime = true; }
    // The check inside is an EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    std::unique_ptr<TRMediaPlayerTelemetryEntry> makeEntry() {
        auto entry = std::make_unique<TRMediaPlayerTelemetryEntry>();
        int32_t index = -1;
        EXPECT_EQ(kTROk, entry->addDataFile("ride.csv", &index));
        return entry;
    }
    Kinetrax::FakeOverlayEngine engine;
};

// Reads the low 24 bits of the time from the first three bytes: 1000 is stored as E8 03 00, or 232
// + 3 * 256. A result of 0 means there is no opaque first pixel, so the tests use times other than
// 0.
uint32_t stampOf(const TRMediaPlayerImage* image) {
    const std::vector<uint8_t> bytes = imageBytes(image);
    if (bytes.size() < 4 || bytes[3] != 255) return 0;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

std::unique_ptr<TRMediaPlayerTelemetryEntry> copyOf(const TRMediaPlayerTelemetryEntry& entry) {
    return TRMediaPlayerTelemetryEntry::clone(&entry, true, false);
}

// The third constructor argument is the scale code: 1 keeps the full size, and 2 turns 640 x 360
// into 320 x 180.
struct OverlayFrame : SyncFrame<OverlaySync> {
    using SyncFrame::SyncFrame;
    // Each node gets its own clone, so reuse between frames cannot depend on the address of the
    // entry. A null entry leaves the node without one.
    OverlaySync* add(const TRMediaPlayerTelemetryEntry* entry, int32_t time) {
        OverlaySync* node = SyncFrame::add();
        if (entry) node->setTelemetryEntry(copyOf(*entry));
        node->telemetryRenderPoint = time;
        return node;
    }
};

// Preview renders of one entry, one frame each, in this order.
TEST(TelemetryRenderer, ReusesADrawingOnlyWhilePlayingInsideTheWindow) {
    StampingEngine fake;
    auto entry = fake.makeEntry();
    GeneratorRig rig;
    struct Step {
        int32_t playMode, time;
        bool drawn;
        uint32_t shows;
    };
    // The window is 200 ms and counts from the drawing, not from the last copy: 1200 is only 160
    // ms after the copy at 1040, yet it is drawn because the drawing dates from 1000. The last
    // step is 50 ms after the drawing at 1100, so only the play mode rules out a copy there.
    const Step steps[] = {
        {1, 1000, true, 1000},
        {1, 1040, false, 1000},  // 40 ms on: a copy
        {1, 1199, false, 1000},
        {1, 1200, true, 1200},   // the window is open at its end
        {1, 1100, true, 1100},   // backwards
        {1, 1100, true, 1100},   // the same time again
        {0, 1150, true, 1150},   // not playing
    };
    for (const Step& step : steps) {
        rig.telemetry->playMode = step.playMode;
        OverlayFrame frame(320, 180, 1);
        OverlaySync* node = frame.add(entry.get(), step.time);
        // The engine's counter runs on over all steps, so each step compares it with its value
        // before the render.
        const int before = fake.engine.pixelDraws;
        ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&frame.info)) << step.time;
        EXPECT_EQ(step.drawn ? 1 : 0, fake.engine.pixelDraws - before) << step.time;
        EXPECT_EQ(step.shows, stampOf(node->leftEyeImage.get())) << step.time;
        // Gives back the node's image only; the cache keeps its own, which is why one entry
        // remains after this.
        rig.p.pool.releaseNodeImages(&frame.info);
        EXPECT_EQ(1u, rig.telemetry->overlayCacheSize());
    }
    EXPECT_EQ(kTROk, rig.telemetry->clearOverlayCache());
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());
}

TEST(TelemetryRenderer, FinalQualityAndEditedEntriesAreAlwaysDrawn) {
    StampingEngine fake;
    auto entry = fake.makeEntry();
    // Playing and 40 ms apart would allow a copy in the default rig. This rig draws both times and
    // leaves its cache empty.
    GeneratorRig exportRig(1);
    exportRig.telemetry->playMode = 1;
    for (int32_t time : {1000, 1040}) {
        OverlayFrame frame(320, 180, 1);
        OverlaySync* node = frame.add(entry.get(), time);
        ASSERT_EQ(kTROk, exportRig.telemetry->renderTelemetryNodes(&frame.info));
        EXPECT_EQ(uint32_t(time), stampOf(node->leftEyeImage.get()));
        exportRig.p.pool.releaseNodeImages(&frame.info);
    }
    EXPECT_EQ(0u, exportRig.telemetry->overlayCacheSize());

    GeneratorRig rig;
    rig.telemetry->playMode = 1;
    OverlayFrame first(320, 180, 1);
    first.add(entry.get(), 1000);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&first.info));
    // The edit falls between two frames 40 ms apart. The entry is otherwise the same, so a stamp
    // of 1040 shows that the changed language alone rules out the copy.
    ASSERT_EQ(kTROk, entry->setLanguage("de"));
    OverlayFrame edited(320, 180, 1);
    OverlaySync* node = edited.add(entry.get(), 1040);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&edited.info));
    EXPECT_EQ(1040u, stampOf(node->leftEyeImage.get()));
    rig.p.pool.releaseNodeImages(&first.info);
    rig.p.pool.releaseNodeImages(&edited.info);
}

TEST(TelemetryRenderer, ReducedFramesDrawAtFullSizeAndCopyReduced) {
    StampingEngine fake;
    auto entry = fake.makeEntry();
    GeneratorRig rig;
    rig.telemetry->playMode = 1;
    OverlayFrame drawn(640, 360, 2);
    OverlaySync* first = drawn.add(entry.get(), 1000);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&drawn.info));
    EXPECT_EQ(std::make_pair(640, 360), std::make_pair(fake.engine.lastDrawWidth.load(),
                                                       fake.engine.lastDrawHeight.load()));
    EXPECT_EQ(std::make_pair(320, 180), imageSize(first->leftEyeImage.get()));
    EXPECT_EQ(1000u, stampOf(first->leftEyeImage.get()));

    // The first frame's image stays out of the pool until the end, because its bytes are compared
    // with the copy's below.
    OverlayFrame copied(640, 360, 2);
    OverlaySync* second = copied.add(entry.get(), 1040);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&copied.info));
    // Still the one draw from the first frame: the reduced image of the second came from the
    // cached drawing.
    EXPECT_EQ(1, fake.engine.pixelDraws.load());
    EXPECT_EQ(imageBytes(first->leftEyeImage.get()), imageBytes(second->leftEyeImage.get()));
    int32_t format = 0, depth = 0;
    second->leftEyeImage->getFormat(&format);
    second->leftEyeImage->getBitDepth(&depth);
    EXPECT_EQ(std::make_pair(6, 8), std::make_pair(format, depth));
    rig.p.pool.releaseNodeImages(&drawn.info);
    rig.p.pool.releaseNodeImages(&copied.info);
}

TEST(TelemetryRenderer, TheCacheHoldsTheEntriesOfTheLatestRender) {
    StampingEngine fake;
    auto one = fake.makeEntry();
    auto other = fake.makeEntry();
    GeneratorRig rig;
    OverlayFrame both(320, 180, 1);
    both.add(one.get(), 1000);
    both.add(other.get(), 1000);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&both.info));
    EXPECT_EQ(2u, rig.telemetry->overlayCacheSize());
    rig.p.pool.releaseNodeImages(&both.info);
    // Both nodes' images are back, so the two still in use are the cached drawings.
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());

    OverlayFrame single(320, 180, 1);
    single.add(one.get(), 1040);
    ASSERT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&single.info));
    // The entry missing from this frame was dropped from the cache and its image went back to the
    // pool, hence one image in use below.
    EXPECT_EQ(1u, rig.telemetry->overlayCacheSize());
    rig.p.pool.releaseNodeImages(&single.info);
    EXPECT_EQ(1u, rig.p.pool.imagesInUseCount());
}

TEST(TelemetryRenderer, StereoAndFailingNodes) {
    StampingEngine fake;
    auto entry = fake.makeEntry();
    GeneratorRig rig;

    OverlayFrame stereo(320, 180, 1, true);
    // An entry without an overlay of its own cannot draw (1).
    OverlaySync* failing = stereo.add(nullptr, 1000);
    failing->setTelemetryEntry(std::make_unique<TRMediaPlayerTelemetryEntry>());
    OverlaySync* missing = stereo.add(nullptr, 1000);
    OverlaySync* good = stereo.add(entry.get(), 1000);
    // Two nodes that cannot be drawn come before a good one, and the call still answers OK. Alone,
    // each of them gives its own error, as the cases below show.
    EXPECT_EQ(kTROk, rig.telemetry->renderTelemetryNodes(&stereo.info));
    for (OverlaySync* node : {failing, missing}) EXPECT_FALSE(node->leftEyeImage || node->rightEyeImage);
    ASSERT_TRUE(good->leftEyeImage && good->rightEyeImage);
    EXPECT_EQ(imageBytes(good->leftEyeImage.get()), imageBytes(good->rightEyeImage.get()));
    EXPECT_EQ(1000u, stampOf(good->rightEyeImage.get()));
    rig.p.pool.releaseNodeImages(&stereo.info);

    struct Case {
        const TRMediaPlayerTelemetryEntry* entry;
        int32_t format, depth;
        TRStatus status;
    };
    // Serves as a marker: the loop compares its address and gives the node a fresh empty entry
    // instead of a clone of this one.
    const TRMediaPlayerTelemetryEntry withoutOverlay;
    for (const Case& c : {Case{&withoutOverlay, 6, 8, kTRNotValid}, Case{nullptr, 6, 8, kTRFailed},
                          Case{entry.get(), 7, 8, kTRNotSupported}, Case{entry.get(), 6, 16, kTRNotSupported}}) {
        OverlayFrame frame(320, 180, 1);
        // Set after the frame is built and before it is rendered, so each case changes only the
        // format or depth under test.
        frame.info.generatedPixelFormat = c.format;
        frame.info.bitDepth = c.depth;
        OverlaySync* node = frame.add(c.entry == &withoutOverlay ? nullptr : c.entry, 1000);
        if (c.entry == &withoutOverlay) node->setTelemetryEntry(std::make_unique<TRMediaPlayerTelemetryEntry>());
        EXPECT_EQ(c.status, rig.telemetry->renderTelemetryNodes(&frame.info)) << c.format << " " << c.depth;
        EXPECT_FALSE(node->leftEyeImage);
    }
    EXPECT_EQ(kTRBadArgument, rig.telemetry->renderTelemetryNodes(nullptr));
    // The good stereo node left a drawing in the cache, so the pool's count reaches 0 only after
    // this.
    rig.telemetry->clearOverlayCache();
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());
}

// Frames 40 ms and then 200 ms apart through the real dispatcher while
// playing: the second is the first drawing again. A frame whose drawing
// fails gives its images back and the next one is drawn.
TEST(TelemetryRenderer, StageThreadReusesItsLastDrawing) {
    StampingEngine fake;
    auto entry = fake.makeEntry();
    auto other = fake.makeEntry();
    GeneratorRig rig;
    rig.p.stereo = true;
    rig.telemetry->playMode = 1;
    // Indexed by frame number without a check, so it needs an element for each frame woken below.
    // Frame 2 is 240 ms after the drawing at 1000 and is drawn. Frame 4 is only 20 ms after frame
    // 2, but the failed frame 3 lies between them and it is drawn too.
    const int32_t times[] = {1000, 1040, 1240, 1250, 1260};
    std::mutex keysLock;
    std::vector<std::string> keys;
    rig.p.describe = [&](uint32_t frame, Info* info) {
        info->width = 320;
        info->height = 180;
        info->decodeResolution = 1;
        auto node = std::make_unique<OverlayNode>();
        // Frame 3 shows another overlay in a pixel format that gauges are not drawn in: its drawing fails.
        if (frame == 3) info->generatedPixelFormat = 7;
        node->setTelemetryEntry(copyOf(frame == 3 ? *other : *entry));
        node->telemetryRenderPoint = times[frame];
        std::lock_guard<std::mutex> hold(keysLock);
        // The keys must be read before the node is moved into the frame info, as the pointer is
        // empty afterwards.
        keys.push_back(guidToString(node->leftEyeGuid));
        keys.push_back(guidToString(node->rightEyeGuid));
        NodePtr owned = std::move(node);
        info->addNode(owned, true);
    };
    rig.startAll();
    rig.p.dispatcher.wake(5);
    // Four of the five frames succeed with two eyes each, which makes eight images; frame 3 routes
    // none.
    ASSERT_TRUE(rig.waitRouted(8));
    // The draws at 1000, 1240 and 1260. Frame 1 is a copy, and frame 3 fails without a pixel draw.
    EXPECT_EQ(3, fake.engine.pixelDraws.load());
    const uint32_t shows[] = {1000, 1000, 1240, 1260};
    std::lock_guard<std::mutex> hold(keysLock);
    for (size_t i = 0; i < 8; ++i) {
        TRMediaPlayerImageAsyncPipeline* image = rig.routedAt(i);
        // Frame 3 recorded keys 6 and 7 but routed no image, so images 6 and 7 match keys 8 and 9
        // of frame 4.
        EXPECT_EQ(keys[i < 6 ? i : i + 2], image->getKey());
        EXPECT_EQ(shows[i / 2], stampOf(image)) << i;
        int32_t format = 0, depth = 0;
        image->getFormat(&format);
        image->getBitDepth(&depth);
        EXPECT_EQ(std::make_pair(6, 8), std::make_pair(format, depth));
    }
    EXPECT_EQ(imageBytes(rig.routedAt(4)), imageBytes(rig.routedAt(5)));
    // The routed images and the thread's last drawing.
    EXPECT_EQ(9u, rig.p.pool.imagesInUseCount());
}

}  // namespace
