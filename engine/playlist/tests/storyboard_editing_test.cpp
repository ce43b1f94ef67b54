/*
 * Exercises cutting, pairing, replacing and inserting clips on a storyboard, checking the status
 * codes and what is left on the tracks afterwards. Small builders make boards of known frame
 * lengths, then a test moves the playhead or arms a failure, runs one edit, and reads back
 * lengths, keys, partners, fades and envelopes. Tracks are laid out before effective placements
 * are read, since playhead arithmetic depends on where clips really start. The later tests use a
 * board subclass that refuses chosen steps, to show that a failed edit leaves the old clips in
 * place.
 */
#include <gtest/gtest.h>

#include "engine/entries/channel_ramps.h"
#include "engine/playlist/play_list_storyboard.h"
#include "playlist_test_util.h"

namespace {

using Board = TRMediaPlayerPlayListStoryboard;

std::unique_ptr<Board> emptyBoard() { return Board::create(320, 180, kRate, kScale, 48000, 1.0); }

// The status is dropped: a call that writes nothing reads as 0 frames, which matches no length
// expected here.
uint32_t colourFrames(TRMediaPlayerPlayListEntry* e) {
    uint32_t n = 0;
    e->getNumFrames(&n);
    return n;
}

// Reads the length from the track layout rather than from the entry, so it shows what a split did
// to the part in place. A lookup that writes nothing gives 0, which fails the comparisons below.
uint32_t effectiveLength(TRMediaPlayerPlayList* p, uint32_t track, uint32_t index) {
    uint32_t start = 0, length = 0;
    p->GetVisualEntryEffectivePlacement(track, index, &start, &length, true);
    return length;
}

// The longer side is cut to the shorter one, whichever it is: 90 against 60 gives 60 and 60, 90
// against 120 gives 90 and 90, and equal lengths stay as they are.
TEST(StoryboardEditing, AttachingMakesBothTheShorterLength) {
    struct Case {
        uint32_t colour, silence, colourAfter, silenceFramesAfter;
    };
    for (const Case& c : {Case{90, 60, 60, 60}, Case{90, 120, 90, 90}, Case{45, 45, 45, 45}}) {
        SCOPED_TRACE(c.silence);
        auto b = emptyBoard();
        TRMediaPlayerPlayListEntryVisual* v = nullptr;
        TRMediaPlayerPlayListEntryAudible* a = nullptr;
        b->InsertVisualEntry(colour(c.colour).get(), 0, 0, true, &v);
        b->InsertAudibleEntry(silence(c.silence).get(), 0, 0, true, &a);
        ASSERT_EQ(0u, b->AttachEntries(v, a));
        EXPECT_EQ(c.colourAfter, colourFrames(v));
        // The sound is measured by its source frames, so the trim must show in the entry itself
        // and not just in its placement on the track.
        uint32_t frames = 0;
        a->getSourceFrameCount(&frames);
        EXPECT_EQ(c.silenceFramesAfter, frames);
    }
    auto b = emptyBoard();
    EXPECT_EQ(2u, b->AttachEntries(nullptr, nullptr));
    // A pair of different lengths is not inserted.
    EXPECT_EQ(2u, b->InsertAttachedEntries(colour(30).get(), silence(20).get(), 0, 0, 0, nullptr, nullptr));
    // Starting from -1 proves the count was written. Zero tracks means the refused pair did not
    // even leave an empty track behind.
    int32_t tracks = -1;
    b->GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);
    TRMediaPlayerPlayListEntryVisual* v = nullptr;
    ASSERT_EQ(0u, b->InsertAttachedEntries(colour(30).get(), silence(30).get(), 0, 0, 0, &v, nullptr));
    // The sound's out pointer was null in the insert, so the pairing is confirmed by asking the
    // picture for its partner and comparing that with what stands on the sound track.
    TRMediaPlayerPlayListEntry* partner = nullptr;
    EXPECT_EQ(0u, b->GetAttachedEntry(v, &partner));
    EXPECT_EQ(b->GetPlayListEntryAudible(0, 0), partner);
}

