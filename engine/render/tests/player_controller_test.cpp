// The player controller over the real renderer: rate commands and seeks on
// the command thread, configuration while playing, the one-shot stop,
// listeners and the gauge queries.
#include <gtest/gtest.h>

#include "engine/render/renderinfo/listeners.h"
#include "player_controller_fixtures.h"

namespace {

using pctest::FakeTimers;
using pctest::RecordingVisualizer;

using pctest::kFrameTimer;

// Drives the player controller with rate commands, seeks, configuration calls and listeners, then
// checks status codes, the count of playback starts, the running timer periods and the recorded
// pictures. Where a test plays, it does so on fake timers, so frames come due when the test fires
// them. sendCommandAndWait returns once the command is done and its result can be read at once;
// seeks and postRateCommand may return earlier, so their effects are polled for. Tests that need a
// certain interleaving park a controller thread in a listener on a latch.
TEST(PlayerController, ConfigurationIsRefusedWhilePlaying) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    ASSERT_TRUE(c.isInitialized());
    EXPECT_EQ(kTRNotAllowed, c.initialize());
    auto list = pctest::rampList(8);
    pctest::ScriptedAudiblizer audio;
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    ASSERT_EQ(kTROk, c.sendCommandAndWait(2));

    // Each call is wrapped in a lambda so that it runs in the loop below, while rate 2 is in
    // force, and not when the table is built.
    const struct {
        const char* name;
        std::function<TRStatus()> call;
    } cases[] = {
        {"setPlayList", [&] { return c.setPlayList(list.get()); }},
        {"setAudiblizer", [&] { return c.setAudiblizer(&audio); }},
        {"setAsyncRenderPipelineQueueDepth", [&] { return c.setAsyncRenderPipelineQueueDepth(3); }},
        {"closeAllFiles", [&] { return c.closeAllFiles(); }},
        {"freePlayListCache", [&] { return c.freePlayListCache(); }},
        {"refreshVideo", [&] { return c.refreshVideo(true); }},
        {"refreshAudio", [&] { return c.refreshAudio(true); }},
    };
    for (const auto& k : cases) EXPECT_EQ(kTRPlaybackRunning, k.call()) << k.name;
    ASSERT_EQ(kTROk, c.sendCommandAndWait(0));
    // The setter refused above is accepted after the stop. The output attached here also decides
    // the first refreshAudio answer below.
    EXPECT_EQ(kTROk, c.setAudiblizer(&audio));
    EXPECT_EQ(kTROk, c.setAsyncRenderPipelineQueueDepth(0));
    EXPECT_EQ(kTROk, c.freePlayListCache());
    // An audio refresh asks for a block without a set, which the audio
    // renderer refuses; without an output there is nothing to ask.
    EXPECT_EQ(kTRBadArgument, c.refreshAudio(true));
    // Detaching the output is what turns the answer of the same refreshAudio call from
    // kTRBadArgument to kTROk.
    EXPECT_EQ(kTROk, c.setAudiblizer(nullptr));
    EXPECT_EQ(kTROk, c.refreshAudio(true));
    EXPECT_EQ(kTROk, c.refreshVideo(true));
}

TEST(PlayerController, RateChangesRestartOnlyBetweenPlayingKinds) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    auto list = pctest::rampList(8);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    // The rows build on each other: starts is a running total, and whether a step restarts depends
    // on the rate before it. Speed 1 is one kind, other non-zero rates the second. So 2, -1 and 3
    // share one start and keep the timer made for 2, while going from 3 to 1 crosses kinds and
    // makes the third start.
    const struct {
        int32_t rate;
        uint64_t starts;  // playback starts counted after the command
        std::vector<uint64_t> timers;
    } steps[] = {
        {1, 1, {kFrameTimer}},
        {2, 2, {pctest::framePeriod(2)}},      // 1 -> 2 restarts
        {-1, 2, {pctest::framePeriod(2)}},     // 2 -> -1: same kind, no restart
        {3, 2, {pctest::framePeriod(2)}},
        {1, 3, {kFrameTimer}},
        {0, 3, {}},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(kTROk, c.sendCommandAndWait(s.rate)) << s.rate;
        // The rate has to change even where no restart happens, so it is checked apart from the
        // start count.
        EXPECT_EQ(s.rate, pctest::rateOf(c));
        EXPECT_EQ(s.starts, c.getPlayStarts()) << s.rate;
        EXPECT_EQ(s.timers, timers.runningPeriods()) << s.rate;
    }
}

