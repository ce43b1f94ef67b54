/*
 * Checks what a play list answers about its timeline: the entry under a frame, durations and
 * timecodes, where steps in source frames land, which ranges are placeholders, and how a
 * transition divides frames between neighbours. Apart from the pure count between two points, each
 * test builds a fresh list from given entry lengths, so expected positions are sums of those
 * lengths. Values come back through out parameters beside a status, with 0 for success. Stepping
 * and the playhead timecode start from the playhead, so those tests move it first.
 */
#include <gtest/gtest.h>

#include "engine/entries/entry_info.h"
#include "playlist_test_util.h"

namespace {

TEST(TimelineQueries, FrameSearch) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 45, 45});
    const struct {
        uint32_t frame, status, index;
    } cases[] = {{0, 0, 0}, {29, 0, 0}, {30, 0, 1}, {74, 0, 1}, {75, 0, 2}, {119, 0, 2}, {120, 2, 0}};
    for (const auto& c : cases) {
        uint32_t index = 0;
        EXPECT_EQ(c.status, p->GetVisualEntryIndexAtFrame(0, c.frame, &index, true)) << c.frame;
        if (c.status == 0) {
            EXPECT_EQ(c.index, index) << c.frame;
        }
    }
    uint32_t index = 0;
    EXPECT_EQ(kPlayListBadArgument, p->GetVisualEntryIndexAtFrame(1, 0, &index, true));
}

TEST(TimelineQueries, DurationsAndTimecodes) {
    auto p = makePlayList();
    fillTrack(p.get(), {300});
    double seconds = 0;
    int32_t ms = 0;
    std::string text;
    EXPECT_EQ(0u, p->GetDurationSeconds(&seconds));
    // 300 frames at 30000/1001 frames per second last 10.01 s.
    EXPECT_NEAR(10.01, seconds, 1e-9);
    EXPECT_EQ(0u, p->GetDurationMilliseconds(&ms));
    // This is 300 times 33, as if each frame of about 33.37 ms were cut to whole milliseconds, so
    // it falls 110 ms short of the duration in seconds.
    EXPECT_EQ(9900, ms);
    EXPECT_EQ(0u, p->GetDurationTimecode(1, &text));
    // Timecode counts 30 frames to a second, so 300 frames read as ten seconds exactly, not 10.01.
    EXPECT_EQ("00:00:10:00", text);
    // Formats 1 and 4 are accepted here, while 0 and 5 lie outside the range.
    EXPECT_EQ(kPlayListBadArgument, p->GetDurationTimecode(5, &text));
    EXPECT_EQ(kPlayListBadArgument, p->GetDurationTimecode(0, &text));
    p->SetFrameIndexPlayheadLocation(45, false);
    EXPECT_EQ(0u, p->GetPlayheadTimecode(4, &text));
    // Frame 45 is one second of 30 frames plus 15.
    EXPECT_EQ("00:00:01:15", text);
}

