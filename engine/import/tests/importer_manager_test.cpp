// The importer manager with real importers: intermediate-codec movies written
// by the test, an H.264 clip made by ffmpeg and TurboJPEG stills.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "engine/import/decode_runtime.h"
#include "engine/import/importer_manager.h"
#include "engine/import/jpeg_importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "import_test_util.h"
#include "testsupport/media/media_fixtures.h"
#include "trhd_fixtures.h"

namespace {

// The manager chooses an importer by these codes. 0x58585858, used in the tests below, is a code
// it has no importer for.
constexpr uint32_t kMgrTrhd = 0x54524844, kMgrAvc1 = 0x61766331, kMgrJpeg = 0x6A706567;

struct ManagerSources {
    kztest::TempDir dir;
    std::string trhdA, trhdB, avc, jpeg, brokenJpeg;
};

// Built on the first call and kept for the rest of the process, so the tests share one set of
// files and the paths stay valid between them. The tests only read these files.
ManagerSources* managerSources() {
    static ManagerSources* s = [] {
        auto* m = new ManagerSources;
        std::vector<trhdfix::Bytes> frames;
        // Four frames give the source indices 0 to 3, which is why the stage tests below take
        // their index modulo 4.
        for (int i = 0; i < 4; ++i) frames.push_back(trhdfix::sample(64, 32, i));
        m->trhdA = m->dir.file("a.mov");
        // Both movies hold the same frames under different paths, so they count as two sources
        // with an importer each.
        m->trhdB = m->dir.file("b.mov");
        trhdfix::writeMov(m->trhdA, frames, 64, 32);
        trhdfix::writeMov(m->trhdB, frames, 64, 32);
        m->jpeg = m->dir.file("still.jpg");
        const std::string bytes = kzmedia::encodeJpeg(48, 32, false);
        kztest::writeFile(m->jpeg, bytes);
        m->brokenJpeg = m->dir.file("broken.jpg");
        // Whole headers and an end marker, but half the scan: readable, not decodable.
        kztest::writeFile(m->brokenJpeg, bytes.substr(0, bytes.size() / 2) + "\xFF\xD9");
        // The path is set even when ffmpeg is missing and no file gets written. A test that
        // decodes the clip must start with REQUIRE_FFMPEG; the others use it where its codec is
        // turned down.
        m->avc = m->dir.file("avc.mp4");
        if (kztest::haveProgram("ffmpeg"))
            makeMedia({"-f", "lavfi", "-i", "testsrc2=s=64x32:rate=30", "-t", "1", "-c:v", "libx264", m->avc});
        return m;
    }();
    return s;
}

// The 64 by 32 size is written for whatever file is named, also for the 48 by 32 JPEG. Black
// images take their size from these fields.
std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync> managerNode(const std::string& file,
                                                                                 uint32_t codec, uint32_t frame = 0) {
    auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
    node->fileName = file;
    node->codecFourCC = codec;
    node->sourceFrameIndex = frame;
    node->sourceWidth = 64;
    node->sourceHeight = 32;
    return node;
}

class ImporterManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadMediaFoundation(); }
    // One test switches the mode to 1, and the setting lives outside the fixture, so it is put
    // back to 2 before the next test runs.
    void TearDown() override { setGpuPathMode(2); }

    // Releasing the slot passes ownership from the node to the pool and leaves the slot empty, so
    // the node can be imported again. Empty slots are skipped, which lets callers use this after a
    // failed import.
    void giveBack(TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync& node) {
        for (auto* slot : {&node.leftEyeImage, &node.rightEyeImage})
            if (*slot) images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
    }
    // Cleared: every byte 0.
    static bool isBlack(const TRMediaPlayerImage& image) {
        void* p = nullptr;
        image.getPixels(&p, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(p);
        // An image without pixels is not black; without this check the loop would run zero times
        // and report success.
        if (!bytes || image.getPixelDataSize() <= 0) return false;
        for (int64_t i = 0; i < image.getPixelDataSize(); ++i)
            if (bytes[i]) return false;
        return true;
    }

    // The managers are locals of the test bodies and hold pointers to these two pools. As fixture
    // members the pools outlive them.
    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
};

