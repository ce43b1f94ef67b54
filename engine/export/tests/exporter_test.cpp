// The export driver over play lists read from documents and rendered by the
// real renderers, into a recording writer: statuses, ranges, cadence
// exports, failures, and the pools after each export.
#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

#include "export_fixtures.h"

namespace {

using exporttest::colourCard;
using exporttest::Heard;
using exporttest::readPlayList;
using exporttest::RecordingWriter;
using exporttest::setRange;
using exporttest::trackDocument;

// A driver with a writer attached and a finished listener.
struct Rig {
    // Checks in here are EXPECT because a fatal gtest assertion returns from its function and does
    // not compile in a constructor. A failed setup is reported, and the test still goes on.
    explicit Rig(TRMediaPlayerPlayList* list) {
        EXPECT_TRUE(exporter.IsValid());
        EXPECT_EQ(kTROk, exporter.SetPlaylist(list));
        // A writer needs a file name or cadence nodes to have an output mode; this name gives it
        // mode 1.
        EXPECT_EQ(kTROk, writer.SetFileName("/nonexistent/out"));
        EXPECT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
        // The lambda captures this, so a Rig has to stay where it was built. A copied or moved Rig
        // would leave the listener pushing into the old object.
        GlobalCallerCallType_uint32_t_Procedure done(this, [this](uint32_t s) { finished.push(s); });
        EXPECT_EQ(kTROk, exporter.AddExportFinishedNotificationRequest(&done));
    }
    // Export, then the final status.
    TRStatus run() {
        // Wait is called even when Export refuses, so a refusal must not leave Wait blocked.
        // Export's own status wins if it is not kTROk; otherwise the result is how the run ended,
        // such as kTRExportCancelled.
        const TRStatus s = exporter.Export();
        const TRStatus final = exporter.Wait();
        return s == kTROk ? final : s;
    }
    // Counts what is still handed out, not what the pools keep for reuse. Call it only after the
    // export has ended, since frames in flight count as in use.
    void expectPoolsAtBaseline() {
        EXPECT_EQ(0u, exporter.getImageManager()->imagesInUseCount());
        EXPECT_EQ(0u, exporter.getAudioChunkManager()->inUseCount());
    }
    // The writer and the listener's target outlive the driver.
    RecordingWriter writer;
    Heard<uint32_t> finished;
    // Declared last so that it is destroyed first: destroying a driver in mid-export cancels the
    // export, which still calls the writer and the listener.
    TRMediaPlayerExporter exporter;
};

// Two colour cards of half the length each, so cards(1.0) lasts one second. Callers check the
// result for null before using it.
std::unique_ptr<TRMediaPlayerPlayListStoryboard> cards(double seconds = 1.0, uint32_t sampleRate = 48000) {
    exporttest::Format f;
    f.sampleRate = sampleRate;
    return readPlayList(trackDocument(colourCard(1, 0, 0, seconds / 2) + "," + colourCard(0, 0, 1, seconds / 2)),
                        f);
}

// The end is exclusive: frameRange(3, 7) is 3, 4, 5, 6, and a first at or past the end gives an
// empty list.
std::vector<uint32_t> frameRange(uint32_t first, uint32_t end) {
    std::vector<uint32_t> v;
    for (uint32_t f = first; f < end; ++f) v.push_back(f);
    return v;
}

// The out point is exclusive, except that in equal to out still exports one frame. A refused range
// never reaches the writer's start, yet the finished listener hears the refusal.
TEST(Exporter, RangesAndRefusals) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    const uint32_t n = exporttest::frameCount(list.get());
    ASSERT_GE(n, 20u);
    struct Case {
        const char* name;
        uint32_t in, out;
        TRStatus status;
        std::vector<uint32_t> frames;
        int starts;
        std::vector<std::string> endings;
    };
    // With in and out both at n, one past the last frame, the export falls back to frame n - 1.
    // Range 3 to 7 writes the four frames 3 to 6.
    const Case cases[] = {
        {"a range", 3, 7, kTROk, frameRange(3, 7), 1, {"stop"}},
        {"in equal to out", 5, 5, kTROk, {5}, 1, {"stop"}},
        {"in equal to out at the end", n, n, kTROk, {n - 1}, 1, {"stop"}},
        {"out before in", 7, 3, kTRBadArgument, {}, 0, {}},
    };
    // Each case gets a new Rig, so the recordings start empty, while the list is shared and
    // setRange overwrites the previous case's range. The range is set after SetPlaylist and still
    // counts, so it must not be fixed at that call.
    for (const Case& c : cases) {
        Rig rig(list.get());
        setRange(list.get(), c.in, c.out);
        EXPECT_EQ(c.status, rig.run()) << c.name;
        EXPECT_EQ(c.frames, rig.writer.frames) << c.name;
        EXPECT_EQ(c.starts, rig.writer.starts.load()) << c.name;
        EXPECT_EQ(c.endings, rig.writer.endings) << c.name;
        // Comparing the whole vector also proves that the listener was called exactly once.
        EXPECT_EQ(std::vector<uint32_t>{uint32_t(c.status)}, rig.finished.get()) << c.name;
        EXPECT_EQ(c.frames.size(), rig.writer.audioFrames.size()) << c.name << ": an audio block per frame";
        EXPECT_FALSE(rig.exporter.isRunning());
        rig.expectPoolsAtBaseline();
    }
}

