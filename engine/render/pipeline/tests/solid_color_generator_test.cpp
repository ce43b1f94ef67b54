#include <gtest/gtest.h>

#include <thread>

#include "generator_rig.h"

namespace {

using namespace gentest;
using SolidNode = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor;
using SolidSync = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync;

using SolidFrame = SyncFrame<SolidSync>;

SolidSync* addSolid(SolidFrame& frame, double r, double g, double b, double a) {
    SolidSync* node = frame.add();
    node->red = r, node->green = g, node->blue = b, node->alpha = a;
    return node;
}

TEST(SolidColorGenerator, GenerateSyncReducesTheFrameSize) {
    struct Case {
        int32_t reduction;
        int32_t width, height;  // -1: no image
    };
    for (const Case& c : {Case{1, 1920, 1080}, Case{2, 960, 540}, Case{3, 480, 270}, Case{4, 240, 135},
                          Case{0, -1, -1}, Case{5, -1, -1}}) {
        GeneratorRig rig;
        SolidFrame frame(1920, 1080, c.reduction);
        SolidSync* node = addSolid(frame, 0.2, 0.4, 0.6, 1.0);
        EXPECT_EQ(kTROk, rig.solid.generateSync(&frame.info)) << c.reduction;
        EXPECT_EQ(std::make_pair(c.width, c.height), imageSize(node->leftEyeImage.get())) << c.reduction;
        EXPECT_FALSE(node->rightEyeImage);
        EXPECT_EQ(c.width < 0 ? 0u : 1u, rig.p.pool.imagesInUseCount());
        rig.p.pool.releaseNodeImages(&frame.info);
    }
}

// The colour lands in each format's own channel order at 8 and 16 bits.
TEST(SolidColorGenerator, FillsEveryWorkingFormat) {
    struct Case {
        int32_t format;
        int redAt, alphaAt, channels;  // sample positions; -1: no alpha
    };
    struct Colour {
        double red;
        uint32_t red8, red16;
    };
    for (const Case& c : {Case{2, 0, -1, 3}, Case{3, 0, 3, 4}, Case{6, 2, 3, 4}, Case{7, 3, 0, 4}})
        for (int depth : {8, 16})
            for (const Colour& colour : {Colour{0.5, 127, 32767}, Colour{1.0, 255, 65535}}) {
                GeneratorRig rig;
                SolidFrame frame(64, 36, 2);
                frame.info.generatedPixelFormat = c.format;
                frame.info.bitDepth = depth;
                SolidSync* node = addSolid(frame, colour.red, 0.0, 0.0, 1.0);
                ASSERT_EQ(kTROk, rig.solid.generateSync(&frame.info)) << c.format << " " << depth;
                const std::vector<uint8_t> bytes = imageBytes(node->leftEyeImage.get());
                const size_t sample = depth == 8 ? 1 : 2, pixel = sample * size_t(c.channels);
                ASSERT_EQ(32u * 18u * pixel, bytes.size());
                auto at = [&](size_t index, int channel) {
                    const size_t o = index * pixel + size_t(channel) * sample;
                    return sample == 1 ? uint32_t(bytes[o]) : uint32_t(bytes[o] | bytes[o + 1] << 8);
                };
                const uint32_t full = depth == 8 ? 255 : 65535;
                for (size_t i : {size_t(0), size_t(32 * 18 - 1)}) {
                    EXPECT_EQ(depth == 8 ? colour.red8 : colour.red16, at(i, c.redAt)) << c.format << " " << depth;
                    if (c.alphaAt >= 0) {
                        EXPECT_EQ(full, at(i, c.alphaAt)) << c.format << " " << depth;
                    }
                }
                rig.p.pool.releaseNodeImages(&frame.info);
            }
}

TEST(SolidColorGenerator, GenerateSyncStereoAndNodesOfOtherKinds) {
    GeneratorRig rig;
    SolidFrame frame(320, 180, 1);
    frame.info.stereo = 1;
    NodePtr title = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync>();
    ASSERT_EQ(0u, frame.info.addNode(title, true));
    SolidSync* node = addSolid(frame, 0.0, 1.0, 0.0, 0.5);
    EXPECT_EQ(kTROk, rig.solid.generateSync(&frame.info));
    ASSERT_TRUE(node->leftEyeImage && node->rightEyeImage);
    EXPECT_EQ(imageBytes(node->leftEyeImage.get()), imageBytes(node->rightEyeImage.get()));
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());
    rig.p.pool.releaseNodeImages(&frame.info);

