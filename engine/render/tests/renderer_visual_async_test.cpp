// The visual renderer's asynchronous pipeline over real stages, and the
// automatic resolution with injected render times and a fake owner.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include <sys/wait.h>

#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/gil/gil_runmode.h"
#include "engine/render/engine_statics.h"
#include "engine/render/effect_stage.h"
#include "engine/render/pipeline/dispatcher.h"
#include "renderer_visual_fixtures.h"
#include "trhd_fixtures.h"

namespace {

const bool g_asyncRendererCpuMode =
    std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

using rvtest::FakeOwner;

// Waits for a state the pipeline reaches by itself (a hang fails instead of
// blocking the run).
template <class Condition>
bool pipelineReaches(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Small solid-colour frames that change colour every frame.
std::unique_ptr<rvtest::TestList> rvColourList(uint32_t frames) {
    auto list = rvtest::makeList(64, 36, 1, 25);
    for (uint32_t i = 0; i < frames; ++i) rvtest::addSolid(list.get(), 0, i, (i % 7) / 6.0, 0.5, 0.25, 1, 1, 25);
    rvtest::layOut(list.get());
    return list;
}

// Records what the finisher delivers.
class RecordingRenderer : public TRMediaPlayerRendererVisual {
public:
    using TRMediaPlayerRendererVisual::TRMediaPlayerRendererVisual;
    TRStatus deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!delivered.insert(frame).second) ++duplicates;
        }
        return TRMediaPlayerRendererVisual::deliverFrame(frame, set);
    }
    std::mutex lock;
    std::set<uint32_t> delivered;
    int duplicates = 0;
};

TEST(RendererVisualAsync, DepthOneKeepsThreeFramesInFlight) {
    auto list = rvColourList(100);
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.startPipeline(10, 1, 0));
    EXPECT_EQ(3u, r.getQueueDepth());
    ASSERT_TRUE(pipelineReaches([&] { return r.readyFrameCount() == 3; }));
    EXPECT_EQ(13u, r.getDispatchCursor());
    EXPECT_EQ(3u, r.dispatcherSignals());
    for (uint32_t f : {10u, 11u, 12u}) EXPECT_TRUE(r.hasReadyFrame(f)) << f;
    EXPECT_EQ(kTROk, r.stopPipeline());
    EXPECT_EQ(0u, r.readyFrameCount());
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

TEST(RendererVisualAsync, TakingAFrameDropsTheStaleOnes) {
    auto list = rvColourList(200);
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.startPipeline(100, 3, 30000));
    ASSERT_EQ(3u, r.readyFrameCount());  // the pre-roll waited for them
    TRMediaPlayerImageManager* pool = r.getImageManager();
    for (uint32_t f : {8u, 9u, 10u, 12u}) {
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        ASSERT_EQ(kTROk, pool->acquireImageSet({8u}, set, 64, 36));
        set->frameNumber = f;
        ASSERT_EQ(kTROk, r.deliverFrame(f, set));
    }
    TRMediaPlayerImageSetAsyncPipeline twice;
    EXPECT_EQ(kTRFailed, r.deliverFrame(12, &twice));
    const uint64_t signals = r.dispatcherSignals();
    TRMediaPlayerImageSetAsyncPipeline set;
    ASSERT_EQ(kTROk, r.takeFrame(10, &set));
    EXPECT_EQ(1u, set.images.size());
    EXPECT_EQ(10u, set.frameNumber);
    EXPECT_EQ(signals + 3, r.dispatcherSignals());
    EXPECT_FALSE(r.hasReadyFrame(8));
    EXPECT_FALSE(r.hasReadyFrame(9));
    EXPECT_FALSE(r.hasReadyFrame(10));
    EXPECT_TRUE(r.hasReadyFrame(12));
    r.releaseImageSet(&set);
    EXPECT_EQ(kTROk, r.stopPipeline());
    EXPECT_EQ(0u, pool->imagesInUseCount());
}