// Each block builds its own Rig, so that a detached list, a reattached writer or a start code
// cannot leak into the next check.
TEST(Exporter, StatusesBeforeTheWriterStarts) {
    auto list = cards(1.0);
    auto list32k = cards(1.0, 32000);
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list32k);
    {
        Rig rig(list.get());
        EXPECT_EQ(kTRExportNotRunning, rig.exporter.Cancel());
        EXPECT_EQ(kTRExportNotRunning, rig.exporter.AbortExport());
        EXPECT_EQ(kTRBadArgument, rig.exporter.SetJPEGImportResolution(3));
        EXPECT_EQ(kTRBadArgument, rig.exporter.AddNormalizedExportProgressNotificationRequest(nullptr));
    }
    {
        // This list differs from the other one in its sample rate alone, so the rate is what gets
        // refused.
        Rig rig(list32k.get());
        EXPECT_EQ(kTRBadArgument, rig.run()) << "32000 Hz";
        EXPECT_EQ(0, rig.writer.starts.load());
        // The listener gets the status as a plain number; 2 is kTRBadArgument, the same status
        // that run returned.
        EXPECT_EQ(std::vector<uint32_t>{2}, rig.finished.get());
    }
    {
        Rig rig(list.get());
        rig.exporter.SetPlaylist(nullptr);
        EXPECT_EQ(kTRNotValid, rig.run()) << "no play list";
    }
    {
        Rig rig(list.get());
        TRMediaPlayerExporter other;
        // The rig's driver still holds this writer, but the writer now names another driver as its
        // own. Export has to notice the mismatch before it starts the writer.
        rig.writer.SetExporter(&other);
        EXPECT_EQ(kTRNotValid, rig.run()) << "the writer is attached to another driver";
        EXPECT_EQ(0, rig.writer.starts.load());
    }
    {
        Rig rig(list.get());
        // A code from the writer's start comes back unchanged, unlike a failure at a later frame,
        // which is reported as kTRExportFailed.
        rig.writer.startCode = TRStatus(7);
        EXPECT_EQ(TRStatus(7), rig.run()) << "the writer's start code";
        // The listeners given to the writer are taken away again even though it never started
        // properly.
        EXPECT_EQ(0u, rig.writer.sharedState()->progressListeners.size());
    }
}

// A writer that would drive the output itself.
class SelfDrivenWriter : public RecordingWriter {
public:
    int32_t GetDriveMode() override { return kDriveByWriter; }
};

// Attaching such a writer is allowed; the refusal comes from Export. Wait then returns the same
// status at once instead of blocking on a run that never began.
TEST(Exporter, DriveModeTwoIsRefused) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    TRMediaPlayerExporter exporter;
    SelfDrivenWriter writer;
    writer.SetFileName("/nonexistent/out");
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
    EXPECT_EQ(kTRNotAllowed, exporter.Export());
    EXPECT_EQ(kTRNotAllowed, exporter.Wait());
    EXPECT_EQ(0, writer.starts.load());
    EXPECT_FALSE(exporter.isRunning());
}

