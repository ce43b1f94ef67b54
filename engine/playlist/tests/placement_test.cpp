/*
 * Places entries at a given frame of a track, overwriting what lies there, and merges runs of
 * placeholders, then compares the resulting lengths, objects and attachments. Most tests fill a
 * track with entries of known length, make one edit and check the track both by its lengths and
 * with a general consistency check. Failure is forced through play lists and entries that refuse
 * on demand, to show that a refused edit leaves the track, and the ownership of the entry, as
 * before. Edits need a track whose layout is up to date, so entries inserted without a layout are
 * followed by one explicit layout. A long run of random edits closes the gaps between the single
 * cases.
 */
#include <gtest/gtest.h>

#include <random>

#include "edit_test_util.h"
#include "engine/entries/entry_video.h"
#include "engine/import/media_probe.h"

namespace {

using V = std::vector<uint32_t>;

// Takes the index before the track, the reverse of the method it calls. The play list keeps
// ownership of the entry.
TRMediaPlayerPlayListEntryVisual* at(TRMediaPlayerPlayList* p, uint32_t index, uint32_t track = 0) {
    return p->GetPlayListEntryVisual(track, index);
}

// Inserts a copy, so the temporary colour may go at the end of the statement.
uint32_t place(TRMediaPlayerPlayList* p, uint32_t frames, uint32_t frame, bool split = false, uint32_t track = 0) {
    return p->InsertVisualEntryAtFrame(colour(frames).get(), track, frame, true, true, split, true, nullptr);
}

// The track ends at 120 + 80 = 200, so an entry at 300 needs a placeholder of 100 in front of it.
// The new end is 350, where the next one joins without a gap.
TEST(Placement, AppendsAfterAPlaceholderThatFillsTheGap) {
    auto p = makePlayList();
    fillTrack(p.get(), {120, 80});
    ASSERT_EQ(0u, place(p.get(), 50, 300));
    EXPECT_EQ((V{120, 80, 100, 50}), visualLengths(p.get()));
    EXPECT_TRUE(placeholderAt(p.get(), 0, 2));
    EXPECT_FALSE(placeholderAt(p.get(), 0, 3));
    // Exactly at the end: no gap; on a new track the gap starts at 0.
    ASSERT_EQ(0u, place(p.get(), 10, 350));
    // Track 2 does not exist yet; placing at frame 5 creates it with a placeholder of 5 before the
    // entry.
    ASSERT_EQ(0u, place(p.get(), 10, 5, false, 2));
    EXPECT_EQ((V{5, 10}), visualLengths(p.get(), 2));
    expectConsistent(p.get());
}

// A placement keeps what lies before its first frame and after its last one. For 50 frames at 20
// over four entries of 30, the range is 20 to 70: the first keeps 20, the second goes, the third
// loses its first 10 and keeps 20, and the fourth is untouched.
TEST(Placement, OverwritesWhatLiesUnderItsFrames) {
    // `split` matters when the new entry ends inside the entry it starts in: 20 frames at 40 in an
    // entry of 100 leave 40 frames behind them with it, and nothing without it, so the track then
    // shrinks to 60.
    struct Case {
        const char* name;
        V track;
        uint32_t length, frame;
        bool split;
        V expected;
    } cases[] = {
        {"replaces an entry of its length at frame 0", {50, 30, 20}, 50, 0, false, {50, 30, 20}},
        {"drops the head of a longer entry", {80, 20}, 30, 0, false, {30, 50, 20}},
        {"inside without split drops the tail", {100}, 20, 40, false, {40, 20}},
        {"inside with split keeps both sides", {100}, 20, 40, true, {40, 20, 40}},
        {"ending with the entry shortens it", {100, 10}, 60, 40, true, {40, 60, 10}},
        {"across three deletes the middle", {30, 30, 30, 30}, 50, 20, false, {20, 50, 20, 30}},
        {"ending on a cut deletes the covered entry", {30, 30, 30}, 40, 20, false, {20, 40, 30}},
        {"past the end deletes everything after", {30, 30, 30}, 100, 40, false, {30, 10, 100}},
        {"past the end from a cut", {30, 30, 30}, 100, 30, false, {30, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        fillTrack(p.get(), c.track);
        std::vector<TRMediaPlayerPlayListEntry*> before;
        for (uint32_t i = 0; i < c.track.size(); ++i) before.push_back(at(p.get(), i));
        TRMediaPlayerPlayListEntryVisual* placed = nullptr;
        ASSERT_EQ(0u, p->InsertVisualEntryAtFrame(colour(c.length).get(), 0, c.frame, true, true, c.split, true,
                                                  &placed));
        EXPECT_EQ(c.expected, visualLengths(p.get()));
        uint32_t index = 0;
        // Looks the entry up by frame as well, so the returned pointer and the layout have to
        // agree on where it went.
        ASSERT_EQ(0u, p->GetVisualEntryIndexAtFrame(0, c.frame, &index, true));
        EXPECT_EQ(placed, at(p.get(), index));
        expectConsistent(p.get());
    }
    // The entries after a replaced one keep their objects and indices.
    auto p = makePlayList();
    // The new entry has the length of the one it replaces, so nothing behind it has to move or be
    // rebuilt.
    fillTrack(p.get(), {50, 30, 20});
    TRMediaPlayerPlayListEntry* second = at(p.get(), 1);
    TRMediaPlayerPlayListEntry* first = at(p.get(), 0);
    ASSERT_EQ(0u, place(p.get(), 50, 0));
    EXPECT_NE(first, at(p.get(), 0));
    EXPECT_EQ(second, at(p.get(), 1));
}

// Splitting makes one new object, which becomes the piece before the placed entry. The original
// object stays as the piece behind it and keeps its transition, so a pointer held from before the
// edit now names index 2.
TEST(Placement, ASplitCopyLeavesTheTransitionToTheSecondPiece) {
    auto p = makePlayList();
    fillTrack(p.get(), {100});
    ASSERT_EQ(0u, p->SetVisualEntryTransitionAt(0, 0, dissolve(0.5).get()));
    TRMediaPlayerPlayListEntry* original = at(p.get(), 0);
    ASSERT_EQ(0u, place(p.get(), 20, 40, true));
    EXPECT_EQ((V{40, 20, 40}), visualLengths(p.get()));
    EXPECT_FALSE(at(p.get(), 0)->hasTransition());
    EXPECT_FALSE(at(p.get(), 1)->hasTransition());
    EXPECT_TRUE(at(p.get(), 2)->hasTransition());
    EXPECT_EQ(original, at(p.get(), 2));
    // A placeholder is always split around the new entry.
    auto q = makePlayList();
    q->InsertVisualEntry(colour(100, true).get(), 0, 0, true, nullptr);
    // Split is off here, and the 40 frames behind the new entry are kept all the same.
    ASSERT_EQ(0u, place(q.get(), 20, 40, false));
    EXPECT_EQ((V{40, 20, 40}), visualLengths(q.get()));
}

// A video is cut by its points rather than its frame count: a 20-frame
// entry at frame 40 of a 100-frame clip keeps exactly 40 frames before it.
TEST(Placement, AVideoKeepsItsFramesOnEitherSide) {
    kztest::TempDir dir;
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP() << "no ffmpeg";
    }
    installEntryMediaServices();
    // The clip has the list's own rate, so its 100 frames are also 100 frames of the list; the
    // length check after the insertion confirms it.
    const std::string clip = makeClip(dir.file("hundred.mp4"), "30000/1001", "64x36", 100);
    ASSERT_FALSE(clip.empty());
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "no split");
        auto p = makePlayList();
        auto v = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
        ASSERT_NE(nullptr, v);
        ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, nullptr));
        ASSERT_EQ((V{100}), visualLengths(p.get()));
        ASSERT_EQ(0u, place(p.get(), 20, 40, split));
        EXPECT_EQ(split ? (V{40, 20, 40}) : (V{40, 20}), visualLengths(p.get()));
    }
}