// A 100-frame colour with its silence after a 40-frame one.
std::unique_ptr<Board> splitBoard() {
    // The pairs occupy frames 0 to 39 and 40 to 139 on both tracks, so a playhead of 70 is 30
    // frames into the second one.
    auto b = emptyBoard();
    b->InsertAttachedEntries(colour(40).get(), silence(40).get(), 0, 0, 0, nullptr, nullptr);
    b->InsertAttachedEntries(colour(100).get(), silence(100).get(), 0, 1, 0, nullptr, nullptr);
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    return b;
}

TEST(StoryboardEditing, SplitsCutUnderThePlayheadOrInTheMiddle) {
    struct Case {
        uint32_t playhead, first, second;
    };
    // Playhead 40 is the clip's first frame, where a cut would leave an empty first part, so the
    // clip is halved into 50 and 50. Playhead 70 lies inside it and cuts at 70 - 40 = 30, leaving
    // 70.
    for (const Case& c : {Case{40, 50, 50}, Case{70, 30, 70}}) {
        SCOPED_TRACE(c.playhead);
        auto b = splitBoard();
        // The key is taken before the split, because afterwards index 1 holds the new first part
        // and the old key has moved to index 2.
        const std::string key = b->GetPlayListEntryVisual(0, 1)->getGuid().toString();
        // Envelopes of the whole clip do not fit either part: both parts lose them.
        b->GetPlayListEntryVisual(0, 1)->getRampedOpacity()->addNode(0.2, 0.5);
        b->GetPlayListEntryAudible(0, 1)->setChannelGainNode(0, 0.2, 0.5);
        b->SetFrameIndexPlayheadLocation(c.playhead, false);
        ASSERT_EQ(0u, b->SplitVisualEntryAtPlayhead(0));
        for (uint32_t part : {1u, 2u}) {
            // The 9 is a value the answer must overwrite, so a count that was never written cannot
            // pass for zero nodes.
            uint32_t nodes = 9;
            b->GetPlayListEntryVisual(0, part)->getRampedOpacity()->getNodeCount(&nodes);
            EXPECT_EQ(0u, nodes) << part;
            TRMediaPlayerChannelMappedNormalizedRampCollection gains;
            b->GetPlayListEntryAudible(0, part)->getRampedGain(&gains);
            // With no envelope left on channel 0 there is nothing to evaluate, so a status other
            // than kTROk is the sign that the gain was dropped.
            double level = -1;
            EXPECT_NE(kTROk, gains.evaluate(0, 0.25, &level)) << part;
        }
        EXPECT_EQ(c.first, effectiveLength(b.get(), 0, 1));
        EXPECT_EQ(c.second, effectiveLength(b.get(), 0, 2));
        EXPECT_EQ(key, b->GetPlayListEntryVisual(0, 2)->getGuid().toString());  // the second part keeps it
        const std::string fresh = b->GetPlayListEntryVisual(0, 1)->getGuid().toString();
        EXPECT_NE(key, fresh);
        // The sound was split along with its picture, and the new first halves must be attached to
        // each other, not just stand at the same index.
        TRMediaPlayerPlayListEntry* partner = nullptr;
        ASSERT_EQ(0u, b->GetAttachedEntry(b->GetPlayListEntryVisual(0, 1), &partner));
        EXPECT_EQ(b->GetPlayListEntryAudible(0, 1), partner);
        // The new key is a random (version 4) UUID, as Python reads it.
        const kztest::CommandResult r = kztest::runCommand(
            {"/usr/bin/python3", "-c", "import sys,uuid; print(uuid.UUID(sys.argv[1]).version)", fresh});
        EXPECT_EQ("4\n", r.output);
    }
    // A single frame cannot give two parts of at least one frame, so the split answers 4.
    auto b = emptyBoard();
    b->InsertVisualEntry(colour(1).get(), 0, 0, true, nullptr);
    EXPECT_EQ(4u, b->SplitVisualEntryAtPlayhead(0));
}

