/*
 * Tests the calls that add, size and remove transitions on a clip and its attached sound in one
 * step. clipsWithSound builds the pairs on visual and sound track 0, and visualSeconds and
 * audibleSeconds read the durations back so that both sides can be compared. Clip lengths are in
 * frames and transition durations in seconds, with kFrame leading from one to the other. A
 * transition makes neighbours overlap, which shortens their effective lengths; expectConsistent
 * then checks the whole list.
 */
#include <gtest/gtest.h>

#include "edit_test_util.h"

namespace {

using V = std::vector<uint32_t>;
// Seconds in one frame. The rate is the numerator: a format of 1 and 25 would give 1 / 25 = 0.04.
constexpr double kFrame = double(kRate) / kScale;

// Clips as colours of these lengths, each with an attached silence of the
// same length on sound track 0.
std::unique_ptr<TestPlayList> clipsWithSound(const V& lengths) {
    auto p = makePlayList();
    uint32_t at = 0;
    for (uint32_t n : lengths) {
        // at is the sum of the lengths so far, so {300, 15, 300} goes in at frames 0, 300 and 315.
        p->InsertAttachedEntriesAtFrame(colour(n).get(), silence(n).get(), 0, 0, at, nullptr, nullptr);
        at += n;
    }
    return p;
}

// Gives 0 for a missing entry and for one without a transition, so a 0 does not tell the two
// apart.
double visualSeconds(TRMediaPlayerPlayList* p, uint32_t index) {
    double s = 0;
    TRMediaPlayerPlayListEntryVisual* e = p->GetPlayListEntryVisual(0, index);
    if (e && e->getTransition()) e->getTransition()->getDurationSeconds(&s);
    return s;
}
double audibleSeconds(TRMediaPlayerPlayList* p, uint32_t index) {
    double s = 0;
    TRMediaPlayerPlayListEntryAudible* e = p->GetPlayListEntryAudible(0, index);
    if (e && e->getTransition()) e->getTransition()->getDurationSeconds(&s);
    return s;
}

TEST(EntryTransitions, AClipAndItsSoundDissolveTogether) {
    auto p = clipsWithSound({300, 300});
    TRMediaPlayerPlayListEntryVisual* v = p->GetPlayListEntryVisual(0, 0);
    TRMediaPlayerPlayListEntryAudible* a = p->GetPlayListEntryAudible(0, 0);
    EXPECT_TRUE(p->CanAddEntryTransitions(v, a));
    ASSERT_EQ(0u, p->AddEntryTransitions(v, a));
    EXPECT_DOUBLE_EQ(1.0, visualSeconds(p.get(), 0));
    EXPECT_DOUBLE_EQ(1.0, audibleSeconds(p.get(), 0));
    EXPECT_TRUE(p->CanAddEntryTransitions(v, a));  // it holds them already
    // A second add answers kPlayListNoStartIndex even though the check before it still says yes.
    EXPECT_EQ(kPlayListNoStartIndex, p->AddEntryTransitions(v, a));
    // Both tracks were laid out with the overlap.
    EXPECT_EQ((V{286, 285}), visualLengths(p.get()));
    // The lengths just checked add up to 571 instead of 600: the clips overlap by 29 frames, of
    // which the first gives up 14 and the second 15. The sound has to split them the same way.
    EXPECT_EQ(visualLengths(p.get()), audibleLengths(p.get()));
    expectConsistent(p.get());

    ASSERT_EQ(0u, p->RemoveEntryTransitionsAt(0, 0));
    EXPECT_FALSE(v->hasTransition());
    EXPECT_FALSE(a->hasTransition());
    EXPECT_EQ((V{300, 300}), visualLengths(p.get()));
    // Removing from a pair without transitions counts as success, unlike adding twice.
    EXPECT_EQ(0u, p->RemoveEntryTransitions(v, a));  // nothing to remove
    ASSERT_EQ(0u, p->AddEntryTransitionsAtAudible(0, 0));
    EXPECT_DOUBLE_EQ(1.0, visualSeconds(p.get(), 0));

    EXPECT_FALSE(p->CanAddEntryTransitions(v, nullptr));
    EXPECT_FALSE(p->CanAddEntryTransitionsAt(0, 1));  // the last clip has no next one
}

TEST(EntryTransitions, TheRoomOfTheNeighboursLimitsTheDuration) {
    auto p = clipsWithSound({300, 15, 300});
    ASSERT_EQ(0u, p->AddEntryTransitionsAtVisual(0, 1));
    double h = 0;
    p->GetPlayListEntryVisual(0, 1)->getDurationSeconds(kRate, kScale, 0.0, 1.0, &h);
    // The short clip sets the limit, its own length less one frame: 15 - 1 = 14 frames where two
    // long clips get a full second.
    EXPECT_NEAR(h - kFrame, visualSeconds(p.get(), 1), 1e-9);
    EXPECT_NEAR(h - kFrame, audibleSeconds(p.get(), 1), 1e-9);
    // Index 2 exists but has no next clip, while index 3 does not exist. Adding tells the two
    // apart; sizing answers kPlayListBadArgument for the last clip already.
    EXPECT_EQ(kPlayListNotAvailable, p->AddEntryTransitionsAtVisual(0, 2));
    EXPECT_EQ(kPlayListBadArgument, p->AddEntryTransitionsAtVisual(0, 3));
    EXPECT_EQ(kPlayListBadArgument, p->SetEntryTransitionsDurationAt(0, 2, 10, false));
    expectConsistent(p.get());
}

TEST(EntryTransitions, DurationInFrames) {
    auto p = clipsWithSound({300, 300, 1});
    ASSERT_EQ(0u, p->AddEntryTransitionsAtVisual(0, 0));
    // With false the number is the whole length, so 45 gives 45 frames; with true a 1 gives 2
    // frames. One frame in all and zero are both refused.
    EXPECT_EQ(kPlayListBadArgument, p->SetEntryTransitionsDurationAt(0, 0, 1, false));
    EXPECT_EQ(kPlayListBadArgument, p->SetEntryTransitionsDurationAt(0, 0, 0, true));
    ASSERT_EQ(0u, p->SetEntryTransitionsDurationAt(0, 0, 1, true));
    EXPECT_NEAR(2 * kFrame, visualSeconds(p.get(), 0), 1e-9);
    EXPECT_NEAR(2 * kFrame, audibleSeconds(p.get(), 0), 1e-9);
    ASSERT_EQ(0u, p->SetEntryTransitionsDurationAt(0, 0, 45, false));
    EXPECT_NEAR(45 * kFrame, visualSeconds(p.get(), 0), 1e-9);
    // Entries without transitions are not sized.
    EXPECT_EQ(kPlayListNotAvailable, p->SetEntryTransitionsDurationAt(0, 1, 10, false));
    // A next clip of one frame leaves no room.
    ASSERT_EQ(0u, p->SetVisualEntryTransitionAt(0, 1, dissolve(0.5).get()));
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve fade;
    fade.setDurationSeconds(0.5);
    ASSERT_EQ(0u, p->SetAudibleEntryTransitionAt(0, 1, &fade));
    EXPECT_EQ(kPlayListNotAvailable, p->SetEntryTransitionsDurationAt(0, 1, 1, true));
    // The refused sizing leaves the old duration as it was, although the direct setters had
    // accepted it next to a clip of one frame.
    EXPECT_DOUBLE_EQ(0.5, visualSeconds(p.get(), 1));
}

TEST(EntryTransitions, SplitPointsFollowTheLengthsAndLastEntriesLoseTheirs) {
    auto p = clipsWithSound({300, 100});
    TRMediaPlayerPlayListEntryTransitionAudibleJLSplit split;
    split.setDurationSeconds(1.0);
    ASSERT_EQ(0u, p->SetAudibleEntryTransitionAt(0, 0, &split));
    ASSERT_EQ(0u, p->UpdateAudibleTransitionAt(0, 0));
    double point = 0;
    p->GetPlayListEntryAudible(0, 0)->getTransition()->getParameter(0, &point);
    // The clips are of unequal length, 300 and 100 frames, so the split point has to leave the
    // middle. With equal lengths 0.5 could be the right answer and the check would show nothing.
    EXPECT_NE(0.5, point);
    EXPECT_EQ(kPlayListNotAvailable, p->UpdateVisualTransitionAt(0, 0));  // no transition yet
    ASSERT_EQ(0u, p->SetVisualEntryTransitionAt(0, 0, dissolve(1.0).get()));
    EXPECT_EQ(kPlayListNotAvailable, p->UpdateVisualTransitionAt(0, 0));  // a dissolve has no split
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve fade;
    ASSERT_EQ(0u, p->SetAudibleEntryTransitionAt(0, 0, &fade));
    EXPECT_EQ(kPlayListNotAvailable, p->UpdateAudibleTransitionAt(0, 0));

    for (uint32_t i = 0; i < 2; ++i) {
        p->SetVisualEntryTransitionAt(0, i, dissolve(1.0).get());
        p->SetAudibleEntryTransitionAt(0, i, &fade);
    }
    // The only entry of track 3 is also its last one, so it must lose its transition too. Nothing
    // is put on tracks 1 and 2, so the removal has to get past them.
    p->InsertVisualEntry(colour(10).get(), 3, 0, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->SetVisualEntryTransitionAt(3, 0, dissolve(0.2).get());
    ASSERT_EQ(0u, p->RemoveTransitionsOfLastEntries());
    // Entry 0 has a next clip and keeps its transition.
    EXPECT_TRUE(p->GetPlayListEntryVisual(0, 0)->hasTransition());
    EXPECT_FALSE(p->GetPlayListEntryVisual(0, 1)->hasTransition());
    EXPECT_FALSE(p->GetPlayListEntryAudible(0, 1)->hasTransition());
    EXPECT_FALSE(p->GetPlayListEntryVisual(3, 0)->hasTransition());
}

}  // namespace
