/*
 * Drives the pipeline stages of a fake pipeline, first a few at a time and then all together. The
 * dispatcher stores each described frame and wakes the producers of its nodes, the originator
 * matches finished images to stored nodes, and the cancel manager hands posted frame sets on. A
 * stage refuses work until it is started and then works on wakes, so the tests post, wake and poll
 * with a time limit. The store owns the nodes, so a raw node pointer is good only until its frame
 * is taken out.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/entries/importer_user_data.h"
#include "pipeline_fakes.h"

namespace {

using namespace pipelinetest;
using StageVideo = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
using StageStill = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
using StageSolid = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor;

struct StageEffect : TRMediaPlayerImageAttachment {};

// Ignores the user data: the tests only count attachments, so an empty effect is enough.
std::unique_ptr<TRMediaPlayerImageAttachment> makeStageNullCodecEffect(const TRMediaPlayerImporterUserData*) {
    return std::make_unique<StageEffect>();
}

// The ASSERT leaves this helper only. A refused node marks the test as failed, but the describe
// callback that called it runs on.
void addStageNode(Info* info, NodePtr node) { ASSERT_EQ(0u, info->addNode(node, true)); }

// Waits until the dispatcher has stored every frame described so far.
bool waitForFrames(FakePipeline& p, uint32_t frames) {
    // At least 30 seconds of 1 ms sleeps before giving up. The stored count falls when frames are
    // taken out, so this works only while nothing removes them.
    for (int i = 0; i < 30000; ++i) {
        if (p.described.load() >= frames && p.dispatcher.storedCount() >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Dispatcher, StoresEachFrameBeforeWakingItsProducers) {
    FakePipeline p;
    p.video.produce = true;
    // Frame 0 gets three stills, frame 1 nothing, and frame 2 one video and one solid colour. The
    // expected wake lists below follow from this.
    p.describe = [](uint32_t frame, Info* info) {
        if (frame == 0)
            for (int i = 0; i < 3; ++i) addStageNode(info, std::make_unique<StageStill>());
        if (frame == 2) {
            addStageNode(info, std::make_unique<StageVideo>());
            addStageNode(info, std::make_unique<StageSolid>());
        }
    };
    ASSERT_EQ(kTROk, p.dispatcher.start());
    ASSERT_EQ(kTROk, p.originator.start());
    p.dispatcher.wake(3);
    ASSERT_TRUE(waitForFrames(p, 3));
    // Frame 2 is the last one, and its solid colour the last wake.
    for (int i = 0; i < 30000; ++i) {
        {
            // A frame is stored before its producers are woken, so three stored frames do not yet
            // mean that the last wake has come. The lock ends with this scope, before the sleep,
            // so that the wake can be recorded meanwhile.
            std::lock_guard<std::mutex> hold(p.solid.lock);
            if (!p.solid.wakes.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    {
        std::lock_guard<std::mutex> hold(p.video.lock);
        // Stills alone: the importer is woken once with all three entries;
        // the empty frame 1 wakes nobody.
        EXPECT_EQ((std::vector<int32_t>{3, 1}), p.video.wakes);
    }
    EXPECT_EQ(3u, p.still.received);
    {
        std::lock_guard<std::mutex> hold(p.solid.lock);
        EXPECT_EQ(1u, p.solid.wakes.size());
    }
    EXPECT_TRUE(p.title.wakes.empty());
    // A woken producer finds its node because the frame is already in the store.
    EXPECT_EQ(0, p.video.lookupMisses.load());
    // Starts at 99 so that the 0 expected below must have been written by the call.
    uint32_t first = 99;
    EXPECT_EQ(kTROk, p.dispatcher.firstFrame(&first));
    EXPECT_EQ(0u, first);

    // A zero scale is refused although the key is known; the same key with 0.5 is accepted.
    EXPECT_EQ(kTRBadArgument, p.dispatcher.forwardToDispatcher(p.still.keys[0], 0.0, 1.0));
    EXPECT_EQ(kTROk, p.dispatcher.forwardToDispatcher(p.still.keys[0], 0.5, 1.0));
    std::set<std::string> keys = {"stale"};
    // Frames that were never stored are no error, and the set is emptied rather than added to.
    EXPECT_EQ(kTROk, p.dispatcher.takeRenderInfos({40, 41}, &keys));
    EXPECT_TRUE(keys.empty());
    // Refused before frame 0 is touched, since the next call still gets all its keys.
    EXPECT_EQ(kTRBadArgument, p.dispatcher.takeRenderInfos({0}, nullptr));
    EXPECT_EQ(kTROk, p.dispatcher.takeRenderInfos({0, 1}, &keys));
    EXPECT_EQ(6u, keys.size());  // three still nodes, two keys each
    // The same arguments were accepted above. Taking frame 0 removed its keys, and an unknown key
    // gives the same status as a bad scale.
    EXPECT_EQ(kTRBadArgument, p.dispatcher.forwardToDispatcher(p.still.keys[0], 0.5, 1.0));

    Info copy;
    EXPECT_EQ(kTROk, p.dispatcher.copyRenderInfo(2, &copy));
    EXPECT_EQ(2u, copy.getNodeCount(true));
    EXPECT_EQ(kTRFailed, p.dispatcher.copyRenderInfo(0, &copy));

    // A restart begins with an empty store.
    ASSERT_EQ(kTROk, p.dispatcher.stop());
    // This key is already gone, yet the answer is not kTRBadArgument: the running check comes
    // before the key lookup.
    EXPECT_EQ(kTRNotRunning, p.dispatcher.forwardToDispatcher(p.still.keys[0], 1.0, 1.0));
    ASSERT_EQ(kTROk, p.dispatcher.start());
    EXPECT_EQ(0u, p.dispatcher.storedCount());
    EXPECT_EQ(kTRFailed, p.dispatcher.firstFrame(&first));
}

TEST(CancelManager, PostedSetsAreHandledInOrderOnePerWake) {
    FakePipeline p;
    // Refused and not kept: the first set handled below is {4, 5}, not {1}.
    EXPECT_EQ(kTRNotRunning, p.cancelManager.postCancel({1}));
    ASSERT_EQ(kTROk, p.cancelManager.start());
    ASSERT_EQ(kTROk, p.cancelManager.postCancel({4, 5}));
    ASSERT_EQ(kTROk, p.cancelManager.postCancel({2}));
    p.cancelManager.wake(1);
    ASSERT_TRUE(p.waitRouter([&] { return p.cancelSets.size() == 1; }));
    EXPECT_EQ((std::set<uint32_t>{4, 5}), p.cancelSets[0]);
    p.cancelManager.wake(1);
    ASSERT_TRUE(p.waitRouter([&] { return p.cancelSets.size() == 2; }));
    EXPECT_EQ((std::set<uint32_t>{2}), p.cancelSets[1]);
}

// A stored frame whose nodes the test produces images for by hand.
struct OriginatorFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(kTROk, p.dispatcher.start());
        // Baseline for the pool checks, which compare against it instead of expecting zero.
        startInUse = p.pool.imagesInUseCount();
    }
    // Plays the producer: takes an 8 by 8 image from the pool and gives it one of the node's
    // guids, by which the originator finds the node. ax and ay are the image's own pixel aspect,
    // to be combined with the node's scales.
    TRMediaPlayerImageAsyncPipeline* imageFor(const TRMediaPlayerUUID& id, double ax = 1.0, double ay = 1.0) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        EXPECT_EQ(kTROk, p.pool.acquireImageChecked(&image, 8, 8));
        image->configureSquarePixels(8, 8, 6, 8, 1);
        image->setIdentifier(id);
        image->setPixelAspectRatio(ax, ay);
        return image;
    }
    StageVideo* storeVideoFrame() {
        p.describe = [this](uint32_t, Info* info) {
            auto node = std::make_unique<StageVideo>();
            node->horizontalScale = 0.5;
            node->verticalScale = 3;
            node->cardinalRotation = 1;
            for (int i = 0; i < 3; ++i) node->attachments.push_back(std::make_unique<StageEffect>());
            // Read when the frame is described, so a test must set the flag before it calls
            // storeVideoFrame.
            if (withIntermediateData) {
                node->codecFourCC = 0x61766331;
                node->codecUserData = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
            }
            // Taken before the move below empties node. The tests read it only after the wait has
            // seen the frame stored.
            stored = node.get();
            addStageNode(info, std::move(node));
        };
        p.dispatcher.wake(1);
        EXPECT_TRUE(waitForFrames(p, 1));
        return stored;
    }
    FakePipeline p;
    StageVideo* stored = nullptr;
    bool withIntermediateData = false;
    uint32_t startInUse = 0;
};

TEST_F(OriginatorFixture, WritesTheNodeAttributesAndRoutesTheImage) {
    StageVideo* node = storeVideoFrame();
    ASSERT_EQ(kTROk, p.originator.start());
    auto* image = imageFor(node->leftEyeGuid, 2.0, 1.0);
    ASSERT_EQ(kTROk, p.originator.submitImage(image));
    EXPECT_EQ(kTRFailed, p.originator.submitImage(image));  // one image per node queued
    p.originator.wake(1);
    ASSERT_TRUE(p.waitRouter([&] { return p.routed.size() == 1; }));
    double x = 0, y = 0;
    image->getPixelAspectRatio(&x, &y);
    // The node's scales multiply the image's own aspect: 2.0 * 0.5 = 1.0 across and 1.0 * 3 = 3.0
    // down.
    EXPECT_EQ(1.0, x);
    EXPECT_EQ(3.0, y);
    EXPECT_EQ(3u, image->attachments.size());
    EXPECT_EQ(1, image->cardinalRotation);
    EXPECT_EQ(0u, image->frameNumber);
    Info copy;
    ASSERT_EQ(kTROk, p.dispatcher.copyRenderInfo(0, &copy));
    // The three effects were moved to the image, not copied, so the node still in the store has
    // none left.
    EXPECT_TRUE(node->attachments.empty());
    EXPECT_EQ(kTRBadArgument, p.originator.submitImage(nullptr));
}

TEST_F(OriginatorFixture, IntermediateCodecDataGivesOneMoreEffect) {
    // The factory is set through a free function and not per pipeline, so it must be in place
    // before the image is handled and is reset at the end.
    setNullCodecEffectFactory(&makeStageNullCodecEffect);
    withIntermediateData = true;
    StageVideo* node = storeVideoFrame();
    ASSERT_EQ(kTROk, p.originator.start());
    auto* image = imageFor(node->importGuid);
    ASSERT_EQ(kTROk, p.originator.submitImage(image));
    p.originator.wake(1);
    ASSERT_TRUE(p.waitRouter([&] { return p.routed.size() == 1; }));
    // Three effects from the node and one made by the factory.
    EXPECT_EQ(4u, image->attachments.size());
    setNullCodecEffectFactory(nullptr);
}

TEST_F(OriginatorFixture, CancelledImagesGoBackToThePool) {
    StageVideo* node = storeVideoFrame();
    ASSERT_EQ(kTROk, p.originator.start());
    // Queued but not yet woken: a cancel takes it back at once and keeps the key.
    auto* queued = imageFor(node->leftEyeGuid);
    ASSERT_EQ(kTROk, p.originator.submitImage(queued));
    const std::string key = guidToString(node->leftEyeGuid);
    ASSERT_EQ(kTROk, p.originator.cancel({key}));
    // No wait is needed: the image is back in the pool by the time cancel returns.
    EXPECT_EQ(startInUse, p.pool.imagesInUseCount());

    // The next finished image carries the recorded key: dropped, set emptied.
    auto* working = imageFor(node->leftEyeGuid);
    ASSERT_EQ(kTROk, p.originator.submitImage(working));
    p.originator.wake(2);  // one wake for the image taken back
    // Carries the import key, which was not cancelled. The spare wake may find the queue empty or
    // already take this image; either way it reaches the router once.
    auto* after = imageFor(node->importGuid);
    ASSERT_EQ(kTROk, p.originator.submitImage(after));
    p.originator.wake(1);
    ASSERT_TRUE(p.waitRouter([&] { return p.routed.size() == 1; }));
    EXPECT_EQ(after, p.routed[0]);
    // The one image above the baseline is the routed one.
    EXPECT_EQ(startInUse + 1, p.pool.imagesInUseCount());

    // Once the frame is taken out, its images find no node (the node goes with it).
    const TRMediaPlayerUUID leftEye = node->leftEyeGuid;
    std::set<std::string> keys;
    ASSERT_EQ(kTROk, p.dispatcher.takeRenderInfos({0}, &keys));
    auto* orphan = imageFor(leftEye);
    ASSERT_EQ(kTROk, p.originator.submitImage(orphan));
    p.originator.wake(1);
    // Making the orphan raised the count to startInUse + 2, so the loop ends early only when the
    // orphan is back in the pool.
    for (int i = 0; i < 30000 && p.pool.imagesInUseCount() != startInUse + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(startInUse + 1, p.pool.imagesInUseCount());
    EXPECT_EQ(1u, p.routed.size());
    // A fresh originator that was never started refuses even a well-formed cancel.
    EXPECT_EQ(kTRNotRunning, TRMediaPlayerRenderPipelineImageOriginator(&p).cancel({key}));
}

// Frames of four nodes through dispatcher, producers, originator and router
// while another thread posts random cancels: every image ends in the router
// or the pool, and no render info is left behind.
TEST(PipelineSoak, EveryImageEndsInTheRouterOrThePool) {
    FakePipeline p;
    const uint32_t frameCount = 10000;
    p.assembleFrames = true;
    p.nodesPerFrame = 4;
    p.video.produce = p.solid.produce = p.title.produce = true;
    p.describe = [](uint32_t, Info* info) {
        addStageNode(info, std::make_unique<StageVideo>());
        addStageNode(info, std::make_unique<StageVideo>());
        addStageNode(info, std::make_unique<StageSolid>());
        addStageNode(info, std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitle>());
    };
    const uint32_t startInUse = p.pool.imagesInUseCount();
    ASSERT_EQ(kTROk, p.originator.start());
    ASSERT_EQ(kTROk, p.cancelManager.start());
    ASSERT_EQ(kTROk, p.dispatcher.start());
    std::atomic<bool> dispatching{true};
    // No ASSERT may leave the test between here and the join, because destroying a joinable
    // std::thread ends the program. The outcome is kept in settled and checked after the join.
    std::thread canceller([&] {
        // The fixed seed repeats the same random numbers in each run; the thread timing still
        // varies.
        std::mt19937 random(7);
        while (dispatching.load()) {
            // Like the renderer, cancel only frames that are in flight.
            uint32_t first = 0;
            // Read before firstFrame, so the oldest stored frame may have passed it by then. Such
            // a round is skipped, as is one with an empty store.
            const uint32_t last = p.storedUpTo.load();
            if (p.dispatcher.firstFrame(&first) != kTROk || first > last) continue;
            std::set<uint32_t> frames;
            // Picks at most two frames, one to three apart: with first 10 and last 14 that is 10
            // and one of 11, 12 or 13.
            for (uint32_t f = first; f <= last && frames.size() < 2; f += 1 + random() % 3) frames.insert(f);
            // One wake for each set accepted, as the manager handles one set per wake.
            if (p.cancelManager.postCancel(frames) == kTROk) p.cancelManager.wake(1);
            std::this_thread::yield();
        }
    });
    for (uint32_t i = 0; i < frameCount; ++i) {
        p.dispatcher.wake(1);
        // The renderer paces the frames in flight; keep a few dozen.
        while (p.dispatcher.storedCount() > 32) std::this_thread::yield();
    }
    bool settled = false;
    for (int i = 0; i < 60000 && !settled; ++i) {
        // All three are needed: the store can be empty between two frames, and images can still be
        // on their way after their frame has left it.
        settled = p.described.load() == frameCount && p.dispatcher.storedCount() == 0 &&
                  p.pool.imagesInUseCount() == startInUse;
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cancelling goes on until here, so the last frames are exposed to it as well.
    dispatching = false;
    canceller.join();
    EXPECT_TRUE(settled) << "stored " << p.dispatcher.storedCount() << ", images in use "
                         << p.pool.imagesInUseCount();
    std::lock_guard<std::mutex> hold(p.routerLock);
    EXPECT_TRUE(p.partial.empty());
    EXPECT_EQ(0, p.doubleHeld);
    // How many frames complete depends on timing, but cancelling must not have swallowed them all.
    EXPECT_GT(p.completed, 0);
}

}  // namespace