    // Nothing to do: 0 and nothing taken; a missing render info too.
    SolidFrame titlesOnly(320, 180, 1);
    NodePtr other = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync>();
    ASSERT_EQ(0u, titlesOnly.info.addNode(other, true));
    EXPECT_EQ(kTROk, rig.solid.generateSync(&titlesOnly.info));
    EXPECT_EQ(kTROk, rig.solid.generateSync(nullptr));
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());

    TRMediaPlayerSolidColorGeneratorManager unset(&rig.p);
    EXPECT_EQ(kTRNotValid, unset.generateSync(&frame.info));
    EXPECT_EQ(kTRNotValid, unset.start());
}

// A second run over the same frame fills the nodes again: the images they
// held go back to the pool and fresh ones take the node's present colour.
TEST(SolidColorGenerator, GenerateSyncTwiceFillsTheNodesAgain) {
    GeneratorRig rig;
    SolidFrame frame(64, 36, 1);
    frame.info.stereo = 1;
    SolidSync* node = addSolid(frame, 1.0, 0.0, 0.0, 1.0);
    ASSERT_EQ(kTROk, rig.solid.generateSync(&frame.info));
    const std::vector<uint8_t> red = imageBytes(node->leftEyeImage.get());
    node->red = 0.0, node->blue = 1.0;
    EXPECT_EQ(kTROk, rig.solid.generateSync(&frame.info));
    ASSERT_TRUE(node->leftEyeImage && node->rightEyeImage);
    const std::vector<uint8_t> blue = imageBytes(node->leftEyeImage.get());
    EXPECT_NE(red, blue);
    EXPECT_EQ(blue, imageBytes(node->rightEyeImage.get()));
    EXPECT_EQ(255u, blue[0]);  // format 6 keeps blue first
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());
    rig.p.pool.releaseNodeImages(&frame.info);
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());
}

// A node that cannot get its second image gives its first back; the next
// node is still made, and the last node's status is the answer.
TEST(SolidColorGenerator, AFailingNodeKeepsNoImage) {
    GeneratorRig rig;
    rig.p.pool.failCreations = {2};
    SolidFrame frame(320, 180, 1);
    frame.info.stereo = 1;
    SolidSync* first = addSolid(frame, 1, 0, 0, 1);
    SolidSync* second = addSolid(frame, 0, 0, 1, 1);
    EXPECT_EQ(kTROk, rig.solid.generateSync(&frame.info));
    EXPECT_FALSE(first->leftEyeImage || first->rightEyeImage);
    EXPECT_TRUE(second->leftEyeImage && second->rightEyeImage);
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());
    rig.p.pool.releaseNodeImages(&frame.info);

    rig.p.pool.failCreations = {rig.p.pool.creations + 1};
    SolidFrame last(640, 360, 1);
    addSolid(last, 1, 0, 0, 1);
    EXPECT_EQ(kTROutOfMemory, rig.solid.generateSync(&last.info));

    rig.p.setUp = false;
    SolidFrame notSetUp(320, 180, 1);
    SolidSync* lone = addSolid(notSetUp, 1, 0, 0, 1);
    EXPECT_EQ(kTRNotValid, rig.solid.generateSync(&notSetUp.info));
    EXPECT_FALSE(lone->leftEyeImage);
    rig.p.setUp = true;
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());
}