TEST(StoryboardEditing, TransitionsAndFadesFollowTheParts) {
    // Cutting 8 frames in leaves room for a shortened dissolve out of the previous clip. Cutting 1
    // frame in leaves too little, and the transition has to go.
    for (uint32_t part : {8u, 1u}) {  // the first part's frames
        SCOPED_TRACE(part);
        auto b = splitBoard();
        // Half a second at 30000/1001 frames per second is 14.98 frames, counted as 14 whole ones.
        // Both first parts tried here are shorter than that.
        ASSERT_EQ(0u, b->SetVisualEntryTransitionAt(0, 0, dissolve(0.5).get()));  // 14 frames
        TRMediaPlayerPlayListEntryVisual* second = b->GetPlayListEntryVisual(0, 1);
        second->setFadeDurations(1.0, 2.0);
        b->UpdateTrackLayout(0, uint32_t(-1), true);
        // The start is read back after the layout instead of being taken as 40, so the cut falls
        // exactly the wanted number of frames into the clip wherever the dissolve places it.
        uint32_t start = 0, length = 0;
        ASSERT_EQ(0u, b->GetVisualEntryEffectivePlacement(0, 1, &start, &length, true));
        b->SetFrameIndexPlayheadLocation(start + part, false);
        ASSERT_EQ(0u, b->SplitVisualEntryAtPlayhead(0));
        TRMediaPlayerPlayListEntryVisual* before = b->GetPlayListEntryVisual(0, 0);
        double seconds = -1;
        if (part == 8) {
            // The dissolve shrinks from 14 frames to the 8 of the first part, which is 8 * 1001 /
            // 30000, or about 0.267 seconds.
            ASSERT_NE(nullptr, before->getTransition());
            before->getTransition()->getDurationSeconds(&seconds);
            EXPECT_NEAR(8 * 1001.0 / 30000, seconds, 1e-9);
        } else {
            EXPECT_EQ(nullptr, before->getTransition());
        }
        // The fade-in belongs to the clip's beginning and the fade-out to its end, so the cut
        // itself gets neither. The 1.0 second fade-in may be shortened to fit the small first part
        // but must not vanish, while the 2.0 second fade-out moves to the second part unchanged.
        double in = 0, out = 0;
        b->GetPlayListEntryVisual(0, 1)->getFadeDurations(&in, &out);
        EXPECT_EQ(0.0, out);
        EXPECT_LE(in, 1.0);
        EXPECT_GT(in, 0.0);
        b->GetPlayListEntryVisual(0, 2)->getFadeDurations(&in, &out);
        EXPECT_EQ(0.0, in);
        EXPECT_EQ(2.0, out);
    }
}

