// Playback pacing with ticks and time moved by the test: the visual timer
// and thread, the end of the play list, the asynchronous pipeline and its
// fallback, dropped frames, playhead notifications, and the audio clock.
#include <gtest/gtest.h>

#include "engine/render/renderinfo/listeners.h"
#include "player_controller_fixtures.h"

namespace {

using pctest::FakeTimers;
using pctest::RecordingVisualizer;
using pctest::ScriptedAudiblizer;

using pctest::kAudioClock;
using pctest::kAudioFeed;
using pctest::kFrameTimer;

// A controller over a ramp list with one recording output.
struct Player {
    explicit Player(uint32_t frames, ScriptedAudiblizer* audio = nullptr, uint32_t duration = 1001,
                    uint32_t scale = 30000)
        : list(pctest::rampList(frames, duration, scale)) {
        EXPECT_EQ(kTROk, c.setPlayList(list.get()));
        EXPECT_EQ(kTROk, c.addVisualizer(&out));
        if (audio) {
            EXPECT_EQ(kTROk, c.setAudiblizer(audio));
        }
        PlaybackStoppedInternallyCallback stopped(this, [this] { stops.fetch_add(1); });
        EXPECT_EQ(kTROk, c.addPlaybackStoppedInternallyListener(&stopped));
    }
    ~Player() {
        c.sendCommandAndWait(0);
        c.removeVisualizer(&out);
    }
    // Plays at speed 1 from the asynchronous pipeline (depth 5).
    bool playFromThePipeline() {
        return c.setAsyncRenderPipelineQueueDepth(5) == kTROk && c.sendCommandAndWait(1) == kTROk &&
               c.getRenderer().isPipelineRunning();
    }
    // Fires the timer and waits until the visual thread drew one more frame.
    bool tick(uint64_t period = kFrameTimer) {
        const int before = out.drawCount.load();
        if (!timers.fire(period)) return false;
        return kztest::eventually([&] { return out.drawCount.load() > before; });
    }

    // Declared so that the controller goes first.
    std::unique_ptr<rvtest::TestList> list;
    FakeTimers timers;
    RecordingVisualizer out;
    TRMediaPlayerController c{&timers};
    std::atomic<int> stops{0};
};

TEST(PlayerPacing, TimerPeriodsFollowTheListAndTheRate) {
    const struct {
        int32_t rate;
        bool audio;
        std::vector<uint64_t> periods;
    } cases[] = {
        {1, false, {kFrameTimer}},
        {1, true, {kAudioFeed, kAudioClock}},
        {2, true, {pctest::framePeriod(2)}},  // no audio clock away from speed 1
        {-1, true, {kFrameTimer}},
        {-4, false, {pctest::framePeriod(-4)}},
    };
    for (const auto& k : cases) {
        ScriptedAudiblizer audio;
        Player p(40, k.audio ? &audio : nullptr);
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(k.rate)) << k.rate;
        auto periods = p.timers.runningPeriods();
        std::sort(periods.begin(), periods.end(), std::greater<uint64_t>());
        EXPECT_EQ(k.periods, periods) << k.rate << " audio " << k.audio;
        EXPECT_EQ(k.audio && k.rate == 1, p.c.isAudioClocked());
        if (k.audio && k.rate != 1) {
            EXPECT_EQ(0, audio.queueCalls.load());
            EXPECT_EQ(0u, p.c.getAudioBlocksQueued());
        }
    }
}

// A period cut to whole milliseconds would play 60 fps at 62.5 frames a second.
TEST(PlayerPacing, TheFrameTimerKeepsTheExactFrameDuration) {
    const struct {
        uint32_t duration, scale;
        int32_t rate;
        uint64_t periodNs;
    } cases[] = {
        {1001, 60000, 1, 16683333}, {1, 60, 1, 16666667}, {1, 50, 1, 20000000},
        {1001, 24000, 1, 41708333}, {1001, 30000, 3, 11122222}, {1, 60, -4, 4166667},
    };
    for (const auto& k : cases) {
        Player p(40, nullptr, k.duration, k.scale);
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(k.rate));
        EXPECT_EQ(std::vector<uint64_t>{k.periodNs}, p.timers.runningPeriods())
            << k.scale << "/" << k.duration << " at " << k.rate;
    }
}