TEST(SolidColorGenerator, StartsOnceAndStopsItsThread) {
    GeneratorRig rig;
    std::vector<TRMediaPlayerSolidColorGeneratorManager::Record> records(1);
    EXPECT_EQ(kTRNotRunning, rig.solid.enqueueRenderProperties(records));
    EXPECT_EQ(kTRNotRunning, rig.solid.cancelKeys({"x"}));
    EXPECT_EQ(kTROk, rig.solid.start());
    EXPECT_EQ(kTRAlreadyRunning, rig.solid.start());
    EXPECT_TRUE(rig.solid.isRunning());
    // A key queued twice: both pushes are tried, the refusal is the answer.
    records.push_back(records[0]);
    records.emplace_back();
    EXPECT_EQ(kTRFailed, rig.solid.enqueueRenderProperties(records));
    EXPECT_EQ(2u, rig.solid.queuedCount());
    EXPECT_EQ(kTROk, rig.solid.stop());
    EXPECT_FALSE(rig.solid.isRunning());
    EXPECT_EQ(0u, rig.solid.queuedCount());
    EXPECT_EQ(kTROk, rig.solid.start());
}

// Frames through the real dispatcher and originator to the router.
TEST(SolidColorGenerator, ImagesReachTheRouterUnderTheirEyeKeys) {
    GeneratorRig rig;
    rig.p.stereo = true;
    std::string leftKey, rightKey;
    rig.p.describe = [&](uint32_t, Info* info) {
        info->width = 1920;
        info->height = 1080;
        info->decodeResolution = 3;
        auto node = std::make_unique<SolidNode>();
        node->red = 0.5, node->alpha = 1.0;
        leftKey = guidToString(node->leftEyeGuid);
        rightKey = guidToString(node->rightEyeGuid);
        NodePtr owned = std::move(node);
        info->addNode(owned, true);
    };
    rig.startAll();
    rig.p.dispatcher.wake(1);
    ASSERT_TRUE(rig.waitRouted(2));
    TRMediaPlayerImageAsyncPipeline* left = rig.routedAt(0);
    TRMediaPlayerImageAsyncPipeline* right = rig.routedAt(1);
    EXPECT_EQ(leftKey, left->getKey());
    EXPECT_EQ(rightKey, right->getKey());
    EXPECT_EQ(std::make_pair(480, 270), imageSize(left));
    EXPECT_EQ(imageBytes(left), imageBytes(right));
    EXPECT_EQ(127, imageBytes(left)[2]);
}

// A cancelled queued record is dropped; the record in work gives its image
// back; that pass empties the cancelled keys, so a later record of a key
// cancelled before it is made again.
TEST(SolidColorGenerator, CancelledKeysDropQueuedAndFinishedImages) {
    CreationGate gate;
    GeneratorRig rig;
    gate.install(rig.p.pool, 1);
    TRMediaPlayerUUID reused;
    std::vector<std::string> keys;
    std::mutex keysLock;
    rig.p.describe = [&](uint32_t frame, Info* info) {
        info->width = 64;
        info->height = 32;
        info->decodeResolution = 1;
        for (int i = 0; i < (frame == 0 ? 2 : 1); ++i) {
            auto node = std::make_unique<SolidNode>();
            node->blue = 1.0, node->alpha = 1.0;
            if (frame == 2) node->leftEyeGuid = reused;
            std::lock_guard<std::mutex> hold(keysLock);
            keys.push_back(guidToString(node->leftEyeGuid));
            NodePtr owned = std::move(node);
            info->addNode(owned, true);
        }
    };
    rig.startAll();
    rig.p.dispatcher.wake(1);
    ASSERT_TRUE(gate.waitEntered());
    {
        std::lock_guard<std::mutex> hold(keysLock);
        ASSERT_EQ(2u, keys.size());
        // First in work, second still queued.
        EXPECT_EQ(kTROk, rig.solid.cancelKeys({keys[0], keys[1]}));
    }
    EXPECT_EQ(0u, rig.solid.queuedCount());
    gate.open();
    EXPECT_EQ(kTROk, rig.solid.cancelKeys({guidToString(reused)}));
    rig.p.dispatcher.wake(1);
    ASSERT_TRUE(rig.waitRouted(1));
    {
        std::lock_guard<std::mutex> hold(keysLock);
        EXPECT_EQ(keys[2], rig.routedAt(0)->getKey());
    }
    rig.p.dispatcher.wake(1);
    ASSERT_TRUE(rig.waitRouted(2));
    EXPECT_EQ(guidToString(reused), rig.routedAt(1)->getKey());
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());
}

