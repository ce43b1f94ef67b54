// The asset-editing play lists' common level and the visual edits, over
// storyboards read from documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/serialized_object.h"
#include "engine/entries/transition.h"
#include "engine/story/source_audible.h"
#include "engine/story/source_visual.h"
#include "engine/story/source_visual_variable_length.h"
#include "engine/story/source_visual_video.h"
#include "engine/story/transition_visual.h"
#include "story_test_util.h"

namespace {

using namespace storytest;

// The visual level made concrete: what each kind adds is not wanted here.
class ProbeVisualList : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual {
public:
    // Kind number that the binding test reads back through getSourcePosition.
    uint32_t GetPlayListType() const override { return 13; }
    // Counts the call and moves nothing, so a test can tell how often a playhead move asked for
    // the parent to follow.
    uint32_t syncParentPlayhead() override {
        ++syncs;
        return 0;
    }
    uint32_t renderSourceFrame(uint32_t, uint32_t, uint32_t, int32_t, int32_t, TRMediaPlayerImage*) override {
        return 0;
    }
    // Answers 5 without writing the output. A caller that needs a length from the probe therefore
    // gets a non-zero answer and must not read the count.
    uint32_t getSourceFrameCount(uint32_t*) const override { return 5; }
    uint32_t getMaximumDurationFrames(uint32_t*) const override { return 5; }
    uint32_t getMaximumTransitionDurationFrames(uint32_t*) const override { return 5; }
    int syncs = 0;
};

// A clip of 10 s used from 2 s to 4 s (points 0.2 and 0.4), with its sound,
// then a 2 s clip with sound.
const char kTwoClips[] =
    R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":2},
       {"version":1,"type":"video","file_path":"$NTSC","point_in_seconds":0,"playback_duration_seconds":1})";

// A picture and the sound attached to it. Both pointers are borrowed from the storyboard, so a
// Slot must not outlive the board or the entries in it.
struct Slot {
    TRMediaPlayerPlayListEntryVisual* visual = nullptr;
    TRMediaPlayerPlayListEntryAudible* audible = nullptr;
};

// Looks at video track 0 only. For an index without a picture both members stay null; for a
// picture without an attached sound just audible does.
Slot slotAt(TRMediaPlayerPlayListStoryboard& board, uint32_t index) {
    Slot s;
    s.visual = board.GetPlayListEntryVisual(0, index);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // An answer of 0 means a partner was found. The cast then leaves audible null if that partner
    // is not a sound, so callers that need one check the member instead of the call.
    if (s.visual && board.GetAttachedEntry(s.visual, &partner) == 0)
        s.audible = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(partner);
    return s;
}

// The member order matters: members are destroyed in reverse, so the list goes before the reading
// whose board it is linked to. Returning a Bound by value keeps the raw pointers good, since board
// and list live on the heap and only their owners move.
struct Bound {
    Reading reading;
    std::unique_ptr<ProbeVisualList> list;
    Slot slot;
};

// The first clip bound into a probe list linked to its storyboard.
Bound bindFirstClip() {
    Bound b;
    b.reading = readDocument(videoTrackDocument(kTwoClips, true));
    EXPECT_TRUE(b.reading.board) << b.reading.printed;
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed read is
    // recorded by EXPECT and an empty Bound is returned. Each test then stops at its own
    // ASSERT_TRUE(b.list).
    if (!b.reading.board) return b;
    b.slot = slotAt(*b.reading.board, 0);
    b.list = std::make_unique<ProbeVisualList>();
    // The probe is made, linked and bound by hand here. Tests of the real kinds get the same steps
    // done for them by ExtractForEditing.
    b.list->linkParent(b.reading.board.get());
    TRMediaPlayerPlayListAssetEditingStoryboard::BindArguments a;
    a.source = b.slot.visual;
    a.sourceAudible = b.slot.audible;
    a.width = 320;
    a.height = 240;
    // A refused bind is only recorded; the list is still handed back, so the failure shows up here
    // first and in the test's own checks after it.
    EXPECT_EQ(0u, TRMediaPlayerPlayListAssetEditingStoryboard::bindSource(b.list.get(), a));
    return b;
}

// Precondition: the entry is a visual one, because the result of the cast is used directly. The
// start value of -1 lies outside the opacities used here, so a getter that writes nothing cannot
// pass for a real reading.
double opacityOf(TRMediaPlayerPlayListEntry* e) {
    double v = -1;
    dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e)->getOpacity(&v);
    return v;
}

// Shows the two scales at work. The story uses 2 s to 4 s of a 10 s clip, so the list's points are
// 2/10 = 0.2 and 4/10 = 0.4, while the copy inside the list runs over the whole file, from 0 to 1.
// Positions in the list are therefore fractions of the whole clip, not of the part the story uses.
TEST(AssetEditingBase, BindsWholeCopiesAndSelectsTheStoryPart) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    double in = 0, out = 0;
    b.list->GetNormalizedPointIn(&in);
    b.list->GetNormalizedPointOut(&out);
    EXPECT_NEAR(0.2, in, 1e-9);
    EXPECT_NEAR(0.4, out, 1e-9);
    TRMediaPlayerPlayListEntryVisual* copy = b.list->GetPlayListEntryVisual(0, 0);
    ASSERT_NE(nullptr, copy);
    // Both start at -1, so the exact 0.0 expected of the in point proves that the getter wrote it.
    double ci = -1, co = -1;
    copy->getPointIn(&ci);
    copy->getPointOut(&co);
    EXPECT_EQ(0.0, ci);
    EXPECT_EQ(1.0, co);
    EXPECT_NE(nullptr, b.list->GetPlayListEntryAudible(0, 0));
    uint32_t rate = 0, scale = 0;
    b.list->GetFrameRateAndScale(&rate, &scale);
    EXPECT_EQ(30 * rate, scale);  // the clip's own time base, 1/30 s
    EXPECT_TRUE(b.list->isEditingEntry(b.slot.visual));
    EXPECT_FALSE(b.list->isEditingEntry(nullptr));
    // Track and index start at 9 because the expected answers are 0; an output left unwritten
    // would otherwise look right.
    int32_t kind = 0;
    uint32_t track = 9, index = 9;
    EXPECT_EQ(0u, b.list->getSourcePosition(&kind, &track, &index, true));
    EXPECT_EQ(13, kind);
    EXPECT_EQ(0u, track);
    EXPECT_EQ(0u, index);
}

// State 1 means that the requested position lies outside the points 0.2 to 0.4, state 0 that it
// lies inside. The requests 0.1, 0.05, 0.3 and 0.9 give the states 1, 1, 0, 1. Listeners hear the
// first and the third request; the second changes no state, and by the fourth they have been
// removed.
TEST(AssetEditingBase, RangeListenersHearOnlyChangesOfTheRangeState) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    std::vector<int32_t> heard;
    int owner = 0;
    // The owner's address is the listener's identity, which the removal below relies on. The
    // callback holds a reference to heard, so heard has to outlive the registration.
    AssetEditingRangeListener listener(&owner, [&](int32_t state) { heard.push_back(state); });
    ASSERT_EQ(0u, b.list->addRangeListener(&listener));
    // The same listener may be added twice, and is then called twice for one change. That is why
    // the recorded states come in pairs.
    ASSERT_EQ(0u, b.list->addRangeListener(&listener));
    EXPECT_EQ(2u, b.list->addRangeListener(nullptr));

    EXPECT_EQ(0u, b.list->setPlayheadLocationInRange(0.1));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), heard);
    double at = 0;
    b.list->GetNormalizedPlayheadLocation(&at);
    // The request for 0.1 is pulled to the in point at 0.2. The clip has about 300 frames, so one
    // frame is about 0.0033 and the tolerance of 0.01 allows for the playhead resting on a frame.
    EXPECT_NEAR(0.2, at, 0.01);
    EXPECT_EQ(1, b.list->getRangeState());
    EXPECT_EQ(0u, b.list->setPlayheadLocationInRange(0.05));
    EXPECT_EQ(2u, heard.size());
    EXPECT_EQ(0u, b.list->setPlayheadLocationInRange(0.3));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 0, 0}), heard);

    // A fresh object of the same owner stands for both registrations.
    AssetEditingRangeListener same(&owner, nullptr);
    // Removal goes by the owner alone: this object has no callback, yet one call takes away both
    // registrations. The move to 0.9 below still changes the range state to 1 but adds nothing to
    // the four entries heard.
    EXPECT_EQ(0u, b.list->removeRangeListener(&same));
    b.list->setPlayheadLocationInRange(0.9);
    EXPECT_EQ(4u, heard.size());
    EXPECT_EQ(1, b.list->getRangeState());
}