// Stopping must work while the export thread is waiting in a pause. If the stop did not wake it,
// Wait would never return.
TEST(Exporter, CancelOrAbortWhilePausedWakesTheThread) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    setRange(list.get(), 2, 12);
    struct Case {
        const char* name;
        TRStatus (TRMediaPlayerExporter::*stop)();
        TRStatus final;
        const char* ending;
        TRStatus writerCode;
    };
    // The two stops differ in what the writer is told. Cancel ends it with "cancel" and leaves
    // abortCode at kTROk, while AbortExport ends it with "abort" and hands it kTRFailed, although
    // the final status is kTRExportFailed.
    const Case cases[] = {
        {"cancel", &TRMediaPlayerExporter::Cancel, kTRExportCancelled, "cancel", kTROk},
        {"abort", &TRMediaPlayerExporter::AbortExport, kTRExportFailed, "abort", kTRFailed},
    };
    for (const Case& c : cases) {
        Rig rig(list.get());
        Heard<double> progress;
        GlobalCallerCallType_double_Procedure p(&progress, [&](double x) { progress.push(x); });
        ASSERT_EQ(kTROk, rig.exporter.AddNormalizedExportProgressNotificationRequest(&p));
        // Paused before the start: the thread renders its first frame and waits.
        ASSERT_EQ(kTROk, rig.exporter.Pause());
        ASSERT_EQ(kTROk, rig.exporter.Export());
        // One progress call shows that the first frame went through, so the stop below meets a
        // thread that has really begun and not one still starting up.
        ASSERT_TRUE(kztest::eventually([&] { return progress.get().size() == 1; }));
        // A paused export still counts as running, so a new list or a second export is refused
        // until it ends.
        EXPECT_EQ(kTRExportBusy, rig.exporter.SetPlaylist(list.get()));
        EXPECT_EQ(kTRExportBusy, rig.exporter.Export());
        EXPECT_EQ(kTRExportBusy, rig.exporter.ExportAudio(false));
        ASSERT_EQ(kTROk, (rig.exporter.*c.stop)());
        EXPECT_EQ(c.final, rig.exporter.Wait()) << c.name;
        // The range starts at 2, so frame 2 is the single frame written before the pause took
        // hold.
        EXPECT_EQ(std::vector<uint32_t>{2}, rig.writer.frames) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.ending}, rig.writer.endings) << c.name;
        EXPECT_EQ(c.writerCode, rig.writer.abortCode) << c.name;
        EXPECT_EQ(std::vector<uint32_t>{uint32_t(c.final)}, rig.finished.get()) << c.name << ": not told 29";
        rig.expectPoolsAtBaseline();

        // Idle again: the same driver and writer export the whole range.
        ASSERT_EQ(kTROk, rig.exporter.Resume());
        // The recording carries over between runs of one writer; without clearing it, frame 2 of
        // the stopped run would come first in the comparison below.
        rig.writer.frames.clear();
        EXPECT_EQ(kTROk, rig.run());
        EXPECT_EQ(frameRange(2, 12), rig.writer.frames);
    }
}

// Nothing here calls Cancel or Wait: the driver's destructor alone has to end the export. The
// writer sits outside the block so that its record can be read afterwards.
TEST(Exporter, DestroyingAPausedExportCancelsIt) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    RecordingWriter writer;
    writer.SetFileName("/nonexistent/out");
    Heard<double> progress;
    {
        Rig rig(list.get());
        GlobalCallerCallType_double_Procedure p(&progress, [&](double x) { progress.push(x); });
        ASSERT_EQ(kTROk, rig.exporter.AddNormalizedExportProgressNotificationRequest(&p));
        // Takes the place of the writer that Rig attached, which would be destroyed together with
        // the rig.
        ASSERT_EQ(kTROk, rig.exporter.SetEncoderFileWriter(&writer));
        ASSERT_EQ(kTROk, rig.exporter.Pause());
        ASSERT_EQ(kTROk, rig.exporter.Export());
        ASSERT_TRUE(kztest::eventually([&] { return progress.get().size() == 1; }));
    }
    EXPECT_EQ(std::vector<std::string>{"cancel"}, writer.endings);
}