TEST(RendererVisualAsync, MissesResyncAheadByTheDepth) {
    auto list = rvColourList(100);
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    r.setMissTolerance(1);
    ASSERT_EQ(kTROk, r.startPipeline(35, 5, 30000));
    ASSERT_TRUE(pipelineReaches([&] { return r.readyFrameCount() == 5; }));
    ASSERT_EQ(40u, r.getDispatchCursor());
    TRMediaPlayerImageSetAsyncPipeline set;
    EXPECT_EQ(kTRFrameNotReady, r.takeFrame(60, &set));
    EXPECT_TRUE(r.isResyncPending());
    // The frames from the lowest held one up to 44 are abandoned; 45 on are made.
    ASSERT_TRUE(pipelineReaches([&] { return r.hasReadyFrame(49) && r.readyFrameCount() == 5; }));
    for (uint32_t f = 35; f < 45; ++f) EXPECT_FALSE(r.hasReadyFrame(f)) << f;
    EXPECT_EQ(50u, r.getDispatchCursor());
    EXPECT_EQ(kTRBeforeResync, r.takeFrame(41, &set));
    EXPECT_EQ(kTROk, r.takeFrame(45, &set));
    EXPECT_FALSE(r.isResyncPending());
    r.releaseImageSet(&set);
    EXPECT_EQ(kTRPastDispatchRange, r.takeFrame(100, &set));
    EXPECT_EQ(kTRPastDispatchRange, r.takeFrame(500, &set));
    EXPECT_EQ(kTROk, r.stopPipeline());
    EXPECT_EQ(kTRPipelineNotRunning, r.takeFrame(46, &set));
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

// A frame is waited for only until the caller's time is up. A frame given up
// and finished late goes back at once with its permission, and moves the
// cursor on by as many frames as it was late; those are never made.
TEST(RendererVisualAsync, LateFramesGoBackAndMoveTheCursorOn) {
    auto list = rvColourList(100);
    RecordingRenderer r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    r.setSkipAheadOfLateFrames(true);
    ASSERT_EQ(kTROk, r.startPipeline(10, 3, 30000));
    ASSERT_EQ(3u, r.readyFrameCount());
    EXPECT_TRUE(r.waitForReadyFrame(11, 10000));
    // Frame 60 is never made at this depth: the wait ends by the caller's time alone.
    EXPECT_FALSE(r.waitForReadyFrame(60, 50));
    // Given up on 12: 10 to 12 go back, three permissions; 13 to 15 are made.
    const uint64_t signals = r.dispatcherSignals();
    ASSERT_EQ(kTROk, r.dropFrame(12));
    EXPECT_EQ(signals + 3, r.dispatcherSignals());
    ASSERT_TRUE(pipelineReaches([&] { return r.readyFrameCount() == 3; }));
    EXPECT_EQ(16u, r.getDispatchCursor());
    // Given up on 15: 13 to 15 go back; 16 to 18 are made. A 14 that comes
    // then goes back at once with its permission; it was two frames late, so
    // the cursor moves on by two.
    ASSERT_EQ(kTROk, r.dropFrame(15));
    ASSERT_TRUE(pipelineReaches([&] { return r.getDispatchCursor() == 19 && r.readyFrameCount() == 3; }));
    TRMediaPlayerImageManager* pool = r.getImageManager();
    auto* late = new TRMediaPlayerImageSetAsyncPipeline();
    ASSERT_EQ(kTROk, pool->acquireImageSet({8u}, late, 64, 36));
    const uint64_t before = r.dispatcherSignals();
    const uint32_t cursor = 19;
    ASSERT_EQ(kTROk, r.deliverFrame(14, late));
    EXPECT_FALSE(r.hasReadyFrame(14));
    EXPECT_EQ(before + 1, r.dispatcherSignals());
    // Moved on by two, and one more frame described with the permission.
    EXPECT_TRUE(pipelineReaches([&] { return r.getDispatchCursor() == cursor + 2 + 1; })) << r.getDispatchCursor();
    EXPECT_EQ(2u, r.getSkippedAheadCount());
    ASSERT_TRUE(pipelineReaches([&] { return r.waitForReadyFrame(cursor + 2, 0); }));
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (uint32_t f = cursor; f < cursor + 2; ++f) EXPECT_EQ(0u, r.delivered.count(f)) << f;
    }
    EXPECT_EQ(kTROk, r.stopPipeline());
    // A stopped pipeline makes no more frames: a wait on it ends at once, where
    // a day's wait would hold the test past its time limit.
    EXPECT_FALSE(r.waitForReadyFrame(cursor + 5, 24u * 3600 * 1000));
    EXPECT_EQ(0u, pool->imagesInUseCount());
}

