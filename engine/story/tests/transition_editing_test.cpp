// The asset-editing list of a transition between two colour cards of a
// storyboard read from a document: durations within the room the cards
// leave, the kinds of the two transitions and the parent's playhead.
#include <gtest/gtest.h>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/transition.h"
#include "engine/story/transition_visual.h"
#include "story_test_util.h"

namespace {

using namespace storytest;
using TransitionList = TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual;

// Describes one solid colour card; its transition leads into the card after it.
struct CardRow {
    double seconds;
    double transitionSeconds;  // 0: none
};

// Only the list is owned here. The edited picture and sound entries belong to the board, so they
// must not be used once the reading has been replaced.
struct TransitionBoard {
    Reading reading;
    TransitionList* list = nullptr;
    TRMediaPlayerPlayListEntryVisual* edited = nullptr;
    TRMediaPlayerPlayListEntryAudible* editedSound = nullptr;

    // The list is released from the board before it is deleted, while the board, destroyed with
    // the members, is still there.
    ~TransitionBoard() {
        if (list && reading.board) reading.board->ReleaseExtracted(list);
        delete list;
    }
    TRMediaPlayerPlayListStoryboard& board() { return *reading.board; }
    // Answers -1 for an entry without a transition, a value no expected duration can match.
    double seconds(const TRMediaPlayerPlayListEntryTransition* t) {
        double s = -1;
        if (t) t->getDurationSeconds(&s);
        return s;
    }
    double visualSeconds() { return seconds(edited->getTransition()); }
    double soundSeconds() { return seconds(editedSound->getTransition()); }
};

// Cards at 30 fps with their silences, each pair given its dissolves; the
// card at index is the edited one.
void openTransition(TransitionBoard* t, const std::vector<CardRow>& cards, uint32_t index) {
    std::string entries;
    for (const CardRow& c : cards) {
        if (!entries.empty()) entries += ",";
        // The cards are written without transitions; those are set on the finished entries below.
        entries += R"({"version":1,"type":"solid_color","playback_duration_seconds":)" + std::to_string(c.seconds) + "}";
    }
    t->reading = readDocument(videoTrackDocument(entries, true));
    ASSERT_TRUE(t->reading.board) << t->reading.printed;
    for (uint32_t i = 0; i < cards.size(); ++i) {
        if (cards[i].transitionSeconds <= 0) continue;
        TRMediaPlayerPlayListEntryTransitionVisualDissolve picture;
        TRMediaPlayerPlayListEntryTransitionAudibleDissolve sound;
        picture.setDurationSeconds(cards[i].transitionSeconds);
        sound.setDurationSeconds(cards[i].transitionSeconds);
        // Picture and sound get the same duration, so later checks can tell whether an edit
        // reached both.
        t->board().GetPlayListEntryVisual(0, i)->setTransition(&picture);
        t->board().GetPlayListEntryAudible(0, i)->setTransition(&sound);
    }
    // The transitions were set on the entries directly, so the track's layout is brought up to
    // date before the list is extracted from it.
    ASSERT_EQ(0u, t->board().UpdateTrackLayout(0, uint32_t(-1), true));
    t->edited = t->board().GetPlayListEntryVisual(0, index);
    t->editedSound = t->board().GetPlayListEntryAudible(0, index);
    ASSERT_TRUE(t->edited && t->editedSound);
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    t->board().ExtractForEditing(t->edited, 17, &out);
    t->list = dynamic_cast<TransitionList*>(out);
    ASSERT_NE(nullptr, t->list);
}

// A 30-frame card after one whose transition takes 10 frames, before a
// 100-frame card with a 20-frame transition of its own.
const std::vector<CardRow> kRoomCards = {{1.0, 10.0 / 30}, {1.0, 5.0 / 30}, {100.0 / 30, 20.0 / 30}, {1.0, 0}};

// The edited card has 30 frames, of which the transition before it takes 10, leaving 20. The next
// card leaves 100 - 20 = 80, so the smaller room, 20, is the maximum reported. Durations are
// accepted from 2 frames up to 19, one below that maximum.
TEST(AssetEditingTransition, DurationInFramesStaysWithinTheRoom) {
    REQUIRE_STORY_MEDIA();
    TransitionBoard t;
    openTransition(&t, kRoomCards, 1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(17u, t.list->GetPlayListType());
    uint32_t maximum = 0;
    EXPECT_EQ(0u, t.list->getMaximumTransitionDurationFrames(&maximum));
    EXPECT_EQ(20u, maximum);
    // The cases run in order on one board, and a refused call keeps the duration set before it. So
    // 25 without the clamp leaves the 2 of the case above, with the clamp it becomes 19, and the
    // final 20 is refused and leaves 19. Zero is refused even with the clamp.
    struct Case {
        uint32_t frames;
        bool clamp;
        uint32_t answer, result;
    } cases[] = {{0, true, 2, 5}, {1, false, 2, 5}, {1, true, 0, 2}, {25, false, 2, 2},
                 {25, true, 0, 19}, {15, false, 0, 15}, {19, false, 0, 19}, {20, false, 2, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << (c.clamp ? " clamped" : ""));
        // Cleared in every round so that the check at the end shows whether this call alone marked
        // the board: it must for an accepted edit and must not for a refused one.
        t.board().SetModified(false);
        EXPECT_EQ(c.answer, t.list->setTransitionDurationFrames(c.frames, true, c.clamp));
        uint32_t frames = 0;
        EXPECT_EQ(0u, t.list->getTransitionDurationFrames(&frames));
        EXPECT_EQ(c.result, frames);
        EXPECT_NEAR(c.result / 30.0, t.visualSeconds(), 1e-9);
        EXPECT_NEAR(c.result / 30.0, t.soundSeconds(), 1e-9);
        EXPECT_EQ(c.answer == 0, t.board().IsModified());
    }
    // The storyboard overlaps the cards by the new duration.
    uint32_t first = 0, count = 0;
    ASSERT_EQ(0u, t.board().GetVisualTransitionRangeAt(0, 1, &first, &count, true));
    EXPECT_EQ(19u, count);
    std::string text;
    // Nineteen frames at 30 fps stay below one second, so they appear in the last field of the
    // timecode. The other format number is refused.
    EXPECT_EQ(0u, t.list->getTransitionDurationTimecode(1, &text));
    EXPECT_EQ("00:00:00:19", text);
    EXPECT_EQ(2u, t.list->getTransitionDurationTimecode(5, &text));

    // Both durations, 10 frames and 0.3 s (9 frames), would fit the room, so the answer 40 comes
    // from the template lock state alone.
    t.board().SetTemplateLockState(1);
    EXPECT_EQ(40u, t.list->setTransitionDurationFrames(10, true, false));
    EXPECT_EQ(40u, t.list->setTransitionDurationSeconds(0.3, false));
}

// An accepted duration in seconds is stored as given. Out of range, 5 s is refused or, with the
// clamp, cut to 19 frames, and half a frame is refused or raised to 2 frames. The refused call in
// between must leave 0.4 standing.
TEST(AssetEditingTransition, DurationInSecondsIsWrittenUnchangedOrClamped) {
    REQUIRE_STORY_MEDIA();
    TransitionBoard t;
    openTransition(&t, kRoomCards, 1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(0u, t.list->setTransitionDurationSeconds(0.4, false));
    EXPECT_DOUBLE_EQ(0.4, t.visualSeconds());
    EXPECT_DOUBLE_EQ(0.4, t.soundSeconds());
    EXPECT_EQ(2u, t.list->setTransitionDurationSeconds(5.0, false));
    EXPECT_DOUBLE_EQ(0.4, t.visualSeconds());
    EXPECT_EQ(0u, t.list->setTransitionDurationSeconds(5.0, true));
    EXPECT_NEAR(19.0 / 30, t.visualSeconds(), 1e-9);
    // Zero is refused despite the clamp, unlike the very short but positive 1/60 s below, which
    // the clamp raises.
    EXPECT_EQ(2u, t.list->setTransitionDurationSeconds(0.0, true));
    EXPECT_EQ(2u, t.list->setTransitionDurationSeconds(1.0 / 60, false));
    EXPECT_EQ(0u, t.list->setTransitionDurationSeconds(1.0 / 60, true));
    EXPECT_NEAR(2.0 / 30, t.visualSeconds(), 1e-9);
}

TEST(AssetEditingTransition, KindsAndParameters) {
    REQUIRE_STORY_MEDIA();
    TransitionBoard t;
    openTransition(&t, kRoomCards, 1);
    if (HasFatalFailure()) return;
    const TRMediaPlayerPlayListEntryTransitionVisual* picture = t.list->getVisualTransition();
    ASSERT_NE(nullptr, picture);
    // Choosing the kind the transition already has must keep the same object, so the pointer taken
    // earlier still compares equal.
    EXPECT_EQ(0u, t.list->setVisualTransitionType(1));
    EXPECT_EQ(picture, t.list->getVisualTransition());
    EXPECT_EQ(2u, t.list->setVisualTransitionType(2));
    // Starts at 9 so that the zero expected below proves the call wrote its output.
    uint32_t count = 9;
    EXPECT_EQ(0u, t.list->getVisualTransitionParameterCount(&count));
    EXPECT_EQ(0u, count);
    // The dissolve has no parameters, so setting one answers 4. A null output is reported as 2
    // instead, even though there would be nothing to read.
    EXPECT_EQ(4u, t.list->setVisualTransitionParameter(0, 0.5));
    double value = 0;
    EXPECT_EQ(2u, t.list->getVisualTransitionParameter(0, nullptr));
    EXPECT_EQ(4u, t.list->getAudibleTransitionParameter(0, &value));

    // Changing the kind of the sound's transition must keep its duration of 5 frames, checked
    // again after the second change. This kind has one parameter, which starts at 0.5.
    EXPECT_EQ(0u, t.list->setAudibleTransitionType(2));
    int32_t type = 0;
    EXPECT_EQ(0u, t.list->getAudibleTransitionType(&type));
    EXPECT_EQ(2, type);
    EXPECT_NEAR(5.0 / 30, t.soundSeconds(), 1e-9);
    EXPECT_EQ(0u, t.list->getAudibleTransitionParameterCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, t.list->getAudibleTransitionParameter(0, &value));
    EXPECT_EQ(0.5, value);
    // Two different refusals with the same answer: an index past the single parameter, and a value
    // that is too large for it.
    EXPECT_EQ(2u, t.list->setAudibleTransitionParameter(1, 0.3));
    EXPECT_EQ(2u, t.list->setAudibleTransitionParameter(0, 1.5));
    t.board().SetModified(false);
    EXPECT_EQ(0u, t.list->setAudibleTransitionParameter(0, 0.25));
    EXPECT_TRUE(t.board().IsModified());
    EXPECT_EQ(0u, t.list->getAudibleTransitionParameter(0, &value));
    EXPECT_EQ(0.25, value);
    // The unknown kind 4 is refused. Kind 3 is accepted but takes no parameter, so the set that
    // worked for kind 2 now answers 4.
    EXPECT_EQ(2u, t.list->setAudibleTransitionType(4));
    EXPECT_EQ(0u, t.list->setAudibleTransitionType(3));
    EXPECT_EQ(4u, t.list->setAudibleTransitionParameter(0, 0.5));
    EXPECT_NEAR(5.0 / 30, t.soundSeconds(), 1e-9);

    TRMediaPlayerPlayListEntryTransitionAudibleDissolve dissolve;
    double front = 0, back = 0;
    // The two gains add up to 1: at 0.25 the outgoing side has 0.75 and the incoming side 0.25. A
    // position past 1 is refused.
    EXPECT_EQ(0u, dissolve.evaluate(0.25, &front, &back));
    EXPECT_DOUBLE_EQ(0.75, front);
    EXPECT_DOUBLE_EQ(0.25, back);
    EXPECT_EQ(2u, dissolve.evaluate(1.5, &front, &back));
}

TEST(AssetEditingTransition, ParentPlayheadIsPlacedWithinTheDuration) {
    REQUIRE_STORY_MEDIA();
    TransitionBoard t;
    // 5 s cards after a 1 s transition: at most 4 s for the edited one.
    openTransition(&t, {{5.0, 1.0}, {5.0, 1.0}, {5.0, 0}}, 1);
    if (HasFatalFailure()) return;
    double maximum = 0;
    EXPECT_EQ(0u, t.list->getMaximumTransitionDurationSeconds(&maximum));
    EXPECT_NEAR(4.0, maximum, 1e-9);
    // Moved before the listener is added, so the list starts in state 0 and nothing of this move
    // is recorded. The two later moves then give exactly one change to 1 and one back to 0.
    EXPECT_EQ(0u, t.list->setPlayheadLocationInRange(0.1));
    std::vector<int32_t> heard;
    int owner = 0;
    AssetEditingRangeListener listener(&owner, [&](int32_t state) { heard.push_back(state); });
    ASSERT_EQ(0u, t.list->addRangeListener(&listener));
    EXPECT_EQ(0u, t.list->setPlayheadLocationInRange(0.5));
    double at = 0;
    t.list->GetNormalizedPlayheadLocation(&at);
    EXPECT_NEAR(0.25, at, 0.005);  // to the list's frame
    EXPECT_EQ(1, t.list->getRangeState());
    EXPECT_EQ(0u, t.list->setPlayheadLocationInRange(0.1));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), heard);

    // The list's own playhead moves the parent's from the start of the overlap.
    uint32_t first = 0, count = 0, parentFrame = 0;
    ASSERT_EQ(0u, t.board().GetVisualTransitionRangeAt(0, 1, &first, &count, true));
    // The list's frame 0 matches the first frame of the overlap on the storyboard, so frame 7
    // there is first + 7 on the parent.
    EXPECT_EQ(0u, t.list->SetFrameIndexPlayheadLocation(7, true));
    t.board().GetFrameIndexPlayheadLocation(&parentFrame);
    EXPECT_EQ(first + 7, parentFrame);
}

// The list plays copies trimmed to the overlap. With 5 s cards and a 1 s transition the first copy
// starts at (5 - 1) / 5 = 0.8. With 2 s it starts at 3 / 5 = 0.6, and the second copy ends at 2 /
// 5 = 0.4.
TEST(AssetEditingTransition, CopiesPreviewTheOverlap) {
    REQUIRE_STORY_MEDIA();
    TransitionBoard t;
    openTransition(&t, {{5.0, 1.0}, {5.0, 1.0}, {5.0, 0}}, 1);
    if (HasFatalFailure()) return;
    TRMediaPlayerPlayListEntryVisual* first = t.list->GetPlayListEntryVisual(0, 0);
    TRMediaPlayerPlayListEntryVisual* second = t.list->GetPlayListEntryVisual(0, 1);
    ASSERT_TRUE(first && second);
    // Only the first copy keeps a transition. The second is the end of the preview, so neither its
    // picture nor its sound has one.
    EXPECT_TRUE(first->hasTransition());
    EXPECT_FALSE(second->hasTransition());
    EXPECT_FALSE(t.list->GetPlayListEntryAudible(0, 1)->hasTransition());
    // The first copy starts where the next card begins: its last second.
    double in = 0, out = 0;
    first->getPointIn(&in);
    first->getPointOut(&out);
    EXPECT_NEAR(0.8, in, 1e-9);
    EXPECT_NEAR(1.0, out, 1e-9);
    EXPECT_EQ(0u, t.list->setTransitionDurationSeconds(2.0, false));
    // The copies are read after a resync that follows the new duration. The pointers taken above
    // are used again, so the test relies on the resync updating the copies in place.
    EXPECT_EQ(0u, t.list->resyncCopies());
    first->getPointIn(&in);
    EXPECT_NEAR(0.6, in, 1e-9);
    second->getPointOut(&out);
    EXPECT_NEAR(0.4, out, 1e-9);
    double seconds = 0;
    first->getTransition()->getDurationSeconds(&seconds);
    EXPECT_NEAR(2.0, seconds, 1e-9);
}

}  // namespace

