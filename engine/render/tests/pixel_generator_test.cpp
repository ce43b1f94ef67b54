/*
 * Drives the optical-flow frame generator and the stage that manages such generators against a
 * fake retiming kit, loaded as a shared library. A fake importer fills source frames with a value
 * derived from their index, and a small renderer supplies the image pool, so a test can tell from
 * pixels, recorded names and the kit's counters which frames were fetched. The kit's log is
 * process-wide: the suite binds the library first, and the log is reset before each fixture test.
 * Pool and kit image counts must return to their starting values, which is how leaks show up.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "engine/entries/importer_user_data.h"
#include "engine/render/image/image.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/pixel_generator_stage.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/kronos_binding.h"
#include "testsupport/testsupport.h"

namespace {

// The fake kit's record (tests/fake_kit/fake_kit.c).
struct FakeKitLog {
    // The log is reached through a cast of the pointer the library returns, so field order and
    // types here must match the C side exactly; nothing checks them.
    int cachesCreated, cachesDeleted, imagesLive, retimeCalls;
    void* lastCache;
    float lastPosition;
    int32_t rangeFirst, rangeCount;
    int fetchedCount;
    uint32_t fetched[64];
    int nullFetches;
    // Number, counted from 0, of the retime call in which the kit also asks for extraFrame;
    // extraWasNull then tells whether it got nothing.
    int extraCall;
    uint32_t extraFrame;
    int extraWasNull;
    int failRetime;
};

// RTLD_NOLOAD only finds a library that is already loaded, so the kit must be bound before the
// first call. The static keeps that first answer, even a null one, for the rest of the process.
FakeKitLog* fakeKit() {
    static FakeKitLog* log = [] {
        void* lib = dlopen(FAKE_RETIME_KIT, RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<FakeKitLog* (*)()>(dlsym(lib, "fakeKitLog"))() : nullptr;
    }();
    return log;
}

class GeneratorRenderer : public TRMediaPlayerRendererVisualInterface {
public:
    GeneratorRenderer() : pool(this) { pool.maxPooledImages = 32; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    int32_t getRenderMode() const override { return renderMode; }
    TRMediaPlayerImageManager pool;
    // A stage takes its mode from here when it is constructed; changing the value later does not
    // affect an existing stage.
    int32_t renderMode = 1;
};

// Source frames as format 2, depth 16, every sample frameIndex * 256; the names it was asked for.
class FakeImporter : public TRMediaPlayerPixelGeneratorImporter {
public:
    explicit FakeImporter(TRMediaPlayerImageManager& p) : pool(p) {}
    // Records the request before making pixels. The frame index becomes the sample value, so the
    // output reveals which source frame was used.
    TRStatus importVideoFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t decodeClass, bool stereo,
                              TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second) override {
        frames.push_back(node->sourceFrameIndex);
        names.push_back(node->fileName);
        return make(node->sourceWidth, node->sourceHeight, node->sourceFrameIndex, decodeClass, stereo, first, second);
    }
    // Stills all get the value 1, so only the recorded names tell them apart.
    TRStatus importStillFrame(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node, int32_t decodeClass,
                              bool stereo, TRMediaPlayerImageAsyncPipeline** first,
                              TRMediaPlayerImageAsyncPipeline** second) override {
        names.push_back(node->fileName);
        return make(node->sourceWidth, node->sourceHeight, 1, decodeClass, stereo, first, second);
    }
    TRStatus make(int32_t w, int32_t h, uint32_t value, int32_t decodeClass, bool stereo,
                  TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second) {
        // Each decode class above 1 halves both sides: class 3 shifts by 2, turning 1920x1080 into
        // 480x270. The class must be at least 1, or the shift count would be negative.
        const uint32_t W = uint32_t(w) >> (decodeClass - 1), H = uint32_t(h) >> (decodeClass - 1);
        // The second view is made only for stereo; in mono its out pointer is left untouched. The
        // images come from the shared pool, so the caller has to give them back for the counts to
        // balance.
        for (TRMediaPlayerImageAsyncPipeline** out : {first, second}) {
            if (out == second && !stereo) break;
            pool.acquireImageChecked(out, W, H);
            (*out)->configureSquarePixels(W, H, withAlpha ? 3 : 2, 16, withAlpha ? 1 : 0);
            void* p = nullptr;
            (*out)->getPixelsForWriting(&p, nullptr);
            int32_t rowBytes = 0;
            (*out)->getRowBytes(&rowBytes);
            auto* b = static_cast<uint16_t*>(p);
            // Fills whole rows, padding included. Frame 10 gives 2560, whose high byte is 10, so a
            // reduction to 8 bits yields the frame index again; from index 256 on the value wraps.
            for (size_t i = 0; i < size_t(rowBytes) / 2 * H; ++i) b[i] = uint16_t(value * 256);
        }
        return kTROk;
    }
    TRMediaPlayerImageManager& pool;
    bool withAlpha = false;
    std::vector<uint32_t> frames;
    std::vector<std::string> names;
};

using GeneratorNode = TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync;

// Builds a node that generates successfully as it stands; tests then spoil or change single
// fields. The position counts in source frames, so 1.5 lies halfway between frames 1 and 2.
std::unique_ptr<GeneratorNode> videoNode(int32_t w, int32_t h, float position, uint32_t frameCount = 30) {
    auto node = std::make_unique<GeneratorNode>();
    node->generatorKind = 1;
    node->sourceKind = 1;
    node->sourceWidth = w;
    node->sourceHeight = h;
    node->frameFraction = position;
    node->retimeScale = 1.f;
    node->retimeStrength = 1.f;
    node->retimeShutterSamples = 1.f;
    node->videoSource.fileName = "clip.mp4";
    node->videoSource.sourceFrameCount = frameCount;
    node->videoSource.sourceWidth = w;
    node->videoSource.sourceHeight = h;
    return node;
}

class PixelGenerator : public ::testing::Test {
protected:
    // Binding has to come before the first fakeKit() call, which finds nothing until the library
    // is loaded.
    static void SetUpTestSuite() { ASSERT_EQ(kronos::bindKronosLibrary(FAKE_RETIME_KIT), 0); }
    void SetUp() override {
        ASSERT_NE(fakeKit(), nullptr);
        *fakeKit() = FakeKitLog{};
        // A zeroed log would make the very first retime call ask for the extra frame; -1 matches
        // no call.
        fakeKit()->extraCall = -1;
        start = renderer.pool.imagesInUseCount();
    }
    // Runs after the test body's locals are gone, so the generators have already let go of their
    // output images and any image still live is a leak.
    void TearDown() override { EXPECT_EQ(fakeKit()->imagesLive, 0) << "kit images left behind"; }
    // Takes each image out of its owning pointer before handing it to the pool, so that it has one
    // owner only. The count then returns to start only if generate() also gave back its imports
    // and the images it replaced.
    void releaseEyes(GeneratorNode& node) {
        for (auto* eye : {&node.leftEyeImage, &node.rightEyeImage}) {
            if (*eye) renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(eye->release()));
        }
        EXPECT_EQ(renderer.pool.imagesInUseCount(), start) << "images left out of the pool";
    }
    // Must stay declared before importer, which keeps a reference to this renderer's pool.
    GeneratorRenderer renderer;
    FakeImporter importer{renderer.pool};
    uint32_t start = 0;
};

TEST_F(PixelGenerator, RefusesBadArgumentsAndLeavesPreviewsAlone) {
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
    auto node = videoNode(64, 32, 1.5f);
    TRMediaPlayerImageAsyncPipeline* sentinel = nullptr;
    renderer.pool.acquireImageChecked(&sentinel, 8, 8);
    // An image already on the node shows that refusals and previews return before the node's old
    // images are cleared.
    node->leftEyeImage.reset(sentinel);
    struct Case {
        const char* what;
        uint32_t purpose, format, depth;
        int32_t decodeClass;
        TRStatus status;
    } cases[] = {
        {"preview", 2, 6, 8, 1, kTROk},     {"format 2", 1, 2, 8, 1, kTRBadArgument},
        {"depth 16", 1, 6, 16, 1, kTRBadArgument}, {"decode class 5", 1, 6, 8, 5, kTRBadArgument},
        {"decode class 0", 1, 6, 8, 0, kTRBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generator.generate(node.get(), c.purpose, c.format, c.depth, c.decodeClass, false), c.status) << c.what;
        EXPECT_EQ(node->leftEyeImage.get(), sentinel) << c.what;
    }
    EXPECT_EQ(generator.generate(nullptr, 1, 6, 8, 1, false), kTRBadArgument);
    EXPECT_EQ(fakeKit()->retimeCalls, 0);
    EXPECT_EQ(fakeKit()->cachesCreated, 0);
    releaseEyes(*node);
}

// Through the generator bases: images and sets come from the renderer's pool
// (or the generator's own), and the flags answer 0.
TEST_F(PixelGenerator, BasesServeImagesFromTheRightPool) {
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
    TRMediaPlayerPixelGeneratorSync* sync = &generator;
    TRMediaPlayerPixelGenerator* base = &generator;
    EXPECT_EQ(0, base->getGeneratorFlag());
    EXPECT_EQ(0, sync->getSyncFlag());
    EXPECT_EQ(kTROk, base->prepare());
    auto node = videoNode(64, 32, 1.5f);
    // Purpose 2 is a preview: it succeeds without making an image, so the count taken next is a
    // clean baseline.
    EXPECT_EQ(kTROk, sync->generate(node.get(), 2, 6, 8, 1, false));
    const uint32_t before = renderer.pool.imagesInUseCount();
    TRMediaPlayerImageSetAsyncPipeline set;
    for (uint32_t key : {8u, 16u}) {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        ASSERT_EQ(kTROk, base->acquireImage(&image, 8, 8));
        set.images[key] = image;
    }
    EXPECT_EQ(before + 2, renderer.pool.imagesInUseCount());
    EXPECT_EQ(kTROk, base->releaseImageSet(&set));
    EXPECT_TRUE(set.images.empty());
    EXPECT_EQ(before, renderer.pool.imagesInUseCount());

    TRMediaPlayerImageManager own(nullptr);
    // With no renderer, the generator falls back on the pool passed as its third argument.
    TRMediaPlayerPixelGeneratorOpticalFlowSync alone(&importer, nullptr, &own);
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    ASSERT_EQ(kTROk, alone.acquireImage(&image, 4, 4));
    EXPECT_EQ(1u, own.imagesInUseCount());
    EXPECT_EQ(kTROk, alone.releaseImage(image));
    // A missing image is the pool's to refuse, after the choice of pool.
    EXPECT_EQ(kTRBadArgument, alone.releaseImage(nullptr));
    TRMediaPlayerPixelGeneratorOpticalFlowSync none(&importer, nullptr, nullptr);
    // With neither pool the answer is kTRNotAllowed, even for an empty set or a null image,
    // because the pool is chosen before the argument is looked at.
    EXPECT_EQ(kTRNotAllowed, none.releaseImageSet(&set));
    EXPECT_EQ(kTRNotAllowed, none.releaseImage(nullptr));
}

// The inner scope destroys the generator before the last check, which expects every cache the kit
// created to have been deleted with it.
TEST_F(PixelGenerator, ScalesTheOutputAndKeepsCachesWithinOneInterval) {
    {
        TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
        auto node = videoNode(1920, 1080, 10.2f);
        ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 3, false), kTROk);
        int32_t w = 0, h = 0, format = 0, depth = 0;
        node->leftEyeImage->getDimensions(&w, &h);
        node->leftEyeImage->getFormat(&format);
        node->leftEyeImage->getBitDepth(&depth);
        EXPECT_EQ(w, 480);
        EXPECT_EQ(h, 270);
        EXPECT_EQ(format, 6);
        EXPECT_EQ(depth, 8);
        EXPECT_FALSE(node->rightEyeImage);
        // The kit copied frame 10 (samples 10 * 256): 8-bit 10 in every colour byte.
        EXPECT_EQ(static_cast<const uint8_t*>(node->leftEyeImage->getPixelData())[0], 10);
        // Position 10.2 needs the two frames around it, 10 and 11.
        EXPECT_EQ((std::vector<uint32_t>{10, 11}), importer.frames);
        EXPECT_EQ(fakeKit()->rangeCount, 30);

        struct Step {
            float position;
            // Running total of caches. 10.8 stays between frames 10 and 11 and reuses the first;
            // 11.0 opens a new interval. -0.5 and 0.4 share one cache, so a negative position
            // counts as interval 0 and not as -1.
            int cachesCreated;
        } steps[] = {{10.8f, 1}, {11.0f, 2}, {-0.5f, 3}, {0.4f, 3}};
        for (const Step& s : steps) {
            node->frameFraction = s.position;
            ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 3, false), kTROk) << s.position;
            EXPECT_EQ(fakeKit()->cachesCreated, s.cachesCreated) << s.position;
        }
        // Five generate calls, the first plus four steps, at two frames each.
        EXPECT_EQ(importer.frames.size(), 10u) << "each call imports its frames afresh";
        releaseEyes(*node);
    }
    EXPECT_EQ(fakeKit()->cachesDeleted, fakeKit()->cachesCreated);
}

TEST_F(PixelGenerator, StillSetsNameTheirFramesAndStereoUsesOnlyFirstViewImports) {
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
    auto node = videoNode(64, 32, 7.0f);
    node->sourceKind = 8;
    node->stillImageSource.fileName = "own.jpg";
    // Five names for a set of 20 images: indices 0 to 4 have their own file, and later ones fall
    // back on fileName.
    node->stillImageSource.fileList = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    node->stillImageSource.imageCount = 20;
    node->stillImageSource.sourceWidth = 64;
    node->stillImageSource.sourceHeight = 32;
    ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTROk);
    EXPECT_EQ((std::vector<std::string>{"own.jpg", "own.jpg"}), importer.names) << "frames 7 and 8 lie past the list";
    node->frameFraction = 3.5f;
    importer.names.clear();
    ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTROk);
    // Position 3.5 lies between frames 3 and 4, which are list entries d and e.
    EXPECT_EQ((std::vector<std::string>{"d.jpg", "e.jpg"}), importer.names);

    // Second pass (retime call 1 of this generate) asks for frame 12, which the first never imported.
    const int live = fakeKit()->imagesLive;  // the generator's own output image
    *fakeKit() = FakeKitLog{};
    // The output image outlives the log reset. Without restoring the count, its later deletion
    // would take imagesLive below zero and fail TearDown.
    fakeKit()->imagesLive = live;
    fakeKit()->extraCall = 1;
    fakeKit()->extraFrame = 12;
    ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 1, true), kTROk);
    EXPECT_EQ(fakeKit()->extraWasNull, 1);
    EXPECT_TRUE(node->leftEyeImage);
    EXPECT_TRUE(node->rightEyeImage);
    // The two names from the mono call are still in the list, so the stereo call added just two:
    // each import delivers both views at once.
    EXPECT_EQ(importer.names.size(), 4u) << "the second view imported nothing";
    releaseEyes(*node);
}

// User data of a kind the generator cannot copy along with the video source, used to make it fail
// before the kit is involved.
class ForeignCodecData : public TRMediaPlayerImporterUserData {
public:
    uint32_t getKindCode() const override { return 0x61766331; }
};

TEST_F(PixelGenerator, FailuresLeaveTheNodeEmptyAndNothingBehind) {
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
    auto node = videoNode(64, 32, 2.5f);
    // Succeeds first, so that the node holds an image and the next failure can be seen to clear
    // it.
    ASSERT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTROk);
    ASSERT_TRUE(node->leftEyeImage);

    node->videoSource.codecUserData = std::make_unique<ForeignCodecData>();
    EXPECT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTROutOfMemory) << "codec data that cannot be copied";
    EXPECT_FALSE(node->leftEyeImage);
    EXPECT_FALSE(node->rightEyeImage);
    node->videoSource.codecUserData.reset();

    fakeKit()->failRetime = 1;
    EXPECT_EQ(generator.generate(node.get(), 1, 6, 8, 1, true), kTRFailed);
    EXPECT_FALSE(node->leftEyeImage);
    fakeKit()->failRetime = 0;

    // Neither video (1) nor still set (8), so there is no source to import from.
    node->sourceKind = 2;
    EXPECT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTRFailed);
    node->sourceKind = 1;

    // Source frames with an alpha channel are refused: the kit gets no frame.
    importer.withAlpha = true;
    fakeKit()->nullFetches = 0;
    EXPECT_EQ(generator.generate(node.get(), 1, 6, 8, 1, false), kTROk);
    // One fetch each for frames 2 and 3 around position 2.5. The call still succeeds, as a missing
    // frame is passed to the kit as null and not treated as an error.
    EXPECT_EQ(fakeKit()->nullFetches, 2);
    releaseEyes(*node);
}

// A frame of generator nodes (kinds as given), with the given node GUIDs.
std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualSync> generatorFrame(const std::vector<TRMediaPlayerUUID>& guids,
                                                                          const std::vector<int32_t>& kinds,
                                                                          int32_t decodeClass = 1) {
    // The two vectors run in parallel, so kinds needs at least as many entries as guids.
    auto info = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualSync>();
    info->decodeResolution = decodeClass;
    for (size_t i = 0; i < guids.size(); ++i) {
        auto node = videoNode(64, 32, 2.5f);
        node->nodeGuid = guids[i];
        node->generatorKind = kinds[i];
        // Ownership moves into a pointer of the base type first, because a unique_ptr to the
        // derived node cannot bind to a reference to one of the base.
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
        info->addTypedNode(base);
    }
    return info;
}

// Borrowed pointer, owned by the frame; null if the node is of another type.
GeneratorNode* generatorNode(TRMediaPlayerPlayListRenderInfoVisual& info, size_t n) {
    return dynamic_cast<GeneratorNode*>(info.getNodes()[n].get());
}

TEST_F(PixelGenerator, StageKeepsGeneratorsAcrossTheFramesOfAClip) {
    TRMediaPlayerPixelGeneratorManager stage(&importer, &renderer);
    EXPECT_EQ(stage.start(), kTRNotSupported);
    EXPECT_EQ(stage.renderPixelGenerators(nullptr), kTRBadArgument);
    // The nodes are rebuilt for every frame; these GUIDs are what stays the same, letting the
    // stage find a node's generator again.
    const std::vector<TRMediaPlayerUUID> guids(3);
    for (int frame = 0; frame < 3; ++frame) {
        auto info = generatorFrame(guids, {1, 2, 1});
        ASSERT_EQ(stage.renderPixelGenerators(info.get()), kTROk) << "a node of another kind leaves the status";
        info->lockNodes();
        EXPECT_TRUE(generatorNode(*info, 0)->leftEyeImage);
        EXPECT_FALSE(generatorNode(*info, 1)->leftEyeImage) << "kind 2 is skipped";
        EXPECT_TRUE(generatorNode(*info, 2)->leftEyeImage);
        info->unlockNodes();
        renderer.pool.releaseNodeImages(info.get());
    }
    // Two nodes of kind 1 over three frames: one generator each, not one per frame.
    EXPECT_EQ(stage.generatorsMade(), 2u);
    EXPECT_EQ(fakeKit()->cachesCreated, 2) << "the kit's caches live on with their generators";

    // Half-resolution render: generated at full size, the node's factors halved.
    auto half = generatorFrame({guids[0]}, {1}, 2);
    ASSERT_EQ(stage.renderPixelGenerators(half.get()), kTROk);
    GeneratorNode* node = generatorNode(*half, 0);
    // The stage moves the reduction from decoding to drawing: class 2 becomes 1 and both factors
    // go from 1 to 0.5, while the image keeps the full 64x32.
    EXPECT_EQ(node->decodeResolution, 1);
    EXPECT_DOUBLE_EQ(node->horizontalScale, 0.5);
    EXPECT_DOUBLE_EQ(node->verticalScale, 0.5);
    int32_t w = 0, h = 0;
    node->leftEyeImage->getDimensions(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(stage.cachedGenerators(), 1u) << "generators of nodes that left the frame are dropped";
    renderer.pool.releaseNodeImages(half.get());

    auto none = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualSync>();
    // A frame without nodes is valid and empties the generator cache.
    EXPECT_EQ(stage.renderPixelGenerators(none.get()), kTROk);
    EXPECT_EQ(stage.cachedGenerators(), 0u);
    EXPECT_EQ(renderer.pool.imagesInUseCount(), start);
}

TEST_F(PixelGenerator, StageSkipsFailingNodesAndDropsTheirGenerators) {
    TRMediaPlayerPixelGeneratorManager stage(&importer, &renderer);
    const std::vector<TRMediaPlayerUUID> guids(2);
    auto info = generatorFrame(guids, {1, 1});
    generatorNode(*info, 0)->horizontalScale = 0.0;  // not positive: skipped
    EXPECT_EQ(stage.renderPixelGenerators(info.get()), kTROk) << "the last node decides the status";
    EXPECT_FALSE(generatorNode(*info, 0)->leftEyeImage);
    EXPECT_TRUE(generatorNode(*info, 1)->leftEyeImage);
    // Only the second node's generator remains; the skipped node does not keep one.
    EXPECT_EQ(stage.cachedGenerators(), 1u);
    renderer.pool.releaseNodeImages(info.get());

    fakeKit()->failRetime = 1;
    auto failing = generatorFrame(guids, {1, 1});
    EXPECT_EQ(stage.renderPixelGenerators(failing.get()), kTRFailed);
    EXPECT_EQ(stage.cachedGenerators(), 0u);
    fakeKit()->failRetime = 0;

    const int retimesBefore = fakeKit()->retimeCalls;
    // The mode is 2 just while the stage is constructed and back to 1 before it renders, which
    // shows that the stage remembers the mode it started with.
    renderer.renderMode = 2;
    TRMediaPlayerPixelGeneratorManager preview(&importer, &renderer);
    renderer.renderMode = 1;
    auto previewFrame = generatorFrame(guids, {1, 1});
    EXPECT_EQ(preview.renderPixelGenerators(previewFrame.get()), kTROk);
    EXPECT_FALSE(generatorNode(*previewFrame, 0)->leftEyeImage) << "previews make no frames";
    // A preview counts as success, so the generators are kept although they made nothing.
    EXPECT_EQ(preview.cachedGenerators(), 2u);
    EXPECT_EQ(fakeKit()->retimeCalls, retimesBefore) << "the preview never reaches the kit";

    TRMediaPlayerPixelGeneratorManager orphan(nullptr, &renderer);
    EXPECT_EQ(orphan.renderPixelGenerators(info.get()), kTRNotValid);
    EXPECT_EQ(renderer.pool.imagesInUseCount(), start);
}

// Body of a child process in which the kit was never bound. Each failed check has its own exit
// code, so the parent's message tells which one it was: 90 already bound, 91 wrong status, 92
// something imported or made.
KZTEST_CHILD_ROLE(GeneratorWithoutKit) {
    if (kronos::isKronosBound()) return 90;
    GeneratorRenderer renderer;
    FakeImporter importer(renderer.pool);
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(&importer, &renderer);
    auto node = videoNode(64, 32, 1.5f);
    const TRStatus s = generator.generate(node.get(), 1, 6, 8, 1, false);
    if (s != kTRNotSupported) return 91;
    if (!importer.frames.empty() || node->leftEyeImage) return 92;
    return 0;
}

TEST(PixelGeneratorUnbound, KitPathFromFolder) {
    using Flow = TRMediaPlayerPixelGeneratorOpticalFlowSync;
    // An empty folder gives an empty path and not a bare library name; a trailing slash is not
    // doubled.
    EXPECT_EQ(Flow::kronosLibraryPath(""), "");
    EXPECT_EQ(Flow::kronosLibraryPath("/opt/kavex"), "/opt/kavex/libKronosKavex.so");
    EXPECT_EQ(Flow::kronosLibraryPath("/opt/kavex/"), "/opt/kavex/libKronosKavex.so");
}

// Needs a process of its own, since the fixture above binds the kit for the whole process and test
// order is not fixed.
TEST(PixelGeneratorUnbound, AnUnboundKitAnswers21AndCallsNothing) {
    const int pid = kztest::spawnChildRole("GeneratorWithoutKit");
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 60000);
    // The exit code means something only after a normal exit; a child killed by a signal has none.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
