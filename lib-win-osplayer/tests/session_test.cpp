/*
 * Drives real player sessions through opens, seeks, volume changes, stops and failures against
 * clips from a shared local test server, and checks states, events, frame counts and log lines. A
 * session test creates a SessionHarness, opens an address and waits for a state or an event before
 * it relies on the outcome, because a command can return before the pipeline has carried it out.
 * The harness gathers what the checks read: the events, the log and the frames that reached its
 * sinks. The last test needs no pipeline and checks the cache fraction arithmetic alone.
 */
#include <gst/gst.h>

#include <cmath>

#include "lib-win-osplayer/os_player_cache.h"
#include "osplayer_fixtures.h"

using namespace osplayer;
using osptest::SessionHarness;
using Player = TRMediaPlayerMediaFoundation;

namespace {

class OSPlayerSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing tools skip the test, while a server that does not run fails it. Both macros
        // return from SetUp and keep the test body from running, so the bodies use the server and
        // the plain clip without checking again.
        if (!osptest::ready())
            GTEST_SKIP() << "GStreamer or ffmpeg missing";
        if (!osptest::server().running())
            GTEST_FAIL() << osptest::server().error();
        ASSERT_FALSE(osptest::clips().plain.empty());
    }
    static std::string url(const std::string& path) { return osptest::server().url(path); }
    // The server's CA file is what lets a session verify the TLS connection to it; a session that
    // opens only a local path can do with default options.
    static OSPlayerOptions trusted() {
        OSPlayerOptions o;
        o.caFile = osptest::server().caFile();
        return o;
    }
};

TEST_F(OSPlayerSession, OpenEndsStartedOrPausedWithTheFirstFrameAsAsked) {
    struct Row {
        bool autoplay, firstFrame;
        int state;
        int framesWhenReady;  // -1: some
    };
    // While playing, the frame count keeps moving, so the autoplay row can only ask for some
    // frames. A paused session stands still and its count is exact: 1 with the first frame asked
    // for, 0 without.
    const Row rows[] = {
        {true, true, Player::kStarted, -1},
        {false, true, Player::kPaused, 1},
        {false, false, Player::kPaused, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "autoplay " << row.autoplay << ", first frame " << row.firstFrame);
        // A new harness per row makes the frame count start from nothing, which the exact counts
        // below depend on.
        SessionHarness s(trusted());
        ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), row.autoplay, row.firstFrame), kOk);
        ASSERT_TRUE(s.waitEvent(kEventTopologyStatus));
        ASSERT_TRUE(s.waitState(row.state));
        if (row.framesWhenReady < 0) {
            // More than three frames cannot come from a single first frame, so this shows that
            // playback really runs.
            EXPECT_TRUE(kztest::eventually([&] { return s.sinks().frames() > 3; }, 60000));
            continue;
        }
        EXPECT_EQ(s.sinks().frames(), row.framesWhenReady);
        // Playing shows frames whatever was shown before.
        ASSERT_EQ(s->Play(), kOk);
        EXPECT_TRUE(s.waitState(Player::kStarted));
        // Relative to the count before Play: after 1 frame at least 4 are needed, after 0 at least
        // 3.
        EXPECT_TRUE(kztest::eventually([&] { return s.sinks().frames() > row.framesWhenReady + 2; }, 60000));
    }
}