// At 30000/1001 frames a second, 3.5 seconds give about 104 frames, enough for the range of 100.
// The failure thus falls well inside the range, not at its end.
TEST(Exporter, AWriterFailingAtFrameTenAbortsWithItsCode) {
    auto list = cards(3.5);
    ASSERT_NE(nullptr, list);
    ASSERT_GE(exporttest::frameCount(list.get()), 100u);
    setRange(list.get(), 0, 100);
    // Code 7 from the writer becomes kTRExportFailed, while a writer that itself reports
    // kTRExportCancelled has that status kept. In both cases the writer is ended by "abort" with
    // its own code, not by "cancel".
    const std::pair<TRStatus, TRStatus> codes[] = {{TRStatus(7), kTRExportFailed},
                                                   {kTRExportCancelled, kTRExportCancelled}};
    for (const auto& [code, final] : codes) {
        Rig rig(list.get());
        rig.writer.failAt = 10;
        rig.writer.failCode = code;
        EXPECT_EQ(final, rig.run());
        // Frames 0 to 9 are recorded and the eleventh call fails, so no later frame may reach the
        // writer.
        EXPECT_EQ(frameRange(0, 10), rig.writer.frames);
        EXPECT_EQ(std::vector<std::string>{"abort"}, rig.writer.endings);
        EXPECT_EQ(code, rig.writer.abortCode);
        EXPECT_EQ(0u, rig.writer.sharedState()->frameListeners.size()) << "the writer's listeners are cleared";
        rig.expectPoolsAtBaseline();
    }
}

// A node names its frame by index or by a location from 0.0 to 1.0. With 30 frames, 0.5 gives
// frame 15, and 1.0 gives frame 29, since frame 30 would lie past the end.
TEST(Exporter, CadenceNodesEachGetTheirFrame) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    const uint32_t n = exporttest::frameCount(list.get());
    Rig rig(list.get());
    rig.writer.audio = false;
    // Like the still writers: the driver names each node's file while it runs.
    rig.writer.markStarted = false;
    std::vector<TRMediaPlayerExporterCadenceNode> nodes(3);
    nodes[0] = {"/out/a.jpg", 4, 0.0, TRMediaPlayerExporterCadenceNode::kFrameIndex};
    nodes[1] = {"/out/b.jpg", 0, 0.5, TRMediaPlayerExporterCadenceNode::kNormalizedLocation};
    nodes[2] = {"/out/c.jpg", 0, 1.0, TRMediaPlayerExporterCadenceNode::kNormalizedLocation};
    // Setting nodes drops the file name that Rig gave the writer and moves it from output mode 1
    // to mode 2.
    ASSERT_EQ(kTROk, rig.writer.SetDiscontiguousCadenceExportNodes(nodes));
    EXPECT_EQ(kTROk, rig.run());
    EXPECT_EQ((std::vector<uint32_t>{4, n / 2, n - 1}), rig.writer.frames);
    EXPECT_EQ((std::vector<std::string>{"/out/a.jpg", "/out/b.jpg", "/out/c.jpg"}), rig.writer.fileNames);
    EXPECT_TRUE(rig.writer.audioFrames.empty()) << "a writer without audio gets no blocks";
    std::vector<TRMediaPlayerExporterCadenceNode> held;
    // SetFileName on its own clears the nodes, and the driver has named three files by now. The
    // writer must still hold its nodes after the run, or it could not be exported again.
    ASSERT_EQ(kTROk, rig.writer.GetDiscontiguousCadenceExportNodes(&held));
    EXPECT_EQ(3u, held.size());
    EXPECT_EQ(2, rig.writer.GetOutputMode());

    // A node of no kind ends the export as failed after the nodes before it.
    nodes[1].kind = TRMediaPlayerExporterCadenceNode::kNotSet;
    rig.writer.frames.clear();
    // The writer has to be given the changed nodes again for the second run; frame 4 of the first
    // node is then the only one written.
    rig.writer.SetDiscontiguousCadenceExportNodes(nodes);
    EXPECT_EQ(kTRExportFailed, rig.run());
    EXPECT_EQ(std::vector<uint32_t>{4}, rig.writer.frames);
    rig.expectPoolsAtBaseline();
}

// A driver whose export thread cannot be created.
class ThreadlessExporter : public TRMediaPlayerExporter {
protected:
    // Nonzero means failure, as with pthread_create.
    int startExportThread() override { return 1; }
};

// The writer is already started when the thread fails to start, so Export has to abort it, notify
// the listener and release Wait by itself: there is no thread to do so.
TEST(Exporter, AThreadThatCannotStartEndsTheExportAsFailed) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    ThreadlessExporter exporter;
    RecordingWriter writer;
    writer.SetFileName("/nonexistent/out");
    Heard<uint32_t> finished;
    GlobalCallerCallType_uint32_t_Procedure done(&finished, [&](uint32_t s) { finished.push(s); });
    ASSERT_EQ(kTROk, exporter.AddExportFinishedNotificationRequest(&done));
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
    EXPECT_EQ(kTRFailed, exporter.Export());
    EXPECT_EQ(kTRFailed, exporter.Wait()) << "the done event is set";
    EXPECT_FALSE(exporter.isRunning());
    EXPECT_EQ(std::vector<std::string>{"abort"}, writer.endings);
    EXPECT_EQ(kTRFailed, writer.abortCode);
    // 5 is kTRFailed as the listener receives it, matching the status from Export and Wait.
    EXPECT_EQ(std::vector<uint32_t>{5}, finished.get());
    EXPECT_EQ(kTRExportNotRunning, exporter.Cancel());
}

