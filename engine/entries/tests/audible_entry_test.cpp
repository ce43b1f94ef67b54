/*
 * Checks audible playlist entries: channel gain envelopes, lengths in samples and frames, in and
 * out points, fades, copying and the stored form. Much of it rests on silences at 48 kHz on a
 * 1001/30000 time base, where a frame is 1601.6 samples, and the expected counts follow from that.
 * The storage tests turn an object into a node tree, alter or remove parts and read it back. Since
 * deserialize answers kTROk even for bad content, they check isValid as a separate step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "entries_test_util.h"

namespace {

using Silence = TRMediaPlayerPlayListEntryAudibleSilence;
using Audible = TRMediaPlayerPlayListEntryAudible;
using RampCollection = TRMediaPlayerChannelMappedNormalizedRampCollection;

// A silence of the given samples at 48 kHz on the 29.97 time base.
std::unique_ptr<Silence> ntscSilence(uint32_t samples) {
    // A new silence has no video time base, and without one its length cannot be expressed in
    // frames, so it is set before the entry is handed out.
    auto s = Silence::create(samples, 48000);
    s->setVideoFrameRate(1001, 30000);
    return s;
}

// A failing call is reported here and gives 0, so the comparison in the calling test fails as
// well.
uint32_t frameCount(const Audible& a) {
    uint32_t n = 0;
    EXPECT_EQ(kTROk, a.getSourceFrameCount(&n));
    return n;
}

TEST(ChannelRamps, EnvelopesPerChannel) {
    RampCollection gains;
    // The 7 is a value no envelope here produces. Finding it again after the refused call shows
    // that the output was not touched.
    double gain = 7;
    EXPECT_EQ(kTRBadArgument, gains.evaluate(2, 0.5, &gain));
    EXPECT_EQ(7, gain);
    gains.lock();
    EXPECT_EQ(kTROk, gains.setGainNode(0, 0.5, 2.0));
    EXPECT_EQ(kTRBadArgument, gains.setGainNode(1, 1.5, 1.0));  // the envelope stays, without nodes
    EXPECT_EQ(kTROk, gains.setGainNode(2, 0.0, 0.0));
    EXPECT_EQ(kTROk, gains.setGainNode(2, 1.0, 1.0));
    gains.unlock();
    // Channel 0 has a single node at 0.5, and its gain of 2.0 also holds at 0.9, beyond the node.
    EXPECT_EQ(kTROk, gains.evaluate(0, 0.9, &gain));
    EXPECT_EQ(2.0, gain);
    // A channel whose envelope has no nodes answers kTRFailed, while a channel without an envelope
    // answers kTRBadArgument, as seen at the top.
    EXPECT_EQ(kTRFailed, gains.evaluate(1, 0.5, &gain));
    // Between the nodes (0, 0) and (1, 1) the gain is interpolated linearly, so position 0.25
    // gives 0.25.
    EXPECT_EQ(kTROk, gains.evaluate(2, 0.25, &gain));
    EXPECT_EQ(0.25, gain);

    // The envelopes are not stored, and copies are independent.
    TRMediaPlayerSerializedObject node;
    EXPECT_EQ(kTROk, gains.serialize(&node));
    EXPECT_EQ(uint32_t(kTRValueNone), node.getValueType());
    RampCollection copy;
    copy = gains;
    // Going through a reference makes the next assignment a self-assignment. It must keep the
    // envelopes, which the evaluation at 0.75 confirms once the source has been cleared.
    RampCollection& same = copy;
    copy = same;
    gains.clear();
    EXPECT_EQ(kTRBadArgument, gains.evaluate(2, 0.25, &gain));
    EXPECT_EQ(kTROk, copy.evaluate(2, 0.75, &gain));
    EXPECT_EQ(0.75, gain);
}

// One thread edits an entry's envelopes while another evaluates and copies
// them, as the edit-list reader and the audio renderer do (run under TSan).
TEST(ChannelRamps, EditAndEvaluateFromTwoThreads) {
    auto silence = ntscSilence(48000);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        RampCollection copy;
        double gain = 0;
        while (!done.load()) {
            // Neither status is checked in this loop, because the reader may run before channel 1
            // has received its first node.
            silence->getRampedGain(&copy);
            copy.evaluate(1, 0.5, &gain);
        }
    });
    // Channels repeat every 4 rounds and positions every 100, so each channel keeps meeting the
    // same 25 positions and the later gain replaces the earlier one. The last round, 1999, sets
    // channel 3 at 0.99 to 1999, which is what the end of the test expects.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(kTROk, silence->setChannelGainNode(i % 4, (i % 100) / 100.0, i));
    done = true;
    // The thread uses the silence and the flag by reference, so it has to end before this function
    // does.
    reader.join();
    RampCollection copy;
    ASSERT_EQ(kTROk, silence->getRampedGain(&copy));
    double gain = 0;
    EXPECT_EQ(kTROk, copy.evaluate(3, 0.99, &gain));
    EXPECT_EQ(1999, gain);
}

TEST(AudibleEntry, SourceFramesFromSamples) {
    // At 1601.6 samples per frame, 48000 samples are 29.97 frames and round up to 30. 48048
    // samples are exactly 30 frames, one more sample starts frame 31, and a single sample already
    // counts as a frame.
    const struct { uint32_t samples, frames; } cases[] = {{48000, 30}, {48048, 30}, {48049, 31}, {1, 1}};
    for (const auto& c : cases) EXPECT_EQ(c.frames, frameCount(*ntscSilence(c.samples))) << c.samples;

    // No sample rate: no length (1); no video time base: 2.
    Silence unset;
    uint32_t n = 0;
    EXPECT_EQ(kTRNotValid, unset.mapThroughSpeedRamp(1001, 30000, &n));
    auto second = Silence::create(48000, 48000);
    EXPECT_EQ(kTRBadArgument, second->mapThroughSpeedRamp(1001, 30000, &n));
    EXPECT_EQ(kTROk, second->setVideoFrameRate(0, 30000));  // refused quietly: still unset
    EXPECT_EQ(kTRBadArgument, second->mapThroughSpeedRamp(1001, 30000, &n));
    // Once the time base is accepted, the call that was refused before succeeds on the same
    // object, so the earlier failures left no lasting mark.
    ASSERT_EQ(kTROk, second->setVideoFrameRate(1001, 30000));
    ASSERT_EQ(kTROk, second->mapThroughSpeedRamp(1001, 30000, &n));
    EXPECT_EQ(30u, n);
}

// Where the section needs a time context, an audible entry without a length
// answers 5 whatever its own length status was.
TEST(AudibleEntry, SectionWithoutALengthFails) {
    Silence unset;
    auto noTimeBase = Silence::create(48000, 48000);
    // The first entry lacks a sample rate and the second a video time base. Their length queries
    // fail with different codes in the test above, but both must give kTRFailed here.
    for (Silence* entry : {&unset, noTimeBase.get()}) {
        int32_t low = 0, high = 0;
        double start = 0, end = 0;
        EXPECT_EQ(kTRFailed, entry->makeSectionNodes(1001, 30000, false, &low, &high));
        EXPECT_EQ(kTRFailed, entry->getConstantSpeedSection(1001, 30000, &start, &end));
    }
}

TEST(AudibleEntry, SilenceLengths) {
    // 300 frames of 1001/30000 second last 10.01 seconds, which at 48000 samples per second is
    // 480480 samples.
    auto timed = Silence::createForDuration(1001, 30000, 300, 48000);
    uint32_t samples = 0;
    timed->getSampleCount(&samples);
    EXPECT_EQ(480480u, samples);
    // A zero in the time base or the sample rate still gives a valid silence, with no samples. The
    // elements of a braced list cannot be moved out, so raw pointers are listed and each is taken
    // back into a unique_ptr inside the loop.
    for (auto* empty : {Silence::createForDuration(0, 30000, 300, 48000).release(),
                        Silence::createForDuration(1001, 0, 300, 48000).release(),
                        Silence::createForDuration(1001, 30000, 300, 0).release()}) {
        std::unique_ptr<Silence> owned(empty);
        ASSERT_NE(nullptr, owned);
        EXPECT_TRUE(owned->isValid());
        owned->getSampleCount(&samples);
        EXPECT_EQ(0u, samples);
    }
    auto s = ntscSilence(1);
    // The new length replaces the single sample: 30 frames x 1601.6 samples = 48048.
    ASSERT_EQ(kTROk, s->setDurationFrames(30));
    s->getSampleCount(&samples);
    EXPECT_EQ(48048u, samples);
    EXPECT_EQ(kTRBadArgument, s->setDurationFrames(0));
    EXPECT_EQ(kTRBadArgument, s->setAudioSampleRate(0));

    // A silence always plays at its own speed.
    for (TRStatus status : {s->insertSpeedNodeAfter(0), s->setSpeedNodePosition(0, 0.5), s->setSpeedNodeSpeed(0, 2),
                            s->setSpeedNode(0, 0, 2), s->removeSpeedNode(0)})
        EXPECT_EQ(kTRNotAllowed, status);
    double speed = 0;
    // The refused edits above must not have changed the speed.
    EXPECT_EQ(kTROk, s->getConstantSpeed(&speed));
    EXPECT_EQ(1.0, speed);
}

TEST(AudibleEntry, PointsByFrame) {
    auto s = ntscSilence(48000);  // 30 frames
    // Frames count from 0, so 29 is the last of the 30 and 30 is already outside.
    EXPECT_EQ(kTRBadArgument, s->setPointInFrame(30));
    // The out point lies at the end of its frame: frame 29 becomes (29 + 1) / 30 = 1.0, and
    // reading it back as a frame gives 29 again.
    ASSERT_EQ(kTROk, s->setPointOutFrame(29));
    double out = 0;
    s->getPointOut(&out);
    EXPECT_EQ(1.0, out);
    uint32_t frame = 0;
    ASSERT_EQ(kTROk, s->getPointOutFrame(&frame));
    EXPECT_EQ(29u, frame);
    ASSERT_EQ(kTROk, s->setPointOutFrame(10));
    // Frame 11 exists but lies after the out point on frame 10. The refusal therefore has a
    // different code from an out-of-range frame, and the in point stays at 0.
    EXPECT_EQ(kTRNotAllowed, s->setPointInFrame(11));
    double in = -1;
    s->getPointIn(&in);
    EXPECT_EQ(0.0, in);

    // 1600 samples are just short of 1601.6 and round up to one frame, so frame 0 is both the
    // first and the last.
    auto single = ntscSilence(1600);  // one frame
    EXPECT_EQ(kTROk, single->setPointInFrame(0));
    single->getPointIn(&in);
    EXPECT_EQ(0.0, in);

    double seconds = 0;
    // With equal start and end the range still covers the frame it lies in, so the duration is one
    // frame and not 0.
    ASSERT_EQ(kTROk, s->getDurationSeconds(1001, 30000, 0.5, 0.5, &seconds));
    EXPECT_DOUBLE_EQ(1001.0 / 30000, seconds);
    std::string text;
    EXPECT_EQ(kTRBadArgument, s->getPointInTimecode(0, &text));
    EXPECT_EQ(kTRBadArgument, s->getPointInTimecode(5, &text));
    // The text names frame 10, on which the out point was set, and not the frame after it.
    ASSERT_EQ(kTROk, s->getPointOutTimecode(0, 0, 1, &text));  // a zero time base falls back to 29.97
    EXPECT_EQ("00:00:00:10", text);
}

TEST(AudibleEntry, FadeGains) {
    // 10 s source, whole section, one-second fades.
    auto ten = Silence::createForDuration(1, 30, 300, 48000);
    ten->setFadeDurations(1, 1);
    double gain = 0;
    // Position 0.05 of 10 seconds is 0.5 seconds in, halfway through the one-second fade-in.
    ASSERT_EQ(kTROk, ten->computeFadeGain(1, 30, 0.05, &gain));
    EXPECT_DOUBLE_EQ(0.5, gain);
    ASSERT_EQ(kTROk, ten->computeFadeGain(1, 30, 0.5, &gain));
    EXPECT_DOUBLE_EQ(1.0, gain);
    EXPECT_EQ(kTRBadArgument, ten->computeFadeGain(1, 30, 1.2, &gain));

    // A 2 s section of a 4 s source with fades of 1.5 s: they meet at 2/3.
    auto four = Silence::createForDuration(1, 30, 120, 48000);
    four->setPointOut(0.75);
    four->setPointIn(0.25);
    four->setFadeDurations(1.5, 1.5);
    // The position refers to the whole source, not to the section. At 0.5 it is 2 seconds into the
    // source and 1 second into the section that begins at 1 second, so each fade gives 1 / 1.5 =
    // 2/3. The expected value is one fade's gain and not the product, which would be 4/9.
    ASSERT_EQ(kTROk, four->computeFadeGain(1, 30, 0.5, &gain));
    EXPECT_NEAR(2.0 / 3, gain, 1e-12);
    // The start of the section is where the fade-in begins, so the gain there is 0 although the
    // source itself starts earlier.
    ASSERT_EQ(kTROk, four->computeFadeGain(1, 30, 0.25, &gain));
    EXPECT_EQ(0.0, gain);

    auto none = Silence::createForDuration(1, 30, 300, 48000);
    gain = 7;
    // Without fades there is no fade gain to give: the call answers kTRFailed and leaves the 7 in
    // place, so a caller cannot rely on receiving 1.0.
    EXPECT_EQ(kTRFailed, none->computeFadeGain(1, 30, 0.5, &gain));
    EXPECT_EQ(7, gain);
}

TEST(AudibleEntry, GainAndEntryInformation) {
    auto s = ntscSilence(48000);
    // Negative gains are refused, while 0, which means silence, is a legal setting.
    EXPECT_EQ(kTRBadArgument, s->setNormalizedMasterGain(-0.1));
    EXPECT_EQ(kTROk, s->setNormalizedMasterGain(0));

    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, s->fillEntryInfo(0, 0, 0, 0, 0, true, &info));
    EXPECT_EQ(9u, info.kind);
    EXPECT_EQ(nullptr, info.entry);
    EXPECT_EQ(1u, info.streamCount);
    EXPECT_TRUE(info.hasSource);
    EXPECT_EQ(nullptr, info.thumbnail);
    // A placeholder owned by the system counts as having no source, though nothing else about the
    // entry has changed.
    s->setSystemOwnedPlaceHolder(true);
    ASSERT_EQ(kTROk, s->fillEntryInfo(0, 0, 0, 0, 0, true, &info));
    EXPECT_FALSE(info.hasSource);
    EXPECT_EQ(kTRBadArgument, s->fillEntryInfo(0, 0, 0, 0, 0, true, nullptr));

    // The clone is made through the base type but must come out as a silence. It keeps the
    // placeholder flag and gets an identifier of its own.
    auto copy = Audible::clone(s.get());
    ASSERT_NE(nullptr, copy);
    auto* silence = dynamic_cast<Silence*>(copy.get());
    ASSERT_NE(nullptr, silence);
    EXPECT_TRUE(silence->isSystemOwnedPlaceHolder());
    EXPECT_NE(s->getGuid(), silence->getGuid());
}

// Audible nodes by hand: "BaseClass" of the entry base, the audible keys.
class AudibleNodes : public ::testing::Test {
protected:
    // Builds a stored silence whose out point at 0.5 leaves 15 of its 30 frames. Tests may call
    // this again to get an unspoiled tree.
    void SetUp() override {
        silence = ntscSilence(48000);
        silence->setPointOut(0.5);
        node = treeOf(*silence);
        TRSerializedProperties kids;
        node->getProperties(&kids);
        audible = kids.at("BaseClass");
    }
    // Reads the node into a fresh silence.
    std::unique_ptr<Silence> read() {
        auto back = std::make_unique<Silence>();
        // kTROk is expected even for damaged nodes, so the tests look at isValid on the result.
        EXPECT_EQ(kTROk, back->deserialize(node.get()));
        return back;
    }
    // Reads only the audible part: a silence decides its validity by its own
    // keys, so a bad audible part shows only here.
    std::unique_ptr<Silence> readAudiblePart() {
        auto back = std::make_unique<Silence>();
        EXPECT_EQ(kTROk, back->Audible::deserialize(audible));
        return back;
    }
    // A transition child of the audible part.
    void addTransition(std::unique_ptr<TRMediaPlayerSerializedObject> transition) {
        TRSerializedProperties kids, copies;
        audible->getProperties(&kids);
        // The present children belong to the audible node, so copies are made for the new map.
        // Everything in that map is released from its owner because the node takes it over.
        for (const auto& k : kids) copies[k.first] = cloneTree(*k.second).release();
        copies["Transition"] = transition.release();
        audible->setProperties(&copies);
        audible->setClassName(Audible::getClassName());
        audible->setVersion(2);
    }
    std::unique_ptr<Silence> silence;
    std::unique_ptr<TRMediaPlayerSerializedObject> node;
    // Points into the tree that node owns, so it must not be freed and is good only until SetUp
    // builds the next tree.
    TRMediaPlayerSerializedObject* audible = nullptr;
};

TEST_F(AudibleNodes, OptionalAndRequiredKeys) {
    // A missing "Muted" key reads as not muted and does no harm to validity.
    removeChild(audible, "Muted");
    auto back = read();
    EXPECT_TRUE(back->isValid());
    EXPECT_FALSE(back->isMuted());
    EXPECT_FALSE(back->hasTransition());

    // The fade-out length is required by the audible part, which becomes invalid without it, yet
    // the silence as a whole still reads as valid.
    removeChild(audible, "FadeOutDurationSeconds");
    EXPECT_FALSE(readAudiblePart()->isValid());
    EXPECT_TRUE(read()->isValid());

    audible->setVersion(3);
    EXPECT_FALSE(readAudiblePart()->isValid());

    // The silence's own key is required, unlike "Muted".
    SetUp();
    // The tree has just been rebuilt, so this key is the one thing missing from it.
    removeChild(node.get(), "SystemOwnedPlaceHolder");
    EXPECT_FALSE(read()->isValid());
}

TEST_F(AudibleNodes, TransitionDurationFromOlderTiming) {
    // The older form stored where in the front entry the region began (0.75):
    // the region is twice the rest, 2 x 0.25 x the section's 15 frames.
    auto base = std::make_unique<TRMediaPlayerSerializedObject>();
    // Children stored by number, together with a version that is never set, make this the oldest
    // layout: 1025 is the start and 1026 the end.
    TRSerializedIndexMap numbered;
    numbered[1025] = TRMediaPlayerSerializedObject::create();
    numbered[1025]->setDouble(0.75);
    numbered[1026] = TRMediaPlayerSerializedObject::create();
    // The end has to be present for the timing to be valid, but its value does not enter into the
    // duration.
    numbered[1026]->setDouble(0.0);
    base->setEnumIndexMap(&numbered);
    base->setClassName("TRMediaPlayerPlayListEntryTransition");
    auto dissolve = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedProperties kids;
    kids["BaseClass"] = base.release();
    dissolve->setProperties(&kids);
    dissolve->setClassName(TRMediaPlayerPlayListEntryTransitionAudibleDissolve::getClassName());
    // The outer node is in the current form with named children, so the test also covers a new
    // kind node around an old base part.
    dissolve->setVersion(1);
    addTransition(std::move(dissolve));
    auto back = read();
    ASSERT_TRUE(back->isValid());
    double d = 0;
    ASSERT_NE(nullptr, back->getTransition());
    back->getTransition()->getDurationSeconds(&d);
    // The section is half of 30 frames. 2 x 0.25 x 15 gives 7.5 frames, or 0.25025 seconds.
    EXPECT_NEAR(2 * 0.25 * 0.5 * 30 * 1001.0 / 30000, d, 1e-12);
}

// A duration of 0 in the current form must not be mistaken for missing timing and converted.
// Reading that form sets the legacy start to -1, which is how the two cases stay apart. The -1 in
// the local variable shows that the getter really wrote the 0.
TEST_F(AudibleNodes, CurrentFormZeroDurationStaysZero) {
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve dissolve;
    auto stored = treeOf(dissolve);  // the current form with duration 0
    addTransition(std::move(stored));
    auto back = read();
    ASSERT_TRUE(back->isValid());
    double d = -1;
    back->getTransition()->getDurationSeconds(&d);
    EXPECT_EQ(0.0, d);
}

TEST(AudibleEntry, AssignByTypeKeepsKindsApart) {
    TRMediaPlayerPlayListEntryAudibleClipAudio clip;
    TRMediaPlayerPlayListEntryAudibleStandaloneAudio music;
    // The clip is muted so that an assignment that copied part of the data before refusing would
    // show in the other entry.
    clip.setMuted(true);
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(&music, &clip));
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(&clip, &music));
    EXPECT_FALSE(music.isMuted());

    auto a = ntscSilence(48000), b = ntscSilence(96000);
    b->setSystemOwnedPlaceHolder(true);
    // The index is the entry's own and stays 4 through the assignment, while the flag and the
    // length come from the other silence: 96000 samples are 59.94 frames, rounded up to 60.
    a->setEntryIndex(4);
    ASSERT_EQ(kTROk, Audible::assignByType(a.get(), b.get()));
    EXPECT_EQ(4u, a->getEntryIndex());
    EXPECT_TRUE(a->isSystemOwnedPlaceHolder());
    EXPECT_EQ(60u, frameCount(*a));
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(a.get(), nullptr));
}

}  // namespace

namespace {

// A stand-alone entry read from a node that names the file by a path.
std::unique_ptr<TRMediaPlayerPlayListEntryAudibleStandaloneAudio> musicNamed(const std::string& path) {
    TRMediaPlayerPlayListEntryAudibleStandaloneAudio music;
    auto node = treeOf(music);
    TRSerializedProperties kids;
    node->getProperties(&kids);
    TRSerializedProperties fileKids;
    kids.at("BaseClass")->getProperties(&fileKids);
    // The maps hold pointers to the nodes of the tree itself, so changing the string here changes
    // what is read back below.
    fileKids.at("FileName")->setString(path);
    auto back = std::make_unique<TRMediaPlayerPlayListEntryAudibleStandaloneAudio>();
    EXPECT_EQ(kTROk, back->deserialize(node.get()));
    return back;
}

// Both slash and backslash must be recognised as separators on whatever platform the test runs,
// and a bare name must come through unchanged.
TEST(FileBasedAudio, FileNameWithoutItsPath) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/home/me/Music/song.mp3", "song.mp3"},
                 {"C:\\Users\\me\\Music\\song.mp3", "song.mp3"},
                 {"song.mp3", "song.mp3"}};
    for (const auto& c : cases) {
        auto music = musicNamed(c.path);
        ASSERT_TRUE(music->isValid());
        // This rewrites the name held by the entry, so the directory is gone from it afterwards.
        ASSERT_EQ(kTROk, music->stripFilePathToFileName());
        std::string name;
        music->getFileName(&name);
        EXPECT_EQ(c.name, name);
    }
}

TEST(FileBasedAudio, PitchCorrectionByVersion) {
    TRMediaPlayerPlayListEntryAudibleClipAudio clip;
    clip.setPitchCorrectRetimedAudio(false);
    auto node = treeOf(clip);
    TRSerializedProperties kids;
    node->getProperties(&kids);
    TRMediaPlayerSerializedObject* fileBased = kids.at("BaseClass");
    removeChild(fileBased, "PitchCorrectRetimedAudio");
    TRMediaPlayerPlayListEntryAudibleClipAudio back;
    // The target starts with the flag off, so the true value expected below can come only from
    // reading the node.
    back.setPitchCorrectRetimedAudio(false);
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    bool flag = false;
    back.getPitchCorrectRetimedAudio(&flag);
    EXPECT_TRUE(flag);  // a version-1 node without the key: on
    // A clip whose file-based part lacks its file name still reads as valid.
    removeChild(fileBased, "FileName");
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    EXPECT_TRUE(back.isValid());
}

}  // namespace