TEST_F(ImporterManagerTest, CodecsWithoutImporterGiveFiveAndCacheNothing) {
    TRMediaPlayerImporterManager manager(&images, &buffers, 2);
    // The file is a readable movie, so the unknown code alone makes the import fail.
    auto node = managerNode(managerSources()->trhdA, 0x58585858);
    EXPECT_EQ(kTRFailed, manager.importNode(node.get(), 6, 0, 8, 1, false));
    EXPECT_EQ(0u, manager.importerCount());
    // In this mode the H.264 code has no importer either. The import fails on the codec, so the
    // test holds whether or not ffmpeg made the clip.
    setGpuPathMode(1);
    auto avc = managerNode(managerSources()->avc, kMgrAvc1);
    EXPECT_EQ(kTRFailed, manager.importNode(avc.get(), 6, 0, 8, 1, false));
    EXPECT_EQ(0u, manager.importerCount());
    EXPECT_EQ(kTROk, manager.importNode(nullptr, 6, 0, 8, 1, false));
}

TEST_F(ImporterManagerTest, SixteenBitRgbFillsEveryKindOfNode) {
    REQUIRE_FFMPEG();
    TRMediaPlayerImporterManager manager(&images, &buffers, 2);
    for (auto [file, codec] : {std::pair{managerSources()->trhdA, kMgrTrhd}, std::pair{managerSources()->avc, kMgrAvc1},
                               std::pair{managerSources()->jpeg, kMgrJpeg}}) {
        auto node = managerNode(file, codec, 1);
        // The arguments after the node include the pixel format (2), the bit depth (16), the
        // decode size (1) and whether the right eye is wanted too. Source frame 1 is asked of the
        // JPEG as well, which has a single picture, and still succeeds.
        ASSERT_EQ(kTROk, manager.importNode(node.get(), 2, 3, 16, 1, false)) << file;
        ASSERT_TRUE(node->leftEyeImage) << file;
        int32_t format = 0, bits = 0;
        node->leftEyeImage->getFormat(&format);
        node->leftEyeImage->getBitDepth(&bits);
        EXPECT_EQ(2, format) << file;
        EXPECT_EQ(16, bits) << file;
        giveBack(*node);
    }
    // Importers stay after their import: three sources, three importers.
    EXPECT_EQ(3u, manager.importerCount());
}

// The manager's last constructor argument separates the two behaviours: 2 gives black images and
// kTROk for a source that cannot be decoded, 1 gives an error and leaves the node empty.
TEST_F(ImporterManagerTest, FailedSourceIsBlackForPlayersAndAnErrorForExport) {
    TRMediaPlayerImporterManager players(&images, &buffers, 2);
    auto node = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
    const std::string key = importSourceKey(*node);
    ASSERT_EQ(kTROk, players.importNode(node.get(), 6, 0, 8, 1, false));
    ASSERT_TRUE(node->leftEyeImage);
    EXPECT_TRUE(isBlack(*node->leftEyeImage));
    EXPECT_TRUE(players.isFailedSource(key));
    giveBack(*node);
    // Later imports of the source neither request nor wait: black at once.
    const uint64_t before = jpegDecodeCount();
    // Both eyes are asked for now although the first import wanted one. The unchanged decode count
    // shows that the black images come from the remembered failure and not from another attempt.
    ASSERT_EQ(kTROk, players.importNode(node.get(), 6, 0, 8, 1, true));
    EXPECT_TRUE(node->leftEyeImage && node->rightEyeImage);
    EXPECT_EQ(before, jpegDecodeCount());
    giveBack(*node);

    // A new manager has no record of the failure the first one saw. Its first import meets the
    // broken file, and the repeat must fail too.
    TRMediaPlayerImporterManager exporter(&images, &buffers, 1);
    EXPECT_NE(kTROk, exporter.importNode(node.get(), 6, 0, 8, 1, false));
    EXPECT_FALSE(node->leftEyeImage);
    EXPECT_NE(kTROk, exporter.importNode(node.get(), 6, 0, 8, 1, false));
}

