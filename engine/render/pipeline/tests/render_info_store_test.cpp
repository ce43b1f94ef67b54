/*
 * Calls the render info store directly, with no pipeline or threads around it. Frames go in by
 * number, and their nodes are then reached by guid strings until the frame is taken out. Filling
 * image attributes hands the node's effects to the caller, so it changes the stored node. The
 * null-codec factory lives outside the store, so the tests that fill attributes set it themselves
 * first.
 */
#include <gtest/gtest.h>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/time_mapper.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/render/pipeline/render_info_store.h"

namespace {

using StoreInfo = TRMediaPlayerPlayListRenderInfoVisual;
using StoreVideo = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;

// The mark tells where an effect came from: 0 to 2 from the node, 99 from the caller, -1 from the
// factory.
struct MarkedEffect : TRMediaPlayerImageAttachment {
    explicit MarkedEffect(int m) : mark(m) {}
    int mark;
};

std::unique_ptr<TRMediaPlayerImageAttachment> makeTestNullCodecEffect(const TRMediaPlayerImporterUserData*) {
    return std::make_unique<MarkedEffect>(-1);
}

// A stored frame with one stereo video node carrying three effect properties.
std::unique_ptr<StoreInfo> frameWithVideo(uint32_t frame, StoreVideo** raw) {
    auto info = std::make_unique<StoreInfo>();
    info->frameNumber = frame;
    info->stereo = 1;
    auto node = std::make_unique<StoreVideo>();
    *raw = node.get();
    for (int i = 0; i < 3; ++i) node->attachments.push_back(std::make_unique<MarkedEffect>(i));
    node->horizontalScale = 0.5;
    node->cardinalRotation = 3;
    node->sourceFrameIndex = 42;
    // Moved into a pointer of the base type for addNode. The node object itself stays where it is,
    // so *raw remains valid.
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> owned = std::move(node);
    EXPECT_EQ(0u, info->addNode(owned, true));
    return info;
}

// Receives the outputs of one fill. The effects list is added to, so what a test puts there
// beforehand stays in front.
struct Attributes {
    uint32_t frame = 0;
    int32_t sourceFrame = 0, orientation = 0;
    TRMediaPlayerRenderInfoStore::AttachmentList effects;
    double sx = 0, sy = 0;
    TRMediaPlayerUUID effectKey;
    TRMediaPlayerPlayListRenderInfoTimeMapper mapper;
    TRStatus fill(TRMediaPlayerRenderInfoStore& store, const std::string& key) {
        return store.fillImageAttributes(key, &frame, &sourceFrame, &effects, &sx, &sy, &orientation, &effectKey,
                                         &mapper);
    }
};

TEST(RenderInfoStore, AddTakeAndFirstFrame) {
    TRMediaPlayerRenderInfoStore store;
    uint32_t first = 0;
    EXPECT_EQ(kTRFailed, store.firstFrame(&first));
    EXPECT_EQ(kTRBadArgument, store.firstFrame(nullptr));
    StoreVideo* a = nullptr;
    StoreVideo* b = nullptr;
    auto twelve = frameWithVideo(12, &a);
    auto nine = frameWithVideo(9, &b);
    // The store takes the frame out of the caller's pointer, which is null after a successful add.
    ASSERT_EQ(kTROk, store.add(12, &twelve));
    EXPECT_EQ(nullptr, twelve);
    ASSERT_EQ(kTROk, store.add(9, &nine));
    ASSERT_EQ(kTROk, store.firstFrame(&first));
    // The lowest frame number comes first, not the first one added.
    EXPECT_EQ(9u, first);

    // From here on b points into this second frame 12, no longer into the stored frame 9.
    auto again = frameWithVideo(12, &b);
    StoreInfo* kept = again.get();
    EXPECT_EQ(kTRFailed, store.add(12, &again));
    EXPECT_EQ(kept, again.get());  // refused: the caller keeps it
    std::unique_ptr<StoreInfo> none;
    EXPECT_EQ(kTRBadArgument, store.add(3, &none));

    // A node listed under three keys is found by each.
    for (const auto& id : {a->leftEyeGuid, a->rightEyeGuid, a->importGuid})
        EXPECT_EQ(kTROk, store.setNodeScale(guidToString(id), 2.0, 4.0));
    // The scale is replaced, not multiplied: three multiplications by 2.0 would have turned 0.5
    // into 4.0.
    EXPECT_EQ(2.0, a->horizontalScale);
    EXPECT_EQ(kTRBadArgument, store.setNodeScale(guidToString(a->leftEyeGuid), 0.0, 1.0));
    // A refused scale leaves the earlier one in place.
    EXPECT_EQ(2.0, a->horizontalScale);
    EXPECT_EQ(kTRBadArgument, store.setNodeScale("not-a-key", 1.0, 1.0));

    const std::string key = guidToString(a->leftEyeGuid);
    std::unique_ptr<StoreInfo> out;
    ASSERT_EQ(kTROk, store.take(12, &out));
    EXPECT_EQ(12u, out->frameNumber);
    // Taking the frame drops its node keys, although the node itself lives on in out.
    EXPECT_EQ(kTRBadArgument, store.setNodeScale(key, 1.0, 1.0));
    EXPECT_EQ(kTRFailed, store.take(12, &out));
    ASSERT_EQ(kTROk, store.firstFrame(&first));
    EXPECT_EQ(9u, first);

    StoreInfo copy;
    EXPECT_EQ(kTROk, store.visit(9, &copy));
    EXPECT_EQ(1u, copy.getNodeCount(true));
    EXPECT_EQ(kTRFailed, store.visit(12, &copy));
    EXPECT_EQ(kTROk, store.clear());
    EXPECT_EQ(0u, store.count());
}

TEST(RenderInfoStore, ImageAttributesMoveTheEffectsOnce) {
    // No factory is needed here, because this node carries no codec user data.
    setNullCodecEffectFactory(nullptr);
    TRMediaPlayerRenderInfoStore store;
    StoreVideo* node = nullptr;
    auto info = frameWithVideo(5, &node);
    node->timeMapper = std::make_unique<TRMediaPlayerPlayListRenderInfoTimeMapper>();
    ASSERT_EQ(kTROk, store.add(5, &info));
    const std::string key = guidToString(node->importGuid);

    Attributes first;
    first.effects.push_back(std::make_unique<MarkedEffect>(99));  // the caller's own stays
    ASSERT_EQ(kTROk, first.fill(store, key));
    EXPECT_EQ(5u, first.frame);
    EXPECT_EQ(0.5, first.sx);
    EXPECT_EQ(3, first.orientation);
    // The caller's one plus the node's three, appended in their order: marks 99, 0, 1, 2.
    ASSERT_EQ(4u, first.effects.size());
    EXPECT_EQ(99, static_cast<MarkedEffect*>(first.effects[0].get())->mark);
    EXPECT_EQ(2, static_cast<MarkedEffect*>(first.effects[3].get())->mark);
    EXPECT_TRUE(node->attachments.empty());

    Attributes second;
    // A fill with no effects left still succeeds and just adds none.
    ASSERT_EQ(kTROk, second.fill(store, key));
    EXPECT_TRUE(second.effects.empty());
    // The key is known, so it is the missing outputs that are refused.
    EXPECT_EQ(kTRBadArgument, store.fillImageAttributes(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr));
    EXPECT_EQ(kTRBadArgument, second.fill(store, "missing"));
}

TEST(RenderInfoStore, IntermediateCodecDataUnderAnotherCodecAddsANullCodecEffect) {
    TRMediaPlayerRenderInfoStore store;
    StoreVideo* node = nullptr;
    auto info = frameWithVideo(6, &node);
    // This codec together with user data of the intermediate kind makes the fill ask the factory
    // for one more effect.
    node->codecFourCC = 0x61766331;  // "avc1"
    node->codecUserData = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    ASSERT_EQ(kTROk, store.add(6, &info));
    const std::string key = guidToString(node->leftEyeGuid);

    setNullCodecEffectFactory(nullptr);
    Attributes unregistered;
    // Without a factory the whole fill fails, and it does so before moving effects, so the later
    // fill can still deliver all of them.
    EXPECT_EQ(kTRFailed, unregistered.fill(store, key));
    EXPECT_EQ(3u, node->attachments.size());  // nothing moved on failure

    setNullCodecEffectFactory(&makeTestNullCodecEffect);
    Attributes first;
    ASSERT_EQ(kTROk, first.fill(store, key));
    // The node's three effects come first and the factory's is appended last.
    EXPECT_EQ(4u, first.effects.size());
    EXPECT_EQ(-1, static_cast<MarkedEffect*>(first.effects.back().get())->mark);
    EXPECT_EQ(42, first.sourceFrame);
    // The effect key is the node's own guid, not the eye guid used for the lookup.
    EXPECT_EQ(guidToString(node->nodeGuid), guidToString(first.effectKey));
    Attributes second;  // the null-codec property is made again
    ASSERT_EQ(kTROk, second.fill(store, key));
    // The node's effects went with the first fill, so 0 + 1 remain.
    EXPECT_EQ(1u, second.effects.size());
    // Leaves no factory behind for tests that run later in the same program.
    setNullCodecEffectFactory(nullptr);
}

}  // namespace