TEST(PlayerPacing, EachTickMovesOneFrameInTheRateDirection) {
    const struct {
        int32_t rate;
        uint32_t start;
        std::vector<uint32_t> frames;
    } cases[] = {
        {1, 0, {1, 2, 3}},
        {2, 0, {1, 2, 3}},  // at twice the tick rate: two frames per frame duration
        {-1, 9, {8, 7, 6}},
    };
    for (const auto& k : cases) {
        Player p(20);
        ASSERT_EQ(kTROk, p.c.setFrameIndexPlayheadLocation(k.start));
        ASSERT_TRUE(kztest::eventually([&] { return p.out.drawCount.load() == 1; }));
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(k.rate));
        const uint64_t period = pctest::framePeriod(k.rate);
        for (uint32_t f : k.frames) {
            ASSERT_TRUE(p.tick(period)) << k.rate;
            EXPECT_EQ(f, pctest::playheadOf(p.c)) << k.rate;
            EXPECT_EQ(pctest::redOfFrame(f), p.out.lastRed()) << k.rate;
        }
        EXPECT_EQ(0u, p.c.getNumDroppedFrames());
    }
}

TEST(PlayerPacing, TheEndOfTheListStopsOnceOnItsLastFrame) {
    const struct {
        int32_t rate;
        uint32_t start;
        int lastShown;
    } cases[] = {{1, 2, pctest::redOfFrame(5)}, {-1, 3, pctest::redOfFrame(0)}};
    for (const auto& k : cases) {
        Player p(6);
        ASSERT_EQ(kTROk, p.c.setFrameIndexPlayheadLocation(k.start));
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(k.rate));
        ASSERT_TRUE(kztest::eventually([&] {
            p.timers.fire(kFrameTimer);
            return p.stops.load() > 0;
        }));
        ASSERT_TRUE(kztest::eventually([&] { return !p.c.isOneShotRunning(); }));
        EXPECT_EQ(1, p.stops.load()) << k.rate;
        EXPECT_EQ(0, pctest::rateOf(p.c));
        EXPECT_EQ(k.lastShown, p.out.lastRed()) << k.rate;
        EXPECT_TRUE(p.timers.runningPeriods().empty());
    }
}

TEST(PlayerPacing, AnEndStopWithoutItsThreadStillStops) {
    Player p(4);
    p.c.failOneShotStartForTesting(true);
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    ASSERT_TRUE(kztest::eventually([&] {
        p.timers.fire(kFrameTimer);
        return p.stops.load() > 0;
    }));
    ASSERT_TRUE(kztest::eventually([&] { return pctest::rateOf(p.c) == 0; }));
    EXPECT_FALSE(p.c.isOneShotRunning());
    EXPECT_EQ(1, p.stops.load());
    p.c.failOneShotStartForTesting(false);
    ASSERT_EQ(kTROk, p.c.setFrameIndexPlayheadLocation(0));
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    EXPECT_EQ(1, pctest::rateOf(p.c));
    EXPECT_EQ(2u, p.c.getPlayStarts());
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(1u, pctest::playheadOf(p.c));
}

TEST(PlayerPacing, TheAsynchronousPipelineOnlyWithADepthAtSpeedOne) {
    const struct {
        uint32_t depth;
        int32_t rate;
        bool pipeline;
    } cases[] = {{0, 1, false}, {5, 1, true}, {5, 2, false}};
    for (const auto& k : cases) {
        Player p(20);
        ASSERT_EQ(kTROk, p.c.setAsyncRenderPipelineQueueDepth(k.depth));
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(k.rate));
        EXPECT_EQ(k.pipeline, p.c.getRenderer().isPipelineRunning()) << k.depth << " " << k.rate;
        EXPECT_EQ(k.pipeline, p.c.isAsyncMode());
        for (uint32_t f = 1; f <= 3; ++f) {
            ASSERT_TRUE(p.tick(pctest::framePeriod(k.rate)));
            EXPECT_EQ(pctest::redOfFrame(f), p.out.lastRed()) << k.depth;
        }
    }
}