TEST_F(ImporterManagerTest, BlackImagesTakeTheNodesSizeAndTheRequestedDepth) {
    struct Case {
        uint32_t bits;
        int32_t width, height;
    };
    for (const Case& c : {Case{8, 64, 32}, Case{16, 40, 24}, Case{10, 30, 18}}) {
        TRMediaPlayerImporterManager manager(&images, &buffers, 2);
        auto node = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
        // Two of the three cases match neither the JPEG's 48 by 32 nor the helper's 64 by 32, so
        // the size can only have come from the node.
        node->sourceWidth = c.width;
        node->sourceHeight = c.height;
        ASSERT_EQ(kTROk, manager.importNode(node.get(), 6, 0, c.bits, 1, true)) << c.bits;
        for (auto* image : {node->leftEyeImage.get(), node->rightEyeImage.get()}) {
            ASSERT_TRUE(image) << c.bits;
            int32_t format = 0, bits = 0, width = 0, height = 0;
            image->getFormat(&format);
            image->getBitDepth(&bits);
            image->getDimensions(&width, &height);
            EXPECT_EQ(6, format);
            EXPECT_EQ(int32_t(c.bits), bits);
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
            EXPECT_TRUE(isBlack(*image)) << c.bits;
        }
        giveBack(*node);
    }
}

// A node imported on its own takes the requested decode size as a video node
// does, also when it was made from a still.
TEST_F(ImporterManagerTest, NodeImportedAloneIsSizedAsVideo) {
    TRMediaPlayerImporterManager manager(&images, &buffers, 2);
    auto node = managerNode(managerSources()->trhdA, kMgrTrhd);
    node->fromStillImage = 1;
    ASSERT_EQ(kTROk, manager.importNode(node.get(), 6, 0, 8, 2, false));
    EXPECT_EQ(2, node->decodeResolution);
    int32_t width = 0;
    ASSERT_TRUE(node->leftEyeImage);
    node->leftEyeImage->getWidth(&width);
    // Decode size 2 halves the source: 64 wide becomes 32. The still mark set above does not
    // change that.
    EXPECT_EQ(32, width);
    giveBack(*node);
}

// A failed source whose node gets no black images takes no part in the pass:
// its importer is released like any other left out.
TEST_F(ImporterManagerTest, FailedSourceWithoutBlackImagesIsLeftOut) {
    TRMediaPlayerImporterManager exporter(&images, &buffers, 1);
    auto broken = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
    const std::string key = importSourceKey(*broken);
    EXPECT_NE(kTROk, exporter.importNode(broken.get(), 6, 0, 8, 1, false));
    ASSERT_TRUE(exporter.isFailedSource(key));
    // The importer outlives the failed import, so its absence after the pass below is the work of
    // that pass.
    ASSERT_TRUE(exporter.hasImporter(key));

    TRMediaPlayerPlayListRenderInfoVisualSync info;
    info.initialised = 1;
    info.decodeResolution = 1;
    auto again = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
    // With the guid copied, the new node counts as the same source as the first, whose failure the
    // manager has on record.
    again->nodeGuid = broken->nodeGuid;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> failed = std::move(again);
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> good = managerNode(managerSources()->trhdA, kMgrTrhd);
    // addNode takes ownership of the node, so the raw pointer has to be fetched before it. It
    // stays valid as long as info lives.
    auto* goodRaw = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(good.get());
    info.addNode(failed, true);
    info.addNode(good, true);
    exporter.importRenderInfo(&info);
    EXPECT_FALSE(exporter.hasImporter(key));
    EXPECT_TRUE(exporter.hasImporter(importSourceKey(*goodRaw)));
    giveBack(*goodRaw);
}