TEST(RendererVisualAsync, MissesBelowTheToleranceOnlyLetOneMoreFrameIn) {
    auto list = rvColourList(100);
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);  // tolerance 2
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.startPipeline(0, 3, 30000));
    ASSERT_TRUE(pipelineReaches([&] { return r.readyFrameCount() == 3; }));
    TRMediaPlayerImageSetAsyncPipeline set;
    EXPECT_EQ(kTRFrameNotReady, r.takeFrame(50, &set));
    EXPECT_FALSE(r.isResyncPending());
    EXPECT_EQ(4u, r.dispatcherSignals());
    ASSERT_TRUE(pipelineReaches([&] { return r.readyFrameCount() == 4; }));
    EXPECT_EQ(4u, r.getDispatchCursor());
    EXPECT_EQ(kTRFrameNotReady, r.takeFrame(50, &set));
    EXPECT_TRUE(r.isResyncPending());
    TRMediaPlayerImageSetAsyncPipeline held;
    held.images[8] = nullptr;
    EXPECT_EQ(kTRBadArgument, r.takeFrame(9, &held));
    EXPECT_EQ(kTRBadArgument, r.takeFrame(9, nullptr));
    EXPECT_EQ(kTROk, r.stopPipeline());
}

// A clip whose codec no asynchronous importer decodes would never finish in
// the stages: the start is refused with nothing started, so the player
// renders in step at once instead of waiting out the preroll.
TEST(RendererVisualAsync, AClipWithoutAnAsynchronousImporterIsRefusedBeforeAnyStageStarts) {
    if (!rvtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    installEntryMediaServices();
    loadMediaFoundation();
    kztest::TempDir dir;
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), 10, "64x36");
    auto list = rvColourList(5);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 5, false, nullptr));
    rvtest::layOut(list.get());
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    EXPECT_EQ(kTRNotSupported, r.startPipeline(0, 5, 30000));
    EXPECT_FALSE(r.isPipelineRunning());
    EXPECT_FALSE(r.getDispatcher()->isRunning());
    EXPECT_FALSE(r.getFinisher()->isRunning());
    EXPECT_EQ(kTRPipelineNotRunning, r.stopPipeline());
}

// Finishes no frame: the finisher takes each one back.
class RefusingRenderer : public TRMediaPlayerRendererVisual {
public:
    using TRMediaPlayerRendererVisual::TRMediaPlayerRendererVisual;
    TRStatus deliverFrame(uint32_t, TRMediaPlayerImageSetAsyncPipeline*) override { return kTRFailed; }
};

TEST(RendererVisualAsync, PrerollEndsAtItsTimeOutAndFailedStartsStopEverything) {
    auto list = rvColourList(10);
    RefusingRenderer r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.startPipeline(0, 5, 50));
    EXPECT_EQ(0u, r.readyFrameCount());
    EXPECT_EQ(kTROk, r.stopPipeline());
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());

    // A stage that will not start (its thread runs already): every stage stops again.
    ASSERT_EQ(kTROk, r.getFinisher()->start());
    EXPECT_EQ(kTRFailed, r.startPipeline(0, 5, 0));
    EXPECT_FALSE(r.isPipelineRunning());
    EXPECT_FALSE(r.getFinisher()->isRunning());
    EXPECT_FALSE(r.getDispatcher()->isRunning());
    EXPECT_EQ(kTROk, r.startPipeline(0, 5, 0));
    EXPECT_EQ(kTROk, r.stopPipeline());

    TRMediaPlayerRendererVisual none(TRMediaPlayerRendererVisual::kPurposePreview);
    EXPECT_EQ(kTRFailed, none.startPipeline(0, 5, 0));  // no play list
    EXPECT_FALSE(none.isPipelineRunning());
}