// A frame the pipeline has not finished when the next one comes due is left
// out, the picture kept: rendering it on the visual thread would hold every
// later frame up behind it. The next frame is shown in its time.
TEST(PlayerPacing, AFrameThePipelineFinishesLateIsLeftOut) {
    Player p(20);
    ASSERT_TRUE(p.playFromThePipeline());
    p.c.injectRenderFailuresForTesting(kTRFrameNotReady, kTROk);
    const int draws = p.out.drawCount.load();
    ASSERT_TRUE(p.timers.fire(kFrameTimer));
    ASSERT_TRUE(kztest::eventually([&] { return p.c.getLateFrameCount() == 1; }));
    EXPECT_EQ(draws, p.out.drawCount.load());
    EXPECT_TRUE(p.c.isAsyncMode());
    EXPECT_TRUE(p.c.getRenderer().isPipelineRunning());
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(pctest::redOfFrame(2), p.out.lastRed());
    EXPECT_EQ(2u, pctest::playheadOf(p.c));
}

// A frame the pipeline abandoned is rendered in step; when that runs out of
// memory, the pipeline stops and the play goes on rendering in step.
TEST(PlayerPacing, AnAbandonedFrameThatRunsOutOfMemoryFallsBackToSynchronousRendering) {
    Player p(20);
    ASSERT_TRUE(p.playFromThePipeline());
    p.c.injectRenderFailuresForTesting(kTRBeforeResync, kTROutOfMemory);
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(pctest::redOfFrame(1), p.out.lastRed());
    EXPECT_FALSE(p.c.isAsyncMode());
    EXPECT_FALSE(p.c.getRenderer().isPipelineRunning());
    ASSERT_TRUE(p.tick());
    EXPECT_EQ(pctest::redOfFrame(2), p.out.lastRed());
    EXPECT_FALSE(p.c.isAsyncMode());
}

TEST(PlayerPacing, AWakeUpCollectingOtherThanOneFrameCountsADrop) {
    Player p(20);
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    p.out.closeGate();  // the visual thread stays in its first draw
    p.timers.fire(kFrameTimer);
    ASSERT_TRUE(kztest::eventually([&] { return pctest::playheadOf(p.c) == 1; }));
    p.timers.fire(kFrameTimer);
    p.timers.fire(kFrameTimer);
    p.out.openGate();
    ASSERT_TRUE(kztest::eventually([&] { return p.c.getPresentedFrameCount() == 2; }));
    EXPECT_EQ(3u, pctest::playheadOf(p.c));
    EXPECT_EQ(pctest::redOfFrame(3), p.out.lastRed());
    EXPECT_EQ(1u, p.c.getNumDroppedFrames());
    EXPECT_EQ(3u, p.c.getFramesAdvanced());
    EXPECT_EQ(2, p.out.drawCount.load());
}

TEST(PlayerPacing, PlayheadNotificationsFollowTheirPeriod) {
    const struct {
        uint32_t periodMs;
        uint64_t advanceMs;  // clock moved before each tick
        int expected;        // notifications from the notification thread for 4 frames
    } cases[] = {{0, 0, 4}, {500, 100, 0}, {500, 600, 4}};
    for (const auto& k : cases) {
        Player p(20);
        std::atomic<int> heard{0};
        NormalizedPlayHeadLocation listener(&heard, [&](double) { heard.fetch_add(1); });
        p.c.setPlayHeadLocationNotificationPeriodMilliseconds(k.periodMs);
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
        ASSERT_EQ(kTROk, p.c.addNormalizedPlayheadLocationListener(&listener));
        for (int i = 0; i < 4; ++i) {
            p.timers.advanceMs(k.advanceMs);
            ASSERT_TRUE(p.tick());
            if (k.expected == 4) {
                ASSERT_TRUE(kztest::eventually([&] { return heard.load() == i + 1; }))
                    << k.periodMs << "/" << k.advanceMs << " frame " << i << " heard " << heard.load();
            }
        }
        // The stop joins the notification thread after it handled every frame.
        ASSERT_EQ(kTROk, p.c.sendCommandAndWait(0));
        // + the stop's own, and at period 0 the notification thread's step on
        // the stop's wake-up.
        EXPECT_EQ(k.expected + 1 + (k.periodMs == 0 ? 1 : 0), heard.load()) << k.periodMs << "/" << k.advanceMs;
    }
}

// ---- the audio clock

struct AudioPlayer : Player {
    AudioPlayer() : Player(120, &audio) {}
    ~AudioPlayer() { c.sendCommandAndWait(0); }
    ScriptedAudiblizer audio;
};