// The pass answers the last step that set a status: the waits after a node
// that was skipped, except that a failed source's node left without images
// fails it.
TEST_F(ImporterManagerTest, PassAnswersItsLastStepUnlessANodeIsLeftWithoutImages) {
    enum Source { kGood, kUnknown, kFailed };
    struct Case {
        std::vector<Source> nodes;
        int32_t mode;
        TRStatus expected;
    };
    // A node with an unknown codec sets a failure, but the wait for a good node comes later and
    // replaces it with kTROk, in either order. Alone, nothing follows and kTRFailed stands. A
    // failed source in mode 2 gets black images and does no harm; in mode 1 it gets none, and
    // kTRNotValid outlasts the good node's success.
    const Case cases[] = {
        {{kGood, kUnknown}, 2, kTROk},
        {{kUnknown, kGood}, 2, kTROk},
        {{kUnknown}, 2, kTRFailed},
        {{kFailed, kGood}, 2, kTROk},
        {{kFailed, kGood}, 1, kTRNotValid},
    };
    for (const Case& c : cases) {
        TRMediaPlayerImporterManager manager(&images, &buffers, c.mode);
        auto broken = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
        // A fixed guid lets the kFailed nodes below name this same source.
        broken->nodeGuid.isSet = 1;
        broken->nodeGuid.guid.data1 = 7;
        // This import puts the source on the failed list before the pass. Its status is not
        // checked because it differs by mode: kTROk with black images in 2, an error in 1.
        manager.importNode(broken.get(), 6, 0, 8, 1, false);
        ASSERT_TRUE(manager.isFailedSource(importSourceKey(*broken)));
        giveBack(*broken);

        TRMediaPlayerPlayListRenderInfoVisualSync info;
        info.initialised = 1;
        info.decodeResolution = 1;
        std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*> added;
        for (Source source : c.nodes) {
            // The unknown case uses a readable movie with a code that has no importer, so it is
            // skipped for its codec and not recorded as a decode failure.
            auto node = source == kGood      ? managerNode(managerSources()->trhdA, kMgrTrhd)
                        : source == kUnknown ? managerNode(managerSources()->trhdB, 0x58585858)
                                             : managerNode(managerSources()->brokenJpeg, kMgrJpeg);
            if (source == kFailed) node->nodeGuid = broken->nodeGuid;
            added.push_back(node.get());
            std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> owned = std::move(node);
            ASSERT_EQ(0u, info.addNode(owned, true));
        }
        EXPECT_EQ(c.expected, manager.importRenderInfo(&info)) << c.mode << " " << c.nodes.size();
        for (auto* node : added) giveBack(*node);
    }
}

TEST_F(ImporterManagerTest, StillNodeGetsItsImagesBack) {
    TRMediaPlayerImporterManager manager(&images, &buffers, 2);
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync still;
    still.fileName = managerSources()->jpeg;
    still.fileType = kMgrJpeg;
    ASSERT_EQ(kTROk, manager.importStillNode(&still, 6, 0, 8, 1, true));
    ASSERT_TRUE(still.leftEyeImage && still.rightEyeImage);
    int32_t width = 0;
    still.leftEyeImage->getWidth(&width);
    // The still was given no size, so 48 comes from the JPEG itself.
    EXPECT_EQ(48, width);
    EXPECT_EQ(1, still.decodeResolution);
    // giveBack takes a video node, so the still's slots are emptied by hand in the same way.
    for (auto* slot : {&still.leftEyeImage, &still.rightEyeImage})
        images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
}