// The pipeline's frames equal the synchronous ones, byte for byte, in every
// view: a background, a colour scaled to half size and a title.
TEST(RendererVisualAsync, SynchronousAndAsynchronousFramesAreEqual) {
    auto list = rvtest::makeList(320, 180, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 0.1, 0.2, 0.3, 12, 1, 25);
    auto half = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.9, 0.6, 0.1, 1.0, 12, 1, 25);
    half->setAutoFit(autoFitNone);
    half->setScalingFactors(0.5, 0.5);
    half->setOrigin(40, 30);
    ASSERT_EQ(0u, list->InsertVisualEntry(half.get(), 1, 0, false, nullptr));
    rvtest::addTitle(list.get(), 2, 0, "Kavex", 12);
    rvtest::layOut(list.get());

    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.setResolution(1));
    ASSERT_EQ(kTROk, r.setRequestedOutputs(0x2 | 0x20));
    std::vector<std::map<uint32_t, std::string>> sync;
    for (uint32_t f = 0; f < 10; ++f) {
        TRMediaPlayerImageSetAsyncPipeline set;
        ASSERT_EQ(kTROk, r.renderFrame(f, &set)) << f;
        std::map<uint32_t, std::string> views;
        for (auto& e : set.images) views[e.first] = rvtest::packedBytes(e.second);
        sync.push_back(views);
        r.releaseImageSet(&set);
    }
    ASSERT_EQ(3u, sync[0].size());
    // A working format the images do not have sends each through the
    // converter thread (whose target stays 6 at 8 bits) on its way.
    for (uint32_t format : {6u, 7u}) {
        ASSERT_EQ(kTROk, r.setWorkingPixelFormat(format));
        ASSERT_EQ(kTROk, r.startPipeline(0, 5, 0));
        for (uint32_t f = 0; f < 10; ++f) {
            ASSERT_TRUE(pipelineReaches([&] { return r.hasReadyFrame(f); })) << f;
            TRMediaPlayerImageSetAsyncPipeline set;
            ASSERT_EQ(kTROk, r.takeFrame(f, &set)) << f;
            std::map<uint32_t, std::string> views;
            for (auto& e : set.images) views[e.first] = rvtest::packedBytes(e.second);
            EXPECT_TRUE(views == sync[f]) << "frame " << f << " working format " << format;
            r.releaseImageSet(&set);
        }
        EXPECT_EQ(kTROk, r.stopPipeline());
    }
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

