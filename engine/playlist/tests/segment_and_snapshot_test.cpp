/*
 * Tests two small data types of the play list. A segment is a step table read by position, and the
 * cases pin down its boundaries, its status codes and that clearing it leaves the items alone. A
 * snapshot is a record of associations whose dump is compared as text, captured from standard
 * output, with made-up addresses in place of entries.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/playlist/association_snapshot.h"
#include "engine/playlist/play_list_segment.h"

namespace {

TEST(PlayListSegment, ValueAtFollowsTheStepTable) {
    struct Case {
        std::map<uint32_t, int32_t> steps;
        uint32_t length, position;
        uint32_t status;
        int32_t value;
    };
    // A value holds from its key up to the next one: position 9 still gives 5 and position 10
    // gives 7. Position 20 equals the length and is refused with 2; a table without steps answers
    // 4.
    const Case cases[] = {
        {{{0, 5}, {10, 7}}, 20, 0, 0, 5},  {{{0, 5}, {10, 7}}, 20, 9, 0, 5},
        {{{0, 5}, {10, 7}}, 20, 10, 0, 7}, {{{0, 5}, {10, 7}}, 20, 19, 0, 7},
        {{{0, 5}, {10, 7}}, 20, 20, 2, -1},
        // Before the first key the first value holds.
        {{{4, 9}}, 10, 2, 0, 9},
        {{}, 10, 2, 4, -1},
    };
    for (const Case& c : cases) {
        TRMediaPlayerPlayListSegment segment;
        segment.length = c.length;
        segment.steps = c.steps;
        // -1 is also what the failing rows expect, so they show that an error leaves the output
        // untouched.
        int32_t value = -1;
        EXPECT_EQ(c.status, segment.valueAt(c.position, &value)) << c.position;
        EXPECT_EQ(c.value, value) << c.position;
    }
    TRMediaPlayerPlayListSegment segment;
    segment.length = 10;
    segment.steps = {{0, 1}};
    EXPECT_EQ(2u, segment.valueAt(0, nullptr));
}

TEST(PlayListSegment, ClearForgetsItemsWithoutDeletingThem) {
    int held = 3;
    TRMediaPlayerPlayListSegment segment;
    segment.length = 4;
    // The items point at a local variable, listed twice, so a clear that deleted them would free
    // memory that was never allocated.
    segment.items = {&held, &held};
    segment.steps = {{0, 1}};
    segment.clear();
    EXPECT_TRUE(segment.items.empty());
    // Capacity 0 asks for more than an empty vector: the storage has to be given back too.
    EXPECT_EQ(0u, segment.items.capacity());
    int32_t value = 0;
    EXPECT_EQ(4u, segment.valueAt(0, &value));
    EXPECT_EQ(3, held);
}

// gtest allows one stdout capture at a time, so each call ends its own before it returns.
std::string printedSnapshot(const PlayListSnapshot& snapshot) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(0u, snapshot.dump());
    return testing::internal::GetCapturedStdout();
}

TRMediaPlayerPlayListEntry* fakeEntryAddress(uintptr_t value) {
    return reinterpret_cast<TRMediaPlayerPlayListEntry*>(value);
}

TEST(AssociationSnapshot, DumpPrintsTheFixedLines) {
    EXPECT_EQ("SnapShot PlayRate:1  PlayScale:24\n"
              "-- Associations to Altered Entries\n"
              "EMPTY\n"
              "\n"
              "-- Associations to Unaltered Entries\n"
              "EMPTY\n",
              printedSnapshot(PlayListSnapshot()));

    // The dump never follows the pointers, so plain numbers stand in for entries.
    PlayListSnapshot snapshot;
    snapshot.playRate = 1001;
    snapshot.playScale = 30000;
    // Addresses are padded to eight hex digits but never cut: 0x10 prints as 0x00000010, and
    // 0x1234567890 keeps all ten.
    snapshot.alteredAssociations = {{fakeEntryAddress(0x10), fakeEntryAddress(0xabcdef12), 0.25, 12},
                        {fakeEntryAddress(0x1234567890), nullptr, 1.0, 0}};
    // The frame index is printed as signed, so 4294967295 comes out as -1. Fractions get six
    // decimals, which rounds 0.123456789 to 0.123457.
    snapshot.unalteredAssociations = {{fakeEntryAddress(0x20), fakeEntryAddress(0x30), 0.0, 4294967295u},
                          {nullptr, fakeEntryAddress(0x40), 0.123456789, 7}};
    EXPECT_EQ("SnapShot PlayRate:1001  PlayScale:30000\n"
              "-- Associations to Altered Entries\n"
              "Entry:0x00000010  StoryboardTrackEntry:0xabcdef12  AssociativeStartPoint:0.250000  "
              "FrameIndexStartPoint:12\n"
              "Entry:0x1234567890  StoryboardTrackEntry:0x00000000  AssociativeStartPoint:1.000000  "
              "FrameIndexStartPoint:0\n"
              "\n"
              "-- Associations to Unaltered Entries\n"
              "Entry:0x00000020  StoryboardTrackEntry:0x00000030  AssociativeStartPoint:0.000000  "
              "FrameIndexStartPoint:-1\n"
              "Entry:0x00000000  StoryboardTrackEntry:0x00000040  AssociativeStartPoint:0.123457  "
              "FrameIndexStartPoint:7\n",
              printedSnapshot(snapshot));
}

}  // namespace