// A sound transition that is switched off refuses its new length: the split
// answers 1, with the picture's dissolve fitted and the tracks laid out.
TEST(StoryboardEditing, ARefusedTransitionLengthIsTheSplitsAnswer) {
    auto b = splitBoard();
    ASSERT_EQ(0u, b->SetVisualEntryTransitionAt(0, 0, dissolve(0.5).get()));
    struct SwitchedOff : TRMediaPlayerPlayListEntryTransitionAudibleDissolve {
        // The length is set while the transition is still switched on, because once it is invalid
        // it refuses a new one.
        SwitchedOff() {
            setDurationSeconds(0.5);
            setValid(false);
        }
    } fade;
    ASSERT_EQ(0u, b->SetAudibleEntryTransitionAt(0, 0, &fade));
    b->GetPlayListEntryAudible(0, 0)->lock();
    // Confirms the track's own transition is still switched off. Were it valid, the split would
    // succeed and the test would prove nothing.
    ASSERT_NE(nullptr, b->GetPlayListEntryAudible(0, 0)->getTransition());
    ASSERT_FALSE(b->GetPlayListEntryAudible(0, 0)->getTransition()->isValid());
    b->GetPlayListEntryAudible(0, 0)->unlock();
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t start = 0, length = 0;
    ASSERT_EQ(0u, b->GetVisualEntryEffectivePlacement(0, 1, &start, &length, true));
    // The same 8-frame cut as in the test above, short enough that both transitions need a new
    // length.
    b->SetFrameIndexPlayheadLocation(start + 8, false);
    EXPECT_EQ(kPlayListNotValid, b->SplitVisualEntryAtPlayhead(0));
    // The error must not end the split early: the layout has been run and the picture's dissolve
    // already has its 8 frames, even though the answer is not 0.
    EXPECT_FALSE(b->HasPendingTrackLayout());
    double seconds = -1;
    b->GetPlayListEntryVisual(0, 0)->getTransition()->getDurationSeconds(&seconds);
    EXPECT_NEAR(8 * 1001.0 / 30000, seconds, 1e-9);
}

TEST(StoryboardEditing, SoundsSplitAloneOnly) {
    auto b = splitBoard();
    // Frame 60 is 20 frames into the second pair, a position where a cut would be possible, so the
    // refusal comes from the attachment alone.
    b->SetFrameIndexPlayheadLocation(60, false);
    EXPECT_EQ(4u, b->SplitAudibleEntryAtPlayhead(0));  // attached to its colour
    // This sound stands on a second track without a partner. It covers frames 0 to 79, so the same
    // playhead cuts it into 60 and 20.
    b->InsertAudibleEntry(silence(80).get(), 1, 0, true, nullptr);
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    b->GetPlayListEntryAudible(1, 0)->setChannelGainNode(0, 0.2, 0.5);
    ASSERT_EQ(0u, b->SplitAudibleEntryAtPlayhead(1));
    for (uint32_t part : {0u, 1u}) {
        TRMediaPlayerChannelMappedNormalizedRampCollection gains;
        b->GetPlayListEntryAudible(1, part)->getRampedGain(&gains);
        double level = -1;
        EXPECT_NE(kTROk, gains.evaluate(0, 0.25, &level)) << part;
    }
    uint32_t start = 0, length = 0;
    b->GetAudibleEntryEffectivePlacement(1, 0, &start, &length, true);
    EXPECT_EQ(60u, length);
    b->GetAudibleEntryEffectivePlacement(1, 1, &start, &length, true);
    EXPECT_EQ(20u, length);
}

}  // namespace

namespace {

// A storyboard whose next insert of a kind, or next attaching, can be made to fail.
class FailingBoard : public TRMediaPlayerPlayListStoryboard {
public:
    // Each counter says how many coming calls to refuse. The test for a positive value keeps it
    // from dropping below zero, and the decrement yields the old, non-zero value, so a refusal
    // uses up exactly one. The storyboard's own split and replace code reaches these overrides
    // because they are virtual. Attaching fails with 5 and the others with 6, so the answer tells
    // which step was refused.
    int failAudibleInserts = 0;
    int failFrameInserts = 0;
    int failAttaches = 0;
    int failConsolidations = 0;
    uint32_t ConsolidateVisualPlaceholders(uint32_t track, bool takeLock, bool relayout) override {
        if (failConsolidations > 0 && failConsolidations--) return 6;
        return TRMediaPlayerPlayListStoryboard::ConsolidateVisualPlaceholders(track, takeLock, relayout);
    }
    uint32_t AttachEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible) override {
        if (failAttaches > 0 && failAttaches--) return 5;
        return TRMediaPlayerPlayListStoryboard::AttachEntries(visual, audible);
    }
    uint32_t InsertAudibleEntry(const TRMediaPlayerPlayListEntry* e, uint32_t t, uint32_t i, bool r,
                                TRMediaPlayerPlayListEntryAudible** out) override {
        if (failAudibleInserts > 0 && failAudibleInserts--) return 6;
        return TRMediaPlayerPlayListStoryboard::InsertAudibleEntry(e, t, i, r, out);
    }
    uint32_t InsertVisualEntryAtFrameChecked(TRMediaPlayerPlayListEntry* e, uint32_t t, uint32_t f, bool r,
                                             TRMediaPlayerPlayListEntryVisual** out) override {
        if (failFrameInserts > 0 && failFrameInserts--) return 6;
        return TRMediaPlayerPlayListStoryboard::InsertVisualEntryAtFrameChecked(e, t, f, r, out);
    }
};

