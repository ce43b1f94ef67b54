/*
 * Checks the stage that applies an exposure-raising effect to images, both on its own thread and
 * in the synchronous pass over a render info. Expected pixels come from applying the same effect
 * by hand, and the stage's counters show when a cached effect is reused, dropped or made anew.
 * Effects are cached per node identifier: the thread drops one after ten images of other nodes,
 * the synchronous pass as soon as a frame lacks the node. The reference must be computed before an
 * image is handed over, because the stage replaces or consumes it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "compositor_fakes.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/effect_stage.h"
#include "testsupport/testsupport.h"

namespace {

using EffectBytes = std::vector<uint8_t>;

// Keeps each routed image in use until the fixture is torn down, and then releases them all. The
// longest test gathers 24 of them this way.
class EffectRenderer : public TRMediaPlayerEffectRendererInterface {
public:
    EffectRenderer() : pool(this) { pool.maxPooledImages = 64; }
    ~EffectRenderer() override {
        for (auto* image : routed) pool.releaseImage(image);
    }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus routeEffectImage(TRMediaPlayerImageAsyncPipeline* image) override {
        std::lock_guard<std::mutex> hold(lock);
        routed.push_back(image);
        return kTROk;
    }
    size_t routedCount() {
        std::lock_guard<std::mutex> hold(lock);
        return routed.size();
    }
    TRMediaPlayerImageManager pool;
    std::mutex lock;
    std::vector<TRMediaPlayerImageAsyncPipeline*> routed;
};

// An effect property with a foreign type tag, so that an image can carry exactly one property and
// still be refused.
class OtherEffectProperty : public TRMediaPlayerEffectProperty {
public:
    uint32_t getTypeTag() const override { return 0x41424344; }
};

class OtherCodecData : public TRMediaPlayerImporterUserData {
public:
    uint32_t getKindCode() const override { return 0x61766331; }
};

// Intermediate-codec user data whose chain lifts the exposure: the effect visibly changes pixels.
std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> exposureData() {
    auto data = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
    auto chain = std::make_unique<TRMetaData2>();
    chain->addExposureFx()->amount.value = 1.5;
    data->setChain(std::move(chain));
    return data;
}

std::unique_ptr<TRMediaPlayerImageAttachment> exposureProperty() {
    // The user data dies when this function returns, so the property outlives the object it was
    // created from.
    auto data = exposureData();
    return TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
}

std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> effectMapper() {
    // The arguments are fixed, so the stage and the hand-made reference work with the same time
    // mapping and their bytes can be compared.
    return TRMediaPlayerPlayListRenderInfoTimeMapper::create(30, 1, 3, 300, 0, 30, 1, 300, 0, 1,
                                                             TRMediaPlayerNormalizedBidirectionalSpeedRamp());
}

EffectBytes bytesOf(TRMediaPlayerImage* image) {
    if (!image->isCpuCurrent()) image->downloadFromGPU();
    const auto* b = static_cast<const uint8_t*>(image->getPixelData());
    return EffectBytes(b, b + image->getPixelDataSize());
}

// The effect applied by hand to a copy of the image, as the reference.
EffectBytes appliedDirectly(TRMediaPlayerImageManager& pool, TRMediaPlayerImage* source) {
    // Builds its own data, property and effect, so nothing is shared with the stage and its effect
    // counter stays untouched. The output image is released before returning, which leaves the
    // in-use count as it was.
    auto data = exposureData();
    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
    auto effect = TRMediaPlayerEffectTRHDNullCodec::createForImage(source, property.get());
    int32_t w = 0, h = 0;
    source->getDimensions(&w, &h);
    TRMediaPlayerImageAsyncPipeline* out = nullptr;
    pool.acquireImageChecked(&out, uint32_t(w), uint32_t(h));
    out->configureLike(source);
    auto mapper = effectMapper();
    EXPECT_EQ(effect->apply(source, out, mapper.get()), kTROk);
    EffectBytes bytes = bytesOf(out);
    pool.releaseImage(out);
    return bytes;
}

class EffectStage : public ::testing::Test {
protected:
    void SetUp() override {
        gil_set_runmode(GIL_RUNMODE_CPU);
        // The context is a single shared instance, so each test points it at its own temporary
        // folder. The slash is added to make the path usable as a prefix.
        TRMediaPlayerGLContext::getInstance()->lutFolder = dir.path() + "/";
        // The baseline that pass and the tests count from, so it is taken before any image is
        // acquired.
        start = renderer.pool.imagesInUseCount();
    }
    // A 64x32 image of node, carrying the given properties.
    TRMediaPlayerImageAsyncPipeline* nodeImage(const TRMediaPlayerUUID& node, unsigned seed,
                                               std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>> props) {
        TRMediaPlayerImageAsyncPipeline* image = comptest::poolImage(renderer.pool, 64, 32, seed);
        image->nodeIdentifier = node;
        image->attachments = std::move(props);
        copyTimeMapper(image->timeMapper, *effectMapper());
        return image;
    }
    std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>> one(std::unique_ptr<TRMediaPlayerImageAttachment> p) {
        // A braced list would have to copy the unique_ptr, which is impossible, so the vector is
        // filled by moving.
        std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>> v;
        v.push_back(std::move(p));
        return v;
    }
    // Submits and waits until the thread is done with it (routed or back in the pool).
    void pass(TRMediaPlayerEffectManager& stage, TRMediaPlayerImageAsyncPipeline* image, bool routes) {
        // Read before submitting, since the thread could otherwise route the image first and the
        // wait would look for one image too many.
        const size_t before = renderer.routedCount();
        ASSERT_EQ(stage.submitImage(image), kTROk);
        stage.wake(1);
        if (routes) {
            ASSERT_TRUE(kztest::eventually([&] { return renderer.routedCount() == before + 1; }));
        } else {
            // A refused image shows only in the pool. Images routed earlier are still held by the
            // renderer, so the count to wait for is the baseline plus those.
            ASSERT_TRUE(kztest::eventually([&] { return renderer.pool.imagesInUseCount() == start + before; }));
        }
    }

    kztest::TempDir dir;
    EffectRenderer renderer;
    uint32_t start = 0;
};

TEST_F(EffectStage, ThreadRefusesImagesWithoutExactlyOneNullCodecProperty) {
    TRMediaPlayerEffectManager stage(&renderer);
    ASSERT_EQ(stage.start(), kTROk);
    TRMediaPlayerUUID node;
    std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>> two;
    two.push_back(exposureProperty());
    two.push_back(exposureProperty());
    // The three refusals are no property, two valid ones, and a single one of another type. None
    // of them may create an effect.
    pass(stage, nodeImage(node, 1, {}), false);
    pass(stage, nodeImage(node, 2, std::move(two)), false);
    pass(stage, nodeImage(node, 3, one(std::make_unique<OtherEffectProperty>())), false);
    EXPECT_EQ(renderer.routedCount(), 0u);
    EXPECT_EQ(stage.effectsMade(), 0u);
    EXPECT_EQ(stage.submitImage(nullptr), kTRBadArgument);
    stage.stop();
    EXPECT_EQ(renderer.pool.imagesInUseCount(), start);
}

TEST_F(EffectStage, ThreadKeepsANodesEffectUntilTenOtherImagesPassed) {
    TRMediaPlayerEffectManager stage(&renderer);
    ASSERT_EQ(stage.start(), kTROk);
    TRMediaPlayerUUID kept;
    TRMediaPlayerImageAsyncPipeline* first = nodeImage(kept, 1, one(exposureProperty()));
    // Taken before the image is submitted, as the test may not touch it afterwards.
    const EffectBytes expected = appliedDirectly(renderer.pool, first);
    ASSERT_NE(expected, bytesOf(first)) << "the exposure must show";
    pass(stage, first, true);
    EXPECT_EQ(bytesOf(renderer.routed.back()), expected) << "the thread's output is the effect's own";
    pass(stage, nodeImage(kept, 2, one(exposureProperty())), true);
    EXPECT_EQ(stage.effectsMade(), 1u) << "consecutive images of one node share the effect";
    // Wakes that find the queue empty (their images were cancelled) age no effect.
    stage.wake(11);
    // The result is ignored on purpose: the wait only gives the thread time to work through the
    // wakes, and ends early if the cache does empty.
    kztest::eventually([&] { return stage.cachedThreadEffects() == 0; }, 300);
    pass(stage, nodeImage(kept, 5, one(exposureProperty())), true);
    EXPECT_EQ(stage.effectsMade(), 1u) << "empty wakes do not count as images passed";
    // Each default-constructed identifier has to be a new one, so every image here needs its own
    // effect. That makes 1 + 9 = 10 effects, and the kept node's next image adds none.
    for (int i = 0; i < 9; ++i) pass(stage, nodeImage(TRMediaPlayerUUID(), 10 + i, one(exposureProperty())), true);
    pass(stage, nodeImage(kept, 3, one(exposureProperty())), true);
    EXPECT_EQ(stage.effectsMade(), 10u) << "nine images of other nodes keep it";
    // The kept node's last image restarted its count, so these ten are enough to drop it. They
    // raise the total to 20, and its return makes the 21st.
    for (int i = 0; i < 10; ++i) pass(stage, nodeImage(TRMediaPlayerUUID(), 30 + i, one(exposureProperty())), true);
    EXPECT_EQ(stage.effectsMade(), 20u);
    pass(stage, nodeImage(kept, 4, one(exposureProperty())), true);
    EXPECT_EQ(stage.effectsMade(), 21u) << "ten images of other nodes drop it";
    EXPECT_LE(stage.cachedThreadEffects(), 11u);
    stage.stop();
    EXPECT_EQ(stage.cachedThreadEffects(), 0u);
}

// A frame of video nodes of another codec whose clip carries intermediate-codec data.
std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualSync> effectFrame(TRMediaPlayerImageManager& pool,
                                                                       const std::vector<TRMediaPlayerUUID>& nodes,
                                                                       bool firstOfOtherCodec = false) {
    auto info = comptest::renderInfo(pool, 64, 32, std::vector<comptest::Layer>(nodes.size(), {64, 32}));
    info->lockNodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto* video = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(info->getNodes()[i].get());
        video->nodeGuid = nodes[i];
        video->codecFourCC = 0x61766331;
        if (i == 0 && firstOfOtherCodec) {
            // Only the first node can get foreign data; the nodes after it still carry a chain
            // that would change their pixels.
            video->codecUserData = std::make_unique<OtherCodecData>();
        } else {
            video->codecUserData = exposureData();
        }
        video->timeMapper = effectMapper();
    }
    info->unlockNodes();
    return info;
}

TRMediaPlayerImage* leftEye(TRMediaPlayerPlayListRenderInfoVisual& info, size_t n) {
    return dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(info.getNodes()[n].get())
        ->leftEyeImage.get();
}

TEST_F(EffectStage, SynchronousPassKeepsEveryNodesEffectAcrossFrames) {
    TRMediaPlayerEffectManager stage(&renderer);
    EXPECT_EQ(stage.renderEffects(nullptr), kTROk);
    const std::vector<TRMediaPlayerUUID> nodes(2);
    for (int frame = 0; frame < 3; ++frame) {
        // Every frame has a new render info and new images, and only the node identifiers carry
        // over. Two effects for six applications therefore show that the identifier is the cache
        // key.
        auto info = effectFrame(renderer.pool, nodes);
        info->lockNodes();
        // Both references are made before the pass, which changes what the left eyes hold.
        std::vector<EffectBytes> expected = {appliedDirectly(renderer.pool, leftEye(*info, 0)),
                                             appliedDirectly(renderer.pool, leftEye(*info, 1))};
        info->unlockNodes();
        ASSERT_EQ(stage.renderEffects(info.get()), kTROk);
        info->lockNodes();
        EXPECT_EQ(bytesOf(leftEye(*info, 0)), expected[0]);
        EXPECT_EQ(bytesOf(leftEye(*info, 1)), expected[1]);
        info->unlockNodes();
        renderer.pool.releaseNodeImages(info.get());
    }
    EXPECT_EQ(stage.effectsMade(), 2u) << "both nodes keep their effect from frame to frame";
    EXPECT_EQ(stage.cachedSyncEffects(), 2u);
    // A frame without the first node drops its effect.
    auto info = effectFrame(renderer.pool, {nodes[1]});
    ASSERT_EQ(stage.renderEffects(info.get()), kTROk);
    EXPECT_EQ(stage.cachedSyncEffects(), 1u);
    renderer.pool.releaseNodeImages(info.get());
    EXPECT_EQ(renderer.pool.imagesInUseCount(), start);

    TRMediaPlayerEffectManager orphan(nullptr);
    // The node images were already released above, so a stage without a renderer must refuse
    // before it looks at them.
    EXPECT_EQ(orphan.renderEffects(info.get()), kTRNotValid);
}

TEST_F(EffectStage, SynchronousPassStopsAtAnotherCodecsData) {
    TRMediaPlayerEffectManager stage(&renderer);
    auto info = effectFrame(renderer.pool, std::vector<TRMediaPlayerUUID>(2), true);
    info->lockNodes();
    // Pointer and bytes are both kept, so the check catches a replaced image as well as one
    // changed in place.
    TRMediaPlayerImage* later = leftEye(*info, 1);
    EffectBytes untouched = bytesOf(later);
    info->unlockNodes();
    // Foreign data ends the pass early but is not an error: the status is kTROk, although the
    // second node has exposure data and is never reached.
    EXPECT_EQ(stage.renderEffects(info.get()), kTROk);
    info->lockNodes();
    EXPECT_EQ(leftEye(*info, 1), later);
    EXPECT_EQ(bytesOf(later), untouched);
    info->unlockNodes();
    EXPECT_EQ(stage.effectsMade(), 0u);
    renderer.pool.releaseNodeImages(info.get());
}

}  // namespace