TEST_F(OSPlayerSession, CommandsOutsideTheirStatesAreRefused) {
    SessionHarness s(trusted());
    EXPECT_EQ(s->Play(), kInvalidRequest);
    // The held address answers its first bytes, then waits: the open stays pending.
    ASSERT_EQ(s->OpenURL(url("/held.mp4").c_str(), false, true), kOk);
    // Nothing is waited for here: the pending state must be visible as soon as OpenURL returns.
    EXPECT_EQ(s->state(), Player::kOpenPending);
    EXPECT_EQ(s->Play(), kInvalidRequest);
    EXPECT_TRUE(s.logger().containsAt("Play called in a wrong state", IFMediaPlayerMediaFoundationLogger::kWarning));
    EXPECT_EQ(s->Pause(), kInvalidRequest);
    EXPECT_EQ(s->SetPosition(1000), kInvalidRequest);
    int64_t ms = 0;
    EXPECT_EQ(s->GetCurrentPosition(&ms), kNoClock);
    // In the same state a valid pointer gets kNoClock, so the pointer is checked before the clock.
    EXPECT_EQ(s->GetCurrentPosition(nullptr), kPointer);
    EXPECT_TRUE(s.logger().contains("GetCurrentPosition called with null pointer"));
    EXPECT_EQ(s->HandleEvent(nullptr), kPointer);

    // Per state, on a medium that answers at once.
    ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), false, true), kOk);
    ASSERT_TRUE(s.waitState(Player::kPaused));
    EXPECT_EQ(s->Pause(), kInvalidRequest);
    EXPECT_TRUE(s.logger().contains("Pause called in a wrong state"));
    ASSERT_EQ(s->Play(), kOk);
    ASSERT_TRUE(s.waitState(Player::kStarted));
    EXPECT_EQ(s->Play(), kInvalidRequest);
    ASSERT_EQ(s->Pause(), kOk);
    // The state changes when Pause is accepted, not when its completion is reported, so it can be
    // read without waiting.
    EXPECT_EQ(s->state(), Player::kPaused);
    // While the pause is still in progress the stop waits for its report (which may have come
    // already, and then the stop runs at once).
    ASSERT_EQ(s->Stop(), kOk);
    EXPECT_TRUE(s->state() == Player::kPaused || s->state() == Player::kStopped) << s->state();
    ASSERT_TRUE(s.waitState(Player::kStopped));
    // From the stopped state neither Stop nor Pause is accepted; Play, further down, is.
    EXPECT_EQ(s->Stop(), kInvalidRequest);
    EXPECT_EQ(s->Pause(), kInvalidRequest);
    EXPECT_TRUE(s.waitEvent(kEventSessionStopped));
    // A start after a stop runs (the stop's report completes it), from the beginning.
    ASSERT_EQ(s->Play(), kOk);
    ASSERT_TRUE(s.waitState(Player::kStarted));
    ASSERT_EQ(s->GetCurrentPosition(&ms), kOk);
    // The clock is already running when it is read, so zero cannot be demanded, only a position
    // near the beginning.
    EXPECT_LT(ms, 15000);
    // The sink's count covers the whole session, frames from before the stop included, so new ones
    // are counted from here.
    const int before = s.sinks().frames();
    EXPECT_TRUE(kztest::eventually([&] { return s.sinks().frames() > before + 2; }, 60000));
}