// Built directly rather than with create, which would give a plain storyboard, so the format is
// set by hand to the same figures. The pairs occupy frames 0 to 29 and 30 to 69. The counters are
// still zero here, so the setup cannot be refused.
std::unique_ptr<FailingBoard> pairBoard() {
    auto b = std::make_unique<FailingBoard>();
    TRMediaPlayerPlayList::setFormat(b.get(), 320, 180, kRate, kScale, 48000, 1.0);
    b->InsertAttachedEntries(colour(30).get(), silence(30).get(), 0, 0, 0, nullptr, nullptr);
    b->InsertAttachedEntries(colour(40).get(), silence(40).get(), 0, 1, 0, nullptr, nullptr);
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    return b;
}

TEST(StoryboardEditing, ReplacingAPairKeepsTheOldOneUntilTheNewStands) {
    auto b = pairBoard();
    auto* v = b->GetPlayListEntryVisual(0, 0);
    auto* a = b->GetPlayListEntryAudible(0, 0);
    // Red and quiet have the same 30 frames as each other and as the old pair, so length is no
    // reason for a refusal.
    auto red = TRMediaPlayerPlayListEntryVisualSolidColor::create(1, 0, 0, 1, 30, kRate, kScale);
    auto quiet = silence(30);
    ASSERT_TRUE(b->CanReplaceEntry(v, red.get(), nullptr));

    // The picture side can succeed while the sound is refused, the case that could leave half a
    // pair. The old entries must be the very same objects, still attached, with no third picture
    // left on the track.
    b->failAudibleInserts = 1;
    EXPECT_EQ(6u, b->ReplaceAttachedEntries(v, a, red.get(), quiet.get(), 2, nullptr, nullptr));
    uint32_t count = 0;
    b->GetVisualTrackNumEntries(0, &count);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(v, b->GetPlayListEntryVisual(0, 0));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, b->GetAttachedEntry(v, &partner));
    EXPECT_EQ(a, partner);

    TRMediaPlayerPlayListEntryVisual* placed = nullptr;
    // The counter is used up, so the same call now goes through. The count stays at 2 because the
    // new picture takes the old one's slot instead of being added.
    ASSERT_EQ(0u, b->ReplaceAttachedEntries(v, a, red.get(), quiet.get(), 2, &placed, nullptr));
    b->GetVisualTrackNumEntries(0, &count);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(placed, b->GetPlayListEntryVisual(0, 0));
    double r = 0, g, bl, al;
    static_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(placed)->getColor(&r, &g, &bl, &al);
    EXPECT_EQ(1.0, r);
    ASSERT_EQ(0u, b->GetAttachedEntry(placed, &partner));
    EXPECT_EQ(b->GetPlayListEntryAudible(0, 0), partner);

    // A locked entry of a locked template is not replaced.
    b->GetPlayListEntryVisual(0, 1)->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementInvalid);
    // The entry's restriction is joined here by the board's own lock state, and together they make
    // the replacement answer 5.
    b->SetTemplateLockState(1);
    EXPECT_EQ(5u, b->ReplaceAttachedEntries(b->GetPlayListEntryVisual(0, 1), b->GetPlayListEntryAudible(0, 1),
                                            red.get(), quiet.get(), 2, nullptr, nullptr));
}