// The probe's counter shows which moves reach syncParentPlayhead. The first two calls pass true
// and count one each; the linked move passes false last and adds none, hence 2.
TEST(AssetEditingBase, PlayheadMovesReachTheParentThroughTheKind) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    EXPECT_EQ(0u, b.list->SetFrameIndexPlayheadLocation(70, true));
    EXPECT_EQ(0u, b.list->SetNormalizedPlayheadLocation(0.3, true));
    EXPECT_EQ(0u, b.list->setPlayheadFrameLinked(71, true, false));
    EXPECT_EQ(2, b.list->syncs);
    b.list->detach();
    EXPECT_EQ(nullptr, b.list->getParent());
    // Without a parent a move still succeeds and still asks for syncing in its argument, but the
    // count stays at 2 because there is nothing to sync.
    EXPECT_EQ(0u, b.list->SetFrameIndexPlayheadLocation(72, true));
    EXPECT_EQ(2, b.list->syncs);
}

// An editing list is a working view of a storyboard and refuses both directions with 4. The checks
// in between show that the refusal comes before anything is written to the node: no children, no
// class name and value type 0.
TEST(AssetEditingBase, IsNeverStored) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    TRMediaPlayerSerializedObject node;
    EXPECT_EQ(4u, b.list->serialize(&node));
    TRSerializedProperties children;
    node.getProperties(&children);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ("", node.getClassName());
    EXPECT_EQ(0u, node.getValueType());
    EXPECT_EQ(4u, b.list->deserialize(&node));
}

// The caller owns the transition. Tests pass .get() of the returned temporary to setTransition,
// and that temporary is destroyed at the end of the same statement, so no test may keep the raw
// pointer.
std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisual> visualDissolve(double seconds) {
    auto t = std::make_unique<TRMediaPlayerPlayListEntryTransitionVisualDissolve>();
    t->setDurationSeconds(seconds);
    return t;
}

std::unique_ptr<TRMediaPlayerPlayListEntryTransitionAudible> audibleDissolve(double seconds) {
    auto t = std::make_unique<TRMediaPlayerPlayListEntryTransitionAudibleDissolve>();
    t->setDurationSeconds(seconds);
    return t;
}

// Binding takes a picture and a sound only if the sound is the picture's own and, where both carry
// a transition, the two last equally long. A difference of 0.5 ns passes and one of 10 ms is
// refused. A transition on the picture alone is accepted.
TEST(AssetEditingBase, BindRefusesSourcesThatDoNotBelongTogether) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(kTwoClips, true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot first = slotAt(*r.board, 0), second = slotAt(*r.board, 1);
    ASSERT_TRUE(first.audible && second.audible);

    struct Case {
        const char* name;
        double visualSeconds, audibleSeconds;  // 0: no transition
        bool foreignSound;
        uint32_t expected;
    } cases[] = {
        {"sound of another clip", 0, 0, true, 5},
        {"transitions within a nanosecond", 1.0, 1.0000000005, false, 0},
        {"transitions apart", 1.0, 1.01, false, 5},
        {"only the picture has one", 1.0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on fresh clones, so the transitions set for one case reach neither the
        // storyboard's entries nor the next case. For the foreign sound the second clip's partner
        // is cloned in place of the first's.
        auto visual = TRMediaPlayerPlayListEntryVisual::clone(first.visual);
        auto audible = TRMediaPlayerPlayListEntryAudible::clone(c.foreignSound ? second.audible : first.audible);
        ASSERT_TRUE(visual && audible);
        if (c.visualSeconds > 0) visual->setTransition(visualDissolve(c.visualSeconds).get());
        if (c.audibleSeconds > 0) audible->setTransition(audibleDissolve(c.audibleSeconds).get());
        // Declared after the clones, so the list is destroyed before the entries it is bound to.
        ProbeVisualList list;
        TRMediaPlayerPlayListAssetEditingStoryboard::BindArguments a;
        a.source = visual.get();
        a.sourceAudible = audible.get();
        a.width = 320;
        a.height = 240;
        EXPECT_EQ(c.expected, TRMediaPlayerPlayListAssetEditingStoryboard::bindSource(&list, a));
        if (c.expected) {
            // Starts at -1 so that the 0 is known to come from the list: a refused bind leaves no
            // visual track behind.
            int32_t tracks = -1;
            list.GetNumVisualTracks(&tracks);
            EXPECT_EQ(0, tracks);
            // The editing lock was left: another thread gets through.
            std::atomic<bool> done{false};
            // The question has to come from a second thread, since a lock that the same thread may
            // take again would let this one through even if it were still held. If the lock had
            // been left, join would not return and the test would hang.
            std::thread other([&] {
                list.isParentTemplateLocked();
                done = true;
            });
            other.join();
            EXPECT_TRUE(done);
        }
    }
    ProbeVisualList list;
    // Arguments with nothing filled in are answered 2, apart from the 5 given for a picture and a
    // sound that do not match.
    EXPECT_EQ(2u, TRMediaPlayerPlayListAssetEditingStoryboard::bindSource(&list, {}));
}

// A list whose locks could not be made must stay callable: each operation in the table answers 1
// without doing its work. The two questions that return a bool have no such answer, so they fall
// back to changed = true and template locked = false.
TEST(AssetEditingBase, ListsWithoutLocksAnswerOne) {
    // The switch is static and counts while a list is being constructed. It is turned off right
    // after the one construction, so that lists made by later tests get their locks again.
    TRMediaPlayerPlayListAssetEditing::failLocksForTesting(true);
    ProbeVisualList list;
    TRMediaPlayerPlayListAssetEditing::failLocksForTesting(false);
    EXPECT_FALSE(list.IsValid());
    int owner = 0;
    AssetEditingRangeListener listener(&owner, nullptr);
    double d = 0;
    int32_t i = 0;
    uint32_t u = 0;
    std::string text;
    // The calls run while the table is built, and a braced list is evaluated in order, so detach
    // comes last, after the other operations have been asked of the untouched list.
    const std::pair<const char*, uint32_t> answers[] = {
        {"playhead frame", list.SetFrameIndexPlayheadLocation(1, true)},
        {"playhead location", list.SetNormalizedPlayheadLocation(0.5, true)},
        {"range listener", list.addRangeListener(&listener)},
        {"remove range listener", list.removeRangeListener(&listener)},
        {"in range", list.setPlayheadLocationInRange(0.5)},
        {"source position", list.getSourcePosition(&i, &u, &u, true)},
        {"opacity", list.setOpacity(0.5)},
        {"opacity read", list.getOpacity(&d)},
        {"opacity node", list.addOpacityNode(0.5, 0.5)},
        {"audio gain", list.setAttachedAudioGain(0.5)},
        {"release", list.releaseSource(nullptr, nullptr)},
        {"streams", list.getSourceStreamCount(&i)},
        {"playhead timecode", list.GetPlayheadTimecode(1, &text)},
        {"detach", list.detach()},
    };
    for (const auto& [name, answer] : answers) EXPECT_EQ(1u, answer) << name;
    EXPECT_TRUE(list.isParentChanged());
    EXPECT_FALSE(list.isParentTemplateLocked());
}

// The music and transition kinds made while locks cannot be made.
class ProbeSilenceList : public TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground {};
class ProbeTransitionList : public TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual {};

// The same rule for two further kinds, both constructed while the switch is on.
TEST(AssetEditingBase, MusicAndTransitionListsWithoutLocksAnswerOne) {
    TRMediaPlayerPlayListAssetEditing::failLocksForTesting(true);
    ProbeSilenceList silence;
    ProbeTransitionList transition;
    TRMediaPlayerPlayListAssetEditing::failLocksForTesting(false);
    // ASSERT, since the answers below mean nothing unless the lists really lack their locks.
    ASSERT_FALSE(silence.IsValid());
    ASSERT_FALSE(transition.IsValid());
    // The last row passes no output. Its answer of 1, where a missing output is elsewhere answered
    // 2, shows that the locks are checked before the arguments.
    const std::pair<const char*, uint32_t> answers[] = {
        {"silence detach", silence.detach()},
        {"transition detach", transition.detach()},
        {"transition parameter without output", transition.getVisualTransitionParameter(0, nullptr)},
    };
    for (const auto& [name, answer] : answers) EXPECT_EQ(1u, answer) << name;
}

// With the template locked, the source entry's own restriction decides whether its attributes may
// change. Required replacement refuses with 4 and touches neither source nor copy; optional
// replacement lets the edit through to both.
TEST(AssetEditingVisual, TemplateRestrictionGuardsAttributeEdits) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    TRMediaPlayerPlayListStoryboard& board = *b.reading.board;
    int changes = 0;
    // Counts change notifications of the board; the address of the counter serves as the
    // listener's owner.
    GlobalCallerCallTypeProcedure changed(&changes, [&] { ++changes; });
    board.AddPlayListChangedListener(&changed);
    board.SetTemplateLockState(1);

    b.slot.visual->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    // Setting the restriction may itself mark or notify the board, so flag and counter are reset
    // here. What is seen after this comes from setOpacity alone.
    board.SetModified(false);
    changes = 0;
    EXPECT_EQ(4u, b.list->setOpacity(0.5));
    EXPECT_EQ(1.0, opacityOf(b.slot.visual));
    EXPECT_EQ(1.0, opacityOf(b.list->GetPlayListEntryVisual(0, 0)));
    EXPECT_EQ(0, changes);
    EXPECT_FALSE(b.list->isEditable(true));
    EXPECT_TRUE(b.list->isSourceRestricted(true));

    b.slot.visual->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptional);
    EXPECT_EQ(0u, b.list->setOpacity(0.5));
    EXPECT_EQ(0.5, opacityOf(b.slot.visual));
    EXPECT_EQ(0.5, opacityOf(b.list->GetPlayListEntryVisual(0, 0)));
    // One edit writes the source and the copy but notifies once.
    EXPECT_EQ(1, changes);
    EXPECT_TRUE(b.list->isParentChanged());
    // This clear also prepares the next step: the board's flag must be down before the suspended
    // edit, or IsModified could not show that the edit left it alone.
    b.list->clearParentChanged();
    EXPECT_FALSE(b.list->isParentChanged());

    // Suspended notifications leave the parent unmarked.
    b.list->setParentNotificationsSuspended(true);
    EXPECT_EQ(0u, b.list->setAttachedAudioGain(0.25));
    EXPECT_FALSE(board.IsModified());
    b.list->setParentNotificationsSuspended(false);
    double gain = 0;
    // Only the marking of the parent was held back. The gain itself was written and reads back as
    // 0.25.
    EXPECT_EQ(0u, b.list->getAttachedAudioGain(&gain));
    EXPECT_EQ(0.25, gain);
}