// The preview of a source of another codec that carries the intermediate
// codec's settings (photos, which the pipeline imports asynchronously): the
// pipeline's frames are developed as the synchronous ones (a halved exposure
// comes out darker than the plain photos). The engine's start installs the
// effect those settings need.
KZTEST_CHILD_ROLE(PreviewOfPhotosWithIntermediateCodecSettings) {
    if (startEngineStatics(3) != kTROk) return 2;
    installEntryMediaServices();
    auto meanOf = [](const TRMediaPlayerImage* image) {
        const std::string bytes = rvtest::packedBytes(image);
        double sum = 0;
        for (size_t i = 1; i < bytes.size(); i += 4) sum += uint8_t(bytes[i]);
        return bytes.empty() ? -1.0 : sum / double(bytes.size() / 4);
    };
    // The mean green of frames 0 to 2: synchronously, then through the pipeline.
    auto shown = [&](bool developed, std::vector<double>* sync, std::vector<double>* async) {
        auto list = rvtest::makeList(64, 36, 1, 25);
        const std::string folder = std::getenv("KZ_PREVIEW_PHOTOS");
        auto video = TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles(
            {folder + "/1.jpg", folder + "/2.jpg", folder + "/3.jpg"}, 1, 25);
        if (!video) return 3;
        if (developed) {
            auto data = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
            auto chain = std::make_unique<TRMetaData2>();
            chain->addExposureFx()->amount.value = 0.5;
            data->setChain(std::move(chain));
            if (video->setImporterUserData(data.get()) != kTROk) return 4;
        }
        if (list->InsertVisualEntry(video.get(), 0, 0, false, nullptr) != 0) return 5;
        rvtest::layOut(list.get());
        TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
        if (r.setPlayList(list.get()) != kTROk || r.setResolution(1) != kTROk) return 6;
        for (uint32_t f = 0; f < 3; ++f) {
            TRMediaPlayerImageSetAsyncPipeline set;
            if (r.renderFrame(f, &set, 0) != kTROk) return 7;
            sync->push_back(meanOf(set.images[8]));
            r.releaseImageSet(&set);
        }
        if (r.startPipeline(0, 3, 0) != kTROk) return 8;
        for (uint32_t f = 0; f < 3; ++f) {
            if (!pipelineReaches([&] { return r.hasReadyFrame(f); }, std::chrono::seconds(30))) return 9;
            TRMediaPlayerImageSetAsyncPipeline set;
            if (r.takeFrame(f, &set) != kTROk) return 10;
            async->push_back(meanOf(set.images[8]));
            r.releaseImageSet(&set);
        }
        if (r.stopPipeline() != kTROk || r.getImageManager()->imagesInUseCount() != 0) return 11;
        return 0;
    };
    std::vector<double> plainSync, plainAsync, developedSync, developedAsync;
    if (int code = shown(false, &plainSync, &plainAsync)) return code;
    if (int code = shown(true, &developedSync, &developedAsync)) return 20 + code;
    for (size_t f = 0; f < 3; ++f) {
        if (!(plainSync[f] > 20.0) || std::fabs(plainAsync[f] - plainSync[f]) > 1.0) return 40;
        if (!(developedSync[f] < 0.8 * plainSync[f])) return 41;
        if (std::fabs(developedAsync[f] - developedSync[f]) > 1.0) return 42;
    }
    releaseEngineStatics();
    return 0;
}

TEST(RendererVisualAsync, PreviewOfPhotosWithIntermediateCodecSettingsIsDeveloped) {
    if (!rvtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const kztest::CommandResult made =
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x36:rate=25",
                            "-frames:v", "3", "-q:v", "3", dir.file("%d.jpg")});
    ASSERT_EQ(0, made.exitCode) << made.output;
    const int pid = kztest::spawnChildRole("PreviewOfPhotosWithIntermediateCodecSettings",
                                           {"KZ_PREVIEW_PHOTOS=" + dir.path(), "KAVEX_GIL_RUNMODE=cpu"});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 120000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "9 or 29: the pipeline never delivered a frame";
}

// The same with an intermediate-codec clip, which both ways import (the
// pipeline through its asynchronous importer) and convert.
TEST(RendererVisualAsync, SynchronousAndAsynchronousClipFramesAreEqual) {
    installEntryMediaServices();
    kztest::TempDir dir;
    const std::string mov = dir.file("clip.mov");
    std::vector<trhdfix::Bytes> samples;
    for (int i = 0; i < 6; ++i) samples.push_back(trhdfix::sample(64, 48, i));
    ASSERT_TRUE(trhdfix::writeMov(mov, samples, 64, 48));
    auto list = rvtest::makeList(64, 48, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(mov);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
    rvtest::layOut(list.get());
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.setResolution(1));
    std::vector<std::string> sync;
    for (uint32_t f = 0; f < 5; ++f) {
        TRMediaPlayerImageSetAsyncPipeline set;
        ASSERT_EQ(kTROk, r.renderFrame(f, &set)) << f;
        sync.push_back(rvtest::packedBytes(set.images[8]));
        r.releaseImageSet(&set);
    }
    EXPECT_NE(sync[0], sync[1]);
    ASSERT_EQ(kTROk, r.startPipeline(0, 3, 0));
    for (uint32_t f = 0; f < 5; ++f) {
        ASSERT_TRUE(pipelineReaches([&] { return r.hasReadyFrame(f); })) << f;
        TRMediaPlayerImageSetAsyncPipeline set;
        ASSERT_EQ(kTROk, r.takeFrame(f, &set)) << f;
        EXPECT_TRUE(rvtest::packedBytes(set.images[8]) == sync[f]) << "frame " << f;
        r.releaseImageSet(&set);
    }
    EXPECT_EQ(kTROk, r.stopPipeline());
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

// The pipeline start hands the play list's render value to the importer and
// effect managers.
TEST(RendererVisualAsync, StartHandsTheRenderValueOn) {
    auto list = rvtest::makeList(64, 32, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 0.2, 0.4, 0.6, 5, 1, 25);
    rvtest::layOut(list.get());
    ASSERT_EQ(0u, list->setRenderValue(7));
    uint32_t value = 0;
    ASSERT_EQ(0u, list->getRenderValue(&value));
    EXPECT_EQ(7u, value);
    EXPECT_NE(0u, list->getRenderValue(nullptr));
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.startPipeline(0, 3, 0));
    EXPECT_EQ(7u, r.getImporterManager()->renderValue);
    EXPECT_EQ(7u, r.getEffectManager()->renderValue());
    EXPECT_EQ(kTROk, r.stopPipeline());
}