// The new sound takes the old picture's index on the sound track, wherever
// the old sound stood.
TEST(StoryboardEditing, AReplacedPairTakesThePicturesIndexOnBothTracks) {
    auto b = pairBoard();
    // The extra sound pushes the others along, so the picture at index 1 has its partner at sound
    // index 2.
    b->InsertAudibleEntry(silence(10).get(), 0, 0, true, nullptr);  // sounds: extra, A0, A1
    auto* v = b->GetPlayListEntryVisual(0, 1);
    auto* a = b->GetPlayListEntryAudible(0, 2);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, b->GetAttachedEntry(v, &partner));
    ASSERT_EQ(a, partner);
    auto red = TRMediaPlayerPlayListEntryVisualSolidColor::create(1, 0, 0, 1, 40, kRate, kScale);
    TRMediaPlayerPlayListEntryVisual* placedV = nullptr;
    TRMediaPlayerPlayListEntryAudible* placedA = nullptr;
    // The sounds go from extra, A0, A1 to extra, new, A0: the old partner leaves index 2 and the
    // new one enters at index 1, where the picture is. The count stays at 3.
    ASSERT_EQ(0u, b->ReplaceAttachedEntries(v, a, red.get(), silence(40).get(), 2, &placedV, &placedA));
    EXPECT_EQ(placedV, b->GetPlayListEntryVisual(0, 1));
    EXPECT_EQ(placedA, b->GetPlayListEntryAudible(0, 1));
    uint32_t count = 0;
    b->GetAudibleTrackNumEntries(0, &count);
    EXPECT_EQ(3u, count);
}

// Whatever of an entry a split changes: its section, fades and envelopes.
struct SplitShape {
    // The defaults stand for whatever is not read: a picture keeps level -1 and a sound keeps 0
    // opacity nodes, so both kinds can share one comparison.
    double in = -1, out = -1, fadeIn = -1, fadeOut = -1, level = -1;
    uint32_t opacityNodes = 0;
    bool operator==(const SplitShape& o) const {
        // The doubles are compared exactly on purpose. A refused split must put back the same
        // values, not ones recomputed to nearly the same.
        return in == o.in && out == o.out && fadeIn == o.fadeIn && fadeOut == o.fadeOut && level == o.level &&
               opacityNodes == o.opacityNodes;
    }
};

// Lets the test framework print the fields when two shapes differ, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SplitShape& s) {
    return os << "{in " << s.in << " out " << s.out << " fades " << s.fadeIn << "/" << s.fadeOut << " level "
              << s.level << " opacity nodes " << s.opacityNodes << "}";
}

SplitShape shapeOf(TRMediaPlayerPlayListEntryVisual* v) {
    SplitShape s;
    v->getPointIn(&s.in);
    v->getPointOut(&s.out);
    v->getFadeDurations(&s.fadeIn, &s.fadeOut);
    v->getRampedOpacity()->getNodeCount(&s.opacityNodes);
    return s;
}

// A sound's envelope is sampled at one point, 0.25, instead of by counting nodes. If the envelope
// is lost, the level stays at -1 and the comparison with the earlier shape fails.
SplitShape shapeOf(TRMediaPlayerPlayListEntryAudible* a) {
    SplitShape s;
    a->getPointIn(&s.in);
    a->getPointOut(&s.out);
    a->getFadeDurations(&s.fadeIn, &s.fadeOut);
    TRMediaPlayerChannelMappedNormalizedRampCollection gains;
    a->getRampedGain(&gains);
    gains.evaluate(0, 0.25, &s.level);
    return s;
}

