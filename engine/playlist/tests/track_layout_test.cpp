/*
 * Checks where a layout puts the entries of a track and what the frame look-ups answer around it.
 * The parameterised suite builds a play list from a LayoutCase, reads two spans per entry back
 * through placements() and compares them, and the track's total, with the expected values. The
 * tests after it cover transition ranges, updates of one track and edits that leave a track
 * waiting. Order matters there: an edit told not to lay out leaves its track pending, and an
 * explicit or implied layout has to run before positions can be read again.
 */
#include <gtest/gtest.h>

#include "engine/entries/entry_audible.h"
#include "playlist_test_util.h"

namespace {

// The actual span is the entry's full length and may overlap its neighbour. The effective span is
// the part it owns once the overlap is split: in the "dissolve" case the second entry lies at 71
// for 100 frames but owns 85 frames from 86.
struct Placement {
    uint32_t actualStart, actualLength, effectiveStart, effectiveLength;
    bool operator==(const Placement& o) const {
        return actualStart == o.actualStart && actualLength == o.actualLength &&
               effectiveStart == o.effectiveStart && effectiveLength == o.effectiveLength;
    }
};

// GoogleTest prints a mismatch through this operator. It is found by argument-dependent lookup, so
// it has to stay in the same namespace as Placement.
std::ostream& operator<<(std::ostream& os, const Placement& p) {
    return os << "{" << p.actualStart << "," << p.actualLength << "," << p.effectiveStart << ","
              << p.effectiveLength << "}";
}

// Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function. A
// failed query is therefore recorded and the loop goes on to the next entry.
std::vector<Placement> placements(TRMediaPlayerPlayList* p, uint32_t track = 0) {
    std::vector<Placement> out;
    uint32_t count = 0;
    p->GetVisualTrackNumEntries(track, &count);
    for (uint32_t i = 0; i < count; ++i) {
        Placement x{};
        EXPECT_EQ(0u, p->GetVisualEntryPlacement(track, i, &x.actualStart, &x.actualLength, true));
        EXPECT_EQ(0u, p->GetVisualEntryEffectivePlacement(track, i, &x.effectiveStart, &x.effectiveLength, true));
        out.push_back(x);
    }
    return out;
}

// Lengths and a transition (seconds) on chosen entries, at 29.97 fps.
struct LayoutCase {
    const char* name;
    std::vector<uint32_t> lengths;
    // May be shorter than lengths, even empty; the entries past its end get no transition. A
    // transition belongs to the earlier entry of the pair it joins.
    std::vector<double> transitions;  // per entry, 0 for none
    std::vector<Placement> expected;
    uint32_t total;
};

class TrackLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TrackLayout, PlacesEntries) {
    const LayoutCase& c = GetParam();
    auto p = makePlayList();
    fillTrack(p.get(), c.lengths);
    for (uint32_t i = 0; i < c.transitions.size(); ++i)
        if (c.transitions[i] > 0) {
            ASSERT_EQ(0u, p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, i),
                                                      dissolve(c.transitions[i]).get(), ""));
        }
    EXPECT_EQ(c.expected, placements(p.get()));
    uint32_t total = 0, frames = 0;
    // The total is taken three ways that must agree: from the track, from the whole list, which
    // holds just this track, and from the sum of the effective spans.
    p->GetVisualTrackNumFrames(0, &total, true);
    EXPECT_EQ(c.total, total);
    p->GetNumPlayableFrames(&frames);
    EXPECT_EQ(c.total, frames);
    std::vector<uint32_t> durations;
    ASSERT_EQ(0u, p->GetVisualEntryEffectiveDurations(0, &durations));
    uint32_t sum = 0;
    for (uint32_t d : durations) sum += d;
    EXPECT_EQ(c.total, sum);  // the effective spans tile the track
}

