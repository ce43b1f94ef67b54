// Clip audio and stand-alone audio made from real files through the media
// services.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/media_services.h"
#include "engine/import/media_probe.h"
#include "import_test_util.h"

namespace {

using ClipAudio = TRMediaPlayerPlayListEntryAudibleClipAudio;
using StandaloneAudio = TRMediaPlayerPlayListEntryAudibleStandaloneAudio;

// googletest builds a new fixture object for each test, so each one gets its own folder and reused
// names such as before.mov do not collide.
class AudioEntries : public ::testing::Test {
protected:
    // The service table is global state that some tests below replace, so each test starts by
    // installing the standard one.
    void SetUp() override { installEntryMediaServices(); }
    kztest::TempDir dir;
};

// The status is dropped, so a failed call that leaves n alone shows up as 0 samples.
uint32_t samplesOf(const TRMediaPlayerPlayListEntryAudible& e) {
    uint32_t n = 0;
    e.getSampleCount(&n);
    return n;
}

// 300 frames at 29.97 last 10.01 s: sound that does not end inside the last
// frame is fitted to 480480 samples; sound that does keeps its own length.
TEST_F(AudioEntries, ClipSoundFittedToTheVideo) {
    REQUIRE_FFMPEG();
    // One frame lasts 1601.6 samples, so the last of the 300 starts at about 478878. 481000 runs
    // past the end and is cut, 478000 stops before the last frame and is extended, and 480000 and
    // 480470 end inside it and stay as they are.
    const struct {
        int samples;
        uint32_t expected;
    } cases[] = {{481000, 480480}, {478000, 480480}, {480000, 480000}, {480470, 480470}};
    for (const auto& c : cases) {
        const std::string path = clipWithSound(dir, "c" + std::to_string(c.samples) + ".mov", 300, c.samples);
        auto clip = ClipAudio::create(path, 0);
        ASSERT_NE(nullptr, clip) << c.samples;
        EXPECT_EQ(c.expected, samplesOf(*clip)) << c.samples;
        uint32_t rate = 0, scale = 0, sampleRate = 0;
        clip->getVideoFrameRate(&rate, &scale);
        clip->getAudioSampleRate(&sampleRate);
        // The rate is the length of one frame in ticks and the scale is the ticks per second:
        // 30000 / 1001 is about 29.97 frames a second.
        EXPECT_EQ(1001u, rate);
        EXPECT_EQ(30000u, scale);
        EXPECT_EQ(48000u, sampleRate);
        uint32_t format = 0;
        clip->getDataFormat(&format);
        EXPECT_EQ(0x736f7774u, format);  // "sowt"
        PlayListEntryInfo info;
        ASSERT_EQ(kTROk, clip->fillEntryInfo(0, 0, 0, 0, 0, false, &info));
        EXPECT_EQ(7u, info.kind);
        EXPECT_EQ(path, info.name);
    }
}

TEST_F(AudioEntries, ClipSoundNeedsVideoAndTheTrack) {
    REQUIRE_FFMPEG();
    const std::string clip = clipWithSound(dir, "clip.mov", 30, 48048);
    EXPECT_EQ(nullptr, ClipAudio::create(clip, 1));  // one track: index 1 is past the end
    const std::string sound = dir.file("sound.mov");
    makeMedia(
        {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-af", "atrim=end_sample=48000", "-c:a", "pcm_s16le", sound});
    // The same file is refused as clip audio and accepted as stand-alone audio on the next line,
    // so the missing video is the reason and not an unreadable sound track.
    EXPECT_EQ(nullptr, ClipAudio::create(sound, 0));
    ASSERT_NE(nullptr, StandaloneAudio::create(sound, 0));
    const std::string silent = clipWithSound(dir, "silent.mov", 30, 0);
    EXPECT_EQ(nullptr, ClipAudio::create(silent, 0));
    EXPECT_EQ(nullptr, ClipAudio::create(dir.file("gone.mov"), 0));
}

// Every track of a stand-alone entry ends with the shortest one.
TEST_F(AudioEntries, StandaloneTracksEndTogether) {
    REQUIRE_FFMPEG();
    const std::string path = dir.file("two.mov");
    // The tracks last 10 s and 8 s, so track 0 has to give up 96000 samples to end with track 1 at
    // 384000.
    makeMedia({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono",
               "-filter_complex", "[0]atrim=end_sample=480000[a];[1]atrim=end_sample=384000[b]", "-map", "[a]", "-map",
               "[b]", "-c:a", "pcm_s16le", path});
    for (uint32_t track : {0u, 1u}) {
        auto music = StandaloneAudio::create(path, track);
        ASSERT_NE(nullptr, music) << track;
        EXPECT_EQ(384000u, samplesOf(*music)) << track;
        // 9 is no track of this file, so a getter that left the value alone would be noticed.
        uint32_t index = 9;
        music->getTrackIndex(&index);
        EXPECT_EQ(track, index);
        uint32_t rate = 0, scale = 0;
        music->getVideoFrameRate(&rate, &scale);
        // The file has no video, yet the entry reports 1001 over 30000, so stand-alone audio
        // supplies a frame rate of its own.
        EXPECT_EQ(1001u, rate);
        EXPECT_EQ(30000u, scale);
    }
    EXPECT_EQ(nullptr, StandaloneAudio::create(path, 2));
}

TEST_F(AudioEntries, ReplacementKeepsTheEdits) {
    REQUIRE_FFMPEG();
    const std::string before = clipWithSound(dir, "before.mov", 300, 480480);
    // 302 frames last 483683.2 samples, so this sound ends inside the last frame and would keep
    // its 483683 samples if made by create. Getting 480480 below therefore shows that the old
    // entry's length was taken over.
    const std::string after = clipWithSound(dir, "after.mov", 302, 483683);  // two frames longer
    auto old = ClipAudio::create(before, 0);
    ASSERT_NE(nullptr, old);
    old->setEntryIndex(6);
    old->setMuted(true);
    old->setFadeDurations(0.5, 1);
    old->setPointIn(0.25);
    TRMediaPlayerPlayListEntryTransitionAudibleOverlap overlap;
    overlap.setDurationSeconds(0.4);
    old->setTransition(&overlap);
    EXPECT_TRUE(old->isSourceReadable());

    auto fresh = ClipAudio::createReplacement(after, 0, old.get());
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(samplesOf(*old), samplesOf(*fresh));  // same rate, two frames apart: the old length
    EXPECT_EQ(6u, fresh->getEntryIndex());
    // The replacement keeps the identity as well as the edits, so whatever refers to the entry by
    // its GUID still matches.
    EXPECT_EQ(old->getGuid(), fresh->getGuid());
    EXPECT_TRUE(fresh->isMuted());
    double in = 0, fadeOut = 0;
    fresh->getPointIn(&in);
    // A null out is accepted for the duration the caller does not need.
    fresh->getFadeDurations(nullptr, &fadeOut);
    EXPECT_EQ(0.25, in);
    EXPECT_EQ(1.0, fadeOut);
    ASSERT_TRUE(fresh->hasTransition());
    EXPECT_EQ(3, fresh->getTransition()->getTransitionType());
    std::string name;
    fresh->getFileName(&name);
    EXPECT_EQ(after, name);

    std::remove(before.c_str());
    // The answer follows the file's present state: the same entry reported true before the file
    // was removed.
    EXPECT_FALSE(old->isSourceReadable());
    EXPECT_EQ(nullptr, ClipAudio::createReplacement(before, 0, old.get()));
}

// A new file whose video reports no time scale has an endless frame, so its
// sound always agrees with the old one and keeps its own length.
TEST_F(AudioEntries, ReplacementWithoutATimeScaleKeepsItsOwnLength) {
    REQUIRE_FFMPEG();
    const std::string before = clipWithSound(dir, "before.mov", 300, 480480);
    const std::string after = clipWithSound(dir, "after.mov", 300, 480490);
    auto old = ClipAudio::create(before, 0);
    ASSERT_NE(nullptr, old);
    // The table is handed over by address, so it is static to outlive the calls that use it.
    // Copying the current table first leaves the other services working as usual.
    static TRMediaServices wrapped;
    wrapped = *trMediaServices();
    wrapped.getVideoFileProperties = [](const std::string& path, VideoFileProperties* p) {
        const TRStatus s = getVideoFileProperties(path, p);
        p->timeScale = 0;
        return s;
    };
    trSetMediaServices(&wrapped);
    auto fresh = ClipAudio::createReplacement(after, 0, old.get());
    // The standard table goes back before the assertions, because a failed ASSERT returns from the
    // test at once and would leave the altered table installed.
    installEntryMediaServices();
    ASSERT_NE(nullptr, fresh);
    // With a usual time scale, 480490 would run 10 samples past the 480480 that 300 frames last
    // and would be fitted to that length.
    EXPECT_EQ(480490u, samplesOf(*fresh));
}

// A track with samples but no sample rate has no length to compare: it never
// takes the reference from a track whose length is known.
TEST_F(AudioEntries, ATrackWithoutASampleRateIsNoReference) {
    REQUIRE_FFMPEG();
    const std::string path = clipWithSound(dir, "clip.mov", 300, 480000);
    static TRMediaServices wrapped;
    wrapped = *trMediaServices();
    // The original function must be saved before the next statement replaces it, or the lambda
    // would call itself without end. Being static, the pointer can be used in a lambda that
    // captures nothing.
    static TRStatus (*probe)(const std::string&, std::vector<AudioTrackInfo>*) = wrapped.probeAudioTracks;
    wrapped.probeAudioTracks = [](const std::string& file, std::vector<AudioTrackInfo>* tracks) {
        const TRStatus s = probe(file, tracks);
        AudioTrackInfo rateless;
        rateless.frameCount = 1000;
        // Appended last, the extra track leaves the real one at index 0. If bare sample counts
        // were compared, its 1000 would be the shortest and would cut the stand-alone entry from
        // 480000 to 1000.
        tracks->push_back(rateless);
        return s;
    };
    trSetMediaServices(&wrapped);
    auto clip = ClipAudio::create(path, 0);
    auto music = StandaloneAudio::create(path, 0);
    installEntryMediaServices();
    ASSERT_NE(nullptr, clip);
    ASSERT_NE(nullptr, music);
    EXPECT_EQ(480000u, samplesOf(*clip));
    EXPECT_EQ(480000u, samplesOf(*music));
}

}  // namespace