// A split whose insert is refused (a slot is out for editing, an insert
// fails, or the first parts cannot be attached to each other) leaves both
// parts' entry as it was, laid out: nothing of the clip is lost.
TEST(StoryboardEditing, ARefusedSplitLeavesTheClipWhole) {
    // The creator is registered for the whole process under the kind that the extraction below
    // asks for, and is taken out again at the end so that later tests do not find it.
    registerAssetEditingCreator(13, anyEditing);
    enum Refusal { Extracted, InsertFails, AttachFails };
    for (Refusal refusal : {Extracted, InsertFails, AttachFails}) {
        const bool extracted = refusal == Extracted;
        SCOPED_TRACE(extracted ? "extracted" : refusal == InsertFails ? "insert fails" : "attaching fails");
        auto b = pairBoard();
        // An unattached sound on a second track, long enough to lie under the playhead, so the
        // lone sound's split can be refused in the same round.
        b->InsertAudibleEntry(silence(80).get(), 1, 0, true, nullptr);
        TRMediaPlayerPlayListEntryVisual* picture = b->GetPlayListEntryVisual(0, 1);
        TRMediaPlayerPlayListEntryAudible* sound = b->GetPlayListEntryAudible(0, 1);
        TRMediaPlayerPlayListEntryAudible* music = b->GetPlayListEntryAudible(1, 0);
        // Fades and envelopes are what a split shares out or drops, so the clips need some before
        // it can be shown that a refusal restores them.
        picture->setFadeDurations(0.5, 0.5);
        picture->getRampedOpacity()->addNode(0.2, 0.5);
        for (TRMediaPlayerPlayListEntryAudible* a : {sound, music}) {
            a->setFadeDurations(0.5, 0.5);
            a->setChannelGainNode(0, 0.2, 0.5);
        }
        b->UpdateTrackLayout(0, uint32_t(-1), true);
        // Taken after the layout and just before the refusal is set up, so later differences can
        // come only from the refused splits.
        const SplitShape before[] = {shapeOf(picture), shapeOf(sound), shapeOf(music)};
        TRMediaPlayerPlayListAssetEditing* out = nullptr;
        if (extracted) {
            // The slot taken out is the first picture, not the one being split: an extracted
            // neighbour on the track is enough for a refusal.
            ASSERT_EQ(0u, b->ExtractForEditing(b->GetPlayListEntryVisual(0, 0), 13, &out));
            ASSERT_NE(nullptr, out);
        } else if (refusal == InsertFails) {
            // Two refusals, one for the picture's split and one for the lone sound's split that
            // follows.
            b->failAudibleInserts = 2;
        } else {
            b->failAttaches = 1;
        }
        // Declared after the board, so it is destroyed before it. In the rounds without an
        // extraction it holds null.
        std::unique_ptr<TRMediaPlayerPlayListAssetEditing> owner(out);
        // Frame 45 is 15 frames into the second pair, so a split that went through would leave 15
        // and 25 frames instead of the 40 checked below.
        b->SetFrameIndexPlayheadLocation(45, false);
        EXPECT_EQ(extracted ? 4u : refusal == InsertFails ? 6u : 5u, b->SplitVisualEntryAtPlayhead(0));
        // A lone sound is never attached: only the first two refuse its split.
        if (refusal != AttachFails) EXPECT_EQ(extracted ? 4u : 6u, b->SplitAudibleEntryAtPlayhead(1));
        // A refused split must finish its own layout, as nothing here runs one before the
        // effective length is read.
        EXPECT_FALSE(b->HasPendingTrackLayout());
        // The same objects must still be in place, not copies, since callers may hold these
        // pointers across a failed split.
        EXPECT_EQ(picture, b->GetPlayListEntryVisual(0, 1));
        EXPECT_EQ(sound, b->GetPlayListEntryAudible(0, 1));
        EXPECT_EQ(music, b->GetPlayListEntryAudible(1, 0));
        uint32_t count = 0;
        b->GetVisualTrackNumEntries(0, &count);
        EXPECT_EQ(2u, count);
        EXPECT_EQ(before[0], shapeOf(picture));
        EXPECT_EQ(before[1], shapeOf(sound));
        EXPECT_EQ(before[2], shapeOf(music));
        EXPECT_EQ(40u, effectiveLength(b.get(), 0, 1));
        uint32_t sounds = 0;
        b->GetAudibleTrackNumEntries(0, &sounds);
        EXPECT_EQ(2u, sounds);
        TRMediaPlayerPlayListEntry* partner = nullptr;
        ASSERT_EQ(0u, b->GetAttachedEntry(picture, &partner));
        EXPECT_EQ(sound, partner);
        // Handed back while both the board and the editing object still exist, before the owner
        // deletes it at the end of the round.
        if (out) {
            EXPECT_EQ(0u, b->ReleaseExtracted(out));
        }
    }
    registerAssetEditingCreator(13, nullptr);
}

