/*
 * Tests the images first and then the pool that lends them. The image tests follow attachments,
 * identity and ownership when images are copied or recycled. The pool tests take images through
 * the fixture, give them layouts and return them, then judge from the counts and pointers whether
 * an image was reused, kept or deleted. Most returned images are configured first, because the
 * pool keeps only those with a layout and pixel memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

namespace {

// Counts live attachments, so each is destroyed exactly once.
struct CountedAttachment : TRMediaPlayerImageAttachment {
    explicit CountedAttachment(int* counter) : live(counter) { ++*live; }
    ~CountedAttachment() override { --*live; }
    int* live;
};

// The live count tells the story: a holds two attachments and b one, which makes 3. Copying a's
// identity to b deletes b's own and moves a's two over, leaving 2, and recycling b brings it to 0.
TEST(PipelineImage, RecycleAndIdentityMoveAttachmentsExactlyOnce) {
    int live = 0;
    TRMediaPlayerImageAsyncPipeline a, b;
    ASSERT_EQ(kTROk, a.configure(64, 32, 6, 8, 1, 2.0, 1.0));
    a.frameNumber = 7;
    a.cardinalRotation = 1;
    a.attachments.emplace_back(new CountedAttachment(&live));
    a.attachments.emplace_back(new CountedAttachment(&live));
    b.attachments.emplace_back(new CountedAttachment(&live));
    ASSERT_EQ(3, live);
    EXPECT_EQ(guidToString(a.getIdentifier()), a.getKey());

    ASSERT_EQ(kTROk, b.copyIdentityFrom(&a));
    EXPECT_EQ(2, live) << "b's own attachment is gone";
    EXPECT_EQ(2u, b.attachments.size());
    EXPECT_TRUE(a.attachments.empty());
    EXPECT_EQ(7u, b.frameNumber);
    EXPECT_EQ(a.getKey(), b.getKey());
    EXPECT_EQ(kTROk, b.copyIdentityFrom(&b));
    EXPECT_EQ(2, live) << "from itself changes nothing";

    void* pixels = a.getPixelData();
    const std::string key = a.getKey();
    // Recycling keeps what makes reuse worthwhile, the pixel memory, and also the key. What
    // belonged to the frame, such as its number, rotation and node identifier, goes back to its
    // initial state.
    ASSERT_EQ(kTROk, a.recycle());
    EXPECT_EQ(pixels, a.getPixelData());
    EXPECT_EQ(key, a.getKey());
    EXPECT_EQ(0u, a.frameNumber);
    EXPECT_EQ(0, a.cardinalRotation);
    EXPECT_TRUE(a.hasSquarePixels());
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", guidToString(a.nodeIdentifier));
    ASSERT_EQ(kTROk, b.recycle());
    EXPECT_EQ(0, live);

    {
        TRMediaPlayerImageAsyncPipeline c;
        c.attachments.emplace_back(new CountedAttachment(&live));
    }
    EXPECT_EQ(0, live) << "the destructor deletes what is left";

    TRMediaPlayerImage plain;
    plain.setTag(9);
    // The source may also be a plain image; its tag and identifier carry over.
    ASSERT_EQ(kTROk, b.copyIdentityFrom(&plain));
    EXPECT_EQ(9u, b.getTag());
    EXPECT_EQ(guidToString(plain.getIdentifier()), b.getKey());
}

TEST(PipelineImage, CopyAttributesCarriesTheNodeOn) {
    int live = 0;
    TRMediaPlayerImageAsyncPipeline source, destination;
    source.frameNumber = 11;
    source.sourceFrameNumber = 40;
    source.cardinalRotation = 3;
    source.nodeIdentifier = source.getIdentifier();
    source.attachments.emplace_back(new CountedAttachment(&live));
    // The mapper is made with key 5, which is looked for below in both the destination and the
    // source.
    auto mapper = TRMediaPlayerPlayListRenderInfoTimeMapper::create(30, 1, 5, 100, 0, 30, 1, 100, 0, 1,
                                                                     TRMediaPlayerNormalizedBidirectionalSpeedRamp());
    ASSERT_TRUE(mapper);
    copyTimeMapper(source.timeMapper, *mapper);

    ASSERT_EQ(kTROk, destination.copyAttributesFrom(&source));
    EXPECT_EQ(source.getKey(), destination.getKey());
    EXPECT_EQ(11u, destination.frameNumber);
    EXPECT_EQ(40, destination.sourceFrameNumber);
    EXPECT_EQ(3, destination.cardinalRotation);
    EXPECT_EQ(guidToString(source.nodeIdentifier), guidToString(destination.nodeIdentifier));
    EXPECT_EQ(5u, destination.timeMapper.getKey());
    // Attachments move and leave the source empty, while the time mapper is copied and stays in
    // both images.
    EXPECT_EQ(1u, destination.attachments.size());
    EXPECT_TRUE(source.attachments.empty());
    EXPECT_EQ(5u, source.timeMapper.getKey()) << "the source keeps its own mapping";
}

// The unique_ptr is the owner here. If the set deleted its members too, the image would be
// destroyed twice; filling it after the set is gone shows that it was not.
TEST(PipelineImage, ASetDoesNotOwnItsImages) {
    auto image = std::make_unique<TRMediaPlayerImageAsyncPipeline>();
    ASSERT_EQ(kTROk, image->configureSquarePixels(8, 8, 6, 8, 1));
    {
        TRMediaPlayerImageSetAsyncPipeline set;
        set.images[8] = image.get();
        set.frameNumber = 12;
        EXPECT_EQ(12u, set.getKey());
        EXPECT_EQ(8u, set.value);
    }
    EXPECT_EQ(kTROk, image->fill(1, 0, 0, 1)) << "still alive";
}

// Runs out of memory at its second new image.
class FailingPool : public TRMediaPlayerImageManager {
public:
    explicit FailingPool(TRMediaPlayerRendererVisualInterface* renderer) : TRMediaPlayerImageManager(renderer) {
        setImageMakerForTesting(
            [this]() -> TRMediaPlayerImageAsyncPipeline* { return ++made == 2 ? nullptr : new TRMediaPlayerImageAsyncPipeline(); });
    }
    int made = 0;
};

// renderer is declared before pool, so the pool is built with an existing renderer and is
// destroyed first.
struct PoolFixture : testing::Test {
    class Renderer : public TRMediaPlayerRendererVisualInterface {
    public:
        bool isSetUp() const override { return true; }
        TRMediaPlayerImageManager* getImageManager() override { return nullptr; }
        TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    } renderer;
    TRMediaPlayerImageManager pool{&renderer};

    // Starts from a null pointer, as the pool refuses one that is already set. The image may be
    // new and still without a layout.
    TRMediaPlayerImageAsyncPipeline* take(uint32_t w, uint32_t h) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        EXPECT_EQ(kTROk, pool.acquireImageChecked(&image, w, h));
        return image;
    }
    // Gives the image a layout and pixel memory, without which the pool would delete it on return
    // instead of keeping it.
    TRMediaPlayerImageAsyncPipeline* takeConfigured(uint32_t w, uint32_t h) {
        TRMediaPlayerImageAsyncPipeline* image = take(w, h);
        EXPECT_EQ(kTROk, image->configureSquarePixels(w, h, 6, 8, 1));
        return image;
    }
};

TEST_F(PoolFixture, ExactPixelCountBuckets) {
    TRMediaPlayerImageAsyncPipeline* portrait = takeConfigured(1080, 1920);
    const std::string firstKey = portrait->getKey();
    ASSERT_EQ(kTROk, pool.releaseImage(portrait));
    EXPECT_EQ(1u, pool.freeImageCount());

    // 1280x720 is 921600 pixels and the free image has 1080x1920, or 2073600, so the lookup finds
    // no bucket and a new image is made.
    TRMediaPlayerImageAsyncPipeline* smaller = take(1280, 720);
    EXPECT_NE(portrait, smaller) << "a larger free image is not handed out";
    EXPECT_EQ(1u, pool.freeImageCount());
    // 1920x1080 is again 2073600 pixels, so the portrait image comes back under a new identifier.
    TRMediaPlayerImageAsyncPipeline* landscape = take(1920, 1080);
    EXPECT_EQ(portrait, landscape) << "same pixel count, other shape";
    EXPECT_NE(firstKey, landscape->getKey()) << "a fresh identifier";
    EXPECT_EQ(0u, pool.freeImageCount());

    ASSERT_EQ(kTROk, landscape->configureSquarePixels(1920, 1080, 6, 8, 1));
    ASSERT_EQ(kTROk, pool.releaseImage(landscape));
    // Only one image is free, so the random choice of a bucket has one possible result.
    EXPECT_EQ(landscape, take(0, 0)) << "width 0 takes any free image";

    TRMediaPlayerImageAsyncPipeline* held = smaller;
    EXPECT_EQ(kTRBadArgument, pool.acquireImageChecked(&held, 8, 8));
    EXPECT_EQ(smaller, held) << "a full out-parameter is left alone";
    EXPECT_EQ(kTRBadArgument, pool.acquireImageChecked(nullptr, 8, 8));
    // The two are smaller and landscape; the refused calls added nothing.
    EXPECT_EQ(2u, pool.imagesInUseCount());
}

TEST_F(PoolFixture, SizeLessAcquisitionsReachEveryBucket) {
    std::vector<TRMediaPlayerImageAsyncPipeline*> images;
    // The sizes give 128, 256, 512 and 1024 pixels, so each image waits in a bucket of its own.
    for (uint32_t w : {16u, 32u, 64u, 128u}) images.push_back(takeConfigured(w, 8));
    for (auto* image : images) ASSERT_EQ(kTROk, pool.releaseImage(image));
    std::set<TRMediaPlayerImageAsyncPipeline*> seen;
    // Buckets emptied by earlier rounds stay in the map, so a random start may hit one. The search
    // must go on and wrap round to reach the images that are left.
    for (int i = 0; i < 4; ++i) seen.insert(take(0, 0));
    EXPECT_EQ(4u, seen.size());
    EXPECT_EQ(0u, pool.freeImageCount());
    // One zero is enough to ask for any size. With four empty buckets the search finds nothing and
    // the pool makes an image.
    TRMediaPlayerImageAsyncPipeline* fresh = take(0, 16);
    EXPECT_EQ(0u, seen.count(fresh)) << "nothing free: a new image";
}

TEST_F(PoolFixture, WhatComesBackIsPooledOrDeleted) {
    // 11 in use, none free: a returned image is deleted.
    std::vector<TRMediaPlayerImageAsyncPipeline*> images;
    for (int i = 0; i < 12; ++i) images.push_back(takeConfigured(32, 32));
    // The returned image no longer counts as in use, which leaves 11 in use and 0 free. That is
    // above the pool's limit of 10, so it is deleted though the call succeeds.
    ASSERT_EQ(kTROk, pool.releaseImage(images.back()));
    images.pop_back();
    EXPECT_EQ(0u, pool.freeImageCount());
    // Down to 5 in use and 4 free: the next one is pooled.
    while (images.size() > 10) {
        // This return leaves 10 in use and 0 free, which still reaches the limit, so nothing is
        // pooled.
        pool.releaseImage(images.back());
        images.pop_back();
    }
    EXPECT_EQ(0u, pool.freeImageCount());
    // In use and free now add up to 9 each time: 9 and 0, 8 and 1, 7 and 2, 6 and 3. That is below
    // 10, so the four images are kept.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(kTROk, pool.releaseImage(images.back()));
        images.pop_back();
    }
    EXPECT_EQ(4u, pool.freeImageCount());
    ASSERT_EQ(kTROk, pool.releaseImage(images.back()));  // 5 in use, 4 free
    images.pop_back();
    EXPECT_EQ(5u, pool.freeImageCount());
    EXPECT_EQ(kTRBadArgument, pool.releaseImage(nullptr));

    // No pixel memory, or more than the size limit allows: deleted.
    TRMediaPlayerImageAsyncPipeline* bare = take(8, 8);
    ASSERT_EQ(kTROk, pool.releaseImage(bare));
    EXPECT_EQ(5u, pool.freeImageCount());
    TRMediaPlayerImageAsyncPipeline* gpuOnly = take(8, 8);
    ASSERT_EQ(kTROk, gpuOnly->setLayout(8, 8, 6, 8, 1));
    ASSERT_EQ(kTROk, pool.releaseImage(gpuOnly));
    EXPECT_EQ(5u, pool.freeImageCount());
    // A 32x32 image exceeds 16x16. With 4 in use and 5 free the pool has room, so here the size
    // limit alone causes the deletion.
    pool.limitImageSize = true;
    pool.maxPooledWidth = 16;
    pool.maxPooledHeight = 16;
    ASSERT_EQ(kTROk, pool.releaseImage(images.back()));
    images.pop_back();
    EXPECT_EQ(5u, pool.freeImageCount());
    EXPECT_EQ(kTROk, pool.purgeFreeImages());
    EXPECT_EQ(0u, pool.freeImageCount());
    // The images still in use go with the pool (the leak checker watches).
}

TEST_F(PoolFixture, ImageSets) {
    TRMediaPlayerImageSetAsyncPipeline set;
    ASSERT_EQ(kTROk, pool.acquireImageSet({16, 8}, &set, 64, 32));
    ASSERT_EQ(2u, set.images.size());
    EXPECT_EQ((std::vector<uint32_t>{8, 16}), (std::vector<uint32_t>{set.images.begin()->first, set.images.rbegin()->first}));
    EXPECT_EQ(kTRBadArgument, pool.acquireImageSet({8}, &set, 64, 32)) << "the set is not empty";
    // Configured so that both images can be pooled on return; at 2048 pixels each they share a
    // bucket.
    for (auto& m : set.images) ASSERT_EQ(kTROk, m.second->configureSquarePixels(64, 32, 6, 8, 1));
    ASSERT_EQ(kTROk, pool.releaseImageSet(&set));
    EXPECT_TRUE(set.images.empty());
    EXPECT_EQ(2u, pool.freeImageCount());
    EXPECT_EQ(kTRBadArgument, pool.acquireImageSet({}, &set, 64, 32));

    // The second acquisition fails: the first image goes back, the set
    // stays empty.
    FailingPool failing(&renderer);
    // Key 8 gets the first image and key 16 gets none. The first goes back but was never
    // configured, so it is deleted rather than pooled, and none stays in use.
    EXPECT_EQ(kTROutOfMemory, failing.acquireImageSet({8, 16}, &set, 64, 32));
    EXPECT_TRUE(set.images.empty());
    EXPECT_EQ(0u, failing.imagesInUseCount());
    EXPECT_EQ(2, failing.made);
}

TEST_F(PoolFixture, NodeImagesGoBack) {
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> node =
        std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
    // Kept as a plain pointer because the slots are examined after the node has been added to the
    // render info.
    auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(node.get());
    ASSERT_NE(nullptr, sync);
    sync->leftEyeImage.reset(takeConfigured(16, 16));
    // One eye holds an image the pool can take and the other a plain one, so both ways out of
    // releaseNodeImages are used.
    sync->rightEyeImage = std::make_unique<TRMediaPlayerImage>();
    ASSERT_EQ(kTROk, info.addTypedNode(node));
    // A render info that is not initialised is left as it is.
    info.initialised = 0;
    EXPECT_EQ(kTRNotValid, pool.releaseNodeImages(&info));
    EXPECT_NE(nullptr, sync->leftEyeImage);
    info.initialised = 1;
    ASSERT_EQ(kTROk, pool.releaseNodeImages(&info));
    EXPECT_EQ(nullptr, sync->leftEyeImage);
    EXPECT_EQ(nullptr, sync->rightEyeImage);
    // Only the left image is pooled; the plain right one is deleted. Both slots are empty either
    // way.
    EXPECT_EQ(1u, pool.freeImageCount());
    EXPECT_EQ(0u, pool.imagesInUseCount());
    EXPECT_EQ(kTRBadArgument, pool.releaseNodeImages(nullptr));
}

}  // namespace