// A thread that the stop of a change of speed wakes still runs its step
// once: the visual thread shows a frame, the notification thread reports the
// playhead (period 0) and the audio thread queues one more supply.
TEST(PlayerPacing, AThreadWokenByAStopRunsItsStepOnce) {
    Player p(40);
    std::atomic<int> heard{0};
    NormalizedPlayHeadLocation listener(&heard, [&](double) { heard.fetch_add(1); });
    p.c.setPlayHeadLocationNotificationPeriodMilliseconds(0);
    ASSERT_EQ(kTROk, p.c.addNormalizedPlayheadLocationListener(&listener));
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    ASSERT_TRUE(p.tick());
    ASSERT_TRUE(kztest::eventually([&] { return heard.load() == 1; }));
    const int draws = p.out.drawCount.load();
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(2));  // joins all three threads
    EXPECT_EQ(draws + 1, p.out.drawCount.load());
    EXPECT_EQ(2, heard.load());

    AudioPlayer a;
    ASSERT_EQ(kTROk, a.c.sendCommandAndWait(1));
    ASSERT_TRUE(kztest::eventually([&] { return a.audio.queueCalls.load() == 1; }));
    ASSERT_EQ(kTROk, a.c.sendCommandAndWait(2));
    EXPECT_EQ(2, a.audio.queueCalls.load());
}

TEST(PlayerAudioClock, TheFirstSupplyIsThreeSecondsAhead) {
    AudioPlayer p;
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    ASSERT_TRUE(kztest::eventually([&] { return p.audio.queueCalls.load() == 1; }));
    EXPECT_EQ(89u, p.audio.queuedSoFar());
    EXPECT_EQ(89u, p.c.getAudioBlocksQueued());
    EXPECT_EQ(1, p.audio.runs.load());
    // The feed timer tops it up to what the output has free.
    p.audio.freeBuffers.store(3);
    p.timers.fire(kAudioFeed);
    ASSERT_TRUE(kztest::eventually([&] { return p.audio.queueCalls.load() == 2; }));
    EXPECT_EQ(92u, p.c.getAudioBlocksQueued());
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(0));
    EXPECT_GE(p.audio.pauses.load(), 1);
}

TEST(PlayerAudioClock, AFailedQueueRollsTheBlockCounterBack) {
    AudioPlayer p;
    p.audio.failQueue.store(true);
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    ASSERT_TRUE(kztest::eventually([&] { return p.audio.queueCalls.load() == 1; }));
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(0));  // joins the audio thread
    EXPECT_EQ(0u, p.c.getAudioBlocksQueued());
}

TEST(PlayerAudioClock, StalledAudioIsPaidBackByLaterBlocks) {
    AudioPlayer p;
    ASSERT_EQ(kTROk, p.c.sendCommandAndWait(1));
    // Nothing is shown until the first block has played, however long it takes.
    for (int i = 0; i < 5; ++i) {
        p.timers.advanceMs(40);
        p.timers.fire(kAudioClock);
    }
    EXPECT_EQ(0, p.out.drawCount.load());
    EXPECT_EQ(0u, pctest::playheadOf(p.c));

    // One block: that block and the frame credited at the start.
    p.audio.script(1);
    ASSERT_TRUE(p.tick(kAudioClock));
    EXPECT_EQ(2u, pctest::playheadOf(p.c));

    // Ten frame durations without a block: ten frames on the clock, owed.
    for (int i = 1; i <= 10; ++i) {
        p.timers.advanceMs(20);
        p.timers.fire(kAudioClock);  // not a whole frame duration yet
        p.timers.advanceMs(14);
        ASSERT_TRUE(p.tick(kAudioClock));
        EXPECT_EQ(-i, p.c.getFrameCorrection());
    }
    EXPECT_EQ(12u, pctest::playheadOf(p.c));

    // Twelve finished blocks pay the ten back and move two frames.
    p.audio.script(12);
    ASSERT_TRUE(p.tick(kAudioClock));
    EXPECT_EQ(0, p.c.getFrameCorrection());
    EXPECT_EQ(14u, pctest::playheadOf(p.c));
    // Fewer blocks than owed only pay back.
    for (int i = 0; i < 3; ++i) {
        p.timers.advanceMs(34);
        ASSERT_TRUE(p.tick(kAudioClock));
    }
    p.audio.script(2);
    p.timers.fire(kAudioClock);
    EXPECT_EQ(-1, p.c.getFrameCorrection());
    EXPECT_EQ(17u, pctest::playheadOf(p.c));
}

}  // namespace