TEST(AssetEditingVisual, BadValuesChangeNothing) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    b.reading.board->SetModified(false);
    EXPECT_EQ(2u, b.list->setOpacity(-0.5));
    EXPECT_EQ(1.0, opacityOf(b.slot.visual));
    EXPECT_EQ(1.0, opacityOf(b.list->GetPlayListEntryVisual(0, 0)));
    EXPECT_EQ(2u, b.list->addOpacityNode(1.5, 0.5));
    EXPECT_EQ(2u, b.list->setAttachedAudioGain(-1.0));
    EXPECT_FALSE(b.reading.board->IsModified());
    double v = 0;
    // A missing output is a bad argument as well. For a node one missing output is enough, even
    // though the other is given.
    EXPECT_EQ(2u, b.list->getOpacity(nullptr));
    EXPECT_EQ(2u, b.list->getOpacityNode(0, &v, nullptr));
}

// Three nodes are placed with value equal to position, at 0.2, 0.5 and 0.8, so a reading tells at
// once which node it came from.
TEST(AssetEditingVisual, OpacityRampEditsTheSource) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    for (double p : {0.2, 0.5, 0.8}) ASSERT_EQ(0u, b.list->addOpacityNode(p, p));
    b.reading.board->SetModified(false);
    // Node 1 is asked to go to 0.1, past node 0 at 0.2. Without permission to clamp the move is
    // refused with 2. With it the node stops 0.001 behind its neighbour, at 0.201, and the answer
    // is 38 instead of 0, telling the caller that the position was adjusted.
    EXPECT_EQ(2u, b.list->moveOpacityNode(1, 0.1, 0.5, false));
    EXPECT_EQ(38u, b.list->moveOpacityNode(1, 0.1, 0.5, true));
    double position = 0, value = 0;
    EXPECT_EQ(0u, b.list->getOpacityNode(1, &position, &value));
    EXPECT_NEAR(0.201, position, 1e-12);
    // Neither the refused nor the adjusted move marks the board. The mark checked at the end of
    // the test comes from clearing the ramp.
    EXPECT_FALSE(b.reading.board->IsModified());
    int32_t count = 0;
    EXPECT_EQ(0u, b.list->getOpacityNodeCount(&count));
    EXPECT_EQ(3, count);
    // The copy keeps no ramp of its own: only the source carries it.
    uint32_t copyNodes = 9;
    b.list->GetPlayListEntryVisual(0, 0)->getRampedOpacity()->getNodeCount(&copyNodes);
    EXPECT_EQ(0u, copyNodes);
    // Past the last node the ramp holds that node's value: at 0.9 it is still the 0.8 of the node
    // at 0.8.
    EXPECT_EQ(0u, b.list->evaluateOpacity(0.9, &value));
    EXPECT_EQ(0.8, value);
    EXPECT_EQ(0u, b.list->clearOpacityRamp());
    EXPECT_EQ(0u, b.list->getOpacityNodeCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(b.reading.board->IsModified());
}

// Follows the list's hold on its source through three states: linked to a parent, detached, and
// never bound.
TEST(AssetEditingVisual, SourceReferencesAndTexts) {
    REQUIRE_STORY_MEDIA();
    Bound b = bindFirstClip();
    ASSERT_TRUE(b.list);
    // While the list has a parent it does not give up its source this way. The call answers 4 and
    // both entries are still the list's sources afterwards.
    EXPECT_EQ(4u, b.list->releaseSource(b.slot.visual, b.slot.audible));
    EXPECT_TRUE(b.list->isSource(b.slot.visual));
    EXPECT_TRUE(b.list->isSourceAudible(b.slot.audible));
    std::string text;
    EXPECT_EQ(0u, b.list->GetPointInTimecode(1, &text));
    EXPECT_EQ("00:00:02:00", text);
    // Moves the playhead without linking or syncing. Frame 75 at 30 frames a second is 2 s and 15
    // frames, which the timecode shows as 00:00:02:15; the position counts from the start of the
    // clip, not from the in point.
    b.list->setPlayheadFrameLinked(75, false, false);
    EXPECT_EQ(0u, b.list->GetPlayheadTimecode(1, &text));
    EXPECT_EQ("00:00:02:15", text);
    int32_t streams = 0;
    EXPECT_EQ(0u, b.list->getSourceStreamCount(&streams));
    EXPECT_EQ(1, streams);

    b.list->detach();
    double v = 0;
    // After detach there is no source to read, which is answered 5. For the same reason
    // isSource(nullptr) is true: the list's source is now null.
    EXPECT_EQ(5u, b.list->getOpacity(&v));
    EXPECT_TRUE(b.list->isSource(nullptr));
    ProbeVisualList unlinked;
    // Releasing null from a list that holds null is a match and succeeds.
    EXPECT_EQ(0u, unlinked.releaseSource(nullptr, nullptr));
}

}  // namespace