TEST(StoryboardEditing, LockedEntriesGoBackOnEveryPath) {
    auto b = pairBoard();
    TRMediaPlayerPlayListEntryVisual* locked = nullptr;
    b->InsertVisualEntry(colour(20).get(), 1, 0, true, &locked);
    locked->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementInvalid);
    // The locked entry is lifted and put back during an insert, so it is followed by its key and
    // not by its pointer.
    const std::string key = locked->getGuid().toString();
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    TRMediaPlayerPlayListEntryVisual* placed = nullptr;
    // With the template not yet locked there is nothing to keep, and the call answers 4. Once it
    // is locked, the same request on track 0 answers 2.
    EXPECT_EQ(4u, b->InsertVisualEntryKeepingLockedEntries(colour(10).get(), 1, 30, 0, &placed));
    b->SetTemplateLockState(1);
    EXPECT_EQ(2u, b->InsertVisualEntryKeepingLockedEntries(colour(10).get(), 0, 30, 0, &placed));

    // Just one frame insert is refused, so the one that puts the locked entry back afterwards can
    // succeed.
    b->failFrameInserts = 1;  // the user's entry fails; the locked one must come back
    EXPECT_EQ(6u, b->InsertVisualEntryKeepingLockedEntries(colour(10).get(), 1, 30, 0, &placed));
    ASSERT_NE(nullptr, b->GetPlayListEntryVisual(1, 0));
    EXPECT_EQ(key, b->GetPlayListEntryVisual(1, 0)->getGuid().toString());

    b->failConsolidations = 1;  // the lifted placeholders cannot merge: nothing goes in
    EXPECT_EQ(6u, b->InsertVisualEntryKeepingLockedEntries(colour(10).get(), 1, 30, 0, &placed));
    ASSERT_NE(nullptr, b->GetPlayListEntryVisual(1, 0));
    EXPECT_EQ(key, b->GetPlayListEntryVisual(1, 0)->getGuid().toString());
    // One entry on the track shows that the failed attempt left no placeholder or second copy
    // beside the locked one.
    uint32_t count = 0;
    b->GetVisualTrackNumEntries(1, &count);
    EXPECT_EQ(1u, count);

    ASSERT_EQ(0u, b->InsertVisualEntryKeepingLockedEntries(colour(10).get(), 1, 30, 0, &placed));
    ASSERT_NE(nullptr, placed);
    // Entries are found by frame because a filler between them could shift the indexes. The locked
    // one covers frames 0 to 19 and the new one 30 to 39, so frames 5 and 35 fall inside them.
    uint32_t index = 0;
    ASSERT_EQ(0u, b->GetVisualEntryIndexAtFrame(1, 5, &index, true));
    EXPECT_EQ(key, b->GetPlayListEntryVisual(1, index)->getGuid().toString());
    ASSERT_EQ(0u, b->GetVisualEntryIndexAtFrame(1, 35, &index, true));
    EXPECT_EQ(placed, b->GetPlayListEntryVisual(1, index));
}

}  // namespace