// Takes that jump ahead, misses that resync, a stop halfway and a new start.
TEST(RendererVisualAsync, ThousandFramesWithJumpsAndAStop) {
    auto list = rvColourList(1000);
    RecordingRenderer r(TRMediaPlayerRendererVisual::kPurposePreview);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    TRMediaPlayerImageManager* pool = r.getImageManager();
    const uint32_t inUseAtStart = pool->imagesInUseCount();
    std::mt19937 random(57);
    std::set<uint32_t> taken;
    auto run = [&](uint32_t from, uint32_t to) {
        {
            std::lock_guard<std::mutex> hold(r.lock);
            r.delivered.clear();
        }
        ASSERT_EQ(kTROk, r.startPipeline(from, 5, 0));
        uint32_t f = from;
        while (f < to) {
            // Paces the takes only: a frame the dispatcher has not reached soon
            // is taken anyway (a miss, and a resync); one in flight is waited for.
            const bool skipped = r.isResyncPending() && f < r.getResyncFrom();
            if (!skipped && pipelineReaches([&] { return r.getDispatchCursor() > f; }, std::chrono::milliseconds(200)))
                pipelineReaches([&] { return r.hasReadyFrame(f); });
            TRMediaPlayerImageSetAsyncPipeline set;
            const TRStatus s = r.takeFrame(f, &set);
            if (s == kTROk) {
                EXPECT_TRUE(taken.insert(f).second) << f;
                EXPECT_EQ(f, set.frameNumber);
                r.releaseImageSet(&set);
                f += random() % 8 == 0 ? 2 + random() % 9 : 1;
            } else if (s == kTRBeforeResync) {
                ++f;
            } else {
                ASSERT_EQ(kTRFrameNotReady, s) << f;
                std::this_thread::yield();
            }
        }
        ASSERT_EQ(kTROk, r.stopPipeline());
    };
    run(0, 500);
    EXPECT_EQ(0u, r.readyFrameCount());
    EXPECT_EQ(inUseAtStart, pool->imagesInUseCount());
    run(500, 1000);
    EXPECT_EQ(0u, r.duplicates);
    EXPECT_GT(taken.size(), 100u);
    EXPECT_EQ(0u, r.readyFrameCount());
    EXPECT_EQ(inUseAtStart, pool->imagesInUseCount());
}

// ---- automatic resolution

class AutoResolution : public ::testing::Test {
protected:
    void SetUp() override {
        TRMediaPlayerRendererVisual::resetResyncHistory();
        ASSERT_EQ(kTROk, r.setPlayList(list.get()));
        ASSERT_EQ(kTROk, r.setResolution(5));
        ASSERT_EQ(60u, r.getRenderTimeCapacity());  // round(2 x 29.97)
    }
    void TearDown() override { TRMediaPlayerRendererVisual::resetResyncHistory(); }
    int32_t choose() {
        int32_t level = 0;
        EXPECT_EQ(kTROk, r.chooseAutoResolution(&level));
        return level;
    }
    void record(uint32_t ms, int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(kTROk, r.recordRenderTime(ms));
    }