TEST(Exporter, TheExportThreadHasRoomForDecodersAndMesa) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    setRange(list.get(), 0, 1);
    Rig rig(list.get());
    // Atomic because the progress callback stores it on the export thread and the test reads it on
    // its own.
    std::atomic<size_t> stack{0};
    GlobalCallerCallType_double_Procedure p(&stack, [&](double) {
        pthread_attr_t attr;
        size_t bytes = 0;
        // The callback runs on the export thread, so pthread_self measures that thread's stack. If
        // the query fails, bytes stays 0 and the check at the end fails too.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &bytes);
            pthread_attr_destroy(&attr);
        }
        stack = bytes;
    });
    ASSERT_EQ(kTROk, rig.exporter.AddNormalizedExportProgressNotificationRequest(&p));
    EXPECT_EQ(kTROk, rig.run());
    // 1 << 20 is 1048576 bytes, one MiB.
    EXPECT_GE(stack.load(), size_t(1) << 20);
}

// The controller races with the export on purpose. Its second Pause has no Resume after it, so
// Cancel arrives at a paused export unless the run is already over.
TEST(Exporter, PauseResumeAndCancelFromAnotherThread) {
    auto list = cards(2.0);
    ASSERT_NE(nullptr, list);
    Rig rig(list.get());
    Heard<double> progress;
    GlobalCallerCallType_double_Procedure p(&progress, [&](double x) { progress.push(x); });
    ASSERT_EQ(kTROk, rig.exporter.AddNormalizedExportProgressNotificationRequest(&p));
    ASSERT_EQ(kTROk, rig.exporter.Export());
    std::thread controller([&] {
        kztest::eventually([&] { return progress.get().size() >= 2; });
        rig.exporter.Pause();
        rig.exporter.Resume();
        rig.exporter.Pause();
        rig.exporter.Cancel();
    });
    const TRStatus final = rig.exporter.Wait();
    controller.join();
    // Either ending is right: kTROk if the last frame was written before Cancel took effect,
    // kTRExportCancelled otherwise.
    EXPECT_TRUE(final == kTRExportCancelled || final == kTROk) << final;
    // Each written frame reports progress once, wherever the export was stopped.
    EXPECT_EQ(rig.writer.frames.size(), progress.get().size());
    rig.expectPoolsAtBaseline();
}

TEST(Exporter, ARenderedClipReachesTheWriterWithItsSound) {
    REQUIRE_FFMPEG();
    exporttest::Format f;
    f.width = 1280;
    f.height = 720;
    auto list = readPlayList(trackDocument(exporttest::clipEntry(exporttest::testClip(), 1.0)), f);
    ASSERT_NE(nullptr, list);
    setRange(list.get(), 0, 6);
    Rig rig(list.get());
    uint64_t brightSum = 0;
    // The loop reads the buffer as 1280 x 720 pixels of 4 bytes, 3686400 bytes in all, and samples
    // every 97th. These numbers must stay in step with f.width and f.height, or it would read past
    // the image.
    rig.writer.onFrame = [&](TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerImage* image) {
        void* pixels = nullptr;
        image->getPixels(&pixels, nullptr);
        for (size_t i = 0; i < size_t(1280) * 720 * 4; i += 97) brightSum += static_cast<uint8_t*>(pixels)[i];
    };
    EXPECT_EQ(kTROk, rig.run());
    EXPECT_EQ(frameRange(0, 6), rig.writer.frames);
    EXPECT_GT(brightSum, 0u) << "the frames hold the picture";
    // 48000 Hz at 30000/1001: 1601 or 1602 sample frames a block.
    ASSERT_EQ(6u, rig.writer.audioFrames.size());
    // 48000 * 1001 / 30000 is 1601.6, so no fixed block length can keep pace: five frames need
    // 8008 sample frames, a mix of both lengths.
    for (uint32_t frames : rig.writer.audioFrames) {
        EXPECT_GE(frames, 1601u);
        EXPECT_LE(frames, 1602u);
    }
    rig.expectPoolsAtBaseline();
}

}  // namespace