TEST(PlayerController, FailedPlayAnswersItsStatusAndStaysStopped) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    // No play list, then an empty one.
    EXPECT_EQ(kTRFailed, c.sendCommandAndWait(1));
    // The rate must fall back to 0 after the failure, otherwise the setPlayList below would be
    // refused with kTRPlaybackRunning.
    EXPECT_EQ(0, pctest::rateOf(c));
    auto empty = rvtest::makeList(64, 36, 1001, 30000);
    ASSERT_EQ(kTROk, c.setPlayList(empty.get()));
    EXPECT_EQ(kTRFailed, c.sendCommandAndWait(1));
    EXPECT_EQ(0, pctest::rateOf(c));
    // A failed play is not counted as a start and leaves no timer running.
    EXPECT_EQ(0u, c.getPlayStarts());
    EXPECT_TRUE(timers.runningPeriods().empty());
    // Configuration goes on as when stopped, and a good list plays.
    auto list = pctest::rampList(4);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    EXPECT_EQ(kTROk, c.sendCommandAndWait(1));
    EXPECT_EQ(1, pctest::rateOf(c));
    EXPECT_EQ(kTROk, c.sendCommandAndWait(0));
}

TEST(PlayerController, SeeksStopMoveRefreshAndResume) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    RecordingVisualizer out;
    auto list = pctest::rampList(16);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    ASSERT_EQ(kTROk, c.addVisualizer(&out));

    // While stopped: moved and shown, still stopped.
    ASSERT_EQ(kTROk, c.setFrameIndexPlayheadLocation(5));
    // The seek returns before the picture is drawn, so the test waits for the colour that stands
    // for frame 5.
    ASSERT_TRUE(kztest::eventually([&] { return out.lastRed() == pctest::redOfFrame(5); }));
    EXPECT_EQ(0, pctest::rateOf(c));
    EXPECT_EQ(0u, c.getPlayStarts());

    // While playing at 1: one request stops, moves, refreshes and resumes.
    ASSERT_EQ(kTROk, c.sendCommandAndWait(1));
    // Half of 16 frames is frame 8, the playhead expected below.
    ASSERT_EQ(kTROk, c.setNormalizedPlayheadLocation(0.5));
    // The first start came from the rate command, the second comes from the resume that ends the
    // seek. Once the count is 2 the move and the refresh are over, so the playhead and the picture
    // are read without polling.
    ASSERT_TRUE(kztest::eventually([&] { return c.getPlayStarts() == 2; }));
    EXPECT_EQ(1, pctest::rateOf(c));
    EXPECT_EQ(8u, pctest::playheadOf(c));
    EXPECT_EQ(pctest::redOfFrame(8), out.lastRed());
    // A single period shows that the timer of the first start was stopped before the second was
    // made.
    EXPECT_EQ(std::vector<uint64_t>{kFrameTimer}, timers.runningPeriods());
    ASSERT_EQ(kTROk, c.sendCommandAndWait(0));
    // The visualizer is declared after the controller and so destroyed before it; it has to be
    // taken out first.
    EXPECT_EQ(kTROk, c.removeVisualizer(&out));
}

TEST(PlayerController, SeeksPostedTogetherMakeOneSeekToTheLast) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    auto list = pctest::rampList(16);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    ASSERT_EQ(kTROk, c.sendCommandAndWait(1));
    // The stop's playhead notification holds the command thread.
    pctest::Latch latch;
    // Lets just the first notification block. Those that follow, from the seek and the last stop,
    // pass straight through.
    std::atomic<bool> holdOnce{true};
    NormalizedPlayHeadLocation holder(&latch, [&](double) {
        if (holdOnce.exchange(false)) latch.wait();
    });
    ASSERT_EQ(kTROk, c.addNormalizedPlayheadLocationListener(&holder));
    std::vector<uint32_t> moves;
    // The frame callback runs on a controller thread while the test thread owns the vector, so
    // both sides take this lock.
    std::mutex movesLock;
    GlobalCallerCallType_uint32_t_Procedure frames(&moves, [&](uint32_t f) {
        std::lock_guard<std::mutex> hold(movesLock);
        moves.push_back(f);
    });
    ASSERT_EQ(0u, list->AddFrameIndexPlayheadLocationListener(&frames));
    // Posted, not waited for: the stop cannot finish until the latch opens, and this same thread
    // opens it further down, so waiting here would hang.
    ASSERT_EQ(kTROk, c.postRateCommand(0));
    // Both seeks must be posted while the command thread is held. Without this wait the seek to 3
    // could run by itself before 11 arrives.
    ASSERT_TRUE(latch.waitReached());
    ASSERT_EQ(kTROk, c.setFrameIndexPlayheadLocation(3));
    ASSERT_EQ(kTROk, c.setFrameIndexPlayheadLocation(11));
    latch.open();
    ASSERT_TRUE(kztest::eventually([&] { return pctest::playheadOf(c) == 11; }));
    ASSERT_EQ(kTROk, c.sendCommandAndWait(0));  // the command thread is past the seek
    list->RemoveAllFrameIndexPlayheadLocationListeners();
    std::lock_guard<std::mutex> hold(movesLock);
    // Frame 3 must not show up at all: the later seek replaces the pending one, it does not follow
    // it.
    EXPECT_EQ(std::vector<uint32_t>{11}, moves);
}