    FakeOwner owner;
    std::unique_ptr<rvtest::TestList> list = rvtest::makeList(1920, 1080, 1001, 30000);
    TRMediaPlayerRendererVisual r{TRMediaPlayerRendererVisual::kPurposePreview, &owner};
};

TEST_F(AutoResolution, FastRendersMoveUpToFullSizeOnceTheRecordIsFull) {
    owner.shownWidth = 960;  // half the frame: half size
    owner.shownHeight = 540;
    EXPECT_EQ(2, choose());
    owner.shownWidth = 1920;  // now the outputs need full size
    owner.shownHeight = 1080;
    EXPECT_EQ(2, choose());
    record(10, 59);
    EXPECT_EQ(2, choose());
    record(10, 1);
    EXPECT_EQ(1, choose());  // 33.4 ms > 2 x 10 ms
}

TEST_F(AutoResolution, SlowRendersAtFullSizeStepDown) {
    EXPECT_EQ(1, choose());
    record(42, 60);
    EXPECT_EQ(2, choose());  // 1.25 x 33.4 ms <= 42 ms
    EXPECT_EQ(2, choose());  // 33.4 ms is not above 2 x 42 ms: it stays
    r.resetRenderTimes();
    record(45, 60);
    owner.shownWidth = 960;
    owner.shownHeight = 540;
    EXPECT_EQ(3, choose());  // at the geometric level and still slow
}

TEST_F(AutoResolution, ThreeResyncEpisodesStepDownOnce) {
    EXPECT_EQ(1, choose());
    const int32_t expected[] = {1, 1, 2, 2, 2, 3};
    for (int32_t want : expected) {
        r.setResyncPendingForTesting(true);
        EXPECT_EQ(want, choose());
        EXPECT_EQ(want, choose());  // the same episode counts once
        r.setResyncPendingForTesting(false);
        EXPECT_EQ(want, choose());
    }
}

TEST_F(AutoResolution, SlowOutliersAreIgnoredAndTheRecordSlides) {
    record(10, 1);
    record(31, 1);  // above three times the mean
    EXPECT_EQ(1u, r.renderTimeCount());
    record(30, 1);
    EXPECT_EQ(2u, r.renderTimeCount());
    EXPECT_EQ(40u, r.renderTimeSum());
    record(20, 70);
    EXPECT_EQ(60u, r.renderTimeCount());
    EXPECT_EQ(1200u, r.renderTimeSum());
    const struct {
        uint32_t rate, scale, capacity;
    } capacities[] = {{1, 25, 50}, {1001, 60000, 120}, {1, 24, 48}, {1001, 24000, 48}};
    for (const auto& c : capacities) {
        auto other = rvtest::makeList(320, 180, c.rate, c.scale);
        ASSERT_EQ(kTROk, r.setPlayList(other.get()));
        EXPECT_EQ(c.capacity, r.getRenderTimeCapacity()) << c.scale << "/" << c.rate;
        EXPECT_EQ(0u, r.renderTimeCount());
        ASSERT_EQ(kTROk, r.setPlayList(nullptr));
    }
    EXPECT_EQ(0u, r.getRenderTimeCapacity());
}

TEST_F(AutoResolution, Refusals) {
    int32_t level = 0;
    EXPECT_EQ(kTRBadArgument, r.chooseAutoResolution(nullptr));
    owner.initialized = false;
    EXPECT_EQ(kTRNotValid, r.chooseAutoResolution(&level));
    owner.initialized = true;
    ASSERT_EQ(kTROk, r.setResolution(1));
    EXPECT_EQ(kTRNotAllowed, r.chooseAutoResolution(&level));
    ASSERT_EQ(kTROk, r.setResolution(5));
    ASSERT_EQ(kTROk, r.setPlayList(nullptr));
    EXPECT_EQ(kTRNotAllowed, r.chooseAutoResolution(&level));
    TRMediaPlayerRendererVisual exporter(TRMediaPlayerRendererVisual::kPurposeExport, &owner);
    EXPECT_EQ(kTRNotAllowed, exporter.chooseAutoResolution(&level));
}

}  // namespace
