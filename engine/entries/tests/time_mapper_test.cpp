/*
 * Checks how one play list position maps to seconds, frames or a fraction, counted within the
 * entry, the play list or the source. The first selector after the position picks the unit, the
 * second the scale. Mappers come from a factory that returns null for unusable input, so the
 * pointer is asserted before any query. The ramp goes in by reference, and the last test shows
 * that mappers and their copies outlive it.
 */
#include <gtest/gtest.h>

#include "engine/entries/time_mapper.h"
#include "speed_ramp_util.h"

namespace {

using Mapper = TRMediaPlayerPlayListRenderInfoTimeMapper;

TEST(TimeMapper, SecondsFramesAndFractions) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp plain;
    // A 29.97 play list of 1000 frames; the entry starts at frame 100 and
    // plays a 29.97 source of 300 frames forwards at normal speed.
    auto m = Mapper::create(1001, 30000, 130, 1000, 100, 1001, 30000, 300, 0, 1, plain);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(130u, m->getKey());
    EXPECT_EQ(1, m->isValid());
    // Frame 130 lies 30 frames into an entry that starts at 100, so the entry and source scales
    // both count 30 of 300 frames.
    EXPECT_DOUBLE_EQ(30 * 1001 / 30000.0, m->mapPosition(130, 0, 0));
    EXPECT_DOUBLE_EQ(30 * 1001 / 30000.0, m->mapPosition(130, 1, 0));
    EXPECT_DOUBLE_EQ(30 / 300.0, m->mapPosition(130, 2, 0));
    EXPECT_DOUBLE_EQ(130 * 1001 / 30000.0, m->mapPosition(130, 0, 1));
    EXPECT_EQ(130, m->mapPosition(130, 1, 1));
    EXPECT_DOUBLE_EQ(0.13, m->mapPosition(130, 2, 1));
    EXPECT_EQ(30, m->mapPosition(130, 1, 2));
    EXPECT_DOUBLE_EQ(30 / 300.0, m->mapPosition(130, 2, 2));
    EXPECT_DOUBLE_EQ(30 * 1001 / 30000.0, m->mapPosition(130, 0, 2));
    // A scale or a unit of 3 is out of range and gives 0.
    EXPECT_EQ(0, m->mapPosition(130, 0, 3));
    EXPECT_EQ(0, m->mapPosition(130, 3, 0));
    // After the entry's end the source time is 0.
    EXPECT_EQ(0, m->mapPosition(400, 1, 2));
}

TEST(TimeMapper, RefusedAndUnusableMappers) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    // Refused in turn: a play list of no frames, a frame duration of zero, and a source of no
    // frames.
    EXPECT_EQ(nullptr, Mapper::create(1001, 30000, 0, 0, 0, 1001, 30000, 300, 0, 1, ramp));
    EXPECT_EQ(nullptr, Mapper::create(0, 30000, 0, 10, 0, 1001, 30000, 300, 0, 1, ramp));
    EXPECT_EQ(nullptr, Mapper::create(1001, 30000, 0, 10, 0, 1001, 30000, 0, 0, 1, ramp));
    Mapper unusable;
    EXPECT_EQ(0, unusable.isValid());
    // A mapper without data hands the position back as it came, even for selectors out of range.
    EXPECT_EQ(1234, unusable.mapPosition(1234, 2, 2));
    EXPECT_EQ(77, unusable.mapPosition(77, 5, 9));
}

TEST(TimeMapper, LargePositionsMapExactly) {
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    auto m = Mapper::create(1001, 30000, 0, 6000000, 0, 1001, 30000, 6000000, 0, 1, ramp);
    ASSERT_NE(nullptr, m);
    // 5,000,000 x 1001 needs more than 32 bits.
    EXPECT_EQ(5000000.0 * 1001 / 30000, m->mapPosition(5000000, 0, 1));
    EXPECT_EQ(5000000.0 * 1001 / 30000, m->mapPosition(5000000, 0, 0));
    EXPECT_EQ(5000000, m->mapPosition(5000000, 1, 2));
    EXPECT_EQ(5000000.0 * 1001 / 30000, m->mapPosition(5000000, 0, 2));
}

TEST(TimeMapper, CopiesKeepTheirOwnRamp) {
    auto ramp = std::make_unique<TRMediaPlayerNormalizedBidirectionalSpeedRamp>();
    setRampNodes(ramp.get(), {{0, 2}});
    auto original = Mapper::create(1, 30, 0, 1000, 0, 1, 30, 300, 0, 1, *ramp);
    ramp.reset();
    ASSERT_NE(nullptr, original);
    // Speed 2 turns frame 10 into source frame 20, although the caller's ramp is already
    // destroyed.
    EXPECT_EQ(20, original->mapPosition(10, 1, 2));
    Mapper copy(*original);
    Mapper assigned;
    assigned = copy;
    original.reset();
    EXPECT_EQ(20, copy.mapPosition(10, 1, 2));
    EXPECT_EQ(20, assigned.mapPosition(10, 1, 2));
    EXPECT_EQ(1, assigned.isValid());
}

}  // namespace