// With length 7 the points fall at 1.75 and 5.25. Cutting each to a whole frame would give 5 - 1 =
// 4, but the count is 3. Points in reverse order give 0 instead of a negative number wrapped to a
// huge unsigned one, and an empty length gives 0 too.
TEST(TimelineQueries, PointInToPointOutCount) {
    const struct {
        double in, out;
        uint32_t length, count;
    } cases[] = {{0.25, 0.75, 7, 3}, {0.25, 0.75, 4, 2}, {0.75, 0.25, 4, 0}, {0.1, 0.4, 10, 3}, {0, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.count, pointInToPointOutFrameCount(c.in, c.out, c.length)) << c.in << " " << c.length;
}

// Placeholders cover frames 0 to 99 and an ordinary entry 100 to 149. A range may span both
// placeholders, as 10 to 89 does, but 90 to 109 reaches the ordinary entry and fails. An empty
// range holds nothing that could fail, so it passes even at 120.
TEST(TimelineQueries, RangePlaceholder) {
    auto p = makePlayList();
    p->InsertVisualEntry(colour(50, true).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(colour(50, true).get(), 0, 1, false, nullptr);
    fillTrack(p.get(), {50});
    const struct {
        uint32_t first, count;
        bool placeholder;
    } cases[] = {{10, 20, true}, {10, 80, true}, {40, 30, true}, {90, 20, false}, {120, 5, false}, {120, 0, true}};
    for (const auto& c : cases) {
        // Starting from the opposite answer makes a call that never writes the flag fail the
        // check.
        bool flag = !c.placeholder;
        p->IsVisualRangePlaceholder(0, c.first, c.count, &flag);
        EXPECT_EQ(c.placeholder, flag) << c.first << "+" << c.count;
    }
    EXPECT_FALSE(p->IsPlaceholderOnly());
    TestPlayList empty;
    EXPECT_TRUE(empty.IsPlaceholderOnly());
}

TEST(TimelineQueries, SteppingBySourceFrames) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 60});
    uint32_t frame = 0;
    // The playhead is at frame 0, so one step back would leave the timeline.
    EXPECT_EQ(kPlayListBadArgument, p->GetPlayheadLocationSteppedBySourceFrames(0, 0, -1, &frame));
    p->SetFrameIndexPlayheadLocation(40, false);
    EXPECT_EQ(0u, p->GetPlayheadLocationSteppedBySourceFrames(0, 1, 0, &frame));
    EXPECT_EQ(40u, frame);
    EXPECT_EQ(0u, p->GetPlayheadLocationSteppedBySourceFrames(0, 1, 5, &frame));
    EXPECT_EQ(45u, frame);
    EXPECT_EQ(0u, p->GetPlayheadLocationSteppedBySourceFrames(0, 1, -3, &frame));
    EXPECT_EQ(37u, frame);
    // The second argument is an entry index, and the track has no entry 7.
    EXPECT_EQ(kPlayListBadArgument, p->GetPlayheadLocationSteppedBySourceFrames(0, 7, 1, &frame));
}

// An entry trimmed at its start steps from the source frame under the
// playhead, not from one counted twice past the point in.
TEST(TimelineQueries, SteppingWithinATrimmedEntry) {
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    auto trimmed = colour(100);
    // Only source frames 50 to 99 play, so the entry covers timeline frames 30 to 79.
    trimmed->setPointIn(0.5);
    p->InsertVisualEntry(trimmed.get(), 0, 1, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t start = 0, length = 0;
    ASSERT_EQ(0u, p->GetVisualEntryPlacement(0, 1, &start, &length, true));
    ASSERT_EQ(30u, start);
    ASSERT_EQ(50u, length);
    // Timeline frame 40 is 10 frames into the entry, which is source frame 60. A step of 30
    // reaches source frame 90 and so timeline frame 70; adding the point in twice would start from
    // 110, beyond the source.
    p->SetFrameIndexPlayheadLocation(40, false);
    const struct {
        int32_t step;
        uint32_t frame;
    } cases[] = {{5, 45}, {-4, 36}, {30, 70}};
    for (const auto& c : cases) {
        uint32_t frame = 0;
        EXPECT_EQ(0u, p->GetPlayheadLocationSteppedBySourceFrames(0, 1, c.step, &frame)) << c.step;
        EXPECT_EQ(c.frame, frame) << c.step;
    }
}

TEST(TimelineQueries, EntryInfoPositionsAndCoveredFractions) {
    auto p = makePlayList();
    fillTrack(p.get(), {100, 100, 100});
    // One second of dissolve takes 29 whole frames, so the first two entries together play 200 -
    // 29 = 171 frames, divided as 86 and 85.
    p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, 0), dissolve(1.0).get(), "");
    const uint32_t positions[] = {1, 0, 2};
    for (uint32_t i = 0; i < 3; ++i) {
        PlayListEntryInfo info;
        ASSERT_EQ(0u, p->GetPlayListEntryVisualInfo(0, i, 0, 0, 0, 0, 0, false, &info));
        // The codes are 1 for the first entry, 0 for one in the middle, 2 for the last and,
        // further down, 3 for an only entry.
        EXPECT_EQ(positions[i], info.positionInTrack);
        EXPECT_EQ(29.0f, info.wholeFramesPerSecond);
        EXPECT_EQ(p->GetPlayListEntryVisual(0, i), info.entry);
        if (i == 1) {
            // First: effective 0+86, second 86+85, overlap 29 frames from 71.
            EXPECT_TRUE(info.joinedToPrevious);
            EXPECT_EQ(85, info.effectiveLength);
            // Of the overlap, frames 71 to 85 fall to the first entry: 15 of its 86.
            EXPECT_DOUBLE_EQ((86.0 + 0 - 71) / 86, info.previousCoveredFraction);
            // The overlap ends at frame 100, so frames 86 to 99 fall to this entry: 14 of its 85.
            EXPECT_DOUBLE_EQ((29.0 + 71 - 86) / 85, info.ownCoveredFraction);
            EXPECT_EQ(p->GetPlayListEntryVisual(0, 0), info.previousEntry);
        } else {
            EXPECT_FALSE(info.joinedToPrevious);
        }
        EXPECT_EQ(0u, p->ReleasePlayListEntryInfo(&info));
        EXPECT_EQ(nullptr, info.entry);
    }
    auto single = makePlayList();
    fillTrack(single.get(), {10});
    PlayListEntryInfo info;
    single->GetPlayListEntryVisualInfo(0, 0, 0, 0, 0, 0, 0, false, &info);
    EXPECT_EQ(3u, info.positionInTrack);
    EXPECT_EQ(kPlayListBadArgument, single->GetPlayListEntryVisualInfo(0, 1, 0, 0, 0, 0, 0, false, &info));
}