// Durations are cut down to whole frames: 0.02 s is about 0.6 frames and gives none, 2 s gives 59.
// In "longerThanNext" the first entry loses 59 / 2 = 29 frames and ends at 71. The second starts
// at 100 - 59 = 41 and would be over at 51, before that cut, so it is given the single frame 71.
// The third follows at 72, and 71 + 1 + 50 = 122.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackLayout,
    ::testing::Values(
        LayoutCase{"plain", {100, 50, 75}, {}, {{0, 100, 0, 100}, {100, 50, 100, 50}, {150, 75, 150, 75}}, 225},
        // 1 s at 1001/30000 is 29 frames: 14 off the first, 15 off the second.
        LayoutCase{"dissolve", {100, 100}, {1.0}, {{0, 100, 0, 86}, {71, 100, 86, 85}}, 171},
        LayoutCase{"shorterThanAFrame", {100, 100}, {0.02}, {{0, 100, 0, 100}, {100, 100, 100, 100}}, 200},
        LayoutCase{"onTheLastEntry", {100, 100}, {0, 1.0}, {{0, 100, 0, 100}, {100, 100, 100, 100}}, 200},
        // A transition longer than the next entry leaves it one frame.
        LayoutCase{"longerThanNext", {100, 10, 50}, {2.0}, {{0, 100, 0, 71}, {41, 10, 71, 1}, {72, 50, 72, 50}}, 122}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

TEST(TrackLayoutQueries, TransitionRange) {
    auto p = makePlayList();
    fillTrack(p.get(), {100, 100, 100});
    p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, 0), dissolve(1.0).get(), "");
    uint32_t first = 0, count = 0;
    EXPECT_EQ(0u, p->GetVisualTransitionRangeAt(0, 0, &first, &count, true));
    // The range starts where the second entry starts, 100 - 29 = 71, and reaches the last frame of
    // the first entry, 99.
    EXPECT_EQ(71u, first);
    EXPECT_EQ(29u, count);
    // An entry that could have a transition but has none answers differently from the last entry,
    // which has no successor to overlap.
    EXPECT_EQ(kPlayListNoStartIndex, p->GetVisualTransitionRangeAt(0, 1, &first, &count, true));
    EXPECT_EQ(kPlayListBadArgument, p->GetVisualTransitionRangeAt(0, 2, &first, &count, true));
    // A null transition removes the one that was set, so entry 0 then answers as entry 1 did.
    EXPECT_EQ(0u, p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, 0), nullptr, ""));
    EXPECT_EQ(kPlayListNoStartIndex, p->GetVisualTransitionRangeAt(0, 0, &first, &count, true));
}

TEST(TrackLayoutQueries, SingleTrackUpdates) {
    auto p = makePlayList();
    fillTrack(p.get(), {100});
    fillTrack(p.get(), {50}, 1);
    uint32_t frames = 0;
    // A missing track empties every layout.
    EXPECT_EQ(kPlayListBadArgument, p->UpdateTrackLayout(1, 7, true));
    EXPECT_EQ(kPlayListBadArgument, p->GetVisualTrackNumFrames(0, &frames, true));
    EXPECT_EQ(kPlayListBadArgument, p->GetVisualTrackNumFrames(1, &frames, true));
    // Track 0 alone while track 1 has no layout: 5, and still no layouts.
    EXPECT_EQ(kPlayListNotAvailable, p->UpdateTrackLayout(1, 0, true));
    EXPECT_EQ(kPlayListBadArgument, p->GetVisualTrackNumFrames(0, &frames, true));
    // uint32_t(-1) asks for every track at once, which is the way back after the two failed
    // updates above.
    EXPECT_EQ(0u, p->UpdateTrackLayout(1, uint32_t(-1), true));
    EXPECT_EQ(0u, p->GetVisualTrackNumFrames(1, &frames, true));
    EXPECT_EQ(50u, frames);
}

TEST(TrackLayoutQueries, PendingLayoutAnswers22UntilLaidOut) {
    auto p = makePlayList();
    fillTrack(p.get(), {100});
    // The false leaves the new entry to a later layout; the refusals below depend on it.
    p->InsertVisualEntry(colour(20).get(), 0, 1, false, nullptr);
    EXPECT_TRUE(p->HasPendingTrackLayout());
    uint32_t index = 0, start = 0, length = 0, frames = 0;
    std::vector<uint32_t> durations;
    bool flag = false;
    EXPECT_EQ(kPlayListLayoutPending, p->GetVisualEntryIndexAtFrame(0, 10, &index, true));
    EXPECT_EQ(kPlayListLayoutPending, p->GetVisualEntryPlacement(0, 0, &start, &length, true));
    EXPECT_EQ(kPlayListLayoutPending, p->GetVisualEntryEffectiveDurations(0, &durations));
    EXPECT_EQ(kPlayListLayoutPending, p->GetVisualTransitionRangeAt(0, 0, &start, &length, true));
    // These two calls report the wait in their own way: one with a different status, the other
    // with a null pointer.
    EXPECT_EQ(kPlayListNotAvailable, p->IsVisualEntryPlaceholderAt(0, 0, &flag));
    EXPECT_EQ(nullptr, p->GetPlayListEntryVisual(0, 0));
    // Another number with the top bit set lays out every track but keeps
    // the marks of the others.
    EXPECT_EQ(0u, p->UpdateTrackLayout(0, 0x80000007u, true));
    EXPECT_TRUE(p->HasPendingTrackLayout());
    EXPECT_EQ(0u, p->GetNumPlayableFrames(&frames));  // lays out first
    EXPECT_EQ(120u, frames);
    EXPECT_FALSE(p->HasPendingTrackLayout());
    // The new entry covers frames 100 to 119, so frame 110 falls in index 1.
    EXPECT_EQ(0u, p->GetVisualEntryIndexAtFrame(0, 110, &index, true));
    EXPECT_EQ(1u, index);
}