// A record whose second image cannot be had still empties the cancelled
// keys, so the next record of a key cancelled before is made.
TEST(SolidColorGenerator, AFailedRecordEmptiesTheCancelledKeys) {
    GeneratorRig rig;
    rig.p.stereo = true;
    rig.p.pool.failCreations = {2};
    TRMediaPlayerUUID reused;
    rig.p.describe = [&](uint32_t frame, Info* info) {
        info->width = 64;
        info->height = 32;
        info->decodeResolution = 1;
        auto node = std::make_unique<SolidNode>();
        node->green = 1.0, node->alpha = 1.0;
        if (frame == 1) node->leftEyeGuid = reused;
        NodePtr owned = std::move(node);
        info->addNode(owned, true);
    };
    rig.startAll();
    ASSERT_EQ(kTROk, rig.solid.cancelKeys({guidToString(reused)}));
    rig.p.dispatcher.wake(2);
    ASSERT_TRUE(rig.waitRouted(2));
    EXPECT_EQ(guidToString(reused), rig.routedAt(0)->getKey());
}

// A wake left over from a dropped record lets the stage take the next record
// as soon as it is queued; that record's frame must already be stored, or its
// image finds no node and the frame is never complete.
TEST(SolidColorGenerator, ALeftOverWakeNeverOutrunsTheStore) {
    CreationGate gate;
    // Hands the records on; on the third frame it lets the image go all the
    // way (to the router, or back to the pool when its node is not found)
    // before the dispatcher goes on.
    struct HoldingConsumer : TRMediaPlayerSolidColorConsumer {
        bool isConsumerInitialized() const override { return stage->isConsumerInitialized(); }
        TRStatus submitProperties(std::vector<TRMediaPlayerSolidColorRecord>& records) override {
            const TRStatus s = stage->submitProperties(records);
            if (++submissions == 3) {
                gate->open();
                rig->p.waitRouter([this] { return rig->p.routed.size() == 2 || rig->p.pool.freeImageCount() > 0; });
            }
            return s;
        }
        TRStatus wakeConsumer(int32_t count) override { return stage->wakeConsumer(count); }
        TRMediaPlayerSolidColorGeneratorManager* stage = nullptr;
        CreationGate* gate = nullptr;
        GeneratorRig* rig = nullptr;
        int submissions = 0;
    } holding;
    GeneratorRig rig;
    gate.install(rig.p.pool, 1);
    holding.stage = &rig.solid;
    holding.gate = &gate;
    holding.rig = &rig;
    rig.p.solidStage = &holding;
    std::mutex keysLock;
    std::vector<std::string> keys;
    rig.p.describe = [&](uint32_t, Info* info) {
        info->width = 64;
        info->height = 32;
        info->decodeResolution = 1;
        auto node = std::make_unique<SolidNode>();
        node->red = 1.0, node->alpha = 1.0;
        std::lock_guard<std::mutex> hold(keysLock);
        keys.push_back(guidToString(node->leftEyeGuid));
        NodePtr owned = std::move(node);
        info->addNode(owned, true);
    };
    rig.startAll();
    rig.p.dispatcher.wake(2);
    ASSERT_TRUE(gate.waitEntered());
    while (rig.solid.queuedCount() != 1) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(keysLock);
        EXPECT_EQ(kTROk, rig.solid.cancelKeys({keys[1]}));
    }
    rig.p.dispatcher.wake(1);
    ASSERT_TRUE(rig.waitRouted(2));
    std::lock_guard<std::mutex> hold(keysLock);
    EXPECT_EQ(keys[0], rig.routedAt(0)->getKey());
    EXPECT_EQ(keys[2], rig.routedAt(1)->getKey());
}

}  // namespace