TEST(TimelineQueries, AttachedAudioFlags) {
    // Only clip audio counts; a silence partner sets nothing.
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    TRMediaPlayerPlayListEntryAudible* s = nullptr;
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, &s);
    p->AttachEntries(p->GetPlayListEntryVisual(0, 0), s);
    PlayListEntryInfo info;
    p->GetPlayListEntryVisualInfo(0, 0, 0, 0, 0, 0, 0, false, &info);
    // The silence is attached by now, so the flags stay false because of its class and not for
    // want of a partner.
    EXPECT_FALSE(info.hasAttachedClipAudio);
    EXPECT_FALSE(info.attachedAudioMuted);
    EXPECT_FALSE(info.attachedAudioRetimed);
    p->ReleasePlayListEntryInfo(&info);
}

TEST(TimelineQueries, ContainsEntryAndTemplates) {
    auto p = makePlayList();
    fillTrack(p.get(), {10, 10});
    auto* e = p->GetPlayListEntryVisual(0, 1);
    // The entry sits in visual track 0. Selectors 0 and 1 find it, 2 and 3 do not; track -1
    // searches without naming a track, while -2 and the absent track 1 find nothing.
    EXPECT_TRUE(p->ContainsEntry(0, -1, e, true));
    EXPECT_TRUE(p->ContainsEntry(1, 0, e, true));
    EXPECT_FALSE(p->ContainsEntry(2, -1, e, true));
    EXPECT_FALSE(p->ContainsEntry(3, -1, e, true));
    EXPECT_FALSE(p->ContainsEntry(0, -2, e, true));
    EXPECT_FALSE(p->ContainsEntry(0, 1, e, true));

    e->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    uint32_t count = 0;
    EXPECT_EQ(0u, p->GetNumReplacementRequiredEntries(&count));
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(p->IsTemplateReplacementComplete());  // not locked
    EXPECT_EQ(e, p->GetFirstReplacementRequiredEntry());
    p->SetTemplateLockState(1);
    EXPECT_FALSE(p->IsTemplateReplacementComplete());
    // Entry 0 still has no restriction, and one such entry is enough for false.
    EXPECT_FALSE(p->AreAllEntriesTemplateRestricted(true));
    p->GetPlayListEntryVisual(0, 0)->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementInvalid);
    EXPECT_TRUE(p->AreAllEntriesTemplateRestricted(true));
}

}  // namespace