TEST_F(ImporterManagerTest, DirectionDecidesWhichIdleImportersStay) {
    TRMediaPlayerImporterManager manager(&images, &buffers, 2);
    EXPECT_EQ(kTROk, manager.setDirection(0));
    TRMediaPlayerPlayListRenderInfoVisualSync later;
    later.initialised = 1;
    later.frameNumber = 10;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> b = managerNode(managerSources()->trhdB, kMgrTrhd);
    b->frameNumber = 10;
    // The key is taken while b still owns the node; addNode moves it into later.
    const std::string keyB = importSourceKey(static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo&>(*b));
    later.addNode(b, true);

    // Runs one pass at the given frame that contains movie A and leaves B out. Whether B's
    // importer survives then depends on the direction and on how this frame compares with 10.
    auto renderOnlyA = [&](uint32_t frame) {
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        info.initialised = 1;
        info.frameNumber = frame;
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> a = managerNode(managerSources()->trhdA, kMgrTrhd);
        auto* raw = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(a.get());
        info.addNode(a, true);
        EXPECT_EQ(kTROk, manager.importRenderInfo(&info));
        giveBack(*raw);
    };
    // Forward (any forward speed): the importer prepared for frame 10
    // survives frames before it.
    ASSERT_EQ(kTROk, manager.setPlayRate(2));
    EXPECT_EQ(1, manager.direction);
    // Preparing makes the importer ahead of time; B is not rendered in this test, so there are no
    // images of it to give back.
    ASSERT_EQ(kTROk, manager.prepareImporters(&later));
    ASSERT_TRUE(manager.hasImporter(keyB));
    // Moving forward, frame 5 is before 10, so B is still to come and its importer stays. At frame
    // 11 playback has passed it and the importer goes.
    renderOnlyA(5);
    EXPECT_TRUE(manager.hasImporter(keyB));
    renderOnlyA(11);
    EXPECT_FALSE(manager.hasImporter(keyB));
    // Not playing: every importer left out goes.
    ASSERT_EQ(kTROk, manager.setDirection(0));
    ASSERT_EQ(kTROk, manager.prepareImporters(&later));
    // The same frame 5 that kept B's importer in forward play drops it at direction 0.
    renderOnlyA(5);
    EXPECT_FALSE(manager.hasImporter(keyB));
    EXPECT_EQ(1u, manager.importerCount());
    EXPECT_EQ(kTROk, manager.releaseAllImporters());
    EXPECT_EQ(0u, manager.importerCount());
}

}  // namespace

namespace {

// Takes the renderer's place for the stage tests: it owns both pools, counts what reaches it and
// puts finished images straight back. The counters and the set-up flag are atomic because the
// manager's threads call in while the test thread reads or changes them.
class ManagerRecordingRenderer : public TRMediaPlayerRendererVisualInterface,
                                 public TRMediaPlayerRendererVisualImportTargets {
public:
    ManagerRecordingRenderer() : pool(this) {}
    bool isSetUp() const override { return setUp.load(); }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }
    TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) override {
        arrivals.fetch_add(1);
        // Returning the image here keeps the pool supplied; a test that submits hundreds of
        // records would otherwise hold on to an image for each arrival.
        pool.releaseImage(image);
        return kTROk;
    }
    TRStatus postFrameCancel(const std::set<uint32_t>&) override { return kTROk; }
    TRStatus forwardToDispatcher(const std::string&, double, double) override {
        forwarded.fetch_add(1);
        return kTROk;
    }
    std::atomic<bool> setUp{true};
    std::atomic<int> arrivals{0};
    std::atomic<int> forwarded{0};
    TRMediaPlayerImageManager pool;
    TRMediaPlayerSampleBufferManager buffers;
};

// frame is the number the queue groups records by, while sourceFrame picks the picture inside the
// file. The fixed 6, 8 and 1 ask for the same format, depth and decode size as the synchronous
// imports.
TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties managerRecord(const std::string& file, uint32_t codec, uint32_t frame,
                                            uint32_t sourceFrame) {
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r;
    r.FileName = file;
    r.CodecFourCC = codec;
    r.frameNumber = frame;
    r.SrcFrameIndex = sourceFrame;
    r.CSpc = 6;
    r.BD = 8;
    r.DecodeRes = 1;
    r.sourceKey.isSet = 0;  // filed under the file name
    return r;
}