// A colour whose section plays no frame at all.
class SilentColour : public StubbornColour {
public:
    // The base is given 10 frames, yet the override below reports none.
    SilentColour() : StubbornColour(10) {}
    using StubbornColour::getDurationInFrames;
    // Answers success with a count of 0, so a refusal has to come from the count and not from an
    // error code.
    TRStatus getDurationInFrames(uint32_t, uint32_t, uint32_t* count) override {
        *count = 0;
        return kTROk;
    }
};

TEST(Placement, RefusesBadArgumentsAndLeavesTheTrackAsItWas) {
    auto p = makeFailingPlayList();
    fillTrack(p.get(), {30, 30, 30});
    EXPECT_EQ(kPlayListBadArgument, p->InsertVisualEntryAtFrame(nullptr, 0, 0, true, true, false, true, nullptr));
    // A sound is turned away from a picture track.
    EXPECT_EQ(kPlayListBadArgument, p->InsertVisualEntryAtFrame(silence(10).get(), 0, 0, true, true, false, true,
                                                                nullptr));
    // Makes the next placeholder fail. The track ends at 90, so placing at 200 needs one of 110
    // frames, and the failure must not leave a half-made gap.
    p->failPlaceholders(1);
    EXPECT_EQ(kPlayListOutOfMemory, place(p.get(), 10, 200));
    EXPECT_EQ((V{30, 30, 30}), visualLengths(p.get()));
    // An entry that plays no frame.
    auto none = std::make_unique<SilentColour>();
    // Passed without copy, so the play list measures this very object. After the refusal it still
    // belongs to the `unique_ptr`.
    EXPECT_EQ(kPlayListBadArgument, p->InsertVisualEntryAtFrame(none.get(), 0, 10, false, true, false, true, nullptr));
    EXPECT_EQ((V{30, 30, 30}), visualLengths(p.get()));
    // Pending layout.
    p->InsertVisualEntry(colour(5).get(), 1, 0, false, nullptr);
    EXPECT_EQ(kPlayListLayoutPending, place(p.get(), 10, 0));
    p->UpdateTrackLayout(0, uint32_t(-1), true);

    // A refusal of the last shortening undoes the first one and takes nothing out.
    auto stubborn = std::make_unique<StubbornColour>(30);
    StubbornColour* o = stubborn.get();
    // Frame 90 is the end of the track, so this is a plain append. The pointer is released to the
    // play list, which keeps the object itself, and `o` therefore still reaches it.
    ASSERT_EQ(0u, p->InsertVisualEntryAtFrame(stubborn.release(), 0, 90, false, true, false, true, nullptr));
    // Switched on after the insertion, so that the entry gets into the track and refuses just the
    // later change.
    o->refuse = true;
    std::vector<TRMediaPlayerPlayListEntry*> before;
    for (uint32_t i = 0; i < 4; ++i) before.push_back(at(p.get(), i));
    // The range is 40 to 110: the second entry would keep 10 frames, the third would go, and the
    // stubborn one would lose its first 20. That last step is refused, so the second must get its
    // 20 frames back and the third must still be there.
    EXPECT_EQ(kTRNotAllowed, place(p.get(), 70, 40));
    EXPECT_EQ((V{30, 30, 30, 30}), visualLengths(p.get()));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(before[i], at(p.get(), i));
    expectConsistent(p.get());

    // Without copy the caller keeps an entry that was refused.
    auto mine = colour(70);
    // The same refusal without copy: the pointer stays in `mine`, which deletes it, so the track
    // must not hold on to it.
    EXPECT_EQ(kTRNotAllowed, p->InsertVisualEntryAtFrame(mine.get(), 0, 40, false, true, false, true, nullptr));
    EXPECT_FALSE(p->ContainsEntry(1, -1, mine.get(), true));
}