namespace {

// Two clips cut from different parts of the same 10 s media, with the dissolve on the first. The
// duration is the only thing that varies between two texts made here.
std::string clipsWithDissolve(double seconds) {
    const std::string dissolve =
        R"(,"transition":{"version":1,"type":"dissolve","duration_seconds":)" + std::to_string(seconds) + "}";
    return R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":2)" +
           dissolve + R"(},{"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":5,)" +
           R"("playback_duration_seconds":3})";
}

// Editing a 0.5 s dissolve to 24 frames at 30 fps must store the same board as a document that
// says 0.8 s from the start. This catches an edit that leaves layout or sound behind, which a look
// at the duration alone would miss.
TEST(AssetEditingTransition, NewDurationIsTheDocumentWithThatDuration) {
    REQUIRE_STORY_MEDIA();
    Reading edited = readDocument(videoTrackDocument(clipsWithDissolve(0.5), true));
    ASSERT_TRUE(edited.board) << edited.printed;
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    edited.board->ExtractForEditing(edited.board->GetPlayListEntryVisual(0, 0), 17, &out);
    auto* list = dynamic_cast<TransitionList*>(out);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->setTransitionDurationFrames(24, true, false));
    // The list is released and deleted before the comparison, so the board is dumped with no
    // extracted list on it.
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;
    Reading written = readDocument(videoTrackDocument(clipsWithDissolve(0.8), true));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

}  // namespace