namespace {

using Color = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor;
using TitleOnTrack = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack;

// A colour list bound without parent, with a maximum the test chooses.
class UnlinkedColor : public Color {
public:
    // Binds itself while being constructed. The default member values are set before this body
    // runs, so maximumSeconds is already -1 and the override below hands on to Color while the
    // copy gets its length. For the same reason the default of bound cannot overwrite the result
    // stored here.
    UnlinkedColor(TRMediaPlayerPlayListEntry* source, TRMediaPlayerPlayListEntry* audible) {
        BindArguments a;
        a.source = source;
        a.sourceAudible = audible;
        a.width = 320;
        a.height = 240;
        bound = bindVariableLength(this, a);
        // The copy's length is matched only after a successful bind. bound thus holds the first
        // non-zero answer, or 0 if both steps went through.
        if (!bound) bound = syncCopyLength();
    }
    // A negative maximumSeconds means that Color decides. A test that sets a value after
    // construction changes what later calls see; the copy is not stretched again by the
    // assignment.
    uint32_t getMaximumDurationSeconds(double* seconds) const override {
        if (maximumSeconds < 0) return Color::getMaximumDurationSeconds(seconds);
        *seconds = maximumSeconds;
        return 0;
    }
    // Starts at a value that is not 0, so an untouched member cannot pass for success.
    uint32_t bound = 99;
    double maximumSeconds = -1;
};

// Left open on purpose: the caller appends "}" or more fields and then "}".
const char kCardDoc[] = R"({"version":1,"type":"solid_color","playback_duration_seconds":1)";
// Ends right after the duration's colon, so the caller supplies the number and the closing brace,
// as in "2}".
const char kTitle[] = R"({"version":1,"type":"title","title_string":"Hi","playback_duration_seconds":)";

// Gets an editing list of the given kind from the storyboard. The creators are registered first,
// because the storyboard makes the list through them. The answer of the extraction is dropped: a
// refusal leaves out null, and a list of another class is turned to null by the cast, so one null
// check covers both. The caller gives the list back with ReleaseExtracted and then deletes it.
template <typename List>
List* extract(TRMediaPlayerPlayListStoryboard& board, TRMediaPlayerPlayListEntry* entry, uint32_t kind) {
    kz::story::registerVariableLengthVisualCreators();
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    board.ExtractForEditing(entry, kind, &out);
    return dynamic_cast<List*>(out);
}

// Frames of a picture, or of the picture a sound is attached to.
uint32_t framesOf(TRMediaPlayerPlayListEntry* e) {
    // Stays 0 if the getter fails, which no expected length here equals.
    uint32_t n = 0;
    if (auto* sound = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(e))
        sound->getSourceFrameCount(&n);
    else
        e->getNumFrames(&n);
    return n;
}

// The middle of three titles shares 0.5 s, or 15 frames, with each neighbour, so its dissolves
// need 15 + 15 = 30 frames. An unclamped length must exceed that: 30 is refused and 31 accepted.
// With clamping 30 is allowed as the shortest length. Zero is no length at all and is refused even
// when clamped.
TEST(AssetEditingVariableLength, RoomForTheTransitionsDecidesTheShortestTitle) {
    REQUIRE_STORY_MEDIA();
    const std::string card = std::string(kTitle) + "2}";
    Reading r = readDocument(videoTrackDocument(card + "," + card + "," + card, true));
    ASSERT_TRUE(r.board) << r.printed;
    // Titles take their dissolves from the editor, not from the document.
    for (uint32_t i : {0u, 1u}) {
        // Picture and sound get the same dissolve, because a bind refuses a pair whose transitions
        // differ in length.
        Slot s = slotAt(*r.board, i);
        ASSERT_TRUE(s.visual && s.audible);
        s.visual->setTransition(visualDissolve(0.5).get());
        s.audible->setTransition(audibleDissolve(0.5).get());
    }
    TRMediaPlayerPlayListEntryVisual* title = r.board->GetPlayListEntryVisual(0, 1);
    auto* list = extract<TitleOnTrack>(*r.board, title, 12);
    ASSERT_NE(nullptr, list);
    TRMediaPlayerPlayListEntry* silence = nullptr;
    r.board->GetAttachedEntry(title, &silence);
    ASSERT_NE(nullptr, silence);
    // Read rather than assumed, since the first two cases expect the length to stay exactly as it
    // was.
    const uint32_t before = framesOf(title);

    struct Case {
        uint32_t frames;
        bool clamp;
        // Order matters in this table: each row starts from the length the row before left behind,
        // and a refused row expects that length unchanged.
        uint32_t answer, length;
    } cases[] = {{0, true, 2, before}, {30, false, 2, before}, {30, true, 0, 30}, {31, false, 0, 31},
                 {31, true, 0, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << (c.clamp ? " clamped" : ""));
        EXPECT_EQ(c.answer, list->resizeSourceFrames(c.frames, c.clamp));
        EXPECT_EQ(c.length, framesOf(title));
        // The attached silence has to follow the title in every case, refused ones included, or
        // picture and sound would drift apart.
        EXPECT_EQ(c.length, framesOf(silence));
    }
    std::string a, b;
    // Formats 0 and 5 are refused, 1 and 4 accepted. The last case left 31 frames, which at 30 a
    // second is one second and one frame, and both accepted formats write it alike at this rate.
    EXPECT_EQ(2u, list->getSourceDurationTimecode(0, &a));
    EXPECT_EQ(2u, list->getSourceDurationTimecode(5, &a));
    EXPECT_EQ(0u, list->getSourceDurationTimecode(1, &a));
    EXPECT_EQ(0u, list->getSourceDurationTimecode(4, &b));
    EXPECT_EQ("00:00:01:01", a);
    EXPECT_EQ(a, b);
    // Release comes before delete: the board still refers to the list until it has taken it back,
    // while the memory is the caller's to free.
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// The hour that a source without parent may last is counted in the source's own frames: 3600 x
// 30000 / 1001 is 107892.1, so 107892, and 3600 x 30 is 108000.
TEST(AssetEditingVariableLength, SecondsAndMaximaFollowTheSourceRate) {
    REQUIRE_STORY_MEDIA();
    struct Case {
        uint32_t rate, scale, hour;
    } cases[] = {{1001, 30000, 107892}, {1, 30, 108000}};
    for (const Case& c : cases) {
        Format f;
        f.rate = c.rate;
        f.scale = c.scale;
        Reading r = readDocument(videoTrackDocument(std::string(kCardDoc) + "}", true), f);
        ASSERT_TRUE(r.board) << r.printed;
        Slot s = slotAt(*r.board, 0);
        UnlinkedColor list(s.visual, s.audible);
        ASSERT_EQ(0u, list.bound);
        uint32_t frames = 0;
        EXPECT_EQ(0u, list.getSourceMaximumFrames(&frames));
        EXPECT_EQ(c.hour, frames);
        if (c.rate == 1001) {
            // One second at 30000/1001 is 29.97 frames and becomes 30. The negative length below
            // is refused and leaves those 30 in place.
            EXPECT_EQ(0u, list.resizeSourceSeconds(1.0, false));
            EXPECT_EQ(30u, framesOf(s.visual));
            EXPECT_EQ(2u, list.resizeSourceSeconds(-1.0, false));
            EXPECT_EQ(30u, framesOf(s.visual));
        }
    }
}

// Both points of the list end up at 0, so there is no stretch between them to hold a length. Even
// 30 frames, the card's present length, and even with clamping, is refused and the source stays as
// it is.
TEST(AssetEditingVariableLength, AListWithoutRoomBetweenItsPointsTakesNoLength) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(std::string(kCardDoc) + "}," + kCardDoc + "}", true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot s = slotAt(*r.board, 0);
    auto* list = extract<Color>(*r.board, s.visual, 13);
    ASSERT_NE(nullptr, list);
    s.visual->setTransition(visualDissolve(0.5).get());
    list->SetNormalizedPointOut(0.0);
    EXPECT_EQ(2u, list->resizeSourceFrames(30, true));
    EXPECT_EQ(30u, framesOf(s.visual));
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// The source lasts 60 frames, or 2 s, and the maximum is set to 10 s, so the used range ends at 2
// / 10 = 0.2. The request for 0.5 is pulled back to 0.2 with state 1; the request for 0.1 is
// inside and brings state 0.
TEST(AssetEditingVariableLength, ParentPlayheadIsPlacedWithinTheDuration) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(std::string(kCardDoc) + "}", true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot s = slotAt(*r.board, 0);
    UnlinkedColor list(s.visual, s.audible);
    ASSERT_EQ(0u, list.bound);
    ASSERT_EQ(0u, list.resizeSourceFrames(60, false));
    // Set after the resize, so that the resize was still judged by Color's own maximum and just
    // the range arithmetic below uses the 10 s.
    list.maximumSeconds = 10.0;
    std::vector<int32_t> heard;
    int owner = 0;
    AssetEditingRangeListener listener(&owner, [&](int32_t state) { heard.push_back(state); });
    list.addRangeListener(&listener);
    EXPECT_EQ(0u, list.setPlayheadLocationInRange(0.5));
    double at = 0;
    list.GetNormalizedPlayheadLocation(&at);
    EXPECT_NEAR(0.2, at, 0.01);
    EXPECT_EQ(1, list.getRangeState());
    EXPECT_EQ(std::vector<int32_t>{1}, heard);
    EXPECT_EQ(0u, list.setPlayheadLocationInRange(0.1));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), heard);
}

// A card after a dissolve: its span starts where the dissolve does, before
// its placement, and the room and the parent's playhead count from the span.
TEST(AssetEditingVariableLength, RoomAndParentPlayheadCountFromTheSpan) {
    REQUIRE_STORY_MEDIA();
    // Two hours behind, so that the room from the card on is more than the hour a card may take anyway.
    Reading r = readDocument(videoTrackDocument(R"({"version":1,"type":"solid_color","playback_duration_seconds":1},
        {"version":1,"type":"solid_color","playback_duration_seconds":10},
        {"version":1,"type":"solid_color","playback_duration_seconds":7200})",
                                                true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot first = slotAt(*r.board, 0), second = slotAt(*r.board, 1);
    first.visual->setTransition(visualDissolve(1.0).get());
    first.audible->setTransition(audibleDissolve(1.0).get());
    // The second card is used from its middle on. Together with the dissolve this makes placement
    // and span differ in start and length, which the checks below insist on.
    second.visual->setPointIn(0.5);
    // The entries were changed directly, behind the storyboard's back, so the layout is worked out
    // again before any placement is read.
    ASSERT_EQ(0u, r.board->UpdateTrackLayout(0, 0, true));
    auto* list = extract<Color>(*r.board, second.visual, 13);
    ASSERT_NE(nullptr, list);
    uint32_t total = 0, start = 0, length = 0, spanStart = 0, spanCount = 0, own = 0;
    ASSERT_EQ(0u, r.board->GetNumPlayableFrames(&total));
    ASSERT_EQ(0u, r.board->GetVisualEntryPlacement(0, 1, &start, &length, true));
    ASSERT_EQ(0u, r.board->GetVisualEntryEffectivePlacement(0, 1, &spanStart, &spanCount, true));
    // Were placement and span equal, the test would pass whichever of them the list counted from,
    // so this is a precondition and not a result.
    ASSERT_NE(start, spanStart);
    ASSERT_NE(length, spanCount);
    uint32_t maximum = 0;
    EXPECT_EQ(0u, list->getSourceMaximumFrames(&maximum));
    // The room runs from the start of the span, not of the placement, to the end of the story,
    // less one frame. The two hours behind the card keep this above the one hour that would
    // otherwise be the answer.
    EXPECT_EQ(total - spanStart - 1, maximum);

    ASSERT_EQ(0u, list->GetNumPlayableFrames(&own));
    // Moved without syncing, so that the explicit call below is the one that moves the parent and
    // its answer can be checked.
    ASSERT_EQ(0u, list->SetNormalizedPlayheadLocation(0.75, false));
    double p = 0;
    // Read back instead of taking 0.75 as given, because the playhead may have settled on a nearby
    // position and the expected frame is computed from where it really is.
    list->GetNormalizedPlayheadLocation(&p);
    EXPECT_EQ(0u, list->syncParentPlayhead());
    // The source's in point of 0.5 lies at half the span, which is spanCount / own x 0.5 on the
    // scale of the list. What the playhead has beyond that, in whole frames, is r0. It is added to
    // the start of the placement, and the result is kept between the start and the end of the
    // placement.
    const double r0 = std::trunc((p - double(spanCount) / own * 0.5) * own);
    const double t = std::max(0.0, start + r0);
    uint32_t frame = 0;
    r.board->GetFrameIndexPlayheadLocation(&frame);
    EXPECT_EQ(uint32_t(std::min(double(start) + length, std::max(t, double(start)))), frame);
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// Edits through a list that is linked to a storyboard: what is refused, what marks the board, and
// how the other card moves with the new length.
TEST(AssetEditingVariableLength, ColourEditsAndLimitsInTheStoryboard) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(std::string(kCardDoc) + "}," + kCardDoc + "}", true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot s = slotAt(*r.board, 0);
    auto* list = extract<Color>(*r.board, s.visual, 13);
    ASSERT_NE(nullptr, list);
    r.board->SetModified(false);
    // A component above 1 is refused before the colour is written, so the board stays unmarked.
    // The valid colour after it sets the mark.
    EXPECT_EQ(2u, list->setColor(1.5, 0, 0, 1));
    EXPECT_FALSE(r.board->IsModified());
    EXPECT_EQ(0u, list->setColor(0.25, 0.5, 0.75, 1));
    EXPECT_TRUE(r.board->IsModified());
    double red = 0, blue = 0;
    // Outputs of getColor are optional: null skips a component without failing the call.
    EXPECT_EQ(0u, list->getColor(&red, nullptr, &blue, nullptr));
    EXPECT_EQ(0.25, red);
    EXPECT_EQ(0.75, blue);
    // The copy is stretched to the maximum; the story uses its first part.
    uint32_t maximum = 0;
    EXPECT_EQ(0u, list->getMaximumDurationFrames(&maximum));
    EXPECT_EQ(maximum, framesOf(list->GetPlayListEntryVisual(0, 0)));
    EXPECT_EQ(2u, list->resizeSourceFrames(0, false));
    EXPECT_EQ(0u, list->resizeSourceFrames(45, false));
    uint32_t length = 0;
    r.board->GetNumPlayableFrames(&length);
    // The storyboard has laid itself out again after the edit: 45 frames of this card and 30 of
    // the second make 75.
    EXPECT_EQ(75u, length);
    // A silence that refuses the new rate stops the edit with its answer.
    struct EntryAccess : TRMediaPlayerPlayListEntry {
        using TRMediaPlayerPlayListEntry::setValid;
    };
    (s.audible->*&EntryAccess::setValid)(false);
    // setValid is reached by a using-declaration in a derived struct; the member pointer taken
    // there still belongs to the base, so it can be applied to the silence. The invalid silence
    // answers 1, the edit stops with that answer, and the copy keeps its scale of 30. Validity is
    // put back at once, before the list is released.
    EXPECT_EQ(1u, list->setSourceFrameRate(1, 25));
    (s.audible->*&EntryAccess::setValid)(true);
    uint32_t rate = 0, scale = 0;
    list->GetPlayListEntryVisual(0, 0)->getFrameRate(&rate, &scale);
    EXPECT_EQ(30u, scale) << "the copy was not reached";
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

}  // namespace

namespace {

// The parent's playhead reaches into the child while the child edits the
// parent: the two lock orders must not meet.
TEST(AssetEditingConcurrency, ParentPlayheadAndChildEditsRunTogether) {
    // A deadlock shows as a hang, not as a failed check. One thread sweeps the parent's playhead
    // over 90 frames, the length of three 1 s cards, while this one resizes, colours and scrubs
    // the middle card.
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(std::string(kCardDoc) + "}," + kCardDoc + "}," + kCardDoc + "}", true));
    ASSERT_TRUE(r.board) << r.printed;
    Slot s = slotAt(*r.board, 1);
    auto* list = extract<Color>(*r.board, s.visual, 13);
    ASSERT_NE(nullptr, list);
    // Has to be cleared before join, or the mover would not end. The code up to the join uses
    // EXPECT and no ASSERT, since an early return would destroy a thread that is still joinable
    // and end the process.
    std::atomic<bool> editing{true};
    std::thread mover([&] {
        for (uint32_t i = 0; editing; ++i) r.board->SetFrameIndexPlayheadLocation(i % 90, true);
    });
    for (uint32_t i = 0; i < 200; ++i) {
        // Lengths run from 20 to 59 frames, so the middle card grows and shrinks and the parent's
        // layout keeps changing under the moving playhead.
        EXPECT_EQ(0u, list->resizeSourceFrames(20 + i % 40, false));
        list->setColor(0.5, 0.5, 0.5, 1.0);
        list->SetNormalizedPlayheadLocation(0.001 * i, true);
    }
    editing = false;
    mover.join();
    // Only after the join: until then the mover may still reach into the list through the parent.
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

}  // namespace

namespace {

// An edit must leave the storyboard in the state the reader would produce from a document with the
// new values. The stored forms are compared whole, so a side effect of the edit on some other
// stored property would show too.
TEST(AssetEditingParent, EditsOfAColourAreTheDocumentWithTheEditedValues) {
    REQUIRE_STORY_MEDIA();
    Reading edited = readDocument(videoTrackDocument(std::string(kCardDoc) + "}," + kCardDoc + "}", true));
    ASSERT_TRUE(edited.board) << edited.printed;
    Slot s = slotAt(*edited.board, 0);
    auto* list = extract<Color>(*edited.board, s.visual, 13);
    ASSERT_NE(nullptr, list);
    // The reader's cards keep opacity 0 whatever their alpha, while a colour
    // edit sets the opacity to alpha: alpha 0 keeps both forms alike.
    EXPECT_EQ(0u, list->setColor(0.25, 0.5, 0.75, 0.0));
    EXPECT_EQ(0u, list->resizeSourceFrames(45, false));
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;

    // 45 frames at 30 a second are 1.5 s. The document lists the components in the reverse order
    // of setColor, blue first: red 0.25, green 0.5, blue 0.75 is written as 0.75, 0.5, 0.25, with
    // alpha last in both.
    Reading written = readDocument(videoTrackDocument(
        R"({"version":1,"type":"solid_color","playback_duration_seconds":1.5,"color_normalized":[0.75,0.5,0.25,0]},)" +
            std::string(kCardDoc) + "}",
        true));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

}  // namespace

namespace {

using Silence = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground;

// A storyboard whose layout can be made to fail.
class FailingLayoutBoard : public TRMediaPlayerPlayListStoryboard {
public:
    // With the flag set the layout is left as it was and 5 is answered, a value the test can
    // recognise when it comes out of the edit. With the flag down, as it starts, the board behaves
    // like its base.
    uint32_t UpdateTrackLayout(uint32_t kind, uint32_t track, bool takeLocks) override {
        if (failLayout) return 5;
        return TRMediaPlayerPlayListStoryboard::UpdateTrackLayout(kind, track, takeLocks);
    }
    bool failLayout = false;
};

// A colour card, then music of two silences (2 s and 3 s) with 1 s dissolves.
Reading musicOfSilences(const Format& format = {}) {
    // The text gives the silences no dissolves; they are set on the entries after reading. The
    // silences lie in the second audible track, number 1, because the sounds attached to the video
    // track take number 0.
    const std::string doc = R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,
        "video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
                            std::string(kCardDoc) + R"(,"playback_duration_seconds":5}]}},
        "audio_tracks":{"0":{"version":1,"entries":[
            {"version":1,"type":"silence","playback_duration_seconds":2},
            {"version":1,"type":"silence","playback_duration_seconds":3}]}}}})";
    Reading r = readDocument(doc, format);
    // An unreadable document is returned as it is, so that the test can report what the reader
    // printed.
    if (!r.board) return r;
    // Both silences get a transition of 1 s, or 30 frames. The layout is not asked for here: tests
    // that compare placements call UpdateTrackLayout themselves.
    for (uint32_t i : {0u, 1u})
        if (auto* s = r.board->GetPlayListEntryAudible(1, i)) s->setTransition(audibleDissolve(1.0).get());
    return r;
}

// Counterpart of extract for the music track. It always looks in track 1, so a test whose story
// has no video track, and whose music is therefore in track 0, extracts by hand. The caller
// releases and deletes the list in the same way.
template <typename List>
List* extractAudible(TRMediaPlayerPlayListExtractable& board, uint32_t index, uint32_t kind) {
    kz::story::registerAudibleCreators();
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    board.ExtractForEditing(board.GetPlayListEntryAudible(1, index), kind, &out);
    return dynamic_cast<List*>(out);
}

// The second silence has a 30-frame dissolve on either side, so it cannot be shorter than 60 of
// its 90 frames. Unclamped, 60 itself is refused; clamped, a request for 30 becomes 60. A length
// of zero is refused even with clamping.
TEST(AssetEditingAudible, SilenceLengthLeavesRoomForBothDissolves) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    auto* list = extractAudible<Silence>(*r.board, 1, 16);
    ASSERT_NE(nullptr, list);
    TRMediaPlayerPlayListEntry* silence = r.board->GetPlayListEntryAudible(1, 1);
    EXPECT_EQ(2u, list->setDurationSeconds(0.0, true));
    EXPECT_EQ(2u, list->setDurationFrames(60, false));
    EXPECT_EQ(90u, framesOf(silence));
    EXPECT_EQ(0u, list->setDurationFrames(30, true));
    EXPECT_EQ(60u, framesOf(silence));
    // 2.5 s at 30 frames a second is 75 frames, above the 60 that the dissolves need, so no
    // clamping is involved.
    EXPECT_EQ(0u, list->setDurationSeconds(2.5, false));
    EXPECT_EQ(75u, framesOf(silence));
    {
        // 2.2 s at 25 frames a second is 55 frames, though 25 x 2.2 comes out a hair above 55.
        Format pal;
        pal.scale = 25;
        Reading r25 = musicOfSilences(pal);
        ASSERT_TRUE(r25.board) << r25.printed;
        auto* list25 = extractAudible<Silence>(*r25.board, 1, 16);
        ASSERT_NE(nullptr, list25);
        // Taking the next whole frame for any excess would give 56 here. The tiny excess of the
        // product must not count as a frame of its own.
        EXPECT_EQ(0u, list25->setDurationSeconds(2.2, false));
        EXPECT_EQ(55u, framesOf(r25.board->GetPlayListEntryAudible(1, 1)));
        EXPECT_EQ(0u, r25.board->ReleaseExtracted(list25));
        delete list25;
    }

    // The level is the user's even where the template keeps the entry.
    r.board->SetTemplateLockState(1);
    // The restriction separates level from length: the gain is still accepted and reaches source
    // and copy alike, while a new length, though long enough for the dissolves, is refused with
    // 40.
    silence->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    EXPECT_EQ(0u, list->setMasterGain(0.5));
    EXPECT_EQ(2u, list->setMasterGain(-1.0));
    double gain = 0;
    EXPECT_EQ(0u, list->getMasterGain(&gain));
    EXPECT_EQ(0.5, gain);
    list->GetPlayListEntryAudible(0, 0)->getNormalizedMasterGain(&gain);
    EXPECT_EQ(0.5, gain);
    EXPECT_EQ(40u, list->setDurationFrames(80, false));
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// The story of musicOfSilences without its dissolves. The length of the second silence is passed
// as JSON text, so one function yields both documents of the comparison.
std::string silencesDocument(const char* second) {
    return R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,
        "video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
           std::string(kCardDoc) + R"(,"playback_duration_seconds":5}]}},
        "audio_tracks":{"0":{"version":1,"entries":[
            {"version":1,"type":"silence","playback_duration_seconds":2},
            {"version":1,"type":"silence","playback_duration_seconds":)" +
           second + "}]}}}}";
}

// Shortening a silence of 3 s to 2.5 s must store the same form as a document that says 2.5 from
// the start. With no dissolves in this story, nothing limits the new length.
TEST(AssetEditingParent, ASilenceOfNewLengthIsTheDocumentWithThatLength) {
    REQUIRE_STORY_MEDIA();
    Reading edited = readDocument(silencesDocument("3"));
    ASSERT_TRUE(edited.board) << edited.printed;
    auto* list = extractAudible<Silence>(*edited.board, 1, 16);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->setDurationSeconds(2.5, false));
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;
    Reading written = readDocument(silencesDocument("2.5"));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

// After a dissolve the silence's span starts before its placement: the
// parent's playhead goes to the span.
TEST(AssetEditingAudible, ParentPlayheadCountsFromTheSpanOfTheSilence) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    // The dissolves were set on the entries after reading, so the layout is brought up to date
    // before placement and span are compared.
    ASSERT_EQ(0u, r.board->UpdateTrackLayout(0, 0, true));
    auto* list = extractAudible<Silence>(*r.board, 1, 16);
    ASSERT_NE(nullptr, list);
    uint32_t placed = 0, placedLength = 0, span = 0, spanLength = 0;
    ASSERT_EQ(0u, r.board->GetAudibleEntryPlacement(1, 1, &placed, &placedLength, true));
    ASSERT_EQ(0u, r.board->GetAudibleEntryEffectivePlacement(1, 1, &span, &spanLength, true));
    // Placement and span must differ, or the final check could not tell which of them the playhead
    // went to.
    ASSERT_NE(placed, span);
    // The playhead is put at the very start of the list without syncing; the sync that follows
    // must then land on the first frame of the span.
    ASSERT_EQ(0u, list->SetNormalizedPlayheadLocation(0.0, false));
    EXPECT_EQ(0u, list->syncParentPlayhead());
    uint32_t frame = 0;
    r.board->GetFrameIndexPlayheadLocation(&frame);
    EXPECT_EQ(span, frame);
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// The silence's list plays at the silence's rate; the position's outputs are each optional.
TEST(AssetEditingAudible, TheSilencesRateIsTheLists) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    auto* list = extractAudible<Silence>(*r.board, 1, 16);
    ASSERT_NE(nullptr, list);
    uint32_t rate = 0;
    EXPECT_EQ(0u, list->GetAudioSampleRate(&rate));
    EXPECT_EQ(48000u, rate);
    // The edit goes to the silence, and the list's own rate, read before and after, moves from
    // 48000 to 44100 with it.
    EXPECT_EQ(0u, list->setSourceSampleRate(44100));
    EXPECT_EQ(0u, list->GetAudioSampleRate(&rate));
    EXPECT_EQ(44100u, rate);
    EXPECT_EQ(2u, list->GetAudioSampleRate(nullptr));
    int32_t kind = 0;
    // Starts at 9 so that the expected 1 must have been written. The first call asks for the kind
    // alone, the second for the index alone.
    uint32_t index = 9;
    EXPECT_EQ(0u, list->getSourcePosition(&kind, nullptr, nullptr, true));
    EXPECT_EQ(16, kind);
    EXPECT_EQ(0u, list->getSourcePosition(nullptr, nullptr, &index, true));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// A silence with a video time base of its own (1001/30000) in a story of 30
// frames a second: its length is counted, and set, in the list's frames.
TEST(AssetEditingAudible, ASilenceIsCountedInTheListsFrames) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    // The general audible entry is cast to its variable-length class, because video time base and
    // sample count are set on that class. The cast is null for any other kind of sound.
    auto* silence = dynamic_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(
        r.board->GetPlayListEntryAudible(1, 1));
    ASSERT_NE(nullptr, silence);
    ASSERT_EQ(0, silence->setVideoFrameRate(1001, 30000));
    // 100 s of samples, long enough for the two time bases to disagree: 3000 frames at 30 a second
    // but only 2997 at 30000/1001. A count in the wrong base cannot pass by rounding.
    ASSERT_EQ(0, silence->setSampleCount(100 * 48000));
    ASSERT_EQ(0u, r.board->UpdateTrackLayout(0, uint32_t(-1), true));
    auto* list = extractAudible<Silence>(*r.board, 1, 16);
    ASSERT_NE(nullptr, list);
    uint32_t frames = 0;
    EXPECT_EQ(0u, list->getDurationFrames(&frames));
    EXPECT_EQ(3000u, frames);
    double seconds = 0;
    EXPECT_EQ(0u, list->getDurationSeconds(&seconds));
    EXPECT_DOUBLE_EQ(100.0, seconds);
    EXPECT_EQ(0u, list->setDurationFrames(75, false));
    uint32_t samples = 0;
    EXPECT_EQ(0, silence->getSampleCount(&samples));
    // 75 of the list's frames are 2.5 s, or 120000 samples. Counted in the silence's own base they
    // would be 120120, so the exact comparison tells the two apart.
    EXPECT_EQ(75u * 48000 / 30, samples);
    ASSERT_EQ(0u, list->getDurationFrames(&frames));
    EXPECT_EQ(75u, frames);
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// An asset-editing list's clear reaches the parent even while its
// notifications are suspended.
TEST(AssetEditingParent, AClearWhileNotificationsAreSuspendedClearsTheChange) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    auto* list = extractAudible<Silence>(*r.board, 1, 16);
    ASSERT_NE(nullptr, list);
    // The mark is set on the board directly, before notifications are suspended, so that there is
    // something for the clear to take away.
    r.board->SetModified(true);
    list->setParentNotificationsSuspended(true);
    list->clearParentChanged();
    EXPECT_FALSE(list->isParentChanged());
    list->setParentChanged(true);  // a set stays suppressed
    EXPECT_FALSE(r.board->IsModified());
    list->setParentNotificationsSuspended(false);
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

// A resize that fails at the parent's layout passes on the layout's answer, 5, and must still let
// go of the locks it took along the way.
TEST(AssetEditingAudible, AFailedParentLayoutLeavesNoLockHeld) {
    REQUIRE_STORY_MEDIA();
    Reading r = musicOfSilences();
    ASSERT_TRUE(r.board) << r.printed;
    FailingLayoutBoard board;
    // The reader makes a plain storyboard, so its content is copied into the board whose layout
    // can fail. Everything below works on this copy and not on r.board.
    ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(&board, r.board.get(), 320, 240, 1, 30, 48000, 1.0));
    auto* list = extractAudible<Silence>(board, 1, 16);
    ASSERT_NE(nullptr, list);
    // Raised just around the one edit, so that extraction before it and release after it run with
    // a working layout.
    board.failLayout = true;
    EXPECT_EQ(5u, list->setDurationFrames(90, false));
    board.failLayout = false;
    TRMediaPlayerPlayListEntry* silence = board.GetPlayListEntryAudible(1, 1);
    TRMediaPlayerPlayListEntry* before = board.GetPlayListEntryAudible(1, 0);
    // Tries the locks from another thread, because the thread that did the edit might be let
    // through by its own hold. The silence, the one before it and the list's editing lock are
    // tried in turn; one left held would make the join hang.
    std::thread other([&] {
        silence->lock();
        silence->unlock();
        before->lock();
        before->unlock();
        list->isParentTemplateLocked();
    });
    other.join();
    EXPECT_EQ(0u, board.ReleaseExtracted(list));
    delete list;
}

}  // namespace

namespace {

using Music = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackground;

// Fractions are cut toward zero, 11.5 to 11 and -3.5 to -3, unless the value lies within a
// billionth of a frame of a whole number. 11.9999999995 is short of 12 by 0.0000000005 and counts
// as 12, so a trim does not lose a frame to arithmetic noise.
TEST(AssetEditingAudible, TrimFramesSnapOnlyWithinANanoFrame) {
    const std::pair<double, int32_t> table[] = {
        {11.9999999995, 12}, {11.5, 11}, {-3.9999999999, -4}, {12.0, 12}, {-3.5, -3}, {0.0, 0}};
    for (const auto& [frames, snapped] : table) EXPECT_EQ(snapped, Music::snapTrimFrames(frames)) << frames;
}

// A story with music alone, whose song is therefore in audible track 0. The test shifts the used
// range, trims its start, moves the playhead and releases the list, checking the storyboard's own
// entry after each edit.
TEST(AssetEditingAudible, MusicRangeShiftsAndTrimsThroughTheStoryboard) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(R"({"version":1,"playlist_interpretation_method":"template_edl_user",
        "playlist":{"version":1,"audio_tracks":{"0":{"version":1,"entries":[
          {"version":1,"type":"standalone_audio","file_path":"$SONG","point_in_seconds":12,
           "playback_duration_seconds":24}]}}}})");
    ASSERT_TRUE(r.board) << r.printed;
    kz::story::registerAudibleCreators();
    TRMediaPlayerPlayListEntryAudible* song = r.board->GetPlayListEntryAudible(0, 0);
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    r.board->ExtractForEditing(song, 15, &out);
    auto* list = dynamic_cast<Music*>(out);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(song, list->getSourceEntry());
    EXPECT_EQ(song->getGuid().toString(), list->getSourceIdentityText());
    std::string name;
    EXPECT_EQ(0u, list->getSourceFileName(&name));
    EXPECT_NE(std::string::npos, name.find("song.m4a"));
    // The song's own texts (its AAC priming moves the in point by a frame).
    std::string text, own;
    EXPECT_EQ(0u, list->GetPointInTimecode(1, &text));
    song->getPointInTimecode(1, &own);
    EXPECT_EQ(own, text);
    EXPECT_EQ(0u, list->getRangeTimecode(1, &text));
    EXPECT_EQ("00:00:24:00", text);
    double in = 0, outPoint = 0;
    list->GetNormalizedPointIn(&in);
    list->GetNormalizedPointOut(&outPoint);
    // Kept from before the shift: shifting must move the range without changing its width, so the
    // new in point is expected at 1 - width.
    const double width = outPoint - in;

    // The range does not fit behind 0.9. Unclamped the shift is refused; clamped it goes as far as
    // it can, with the out point at 1.0.
    EXPECT_EQ(2u, list->shiftRangeTo(0.9, false));
    EXPECT_EQ(0u, list->shiftRangeTo(0.9, true));
    double si = 0, so = 0;
    song->getPointIn(&si);
    song->getPointOut(&so);
    EXPECT_NEAR(1.0, so, 1e-9);
    EXPECT_NEAR(1.0 - width, si, 1e-9);

    // Ten parent frames later: the storyboard's entry starts there too.
    uint32_t whole = 0, before = 0, after = 0, start = 0, track = 0, index = 0;
    // Length of the whole song in parent frames of 1/30 s. It turns ten frames into a fraction of
    // the song, 10 / whole, and so must not be 0.
    song->mapThroughSpeedRamp(1, 30, &whole);
    ASSERT_GT(whole, 0u);
    // An ASSERT inside the lambda leaves the lambda only, not the test. The position is looked up
    // again on each call, because an edit may have moved the entry; start keeps the latest value
    // for the playhead check.
    auto songLength = [&](uint32_t* length) {
        ASSERT_EQ(0u, r.board->findEntry(song, &track, &index, true));
        ASSERT_EQ(0u, r.board->GetAudibleEntryPlacement(track, index, &start, length, true));
    };
    songLength(&before);
    // Moving the in point ten parent frames later makes the entry ten frames shorter in the story,
    // as its out point stays where it is.
    EXPECT_EQ(0u, list->setInPoint(si + 10.0 / whole));
    songLength(&after);
    EXPECT_EQ(before - 10, after);
    double moved = 0;
    song->getPointIn(&moved);
    EXPECT_NEAR(si + 10.0 / whole, moved, 1e-6);

    // A playhead past the used range puts the parent's at the entry's end.
    songLength(&after);
    EXPECT_EQ(0u, list->SetNormalizedPlayheadLocation(1.0, true));
    uint32_t parentFrame = 0;
    r.board->GetFrameIndexPlayheadLocation(&parentFrame);
    EXPECT_EQ(start + after, parentFrame);
    list->GetNormalizedPointIn(&in);
    EXPECT_NEAR(si + 10.0 / whole, in, 1e-9);
    // The board's release also takes the source from the list: the entry pointer becomes null and
    // the identity text empty.
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    EXPECT_EQ(nullptr, list->getSourceEntry());
    EXPECT_EQ("", list->getSourceIdentityText());
    delete list;

    // Made without a parent, a release lets go of the source but keeps its identity text.
    auto unlinked = Music::create(nullptr, song, 320, 240, 30000, 1001);
    ASSERT_NE(nullptr, unlinked);
    // Allowed here because there is no parent, whereas a linked list is released through its
    // board. The second call with the same song is answered 2, since the list no longer holds it.
    EXPECT_EQ(0u, unlinked->releaseSource(song));
    EXPECT_EQ(nullptr, unlinked->getSourceEntry());
    EXPECT_EQ(song->getGuid().toString(), unlinked->getSourceIdentityText());
    EXPECT_EQ(2u, unlinked->releaseSource(song));
}

}  // namespace

namespace {

using TitleAlone = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground;

// The title lies alone in the second video track, above a card, so no neighbour or dissolve limits
// it. Lengths are passed to the list and the result is read from the storyboard's entry and its
// placement.
TEST(AssetEditingVariableLength, TitleOverTheStoryIsResizedByTheStoryboard) {
    REQUIRE_STORY_MEDIA();
    const std::string doc = R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,
        "video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
                            std::string(kCardDoc) + R"(,"playback_duration_seconds":5}]},
                        "1":{"version":1,"has_attached_audio_track":"false","entries":[)" +
                            kTitle + "2}]}}}}";
    Reading r = readDocument(doc);
    ASSERT_TRUE(r.board) << r.printed;
    TRMediaPlayerPlayListEntryVisual* title = r.board->GetPlayListEntryVisual(1, 0);
    ASSERT_NE(nullptr, title);
    auto* list = extract<TitleAlone>(*r.board, title, 4);
    ASSERT_NE(nullptr, list);
    // The last title of its track has no limit in the storyboard: an hour.
    uint32_t maximum = 0;
    EXPECT_EQ(0u, list->getMaximumDurationFrames(&maximum));
    // One hour at 30 frames a second: 3600 x 30 = 108000.
    EXPECT_EQ(108000u, maximum);
    EXPECT_EQ(0u, list->setDurationFrames(45));
    EXPECT_EQ(45u, framesOf(title));
    uint32_t track = 0, index = 0, start = 0, length = 0;
    ASSERT_EQ(0u, r.board->findEntry(title, &track, &index, true));
    ASSERT_EQ(0u, r.board->GetVisualEntryPlacement(track, index, &start, &length, true));
    // The test does not ask for a new layout after the resize, so a placement of 45 frames shows
    // that the edit brought the storyboard up to date itself.
    EXPECT_EQ(45u, length);
    // Refused without a change to the title, just as the negative opacity below leaves the 0.5
    // that was set before it.
    EXPECT_EQ(2u, list->setDurationSeconds(-1.0));
    EXPECT_EQ(0u, list->setOpacity(0.5));
    EXPECT_EQ(2u, list->setOpacity(-0.5));
    double opacity = 0;
    EXPECT_EQ(0u, list->getOpacity(&opacity));
    EXPECT_EQ(0.5, opacity);
    // The copy inside the list carries the new opacity too, so what is shown while editing agrees
    // with the stored entry.
    EXPECT_EQ(0.5, opacityOf(list->GetPlayListEntryVisual(0, 0)));
    EXPECT_EQ(0u, r.board->ReleaseExtracted(list));
    delete list;
}

}  // namespace

namespace {

// A card with a title in a second video track. The title's length is passed as JSON text, which
// lets one function write the story before and after the edit.
std::string titleOverCardDocument(const char* seconds) {
    return R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,
        "video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
           std::string(kCardDoc) + R"(,"playback_duration_seconds":5}]},
                        "1":{"version":1,"has_attached_audio_track":"false","entries":[)" +
           kTitle + seconds + "}]}}}}";
}

// Setting 45 frames on a title of 2 s must store the same form as a document that says 1.5 s. The
// list is asked for under kind 11 here and under kind 4 in the resize test; both give the same
// class.
TEST(AssetEditingParent, AResizedTitleIsTheDocumentWithThatLength) {
    REQUIRE_STORY_MEDIA();
    Reading edited = readDocument(titleOverCardDocument("2"));
    ASSERT_TRUE(edited.board) << edited.printed;
    auto* list = extract<TitleAlone>(*edited.board, edited.board->GetPlayListEntryVisual(1, 0), 11);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->setDurationFrames(45));
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;
    Reading written = readDocument(titleOverCardDocument("1.5"));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

}  // namespace

namespace {

// The gain is passed as JSON text and lands in the song's last field, so the two documents of the
// comparison differ in nothing else.
std::string songDocument(const char* gain) {
    return std::string(R"({"version":1,"playlist_interpretation_method":"template_edl_user",
        "playlist":{"version":1,"audio_tracks":{"0":{"version":1,"entries":[
          {"version":1,"type":"standalone_audio","file_path":"$SONG","point_in_seconds":12,
           "playback_duration_seconds":24,"audio_gain_factor":)") +
           gain + "}]}}}}";
}

TEST(AssetEditingParent, ASongAtANewLevelIsTheDocumentWithThatLevel) {
    REQUIRE_STORY_MEDIA();
    Reading edited = readDocument(songDocument("1"));
    ASSERT_TRUE(edited.board) << edited.printed;
    kz::story::registerAudibleCreators();
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    // Extracted by hand, because extractAudible looks in track 1 and this story without pictures
    // has its song in track 0.
    edited.board->ExtractForEditing(edited.board->GetPlayListEntryAudible(0, 0), 15, &out);
    auto* list = dynamic_cast<Music*>(out);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->setMasterGain(0.5));
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;
    Reading written = readDocument(songDocument("0.5"));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

}  // namespace

namespace {

// The same comparison for a title in the main track, where a card follows it. There are no
// dissolves, so 45 frames is accepted as it stands and the card moves up behind the shorter title.
TEST(AssetEditingParent, AResizedStoryTitleIsTheDocumentWithThatLength) {
    REQUIRE_STORY_MEDIA();
    // Begins with a comma so that it can be appended straight after the title's closing brace.
    const std::string card = std::string(",") + kCardDoc + "}";
    Reading edited = readDocument(videoTrackDocument(std::string(kTitle) + "2}" + card, true));
    ASSERT_TRUE(edited.board) << edited.printed;
    auto* list = extract<TitleOnTrack>(*edited.board, edited.board->GetPlayListEntryVisual(0, 0), 12);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->setDurationFrames(45));
    EXPECT_EQ(0u, edited.board->ReleaseExtracted(list));
    delete list;
    Reading written = readDocument(videoTrackDocument(std::string(kTitle) + "1.5}" + card, true));
    ASSERT_TRUE(written.board) << written.printed;
    EXPECT_EQ(storedForm(*written.board), storedForm(*edited.board));
}

}  // namespace

namespace {

// The reading owns the storyboard; the list is a raw pointer that whoever opened it must release
// through that board and then delete. A null list means that reading or extraction failed.
struct Opened {
    Reading reading;
    TRMediaPlayerPlayListAssetEditing* list = nullptr;
};

// Like extract but without the cast, as the caller handles lists of several classes. It registers
// nothing, so the creators of the kind must have been registered before.
TRMediaPlayerPlayListAssetEditing* extractAny(TRMediaPlayerPlayListExtractable& board, TRMediaPlayerPlayListEntry* e,
                                               uint32_t kind) {
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    board.ExtractForEditing(e, kind, &out);
    return out;
}

// Asked from a thread that holds no lock, the parent's playhead is moved and
// the editing lock is left free: another thread edits next.
TEST(AssetEditingParent, SyncingTheParentPlayheadLeavesTheEditingLockFree) {
    REQUIRE_STORY_MEDIA();
    // One registration for each group of kinds in the table below, done before any row is opened.
    kz::story::registerVideoCreator();
    kz::story::registerVariableLengthVisualCreators();
    kz::story::registerAudibleCreators();
    kz::story::registerTransitionCreator();
    const std::string cards = std::string(kCardDoc) + "}," + kCardDoc + "}";
    const struct {
        const char* kind;
        // Opens a fresh storyboard when the row is run, so no row sees the playhead or the locks
        // of another. Some of the functions refer to cards above, which outlives the table.
        std::function<Opened()> open;
    } rows[] = {
        {"video", [] {
             Opened o{readDocument(videoTrackDocument(kTwoClips, true))};
             if (o.reading.board) o.list = extractAny(*o.reading.board, o.reading.board->GetPlayListEntryVisual(0, 0), 10);
             return o;
         }},
        {"colour", [&] {
             Opened o{readDocument(videoTrackDocument(cards, true))};
             if (o.reading.board) o.list = extractAny(*o.reading.board, o.reading.board->GetPlayListEntryVisual(0, 0), 13);
             return o;
         }},
        {"silence", [] {
             Opened o{musicOfSilences()};
             if (o.reading.board) o.list = extractAny(*o.reading.board, o.reading.board->GetPlayListEntryAudible(1, 1), 16);
             return o;
         }},
        {"transition", [&] {
             Opened o{readDocument(videoTrackDocument(cards, true))};
             if (!o.reading.board) return o;
             o.reading.board->GetPlayListEntryVisual(0, 0)->setTransition(visualDissolve(0.5).get());
             o.reading.board->GetPlayListEntryAudible(0, 0)->setTransition(audibleDissolve(0.5).get());
             // The dissolves were set directly on the entries, so the layout is renewed before the
             // transition is extracted.
             o.reading.board->UpdateTrackLayout(0, uint32_t(-1), true);
             // A transition is reached through the entry that carries it: the picture is handed
             // over and the kind 17 selects the transition's list.
             o.list = extractAny(*o.reading.board, o.reading.board->GetPlayListEntryVisual(0, 0), 17);
             return o;
         }},
    };
    for (const auto& row : rows) {
        Opened o = row.open();
        ASSERT_TRUE(o.reading.board) << row.kind << o.reading.printed;
        ASSERT_NE(nullptr, o.list) << row.kind;
        // Called from the test's own thread, which holds no lock at this point, so a lock found
        // held afterwards can only have been left by this call.
        EXPECT_EQ(0u, o.list->syncParentPlayhead()) << row.kind;
        std::promise<void> edited;
        // The future lets this thread wait with a limit, which join cannot do. It becomes ready
        // once isParentChanged has returned in the other thread, that is, once the editing lock
        // could be taken.
        std::future<void> done = edited.get_future();
        std::thread other([&] {
            o.list->isParentChanged();
            edited.set_value();
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::printf("the %s list's editing lock was left held by the thread that synced\n", row.kind);
            std::fflush(stdout);
            // The other thread is stuck in the lock, so it can be neither joined nor destroyed:
            // the destructor of a joinable thread ends the program without a useful message. _Exit
            // leaves at once without running destructors or flushing streams, which is why stdout
            // is flushed first.
            std::_Exit(3);
        }
        other.join();
        EXPECT_EQ(0u, o.reading.board->ReleaseExtracted(o.list)) << row.kind;
        delete o.list;
    }
}

}  // namespace