// Without copy a placed entry is the play list's only when the answer is 0:
// when the layout after the edit fails it leaves the track again and stays
// the caller's to delete (under ASan a track that kept it deletes it twice).
// Whatever the overwrite shortened, split or took out is back as it was.
TEST(Placement, AFailedLayoutLeavesTheTrackAndTheEntryAsTheyWere) {
    struct Case {
        const char* name;
        uint32_t frame, length;
        bool split;
    } cases[] = {
        {"appended after a gap", 200, 20, false},
        {"inside an entry, its tail dropped", 10, 20, false},
        {"inside an entry, split around it", 10, 10, true},
        {"at a cut, the head of the next dropped", 30, 10, false},
        {"across three, the middle taken out", 20, 50, false},
        {"past the end, everything after taken out", 40, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        fillTrack(p.get(), {30, 30, 30});
        p->InsertAudibleEntry(silence(30).get(), 0, 0, true, nullptr);
        TRMediaPlayerPlayListEntry* sound = p->GetPlayListEntryAudible(0, 0);
        // The second entry is the attached one. In the case of 50 frames at 20 it is taken out
        // whole, so undoing the edit has to bring back its attachment as well as its place.
        ASSERT_EQ(0u, p->AttachEntries(at(p.get(), 1), sound));
        std::vector<TRMediaPlayerPlayListEntry*> before;
        for (uint32_t i = 0; i < 3; ++i) before.push_back(at(p.get(), i));
        auto mine = std::make_unique<LayoutBreakingColour>(c.length);
        // Set before the placement, so the edit itself goes through and the layout that follows it
        // fails.
        mine->broken = true;
        TRMediaPlayerPlayListEntryVisual* placed = nullptr;
        EXPECT_EQ(kTRFailed, p->InsertVisualEntryAtFrame(mine.get(), 0, c.frame, false, true, c.split, true, &placed));
        // The output pointer stays null on failure, so a caller cannot take it for an entry in the
        // track.
        EXPECT_EQ(nullptr, placed);
        EXPECT_FALSE(p->ContainsEntry(1, -1, mine.get(), true));
        // Deleted before the next layout, which would fail again if the track still reached this
        // entry.
        mine.reset();
        // The entries are back but their placements are not: the caller has to lay the track out
        // before the next edit.
        EXPECT_TRUE(p->HasPendingTrackLayout());
        ASSERT_EQ(0u, p->UpdateTrackLayout(0, uint32_t(-1), true));
        EXPECT_EQ((V{30, 30, 30}), visualLengths(p.get()));
        // Compares the objects and not just the lengths, so pointers held by a caller stay good
        // after the failed edit.
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(before[i], at(p.get(), i));
        TRMediaPlayerPlayListEntry* partner = nullptr;
        ASSERT_EQ(0u, p->GetAttachedEntry(sound, &partner));
        EXPECT_EQ(before[1], partner);
        expectConsistent(p.get());
    }
}

// The new entry covers exactly the second one, which is removed together with its attachment. The
// sound remains on its track without a partner, and the newcomer does not inherit the link.
TEST(Placement, EntriesTakenOutLeaveTheirAttachmentsBehind) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 30});
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, nullptr);
    TRMediaPlayerPlayListEntry* sound = p->GetPlayListEntryAudible(0, 0);
    ASSERT_EQ(0u, p->AttachEntries(at(p.get(), 1), sound));
    ASSERT_EQ(0u, place(p.get(), 30, 30));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    EXPECT_EQ(kPlayListNotAvailable, p->GetAttachedEntry(sound, &partner));
    expectConsistent(p.get());
}