TEST(PlayerController, ARateCommandDuringTheEndStopChangesNothing) {
    FakeTimers timers;
    TRMediaPlayerController c(&timers);
    auto list = pctest::rampList(3);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    pctest::Latch latch;
    std::atomic<int> stops{0};
    // Counts before it blocks, so a non-zero count tells the test that the end stop has begun and
    // is now held inside this callback.
    PlaybackStoppedInternallyCallback stopped(&latch, [&] {
        stops.fetch_add(1);
        latch.wait();
    });
    ASSERT_EQ(kTROk, c.addPlaybackStoppedInternallyListener(&stopped));
    ASSERT_EQ(kTROk, c.sendCommandAndWait(1));
    // Ticks are fired until the three frames run out, since one wake-up may collect several ticks
    // and no fixed number of them is sure to be enough.
    ASSERT_TRUE(kztest::eventually([&] {
        timers.fire(kFrameTimer);
        return stops.load() > 0;
    }));
    ASSERT_TRUE(c.isOneShotRunning());
    // kTROk does not mean that playback began: while the one-shot stop runs, the rate stays 0 and
    // the start count stays 1.
    EXPECT_EQ(kTROk, c.sendCommandAndWait(1));  // still returns
    EXPECT_EQ(0, pctest::rateOf(c));
    EXPECT_EQ(1u, c.getPlayStarts());
    latch.open();
    // The next play command counts as a start only after the one-shot stop has ended, so this wait
    // has to come before it.
    ASSERT_TRUE(kztest::eventually([&] { return !c.isOneShotRunning(); }));
    EXPECT_EQ(1, stops.load());
    EXPECT_EQ(kTROk, c.sendCommandAndWait(1));
    EXPECT_EQ(2u, c.getPlayStarts());
    EXPECT_EQ(kTROk, c.sendCommandAndWait(0));
}

TEST(PlayerController, ListenersAreClonedAndFreed) {
    TRMediaPlayerController c;
    EXPECT_EQ(kTRBadArgument, c.addNormalizedPlayheadLocationListener(nullptr));
    EXPECT_EQ(kTRBadArgument, c.addPlaybackStoppedInternallyListener(nullptr));
    std::vector<double> heard;
    {
        NormalizedPlayHeadLocation playhead(&heard, [&](double v) { heard.push_back(v); });
        PlaybackStoppedInternallyCallback stopped(&heard, [] {});
        // Registering the same object again is not merged with the earlier registration: three
        // rounds give three clones, hence three calls for one notification.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(kTROk, c.addNormalizedPlayheadLocationListener(&playhead));
            ASSERT_EQ(kTROk, c.addPlaybackStoppedInternallyListener(&stopped));
        }
    }
    // The originals are gone; the clones still answer, then go (LSan checks).
    auto list = pctest::rampList(4);
    ASSERT_EQ(kTROk, c.setPlayList(list.get()));
    EXPECT_EQ(3u, heard.size());
    EXPECT_EQ(kTROk, c.removeAllNormalizedPlayheadLocationListeners());
    EXPECT_EQ(kTROk, c.removeAllPlaybackStoppedInternallyListeners());
    // With listeners still registered this change of list would notify them too; the count staying
    // at 3 shows that removal took effect.
    ASSERT_EQ(kTROk, c.setPlayList(nullptr));
    EXPECT_EQ(3u, heard.size());
    // Registered again and left for the destructor.
    NormalizedPlayHeadLocation again(&heard, [](double) {});
    EXPECT_EQ(kTROk, c.addNormalizedPlayheadLocationListener(&again));
}

TEST(PlayerController, GaugeQueriesWithoutTheEngine) {
    std::string json;
    EXPECT_EQ(kTRBadArgument, TRMediaPlayerController::getGaugeTemplates(nullptr));
    // A valid output string gets past the argument check, so this answer differs from the one for
    // the null pointer above.
    EXPECT_EQ(kTRNotAllowed, TRMediaPlayerController::getGaugeNamesFromTemplate("no such template", &json));
}

TEST(PlayerController, PlayheadQueriesWithoutAPlayList) {
    TRMediaPlayerController c;
    // Marker values: without a play list both queries answer kTROk yet leave the output untouched,
    // so a caller cannot take kTROk as proof that a value was written.
    double position = -1;
    uint32_t frame = 77;
    EXPECT_EQ(kTROk, c.getNormalizedPlayheadLocation(&position));
    EXPECT_EQ(kTROk, c.getFrameIndexPlayheadLocation(&frame));
    EXPECT_EQ(-1, position);
    EXPECT_EQ(77u, frame);
    EXPECT_EQ(kTRBadArgument, c.getPlaySpeed(nullptr));
}

}  // namespace