TRStatus submitOne(TRMediaPlayerImporterManager& manager, TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties record) {
    std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> one;
    one.push_back(std::move(record));
    const TRStatus s = manager.submitImportProperties(one);
    // The stage is woken only for a record the queue accepted; a refusal is returned to the caller
    // as it is.
    return s == kTROk ? manager.wake(1) : s;
}

TEST(ImporterManagerStage, AsynchronousImportersComeAndGo) {
    ManagerRecordingRenderer renderer;
    TRMediaPlayerImporterManager manager(&renderer, 2);
    ASSERT_EQ(kTROk, manager.start());
    ASSERT_EQ(kTROk, submitOne(manager, managerRecord(managerSources()->jpeg, kMgrJpeg, 1, 0)));
    ASSERT_TRUE(kztest::eventually([&] { return renderer.arrivals.load() == 1; }, 60000));
    EXPECT_EQ(1u, manager.asyncImporterCount());
    // Read right after the arrival without another wait, so the three forwards for this image must
    // come before it is submitted.
    EXPECT_EQ(3, renderer.forwarded.load());
    // A codec without an asynchronous importer: taken off the queue, dropped.
    ASSERT_EQ(kTROk, submitOne(manager, managerRecord(managerSources()->avc, kMgrAvc1, 2, 0)));
    // Fifty-one requests elsewhere release the idle JPEG importer.
    for (uint32_t i = 0; i < 51; ++i)
        ASSERT_EQ(kTROk, submitOne(manager, managerRecord(managerSources()->trhdA, kMgrTrhd, 3 + i, i % 4)));
    // One JPEG and 51 movie frames make 52. The H.264 record adds no arrival.
    ASSERT_TRUE(kztest::eventually([&] { return renderer.arrivals.load() == 52; }, 120000));
    // The idle importer may be released after the last image has arrived, so this is polled. The
    // one left belongs to movie A.
    EXPECT_TRUE(kztest::eventually([&] { return manager.asyncImporterCount() == 1; }, 60000));
    EXPECT_EQ(kTROk, manager.stop());
    EXPECT_EQ(0u, manager.asyncImporterCount());
}

// One thread imports synchronously while the test thread queues, wakes and cancels on the same
// manager. Movie B is used from both sides, so the two ways in meet on one source.
TEST(ImporterManagerStage, SynchronousAndStageWorkWithCancelsMeet) {
    ManagerRecordingRenderer renderer;
    TRMediaPlayerImporterManager manager(&renderer, 2);
    ASSERT_EQ(kTROk, manager.start());
    std::atomic<bool> done{false};
    std::thread player([&] {
        // The player stops when the main loop is done or after 500 rounds, whichever comes first,
        // and gives its images back each round.
        for (uint32_t i = 0; !done.load() && i < 500; ++i) {
            TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
            node.fileName = managerSources()->trhdB;
            node.codecFourCC = kMgrTrhd;
            node.sourceFrameIndex = i % 4;
            EXPECT_EQ(kTROk, manager.importNode(&node, 6, 0, 8, 1, false));
            for (auto* slot : {&node.leftEyeImage, &node.rightEyeImage})
                if (*slot) renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
        }
    });
    // A fixed seed repeats the same choice of cancels in each run; the thread timing still varies.
    std::mt19937 random(3);
    for (uint32_t frame = 0; frame < 500; ++frame) {
        std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> records;
        records.push_back(managerRecord(managerSources()->trhdA, kMgrTrhd, frame, frame % 4));
        records.push_back(managerRecord(managerSources()->trhdB, kMgrTrhd, frame, (frame + 1) % 4));
        records.push_back(managerRecord(managerSources()->jpeg, kMgrJpeg, frame, 0));
        records[1].sourceKey.isSet = 0;
        std::set<std::string> cancel;
        // In about one frame of four, one of its three records is picked for cancelling. Its key
        // is read before the records are handed to the manager.
        if (random() % 4 == 0) cancel.insert(records[random() % 3].getKey());
        ASSERT_EQ(kTROk, manager.submitImportProperties(records));
        ASSERT_EQ(kTROk, manager.wake(3));
        if (!cancel.empty()) {
            // The cancel follows the wake, so the record may be waiting, in work or finished
            // already. Each of these must answer kTROk, and the number of arrivals cannot be
            // predicted exactly.
            EXPECT_EQ(kTROk, manager.cancelRequests(cancel));
        }
    }
    // A loaded machine may not have run the stage's importers yet; stopping now would drop every record.
    EXPECT_TRUE(kztest::eventually([&] { return renderer.arrivals.load() > 0; }, 60000));
    done.store(true);
    // The player uses the manager and the pool, so it has to finish before the manager is stopped.
    player.join();
    EXPECT_EQ(kTROk, manager.stop());
    EXPECT_GT(renderer.arrivals.load(), 0);
    // 500 frames of three records set the ceiling at 1500. Cancels and the stop can lower it, and
    // the player's images come back in its nodes without being counted.
    EXPECT_LE(renderer.arrivals.load(), 1500);
}