TEST(Placement, AttachedEntriesMustBeOfEqualLength) {
    auto p = makePlayList();
    // The lengths differ by one frame, and the pair is refused before any track is made.
    EXPECT_EQ(kPlayListBadArgument,
              p->InsertAttachedEntriesAtFrame(colour(100).get(), silence(99).get(), 0, 0, 0, nullptr, nullptr));
    // Starts at -1, so a 0 shows that the count was written.
    int32_t tracks = -1;
    p->GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);
    TRMediaPlayerPlayListEntryVisual* v = nullptr;
    TRMediaPlayerPlayListEntryAudible* a = nullptr;
    // Both tracks are empty and the pair starts at frame 10, so each gets a placeholder of 10 and
    // the two entries stay aligned.
    ASSERT_EQ(0u, p->InsertAttachedEntriesAtFrame(colour(100).get(), silence(100).get(), 0, 0, 10, &v, &a));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, p->GetAttachedEntry(v, &partner));
    EXPECT_EQ(a, partner);
    EXPECT_EQ((V{10, 100}), visualLengths(p.get()));
    EXPECT_EQ((V{10, 100}), audibleLengths(p.get()));
    expectConsistent(p.get());
}

// In the worked example 1 + 2 + 3 become one placeholder of 6, the single 5 stays, and 7 + 8
// vanish because nothing real follows them. A track made of placeholders alone ends up empty.
TEST(Consolidation, MergesRunsAndDropsTrailingPlaceholders) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> track;  // length, placeholder
        V expected;
        std::vector<bool> placeholders;
    } cases[] = {
        {"worked example",
         {{10, false}, {1, true}, {2, true}, {3, true}, {10, false}, {5, true}, {10, false}, {7, true}, {8, true}},
         {10, 6, 10, 5, 10},
         {false, true, false, true, false}},
        {"two between real entries", {{10, false}, {6, true}, {4, true}, {10, false}}, {10, 10, 10},
         {false, true, false}},
        {"single placeholders stay", {{10, false}, {6, true}, {10, false}}, {10, 6, 10}, {false, true, false}},
        {"a lone trailing placeholder goes", {{10, false}, {6, true}}, {10}, {false}},
        {"all placeholders", {{3, true}, {4, true}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        for (uint32_t i = 0; i < c.track.size(); ++i)
            p->InsertVisualEntry(colour(c.track[i].first, c.track[i].second).get(), 0, i, false, nullptr);
        // The entries went in without a layout; this places them all before the merge is tried.
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        ASSERT_EQ(0u, p->ConsolidateVisualPlaceholders(0, true, true));
        EXPECT_EQ(c.expected, visualLengths(p.get()));
        for (uint32_t i = 0; i < c.placeholders.size(); ++i) EXPECT_EQ(c.placeholders[i], placeholderAt(p.get(), 0, i));
        expectConsistent(p.get());
        // A second pass must find nothing to merge, so calling it again does no harm to the track.
        ASSERT_EQ(0u, p->ConsolidateVisualPlaceholders(0, true, true));  // nothing more to do
        EXPECT_EQ(c.expected, visualLengths(p.get()));
    }
}

// Without the layout the old placements name destroyed placeholders: the
// lookups give none until the track is laid out again.
TEST(Consolidation, WithoutALayoutTheDestroyedPlaceholdersAreNotHandedOut) {
    auto p = makePlayList();
    p->InsertVisualEntry(colour(10).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(colour(6, true).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(colour(4, true).get(), 0, 2, false, nullptr);
    p->InsertVisualEntry(colour(10).get(), 0, 3, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    // Without the layout the list of entries is already 10, 10, 10, while the placements still
    // describe 10, 6, 4, 10.
    ASSERT_EQ(0u, p->ConsolidateVisualPlaceholders(0, true, false));
    EXPECT_TRUE(p->HasPendingTrackLayout());
    EXPECT_EQ(nullptr, p->GetPlayListEntryVisual(0, 2));
    // Frame 17 lay in the second placeholder, which covered frames 16 to 19 and has been merged
    // away. The lookup has to give null and not the old pointer.
    EXPECT_EQ(nullptr, p->GetVisualEntryAtFrame(0, 17));
    ASSERT_EQ(0u, p->UpdateTrackLayout(0, uint32_t(-1), true));
    EXPECT_EQ((V{10, 10, 10}), visualLengths(p.get()));
}

// Three tracks hold the same run of 6 + 4 between two real entries, so any track that was missed
// shows up as 10, 6, 4, 10.
TEST(Consolidation, FailsWithoutChangeAndLaysOutEveryTrackItTouched) {
    auto p = makeFailingPlayList();
    for (uint32_t t : {0u, 1u, 2u}) {
        p->InsertVisualEntry(colour(10).get(), t, 0, false, nullptr);
        p->InsertVisualEntry(colour(6, true).get(), t, 1, false, nullptr);
        p->InsertVisualEntry(colour(4, true).get(), t, 2, false, nullptr);
        p->InsertVisualEntry(colour(10).get(), t, 3, false, nullptr);
    }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    // There is no track 7, and no sound track at all yet, so both calls are refused.
    EXPECT_EQ(kPlayListBadArgument, p->ConsolidateVisualPlaceholders(7, true, true));
    EXPECT_EQ(kPlayListBadArgument, p->ConsolidateAudiblePlaceholders(0, true, true));
    p->failPlaceholders(1);
    // The merged placeholder cannot be made, so the two old ones have to stay: they may be removed
    // once their replacement exists, not before.
    EXPECT_EQ(kPlayListOutOfMemory, p->ConsolidateVisualPlaceholders(1, true, true));
    EXPECT_EQ((V{10, 6, 4, 10}), visualLengths(p.get(), 1));
    expectConsistent(p.get());
    ASSERT_EQ(0u, p->ConsolidateVisualPlaceholders(0, true, true));
    // The call named track 0, yet tracks 1 and 2 have to be merged and laid out too.
    for (uint32_t t : {0u, 1u, 2u}) EXPECT_EQ((V{10, 10, 10}), visualLengths(p.get(), t)) << t;
    expectConsistent(p.get());
    // Silence runs on a sound track alike.
    p->InsertAudibleEntry(silence(10).get(), 1, 0, false, nullptr);
    for (uint32_t i = 1; i < 4; ++i) {
        auto s = silence(3);
        // The silence is made as an ordinary entry, so it is marked as a placeholder here. The
        // three of 3 frames stand at the end and are dropped, which leaves 10.
        s->setSystemOwnedPlaceHolder(true);
        p->InsertAudibleEntry(s.get(), 1, i, false, nullptr);
    }
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    ASSERT_EQ(0u, p->ConsolidateAudiblePlaceholders(1, true, true));
    EXPECT_EQ((V{10}), audibleLengths(p.get(), 1));
}

// Random placements, trims, resizes, rolls and consolidations on a picture
// track and a sound track keep every track consistent.
TEST(EditSequence, RandomEditsKeepTracksConsistent) {
    auto p = makePlayList();
    fillTrack(p.get(), {40, 25, 60, 30});
    for (uint32_t i = 0; i < 4; ++i) p->InsertAudibleEntry(silence(30 + 10 * i).get(), 1, i, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->AttachEntries(p->GetPlayListEntryVisual(0, 1), p->GetPlayListEntryAudible(1, 1));
    // The fixed seed lets a failing step come back when the same build runs again.
    std::mt19937 random(44);
    // Gives 0 for an empty range, since a track can run out of entries and a remainder by zero is
    // undefined.
    auto pick = [&](uint32_t n) { return n ? uint32_t(random() % n) : 0u; };
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        // Read again in each step, because the edit before may have changed the counts and the
        // length.
        uint32_t count = 0, sounds = 0, total = 0;
        p->GetVisualTrackNumEntries(0, &count);
        p->GetAudibleTrackNumEntries(1, &sounds);
        p->GetVisualTrackNumFrames(0, &total, true);
        // Between -20 and 20, so trims and resizes both shorten and lengthen.
        const int32_t delta = int32_t(pick(41)) - 20;
        const uint32_t op = pick(8);
        SCOPED_TRACE(op);
        switch (op) {
            case 0:
                // Frames reach up to 29 past the end of the track, so appending after a gap is
                // exercised along with overwriting.
                p->InsertVisualEntryAtFrame(colour(1 + pick(50)).get(), 0, pick(total + 30), true, true, pick(2) == 1,
                                            true, nullptr);
                break;
            case 1:
                p->InsertAudibleEntryAtFrame(silence(1 + pick(50)).get(), 1, pick(total + 30), true, true,
                                             pick(2) == 1, true, nullptr);
                break;
            case 2:
                // Each side is drawn on its own and moves by `delta` or not at all, so one edit
                // may change either end, both or neither.
                p->TrimVisualEntryAt(0, pick(count), pick(2) ? delta : 0, pick(2) ? delta : 0, true);
                break;
            case 3:
                p->ResizeVariableLengthVisualEntryAt(0, pick(count), pick(2) ? delta : 0, pick(2) ? delta : 0, true);
                break;
            case 4:
                p->TrimAudibleEntryAt(1, pick(sounds), pick(2) ? delta : 0, pick(2) ? delta : 0, true);
                break;
            case 5:
                p->RollVisualEntryAt(0, pick(count), pick(2) ? delta : 0, 0, nullptr, nullptr, nullptr, true);
                break;
            case 6:
                p->ConsolidateVisualPlaceholders(0, true, true);
                p->ConsolidateAudiblePlaceholders(0, true, true);
                break;
            default:
                // Leaves a track with a single entry alone.
                if (count > 1) p->ReplaceVisualEntryWithPlaceholderAt(0, pick(count), true, true);
                break;
        }
        expectConsistent(p.get());
        // Stops at the first broken step, whose number and operation are in the trace; later steps
        // would work on a damaged track.
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

// A colour of a kind that the entry table does not know, so that no copy of it can be made.
class UncopyableColour : public TRMediaPlayerPlayListEntryVisualSolidColor {
public:
    // Takes over the data of an ordinary colour, so apart from its type it is a valid entry.
    explicit UncopyableColour(const TRMediaPlayerPlayListEntryVisualSolidColor& c)
        : TRMediaPlayerPlayListEntryVisualSolidColor(c) {}
    int32_t getEntryType() const override { return 1000; }
};

// The code depends on the path taken: past the end the answer is not available, over an entry it
// is a bad argument. In the first case the gap from 200 to 300 must not stay behind as a
// placeholder.
TEST(Placement, AnEntryThatCannotBeCopiedIsRefused) {
    struct Case {
        const char* name;
        uint32_t frame;
        uint32_t expected;
    } cases[] = {{"appended after the track", 300, kPlayListNotAvailable},
                 {"over an entry", 10, kPlayListBadArgument}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        fillTrack(p.get(), {120, 80});
        // The entry lives on the stack and is offered for copying, so it remains the test's own.
        UncopyableColour entry(*colour(50));
        EXPECT_EQ(c.expected, p->InsertVisualEntryAtFrame(&entry, 0, c.frame, true, true, false, true, nullptr));
        EXPECT_EQ((V{120, 80}), visualLengths(p.get()));
    }
}

TEST(Placement, AStandaloneSoundWithoutATimeBaseAndItsCopyTakeThePlayLists) {
    kztest::TempDir dir;
    // No value means that the tool is missing and the test is skipped; an empty path means that
    // the clip could not be made, which is a failure.
    const std::optional<std::string> made = musicClip(dir);
    if (!made) GTEST_SKIP() << "no ffmpeg";
    const std::string& clip = *made;
    ASSERT_FALSE(clip.empty());
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "taken over");
        auto music = standaloneWithoutRate(clip);
        ASSERT_NE(nullptr, music);
        auto p = makePlayList();
        TRMediaPlayerPlayListEntryAudible* placed = nullptr;
        ASSERT_EQ(0u, p->InsertAudibleEntryAtFrame(music.get(), 0, 0, copy, true, false, false, &placed));
        ASSERT_NE(nullptr, placed);
        // Releasing comes after the success check, since the pointer stays the caller's until the
        // play list has accepted it.
        auto* given = copy ? music.get() : music.release();  // taken over: the play list owns it now
        // With copying there are two objects to check: the caller's original gets the play list's
        // time base as well as the copy in the track. The cast gives both list elements the same
        // type.
        for (TRMediaPlayerPlayListEntryAudible* e : {static_cast<TRMediaPlayerPlayListEntryAudible*>(given), placed}) {
            // Zeros to start with, so a rate that is not filled in fails the comparison.
            uint32_t rate = 0, scale = 0;
            e->getVideoFrameRate(&rate, &scale);
            EXPECT_EQ(kRate, rate);
            EXPECT_EQ(kScale, scale);
        }
    }
}

}  // namespace