// One seek runs at a time, and a single wish is kept beside it. Each further SetPosition replaces
// that wish, and the completion of the running seek starts whatever wish is there by then.
TEST_F(OSPlayerSession, SeeksDuringASeekRunOnlyTheLastOneAfterTheFirst) {
    SessionHarness s(trusted());
    ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), false, true), kOk);
    ASSERT_TRUE(s.waitState(Player::kPaused));
    // Completions wait in the event window while the page asks again.
    s.holdEvents();
    // This seek starts at once. Its completion is held back, so the three that follow are sure to
    // meet a seek in progress; without the hold it might finish early and let the 5000 run.
    ASSERT_EQ(s->SetPosition(2000), kOk);
    EXPECT_TRUE(s.logger().contains("Setting new position to 0m2s"));
    ASSERT_EQ(s->SetPosition(5000), kOk);
    ASSERT_EQ(s->SetPosition(68000), kOk);  // past the end: the last wish is the one reported
    ASSERT_EQ(s->SetPosition(8000), kOk);
    int64_t ms = 0;
    ASSERT_EQ(s->GetCurrentPosition(&ms), kOk);
    // During a seek the reported position is the latest wish, not where the pipeline is: 8000,
    // although the seek to 2000 is the one in progress.
    EXPECT_EQ(ms, 8000);
    s.releaseEvents();
    // SetPosition takes milliseconds and the internal call logs units of 100 ns, a factor of
    // 10000: 8000 becomes 80000000, and the first seek's 2000 becomes 20000000.
    ASSERT_TRUE(kztest::eventually([&] { return s.logger().contains("SetPositionInternal to 80000000"); }, 60000));
    EXPECT_TRUE(s.logger().contains("SetPositionInternal to 20000000"));
    // The wishes for 5000 and 68000 were replaced before the first seek completed, so neither may
    // reach the pipeline.
    EXPECT_FALSE(s.logger().contains("SetPositionInternal to 50000000"));
    EXPECT_FALSE(s.logger().contains("SetPositionInternal to 680000000"));
    // Once the last seek is done the pipeline's own position is read: still paused there.
    ASSERT_TRUE(kztest::eventually(
        [&] {
            int64_t now = -1;
            // A seek lands near the wanted time rather than exactly on it, hence the 40 ms either
            // way. The state is checked in the same poll because seeking must not leave the
            // session playing.
            return s->GetCurrentPosition(&now) == kOk && std::llabs(now - 8000) <= 40 && s->state() == Player::kPaused;
        },
        60000));
    // Each request is logged when it is made, even one that never runs: 68000 ms is 60 s and 8 s,
    // so 1m8s.
    EXPECT_TRUE(s.logger().contains("Setting new position to 1m8s"));
}

TEST_F(OSPlayerSession, VolumeIsClampedAndReported) {
    SessionHarness s(trusted());
    // Before an open there is no volume control to set, yet the call succeeds and leaves only a
    // log line.
    EXPECT_EQ(s->SetVolume(0.5f), kOk);
    EXPECT_TRUE(s.logger().contains("SetVolume called without AudioVolume"));
    ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), false, false), kOk);
    ASSERT_TRUE(s.waitState(Player::kPaused));
    // Values are limited to 0 through 1, and one inside passes unchanged. NAN has its own row
    // because it is neither below 0 nor above 1: limits tested by comparison alone would let it
    // through.
    const std::pair<float, float> rows[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        // Emptied for each row, so the event awaited after the loop arrived after the last row's
        // clear and is not left from the first.
        s.clearEvents();
        ASSERT_EQ(s->SetVolume(row.first), kOk);
        float v = -1;
        ASSERT_EQ(s->GetVolume(&v), kOk);
        EXPECT_FLOAT_EQ(v, row.second);
    }
    EXPECT_TRUE(s.waitEvent(kEventVolumeChanged));
}

TEST_F(OSPlayerSession, VideoRectangleRepaintAndFullScreenReachTheDisplay) {
    SessionHarness s(trusted());
    // As with the volume, a resize without a display succeeds and is only logged.
    EXPECT_EQ(s->ResizeVideo(640, 480), kOk);
    EXPECT_TRUE(s.logger().contains("ResizeVideo called without VideoDisplay"));
    // Starts as the opposite of the expected answer, so a call that wrote nothing would be
    // noticed.
    bool full = true;
    ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), false, true), kOk);
    ASSERT_TRUE(s.waitState(Player::kPaused));
    // Each side is capped at 65535 on its own: 70000x480 becomes 65535x480. A negative side makes
    // the whole request void, so the last row still finds the 800x65535 of the row before it. The
    // order of the rows therefore matters.
    const struct {
        int width, height, wantWidth, wantHeight;
    } rows[] = {{640, 480, 640, 480}, {70000, 480, 65535, 480}, {800, 100000, 800, 65535}, {-4, 300, 800, 65535}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        ASSERT_EQ(s->ResizeVideo(row.width, row.height), kOk);
        EXPECT_EQ(osptest::renderSize(s.sinks().video()), std::make_pair(row.wantWidth, row.wantHeight));
    }
    ASSERT_EQ(s->Repaint(), kOk);
    EXPECT_EQ(osptest::exposes(s.sinks().video()), 1);
    ASSERT_EQ(s->GetFullscreen(&full), kOk);
    EXPECT_FALSE(full);
    ASSERT_EQ(s->SetFullscreen(true), kOk);
    ASSERT_EQ(s->GetFullscreen(&full), kOk);
    EXPECT_TRUE(full);
}