TEST(ImporterManagerStage, QueueTakesOneFrameAtATime) {
    ManagerRecordingRenderer renderer;
    TRMediaPlayerImporterManager manager(&renderer, 2);
    std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> records;
    for (uint32_t frame : {7u, 7u, 8u}) records.push_back(managerRecord(managerSources()->jpeg, kMgrJpeg, frame, 0));
    // A manager that has not been started refuses the records and queues none, so the submission
    // after start begins from an empty queue.
    EXPECT_EQ(kTRNotRunning, manager.submitImportProperties(records));
    ASSERT_EQ(kTROk, manager.start());
    // The two records of frame 7 are queued, the one of frame 8 is refused.
    EXPECT_EQ(kTRBadArgument, manager.submitImportProperties(records));
    // Three wakes for two queued records: the extra one finds no work and must do no harm.
    EXPECT_EQ(kTROk, manager.wake(3));
    ASSERT_TRUE(kztest::eventually([&] { return renderer.arrivals.load() == 2; }, 60000));
    // Cancelling a record that was refused still answers kTROk. The unchanged count after the stop
    // confirms that frame 8 never entered the queue.
    EXPECT_EQ(kTROk, manager.cancelRequests({records[2].getKey()}));
    EXPECT_EQ(kTROk, manager.stop());
    EXPECT_EQ(2, renderer.arrivals.load());
    EXPECT_EQ(0u, manager.asyncImporterCount());
}

// A failed source's node that holds its images is blacked in place even when
// the renderer is no longer set up: only taking new images needs it.
TEST_F(ImporterManagerTest, BlackImagesInPlaceNeedNoSetUpRenderer) {
    ManagerRecordingRenderer renderer;
    TRMediaPlayerImporterManager manager(&renderer, 2);
    auto node = managerNode(managerSources()->brokenJpeg, kMgrJpeg);
    ASSERT_EQ(kTROk, manager.importNode(node.get(), 6, 0, 8, 1, false));
    ASSERT_TRUE(node->leftEyeImage);
    void* pixels = nullptr;
    ASSERT_EQ(kTROk, node->leftEyeImage->getPixelsForWriting(&pixels, nullptr));
    // One byte is dirtied so that the black check below fails unless the second import really
    // clears the held image again.
    static_cast<uint8_t*>(pixels)[0] = 0xFF;
    renderer.setUp = false;
    EXPECT_EQ(kTROk, manager.importNode(node.get(), 6, 0, 8, 1, false));
    EXPECT_TRUE(isBlack(*node->leftEyeImage));
    // A view it does not hold would need a new image.
    EXPECT_EQ(kTRNotValid, manager.importNode(node.get(), 6, 0, 8, 1, true));
    for (auto* slot : {&node->leftEyeImage, &node->rightEyeImage})
        if (*slot) renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
}

}  // namespace
