#include <gtest/gtest.h>

#include <algorithm>

#include "engine/entries/title_renderer.h"
#include "generator_rig.h"

namespace {

using namespace gentest;
using TitleNode = TRMediaPlayerPlayListRenderInfoVisualNodeTitle;
using TitleSync = TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync;

const char* const kTitleText = "Kavex\nZuno";

// What the entries' renderer draws for the text with its first glyph's
// layout offsets added to (x, y), in a cleared 8-bit B, G, R, A image.
std::unique_ptr<TRMediaPlayerImage> drawnByTheEntries(uint32_t width, uint32_t height, int32_t x, int32_t y) {
    TRMediaPlayerTitleRenderer titles;
    titles.setStyle(dejaVuStyle(48));
    int32_t ox = 0, oy = 0;
    EXPECT_EQ(kTROk, titles.layoutText(kTitleText, nullptr, nullptr, nullptr, nullptr, &ox, &oy, nullptr, nullptr));
    auto image = std::make_unique<TRMediaPlayerImage>();
    EXPECT_EQ(kTROk, image->configureSquarePixels(width, height, 6, 8, 1));
    image->clear();
    EXPECT_EQ(kTROk, titles.renderText(kTitleText, image.get(), x + ox, y + oy));
    return image;
}

std::vector<uint8_t> reducedBytes(const TRMediaPlayerImage* full, int32_t code) {
    TRMediaPlayerImage reduced;
    EXPECT_EQ(kTROk, reduced.copyDownscaledFrom(full, code));
    return imageBytes(&reduced);
}

bool anyLit(const std::vector<uint8_t>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

template <class Node>
void setTitle(Node* node, double x, double y, double offset) {
    node->text = kTitleText;
    node->style = dejaVuStyle(48);
    node->originX = x;
    node->originY = y;
    node->parallax = offset;
}

struct SyncTitles : SyncFrame<TitleSync> {
    using SyncFrame::SyncFrame;
    TitleSync* add(double x, double y, double offset) {
        TitleSync* node = SyncFrame::add();
        setTitle(node, x, y, offset);
        return node;
    }
};

TEST(TitleGenerator, FullSizeTitleIsTheEntriesDrawing) {
    GeneratorRig rig;
    SyncTitles frame(640, 360, 1, false);
    TitleSync* node = frame.add(101.7, 50.2, 0);
    ASSERT_EQ(kTROk, rig.title.renderSync(&frame.info));
    const std::vector<uint8_t> bytes = imageBytes(node->leftEyeImage.get());
    EXPECT_TRUE(anyLit(bytes));
    EXPECT_EQ(imageBytes(drawnByTheEntries(640, 360, 101, 50).get()), bytes);
    EXPECT_FALSE(node->rightEyeImage);
    rig.p.pool.releaseNodeImages(&frame.info);
}

// Scale 3 of 1920 x 1080, x 101, y 50, stereo offset -6: each eye is drawn
// at full size (left at 107, right at 95) and reduced to 480 x 270.
TEST(TitleGenerator, ReducedStereoTitleIsTheReductionOfEachEye) {
    GeneratorRig rig;
    SyncTitles frame(1920, 1080, 3, true);
    TitleSync* node = frame.add(101, 50, -6);
    ASSERT_EQ(kTROk, rig.title.renderSync(&frame.info));
    EXPECT_EQ(std::make_pair(480, 270), imageSize(node->leftEyeImage.get()));
    EXPECT_EQ(std::make_pair(480, 270), imageSize(node->rightEyeImage.get()));
    const std::vector<uint8_t> left = imageBytes(node->leftEyeImage.get());
    EXPECT_TRUE(anyLit(left));
    EXPECT_EQ(reducedBytes(drawnByTheEntries(1920, 1080, 107, 50).get(), 3), left);
    EXPECT_EQ(reducedBytes(drawnByTheEntries(1920, 1080, 95, 50).get(), 3), imageBytes(node->rightEyeImage.get()));
    rig.p.pool.releaseNodeImages(&frame.info);

    // Without an offset both eyes hold the same pixels.
    SyncTitles flat(1920, 1080, 2, true);
    TitleSync* same = flat.add(40, 60, 0);
    ASSERT_EQ(kTROk, rig.title.renderSync(&flat.info));
    EXPECT_EQ(imageBytes(same->leftEyeImage.get()), imageBytes(same->rightEyeImage.get()));
    rig.p.pool.releaseNodeImages(&flat.info);
}

TEST(TitleGenerator, RenderSyncSkipsBadScalesAndGivesBackFailedNodes) {
    GeneratorRig rig;
    for (int32_t code : {0, 5}) {
        SyncTitles frame(640, 360, code, false);
        TitleSync* node = frame.add(10, 10, 0);
        EXPECT_EQ(kTROk, rig.title.renderSync(&frame.info));
        EXPECT_FALSE(node->leftEyeImage);
    }
    EXPECT_EQ(0, rig.p.pool.creations.load());

    // The first node's right image cannot be had: it gives its left one back,
    // the second node is still drawn, and the answer is the last node's.
    rig.p.pool.failCreations = {2};
    SyncTitles frame(640, 360, 1, true);
    TitleSync* first = frame.add(10, 10, 3);
    TitleSync* second = frame.add(20, 20, 3);
    EXPECT_EQ(kTROk, rig.title.renderSync(&frame.info));
    EXPECT_FALSE(first->leftEyeImage || first->rightEyeImage);
    EXPECT_TRUE(second->leftEyeImage && second->rightEyeImage);
    EXPECT_EQ(2u, rig.p.pool.imagesInUseCount());
    rig.p.pool.releaseNodeImages(&frame.info);

    rig.p.setUp = false;
    SyncTitles idle(640, 360, 1, false);
    idle.add(0, 0, 0);
    EXPECT_EQ(kTRNotValid, rig.title.renderSync(&idle.info));
    rig.p.setUp = true;
    EXPECT_EQ(kTRBadArgument, rig.title.renderSync(nullptr));
    EXPECT_EQ(0u, rig.p.pool.imagesInUseCount());
}

TEST(TitleGenerator, SubmitStopsAtTheFirstRefusal) {
    GeneratorRig rig;
    std::vector<TRMediaPlayerTitleGeneratorManager::Record> records(1);
    EXPECT_EQ(kTRNotRunning, rig.title.submitRenderProperties(records));
    ASSERT_EQ(kTROk, rig.title.start());
    EXPECT_EQ(kTRAlreadyRunning, rig.title.start());
    EXPECT_EQ(kTROk, rig.title.submitRenderProperties({}));
    records.push_back(records[0]);
    records.emplace_back();
    EXPECT_EQ(kTRFailed, rig.title.submitRenderProperties(records));
    EXPECT_EQ(1u, rig.title.queuedCount());
    EXPECT_EQ(kTROk, rig.title.cancel({records[0].getKey()}));
    EXPECT_EQ(0u, rig.title.queuedCount());
}

// One title per frame through the real dispatcher; frame 0's scale code 5
// takes no image.
// A generating stage whose locks could not be made: it never runs, so its
// cancel answers "not running", as for a stage that is only stopped.
template <class Stage>
struct UnmadeStage : Stage {
    explicit UnmadeStage(TRMediaPlayerRendererVisualPipelineInterface* owner) : Stage(owner) {
        this->m_initialized = false;
    }
};

TEST(TitleGenerator, CancelOnAStageThatCouldNotBeMadeAnswersNotRunning) {
    GeneratorRig rig;
    UnmadeStage<TRMediaPlayerTitleGeneratorManager> titles(&rig.p);
    UnmadeStage<TRMediaPlayerSolidColorGeneratorManager> solid(&rig.p);
    EXPECT_EQ(kTRNotRunning, titles.cancel({"x"}));
    EXPECT_EQ(kTRNotRunning, solid.cancelKeys({"x"}));
    EXPECT_EQ(kTRNotRunning, rig.title.cancel({"x"}));
}

struct TitleFrames {
    explicit TitleFrames(GeneratorRig& rig) {
        rig.p.describe = [this](uint32_t frame, Info* info) {
            info->width = 1920;
            info->height = 1080;
            info->decodeResolution = frame == 0 ? 5 : 3;
            auto node = std::make_unique<TitleNode>();
            setTitle(node.get(), 101, 50, -6);
            std::lock_guard<std::mutex> hold(lock);
            leftKeys.push_back(guidToString(node->leftEyeGuid));
            rightKeys.push_back(guidToString(node->rightEyeGuid));
            NodePtr owned = std::move(node);
            info->addNode(owned, true);
        };
    }
    std::string left(size_t i) {
        std::lock_guard<std::mutex> hold(lock);
        return leftKeys.at(i);
    }
    std::string right(size_t i) {
        std::lock_guard<std::mutex> hold(lock);
        return rightKeys.at(i);
    }
    std::mutex lock;
    std::vector<std::string> leftKeys, rightKeys;
};

TEST(TitleGenerator, StageThreadDrawsWhatRenderSyncDraws) {
    GeneratorRig rig;
    rig.p.stereo = true;
    TitleFrames frames(rig);
    rig.startAll();
    rig.p.dispatcher.wake(2);
    ASSERT_TRUE(rig.waitRouted(2));
    EXPECT_EQ(2, rig.p.pool.creations.load());
    TRMediaPlayerImageAsyncPipeline* left = rig.routedAt(0);
    TRMediaPlayerImageAsyncPipeline* right = rig.routedAt(1);
    EXPECT_EQ(frames.left(1), left->getKey());
    EXPECT_EQ(frames.right(1), right->getKey());

    SyncTitles frame(1920, 1080, 3, true);
    TitleSync* node = frame.add(101, 50, -6);
    ASSERT_EQ(kTROk, rig.title.renderSync(&frame.info));
    EXPECT_TRUE(anyLit(imageBytes(left)));
    EXPECT_EQ(imageBytes(node->leftEyeImage.get()), imageBytes(left));
    EXPECT_EQ(imageBytes(node->rightEyeImage.get()), imageBytes(right));
    rig.p.pool.releaseNodeImages(&frame.info);
}

// An image whose key is cancelled while its title is made goes back to the
// pool; a failing title gives back what it took; later titles go on.
TEST(TitleGenerator, CancelledAndFailedTitlesGiveTheirImagesBack) {
    CreationGate gate;
    GeneratorRig rig;
    rig.p.stereo = true;
    TitleFrames frames(rig);
    // Frame 1's left image waits at the gate; frame 2's right image fails.
    gate.install(rig.p.pool, 1);
    rig.p.pool.failCreations = {4};
    rig.startAll();
    rig.p.dispatcher.wake(2);
    ASSERT_TRUE(gate.waitEntered());
    EXPECT_EQ(kTROk, rig.title.cancel({frames.left(1)}));
    gate.open();
    rig.p.dispatcher.wake(2);
    ASSERT_TRUE(rig.waitRouted(3));
    // Frame 1's right image was not cancelled, frame 2 failed, frame 3 went on.
    std::set<std::string> routed;
    for (size_t i = 0; i < 3; ++i) routed.insert(rig.routedAt(i)->getKey());
    EXPECT_EQ((std::set<std::string>{frames.right(1), frames.left(3), frames.right(3)}), routed);
    EXPECT_EQ(3u, rig.p.pool.imagesInUseCount());
}

}  // namespace