TEST_F(OSPlayerSession, EndOfStreamStopsAndEndsTheSessionAndPlayStartsAgain) {
    SessionHarness s(trusted());
    ASSERT_EQ(s->OpenURL(url("/brief.mp4").c_str(), true, true), kOk);
    ASSERT_TRUE(s.waitEvent(kEventSessionEnded));
    EXPECT_TRUE(s.waitState(Player::kStopped));
    const std::vector<int> events = s.events();
    // The second search begins where the end of presentation was found, so it succeeds only if the
    // session's end was reported after it.
    const auto end = std::find(events.begin(), events.end(), kEventEndOfPresentation);
    ASSERT_NE(end, events.end());
    EXPECT_NE(std::find(end, events.end(), kEventSessionEnded), events.end());
    // Without this the wait below would be met by the first run's end.
    s.clearEvents();
    ASSERT_EQ(s->Play(), kOk);
    EXPECT_TRUE(s.waitEvent(kEventSessionEnded));
}

TEST_F(OSPlayerSession, CameraFileWithTimecodeAndDataTracksOpens) {
    ASSERT_FALSE(osptest::clips().camera.empty());
    const std::string local = osptest::clips().camera;
    // The same clip is opened through the server and from disk, since the extra tracks must not
    // hinder either source.
    for (const std::string& address : {url("/camera.mp4"), local}) {
        SCOPED_TRACE(address);
        SessionHarness s(trusted());
        ASSERT_EQ(s->OpenURL(address.c_str(), true, true), kOk);
        ASSERT_TRUE(s.waitState(Player::kStarted));
        EXPECT_TRUE(kztest::eventually([&] { return s.sinks().frames() > 3; }, 60000));
        float v = -1;
        EXPECT_EQ(s->GetVolume(&v), kOk);
        EXPECT_FLOAT_EQ(v, 1.0f);
    }
}

TEST_F(OSPlayerSession, FailedOpenLeavesTheSessionClosedForTheNextOpen) {
    const struct {
        std::string address;
        Result result;  // kOk: the failure shows after the open returned
    } rows[] = {
        {"ftp://127.0.0.1/plain.mp4", kUnsupportedScheme},
        {"file://" + osptest::clips().plain, kUnsupportedScheme},
        {"plain.mp4", kUnsupportedScheme},
        {"", kPointer},
        {url("/missing.mp4"), kFail},
        {"/nonexistent/folder/plain.mp4", kFail},
        {url("/garbage.mp4"), kOk},
    };
    // One session serves all rows, because recovering from the failure before is what is tested.
    SessionHarness s(trusted());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        const Result r = s->OpenURL(row.address.c_str(), true, true);
        // For the garbage file both outcomes are accepted: the open may report the failure itself,
        // or succeed and have the session close later.
        if (row.result == kOk)
            EXPECT_TRUE(failed(r) || s.waitState(Player::kClosed));
        else
            EXPECT_EQ(r, row.result);
        EXPECT_EQ(s->state(), Player::kClosed);
        EXPECT_EQ(s->Play(), kInvalidRequest);
        // A good open follows each failure. It also means that from the second row on the bad
        // address meets a paused session, which must end closed as well.
        ASSERT_EQ(s->OpenURL(url("/plain.mp4").c_str(), false, true), kOk);
        EXPECT_TRUE(s.waitState(Player::kPaused));
    }
    EXPECT_TRUE(s.logger().containsAt("OpenURL refused an address that is not https, http or an absolute local path",
                                      IFMediaPlayerMediaFoundationLogger::kError));
}