TEST(TrackLayoutQueries, EntryAtFrameAndMaxTotals) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 45, 45});
    p->InsertVisualEntry(colour(500, true).get(), 0, 3, true, nullptr);
    // Frame 30 is the first frame after the 30-frame entry, so it already belongs to the next one.
    EXPECT_EQ(p->GetPlayListEntryVisual(0, 1), p->GetVisualEntryAtFrame(0, 30));
    // 30 + 45 + 45 + 500 = 620, so the last valid frame is 619.
    EXPECT_EQ(nullptr, p->GetVisualEntryAtFrame(0, 620));
    EXPECT_EQ(nullptr, p->GetVisualEntryAtFrame(3, 0));
    uint32_t frames = 0;
    EXPECT_EQ(0u, p->GetMaxVisualTotalNumFrames(0, &frames));
    EXPECT_EQ(45u, frames);  // the placeholder does not count
    EXPECT_EQ(kPlayListBadArgument, p->GetMaxVisualTotalNumFrames(4, &frames));
    // Built directly, without makePlayList(), this list has nothing to answer from.
    TestPlayList none;
    EXPECT_EQ(kPlayListNotAvailable, none.GetMaxVisualTotalNumFrames(0, &frames));
}

// An edit that leaves its track to be laid out later may have deleted the
// entry the old placements name: until the layout the look-up answers none
// (under ASan a stale answer shows up as a read of freed memory).
TEST(TrackLayoutQueries, EntryAtFrameIsNoneWhileItsTrackWaits) {
    struct Case {
        const char* name;
        bool audible;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        uint32_t (*edit)(TRMediaPlayerPlayList*);
    };
    const Case cases[] = {
        {"delete", false, [](TRMediaPlayerPlayList* p) { return p->DeleteVisualEntryAt(0, 1, false); }},
        {"overwrite", false,
         [](TRMediaPlayerPlayList* p) {
             return p->InsertVisualEntryAtFrame(colour(30).get(), 0, 30, true, true, false, false, nullptr);
         }},
        {"trim", false, [](TRMediaPlayerPlayList* p) { return p->TrimVisualEntryAt(0, 1, 10, 0, false); }},
        {"delete sound", true, [](TRMediaPlayerPlayList* p) { return p->DeleteAudibleEntryAt(0, 1, false); }},
        {"overwrite sound", true,
         [](TRMediaPlayerPlayList* p) {
             return p->InsertAudibleEntryAtFrame(silence(30).get(), 0, 30, true, true, false, false, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        fillTrack(p.get(), {30, 30, 30});
        // Inserting by index works while the track waits, so one layout after the loop is enough
        // for both kinds of track.
        for (uint32_t i = 0; i < 3; ++i) p->InsertAudibleEntry(silence(30).get(), 0, i, false, nullptr);
        ASSERT_EQ(0u, p->UpdateTrackLayout(0, uint32_t(-1), true));
        auto at = [&](uint32_t frame) {
            return c.audible ? p->GetAudibleEntryAtFrame(0, frame) : p->GetVisualEntryAtFrame(0, frame);
        };
        // Frame 45 lies in the second entry, frames 30 to 59, which is the one each edit touches.
        // This proves the look-up worked before the edit.
        ASSERT_NE(nullptr, at(45));
        ASSERT_EQ(0u, c.edit(p.get()));
        TRMediaPlayerPlayListEntry* stale = at(45);
        EXPECT_EQ(nullptr, stale);
        // Reached only after the check above has failed; reading through the pointer is what lets
        // ASan report freed memory.
        if (stale) {
            EXPECT_GE(stale->getEntryType(), 0);
        }
        ASSERT_EQ(0u, p->UpdateTrackLayout(0, uint32_t(-1), true));
        EXPECT_NE(nullptr, at(45));
    }
}

}  // namespace
