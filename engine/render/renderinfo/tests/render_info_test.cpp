/*
 * Checks who owns a render node, its images and its user data at each step, and which result code
 * reports a refusal. Nodes enter a render info through a pointer passed by reference, which is
 * emptied when the node is accepted and left alone when it is refused. Conversions between still,
 * video, generator and hit-test nodes hand over the owned objects, so the tests look at both the
 * receiver and the giver. The audible tests compare the dump with its exact text.
 */
#include <gtest/gtest.h>

#include "engine/entries/importer_user_data.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "engine/render/renderinfo/render_info_visual.h"

namespace {

using NodePtr = std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>;

TEST(RenderInfoVisual, NodesAreOwnedInOrderAndFoundByTheirKeys) {
    TRMediaPlayerPlayListRenderInfoVisual info;
    NodePtr none;
    EXPECT_EQ(2u, info.addNode(none, true));

    auto video = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideo>();
    // The node is reachable only through the info once it is added, so its address and import key
    // are noted before ownership passes.
    auto* videoRaw = video.get();
    std::string importKey = guidToString(video->importGuid);
    NodePtr node = std::move(video);
    ASSERT_EQ(0u, info.addNode(node, true));
    // Success empties the caller's pointer, which is how ownership is seen to have moved.
    EXPECT_EQ(nullptr, node.get());
    NodePtr colour = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor>();
    ASSERT_EQ(0u, info.addNode(colour, true));

    EXPECT_EQ(2u, info.getNodeCount(true));
    EXPECT_EQ(videoRaw, info.findNode(importKey));
    EXPECT_EQ(videoRaw, info.findNode(guidToString(videoRaw->leftEyeGuid)));
    EXPECT_EQ(nullptr, info.findNode(guidToString(videoRaw->rightEyeGuid)));  // mono: no right-eye key
    EXPECT_EQ(kRenderNodeSolidColor, info.getNodes().back()->getKind());

    // Green is 1.5, outside 0 to 1, so the call is refused with 2 and the stored green stays at
    // its 0.0 default.
    EXPECT_EQ(2u, info.setBackgroundColor(0.5, 1.5, 0, 1));
    EXPECT_EQ(0.0, info.backgroundGreen);
    info.initialised = 0;  // as when its lock could not be made
    // Two nodes are stored, yet the count reads 0 while the flag is down, and locking and
    // unlocking both answer 1.
    EXPECT_EQ(0u, info.getNodeCount(true));
    EXPECT_EQ(1u, info.lockNodes());
    EXPECT_EQ(1u, info.unlockNodes());
    // With the flag up again the count is real, so the zero after clear comes from the clearing
    // and not from the flag.
    info.initialised = 1;
    info.clear(true);
    EXPECT_EQ(0u, info.getNodeCount(true));
    // Clearing must drop the key index along with the nodes, or this lookup would return a pointer
    // to a destroyed node.
    EXPECT_EQ(nullptr, info.findNode(importKey));
}

TEST(RenderInfoVisual, TypedAddsAcceptOnlyTheirVariants) {
    TRMediaPlayerPlayListRenderInfoVisualSync sync;
    TRMediaPlayerPlayListRenderInfoVisualCollisionDetection collision;
    TRMediaPlayerPlayListRenderInfoVisualCutPointSlip cut(3);
    EXPECT_EQ(2u, sync.getRenderInfoKind());
    EXPECT_EQ(3u, collision.getRenderInfoKind());
    EXPECT_EQ(4u, cut.getRenderInfoKind());
    EXPECT_EQ(3u, cut.getTrack());

    NodePtr plain = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitle>();
    // A plain title belongs to none of the three variants. Each call refuses it with 2 and leaves
    // the pointer filled, so the same node can be offered to the next one.
    EXPECT_EQ(2u, sync.addTypedNode(plain));
    EXPECT_EQ(2u, collision.addTypedNode(plain));
    EXPECT_EQ(2u, cut.addTypedNode(plain));
    NodePtr titleSync = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync>();
    // The refused sync title must still be in the pointer here, since the next line adds the very
    // same node successfully.
    EXPECT_EQ(2u, cut.addTypedNode(titleSync));
    EXPECT_EQ(0u, sync.addTypedNode(titleSync));
    NodePtr hit = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoCollisionDetection>();
    EXPECT_EQ(0u, collision.addTypedNode(hit));
    NodePtr slip = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorCutPointSlip>();
    EXPECT_EQ(0u, cut.addTypedNode(slip));
}

TEST(RenderInfoVisualNode, StillImageMovesIntoVideoAndGenerator) {
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync still;
    still.fileName = "/pics/b.jpg";
    still.fileType = 0x6A706567;
    still.imageCount = 3;
    still.opacity = 0.25;
    still.importerUserData = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
    still.leftEyeImage = std::make_unique<TRMediaPlayerImage>();

    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync video;
    // The destination comes first and the source second. The source is not const because its user
    // data and eye images are moved out.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::assignFromStillImageSetSync(&video, &still);
    EXPECT_EQ("/pics/b.jpg", video.fileName);
    // The still's file type takes the place of the codec code, and its image count that of the
    // frame count.
    EXPECT_EQ(0x6A706567u, video.codecFourCC);
    EXPECT_EQ(3u, video.sourceFrameCount);
    EXPECT_EQ(1, video.fromStillImage);
    EXPECT_EQ(-1, video.trackIndex);
    EXPECT_EQ(0.25, video.opacity);
    // The import key is the image set's key, so the converted node is still found under the
    // identity of its source.
    EXPECT_EQ(guidToString(still.imageSetGuid), guidToString(video.importGuid));
    EXPECT_NE(nullptr, video.codecUserData);
    EXPECT_EQ(nullptr, still.importerUserData);
    EXPECT_NE(nullptr, video.leftEyeImage);
    EXPECT_EQ(nullptr, still.leftEyeImage);

    TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator generator;
    TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator::assignFromVideo(&generator, &video);
    EXPECT_EQ(uint32_t(kRenderNodeVideo), generator.sourceKind);
    // The mark set by the still conversion is not carried on: the generator's source counts as an
    // ordinary video.
    EXPECT_EQ(0, generator.videoSource.fromStillImage);
    EXPECT_NE(nullptr, generator.videoSource.codecUserData);
    // The user data has now gone from still to video to generator, with one owner at each stage.
    EXPECT_EQ(nullptr, video.codecUserData);
    TRMediaPlayerPlayListRenderInfoVisual info;
    std::string key = guidToString(generator.videoSource.importGuid);
    NodePtr node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator>();
    auto* g = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator*>(node.get());
    // The first generator's own source is moved on into the node, so the key was read before this
    // call.
    TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator::assignFromVideo(g, &generator.videoSource);
    ASSERT_EQ(0u, info.addNode(node, false));
    // The key belongs to the video inside the generator, but the lookup returns the generator that
    // contains it.
    EXPECT_EQ(g, info.findNode(key));
}

// A hit-test still node made from a synchronous one takes its values and
// both eye images; one still holding an image refuses, so none is dropped.
TEST(RenderInfoVisualNode, CollisionStillNodeTakesTheSyncNodesImages) {
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync still;
    still.fileName = "/pics/c.jpg";
    still.screennailWidth = 1920;
    still.importerUserData = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
    still.leftEyeImage = std::make_unique<TRMediaPlayerImage>();
    still.rightEyeImage = std::make_unique<TRMediaPlayerImage>();
    // Raw addresses are kept to show that the same image objects arrive, not copies of them.
    TRMediaPlayerImage* left = still.leftEyeImage.get();
    TRMediaPlayerImage* right = still.rightEyeImage.get();

    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection hit;
    EXPECT_EQ(2u, hit.takeImagesFrom(nullptr));
    ASSERT_EQ(0u, hit.takeImagesFrom(&still));
    EXPECT_EQ("/pics/c.jpg", hit.fileName);
    EXPECT_EQ(1920u, hit.screennailWidth);
    EXPECT_EQ(guidToString(still.imageSetGuid), guidToString(hit.imageSetGuid));
    EXPECT_NE(nullptr, hit.importerUserData);
    EXPECT_EQ(left, hit.leftEyeImage.get());
    EXPECT_EQ(right, hit.rightEyeImage.get());
    EXPECT_EQ(nullptr, still.leftEyeImage);
    EXPECT_EQ(nullptr, still.rightEyeImage);

    still.leftEyeImage = std::make_unique<TRMediaPlayerImage>();
    still.fileName = "/pics/d.jpg";
    // hit still holds its images, so the call answers 4. The refusal has to come before any value
    // is written, otherwise fileName would already read d.jpg.
    EXPECT_EQ(4u, hit.takeImagesFrom(&still));
    EXPECT_EQ("/pics/c.jpg", hit.fileName);
    EXPECT_EQ(left, hit.leftEyeImage.get());
    EXPECT_NE(nullptr, still.leftEyeImage);

    // A plain still node has no images: only its values come over.
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet plain;
    plain.fileName = "/pics/e.jpg";
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection fresh;
    ASSERT_EQ(0u, fresh.takeImagesFrom(&plain));
    EXPECT_EQ("/pics/e.jpg", fresh.fileName);
    EXPECT_EQ(nullptr, fresh.leftEyeImage);
}

TEST(RenderInfoAudible, ClearEmptiesAndDumpNamesFileOrSilence) {
    TRMediaPlayerPlayListRenderInfoAudible info;
    auto clip = std::make_unique<TRMediaPlayerPlayListRenderInfoAudibleNode>();
    EXPECT_EQ(0u, clip->entryGuid.isSet);
    EXPECT_EQ(1.0, clip->clipGain);
    clip->fileName = "a.mp4";
    clip->numFrames = 1601;
    clip->sampleRate = 48000;
    info.addNode(std::move(clip));
    // No file name is set on this node, and that is what makes the dump print it as silence.
    auto quiet = std::make_unique<TRMediaPlayerPlayListRenderInfoAudibleNode>();
    quiet->numFrames = 1602;
    quiet->sampleRate = 48000;
    info.addNode(std::move(quiet));
    // A null node is refused with 2 and adds nothing, so the dump below has two lines.
    EXPECT_EQ(2u, info.addNode(nullptr));
    info.key = 7;
    EXPECT_EQ(7u, info.getKey());
    testing::internal::CaptureStdout();
    info.dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("\tClip Audio - FileName:a.mp4  FrameIndex:0  NumFrames:1601  SampleRate:48000 ClipGain:1.00\n"
              "\tSilence - NumFrames:1602  SampleRate:48000\n",
              out);
    // Clearing also puts the info's own key, 7 until now, back to 0.
    info.clearNodes(true);
    EXPECT_EQ(0u, info.getNodeCount());
    EXPECT_EQ(0u, info.key);
}

}  // namespace