TEST_F(OSPlayerSession, HttpsServerMustBeSignedByTheTrustedAuthority) {
    // A server of its own: the TLS layer resumes sessions with a server it has
    // verified before, whatever CA the next connection is given.
    kztest::HttpsFake fresh;
    ASSERT_TRUE(fresh.running()) << fresh.error();
    kztest::HttpsFakeAnswer clip;
    clip.bodyFile = osptest::clips().plain;
    fresh.route("GET", "/plain.mp4", clip);
    // The signed address's query is a secret: no log line may carry it.
    const std::string address = fresh.url("/plain.mp4?Signature=tok3n-s3cret");
    // The accepting row has to come last: once the server has been verified, a resumed TLS session
    // could let a connection with the wrong CA through.
    const struct {
        std::string caFile;
        bool opens;
    } rows[] = {{fresh.otherCaFile(), false}, {"", false}, {fresh.caFile(), true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caFile);
        OSPlayerOptions options;
        options.caFile = row.caFile;
        SessionHarness s(options);
        const Result r = s->OpenURL(address.c_str(), false, true);
        if (row.opens) {
            EXPECT_EQ(r, kOk);
            EXPECT_TRUE(s.waitState(Player::kPaused));
        } else {
            EXPECT_EQ(r, kFail);
            EXPECT_EQ(s->state(), Player::kClosed);
            // The source is the one that failed, not the pipeline built for it.
            EXPECT_TRUE(s.logger().containsAt("CreateMediaSource failed", IFMediaPlayerMediaFoundationLogger::kError));
            EXPECT_FALSE(s.logger().contains("SetTopology failed"));
        }
        // Checked after refused and accepted opens alike, since an error line could quote the
        // address as easily as a normal one.
        for (const std::string& line : s.logger().lines())
            EXPECT_EQ(line.find("tok3n"), std::string::npos) << line;
    }
}

TEST_F(OSPlayerSession, CacheFractionGrowsWhileTheServerSends) {
    {
        // A local file is read without a download cache, so even a paused session with an open
        // medium has no fraction to give.
        SessionHarness local;
        ASSERT_EQ(local->OpenURL(osptest::clips().plain.c_str(), false, true), kOk);
        ASSERT_TRUE(local.waitState(Player::kPaused));
        float f = -1;
        EXPECT_EQ(local->GetNormCurrentCachePosition(&f), kNoCacheData);
    }
    SessionHarness s(trusted());
    float fraction = -1;
    // Without a cache there is nothing to ask, whatever the state.
    EXPECT_EQ(s->GetNormCurrentCachePosition(&fraction), kNoCacheData);
    EXPECT_FALSE(s.logger().contains("GetNormCurrentCachePosition called in a wrong state"));
    ASSERT_EQ(s->OpenURL(url("/slow.mp4").c_str(), false, true), kOk);
    ASSERT_TRUE(s.waitState(Player::kPaused));
    EXPECT_TRUE(s.waitEvent(kEventBufferingStarted));
    ASSERT_EQ(s->GetNormCurrentCachePosition(&fraction), kOk);
    EXPECT_GT(fraction, 0.0f);
    // Below 0.9 the download is plainly unfinished, and there is room for the growth asked for
    // next: from 0.89 the fraction must pass 0.94, still under 1.
    EXPECT_LT(fraction, 0.9f);
    const float first = fraction;
    EXPECT_TRUE(kztest::eventually(
        [&] {
            float now = 0;
            return s->GetNormCurrentCachePosition(&now) == kOk && now > first + 0.05f;
        },
        60000));
    ASSERT_EQ(s->Stop(), kOk);
    // Once there has been a cache the state decides: a stopped session answers kInvalidRequest,
    // where the unopened one above answered kNoCacheData.
    EXPECT_EQ(s->GetNormCurrentCachePosition(&fraction), kInvalidRequest);
    EXPECT_TRUE(s.logger().contains("GetNormCurrentCachePosition called in a wrong state"));
}

TEST_F(OSPlayerSession, StartWhileTheCacheRefillsIsHeldAndCommandsStillComplete) {
    SessionHarness s(trusted());
    ASSERT_EQ(s->OpenURL(url("/trickle.mp4").c_str(), true, true), kOk);
    ASSERT_TRUE(s.waitEvent(kEventTopologyStatus));
    // Slower than it plays, the stream is still buffering when it could start.
    ASSERT_TRUE(s.waitState(Player::kStarted));
    // The session calls itself started although buffering has begun and not ended. If the download
    // were already complete, the commands below would not meet a held start, so the test ends
    // there.
    const std::vector<int> events = s.events();
    ASSERT_NE(std::find(events.begin(), events.end(), kEventBufferingStarted), events.end());
    ASSERT_EQ(std::find(events.begin(), events.end(), kEventBufferingStopped), events.end()) << "downloaded already";
    ASSERT_EQ(s->Pause(), kOk);
    // The pause must be reported even though the start before it was held back by buffering.
    EXPECT_TRUE(s.waitEvent(kEventSessionPaused));
    ASSERT_EQ(s->Play(), kOk);
    EXPECT_TRUE(s.waitState(Player::kStarted));
    ASSERT_EQ(s->Stop(), kOk);
    EXPECT_EQ(s->state(), Player::kStopped);
}

TEST_F(OSPlayerSession, DurationAndSeekabilityAgreeWithTheDiscoverer) {
    for (const std::string path : {"/plain.mp4", "/camera.mp4"}) {
        SCOPED_TRACE(path);
        int64_t theirs = 0;
        bool seekable = false;
        std::string why;
        // The discoverer's answer is the reference; without one there is nothing to compare, and
        // the skip ends the test for the remaining path too.
        if (!osptest::discover(url(path), &theirs, &seekable, &why))
            GTEST_SKIP() << why;
        SessionHarness s(trusted());
        ASSERT_EQ(s->OpenURL(url(path).c_str(), false, false), kOk);
        ASSERT_TRUE(s.waitState(Player::kPaused));
        int64_t ours = 0;
        ASSERT_EQ(s->GetDuration(&ours), kOk);
        // The two may differ by about 33.3 ms. The 1000.0 keeps the division in floating point.
        EXPECT_NEAR(double(ours), double(theirs), 1000.0 / 30);
        EXPECT_EQ((s->GetCapabilities() & Player::kCanSeek) != 0, seekable);
        EXPECT_EQ(s->GetCapabilities() & Player::kNoNetwork, 0u);
    }
}

TEST(OSPlayerCache, FractionIsTheEndOfTheRangeHoldingThePosition) {
    // A range includes its start and excludes its end: 299 lies in the first, 300 in neither. The
    // fraction is the end of the range over the length, 300 / 1000 = 0.3 and 800 / 1000 = 0.8, so
    // it ignores the gap from 300 to 500.
    const std::vector<CachedRange> ranges = {{0, 300}, {500, 800}};
    const struct {
        int64_t position;
        CacheLookup lookup;
        float fraction;
    } rows[] = {
        {0, CacheLookup::Found, 0.3f},    {299, CacheLookup::Found, 0.3f},  {300, CacheLookup::Outside, 0.0f},
        {400, CacheLookup::Outside, 0.0f}, {500, CacheLookup::Found, 0.8f}, {1000, CacheLookup::Outside, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        // The -1 shows that the function writes 0 for a position outside the ranges instead of
        // leaving the output alone.
        float f = -1;
        EXPECT_EQ(cachedFraction(row.position, 1000, ranges, &f), row.lookup);
        EXPECT_FLOAT_EQ(f, row.fraction);
    }
    float f = -1;
    EXPECT_EQ(cachedFraction(10, 1000, {}, &f), CacheLookup::NoRanges);
    EXPECT_EQ(f, 0.0f);
}

}  // namespace
