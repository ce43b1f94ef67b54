#include <gtest/gtest.h>

#include "engine/entries/speed_ramp.h"
#include "entries_test_util.h"
#include "speed_ramp_util.h"

namespace {

using Ramp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

const TRTimeContext kContext = timeContext(1, 30, 1, 30, 100);

// The output fractions at which a ramp's nodes play.
double fractionOf(Ramp& r, double position) {
    double f = -1;
    EXPECT_EQ(kTROk, r.mapSourceFractionToOutputFraction(kContext, position, &f));
    return f;
}

TEST(SpeedRampWindow, NodeRangeExtent) {
    Ramp r;
    setRampNodes(&r, {{0, 1}, {0.2, 1}, {0.5, 1}, {0.4, 1}});
    double lo = 0, hi = 0;
    ASSERT_EQ(kTROk, r.getNodeRangeExtent(1, 3, &lo, &hi));
    EXPECT_EQ(0.2, lo);
    EXPECT_EQ(0.5, hi);
    EXPECT_EQ(kTRBadArgument, r.getNodeRangeExtent(2, 2, &lo, &hi));
    setRampNodes(&r, {{1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(kTRFailed, r.getNodeRangeExtent(0, 2, &lo, &hi));
}

TEST(SpeedRampWindow, ShiftOfARampWithoutWindowNodesMovesTheRange) {
    Ramp r;
    double s = 0, e = 0;
    EXPECT_EQ(kTRAdjusted, r.shiftWindow(kContext, 0.2, 0.6, 0.5, 0, &s, &e));
    EXPECT_DOUBLE_EQ(0.6, s);
    EXPECT_DOUBLE_EQ(1.0, e);
    EXPECT_EQ(kTROk, r.shiftWindow(kContext, 0.2, 0.6, 1e-10, 0, &s, &e));
    EXPECT_EQ(0.2, s);
    EXPECT_EQ(0.6, e);
}

TEST(SpeedRampWindow, ShiftMovesTheWindowNodesWithinTheClip) {
    Ramp r;
    setRampNodes(&r, {{0, 1}, {0.3, 2}, {0.7, 2}});
    const double start = fractionOf(r, 0.3), end = fractionOf(r, 0.7);
    const auto before = treeOf(r);
    double s = 0, e = 0;
    EXPECT_EQ(kTRNotSupported, r.shiftWindow(kContext, start, end, 0.5, 1, &s, &e));
    EXPECT_TRUE(sameTree(*before, *treeOf(r)));
    // Any other mode only reports the range.
    EXPECT_EQ(kTRAdjusted, r.shiftWindow(kContext, start, end, 0.5, 7, &s, &e));
    EXPECT_DOUBLE_EQ(start, s);
    EXPECT_TRUE(sameTree(*before, *treeOf(r)));

    ASSERT_EQ(kTRAdjusted, r.shiftWindow(kContext, start, end, 0.5, 0, &s, &e));
    const std::vector<StoredNode> nodes = rampNodes(r);
    int32_t low = -1, high = -1;
    r.getWindow(&low, &high);
    ASSERT_GE(low, 1);
    ASSERT_EQ(int32_t(nodes.size()) - 1, high);  // the window ends at the clip's end: no guard after it
    EXPECT_DOUBLE_EQ(0.6, nodes[size_t(low)].position);
    EXPECT_DOUBLE_EQ(1.0, nodes[size_t(high)].position);
    EXPECT_EQ(2, nodes[size_t(low)].speed);
    // Normal speed until the guard before the window.
    EXPECT_EQ(1, nodes[0].speed);
    EXPECT_EQ(1, nodes[1].speed);
    EXPECT_DOUBLE_EQ(fractionOf(r, 0.6), s);
    EXPECT_DOUBLE_EQ(1.0, e);
}

TEST(SpeedRampWindow, CloseWindowAddsGuards) {
    Ramp r;
    setRampNodes(&r, {{0, 1}, {0.5, 0.5}, {0.6, 0.5}});
    int32_t low = 0, high = 0;
    ASSERT_EQ(kTROk, r.closeWindow(kContext, 1, 2, &low, &high));
    EXPECT_EQ(2, low);
    EXPECT_EQ(3, high);
    const std::vector<StoredNode> nodes = rampNodes(r);
    ASSERT_EQ(5u, nodes.size());
    EXPECT_DOUBLE_EQ(0.4825, nodes[1].position);
    EXPECT_EQ(1.0, nodes[1].speed);
    EXPECT_DOUBLE_EQ(0.6175, nodes[4].position);
    EXPECT_EQ(1.0, nodes[4].speed);
    EXPECT_EQ(kTRBadArgument, r.closeWindow(kContext, 2, 2, &low, &high));
}

TEST(SpeedRampWindow, FailedRebuildRestoresTheRamp) {
    // The window runs backwards inside a forward clip; the guard before it
    // needs monotonic positions, so the rebuild fails after it moved nodes.
    Ramp r;
    setRampNodes(&r, {{0, 1}, {0.5, 2}, {0.3, 2}}, 1.0, 1, 2);
    const auto backup = treeOf(r);
    double s = 0, e = 0;
    EXPECT_EQ(kTRNotAllowed, r.shiftWindow(kContext, 0.1, 0.2, 0.1, 0, &s, &e));
    EXPECT_TRUE(sameTree(*backup, *treeOf(r)));
    EXPECT_EQ(kTRNotAllowed, r.scaleWindow(kContext, 0.1, 0.2, 1.2, 0, &s, &e));
    EXPECT_TRUE(sameTree(*backup, *treeOf(r)));
}

TEST(SpeedRampWindow, SpeedAndScale) {
    Ramp r;
    double s = 0, e = 0;
    EXPECT_EQ(kTRBadArgument, r.setWindowSpeed(kContext, 0.2, 0.4, 0.004, 0, &s, &e));
    // Without window nodes the multiplier keeps the range's output duration;
    // it comes out of a ratio of durations, so it may miss 2 in the last
    // bit, which the speed setter reports (39, a success).
    const TRStatus status2 = r.setWindowSpeed(kContext, 0.2, 0.4, 2.0, 0, &s, &e);
    EXPECT_TRUE(status2 == kTROk || status2 == kTRSpeedDiffers) << status2;
    EXPECT_DOUBLE_EQ(0.2, s);
    EXPECT_DOUBLE_EQ(0.6, e);
    double m = 0;
    r.getSpeedMultiplier(&m);
    EXPECT_DOUBLE_EQ(2.0, m);

    setRampNodes(&r, {{0, 1}, {0.3, 1.5}, {0.5, 1.5}});
    const double start = fractionOf(r, 0.3), end = fractionOf(r, 0.5);
    double total = 0;
    r.getRangeDuration(kContext, 0, 1, &total);
    const double before = (end - start) * total;
    const TRStatus status = r.scaleWindow(kContext, start, end, 2.0, 0, &s, &e);
    ASSERT_TRUE(status == kTROk || status == kTRAdjusted) << status;
    r.getRangeDuration(kContext, 0, 1, &total);
    EXPECT_NEAR(before, (e - s) * total, 1e-6);  // the window keeps its output duration
    int32_t low = -1, high = -1;
    r.getWindow(&low, &high);
    const std::vector<StoredNode> nodes = rampNodes(r);
    EXPECT_DOUBLE_EQ(0.3, nodes[size_t(low)].position);
    EXPECT_DOUBLE_EQ(0.7, nodes[size_t(high)].position);
}

TEST(SpeedRampWindow, CopyOfAConstantSpeedWindow) {
    Ramp templ, target;
    templ.setSpeedMultiplier(2.0);
    double s = 0, e = 0;
    // 200 template frames at double speed last 100.5 output units, so the
    // window (0.25, 0.75) lasts about 50; the 400-frame target plays in
    // 200.5, so the window covers about a quarter of it.
    ASSERT_EQ(kTROk, target.copyWindowFrom(templ, 1, 30, 400, 0.1, 0.2, 1, 30, 200, 0.25, 0.75, 1, 30, &s, &e));
    const double w = 0.5 * 100.5 / 200.5;
    EXPECT_DOUBLE_EQ(0.1, s);
    EXPECT_DOUBLE_EQ(0.1 + w, e);
    double m = 0;
    target.getSpeedMultiplier(&m);
    EXPECT_EQ(2.0, m);
    // Near the end the range moves back to end at 1.
    ASSERT_EQ(kTROk, target.copyWindowFrom(templ, 1, 30, 400, 0.9, 0.9, 1, 30, 200, 0.25, 0.75, 1, 30, &s, &e));
    EXPECT_DOUBLE_EQ(1 - w, s);
    EXPECT_EQ(1.0, e);
    // A window longer than the whole target does not fit.
    const auto before = treeOf(target);
    EXPECT_EQ(kTRWindowDoesNotFit,
              target.copyWindowFrom(templ, 1, 30, 50, 0, 0, 1, 30, 200, 0.0, 1.0, 1, 30, &s, &e));
    EXPECT_TRUE(sameTree(*before, *treeOf(target)));
    EXPECT_EQ(kTRBadArgument, target.copyWindowFrom(templ, 0, 30, 50, 0, 0, 1, 30, 200, 0, 1, 1, 30, &s, &e));
}

TEST(SpeedRampWindow, CopyOfAVaryingWindowKeepsItsSpacingInSeconds) {
    Ramp templ, target;
    setRampNodes(&templ, {{0, 1}, {0.2, 2}, {0.4, 0.5}, {0.6, 1}});
    double ts = 0, te = 0;
    {
        const TRTimeContext c = timeContext(1, 30, 1, 30, 100);
        templ.mapSourceFractionToOutputFraction(c, 0.2, &ts);
        templ.mapSourceFractionToOutputFraction(c, 0.6, &te);
    }
    double s = 0, e = 0;
    // The target has twice the frames at twice the rate: the same seconds
    // of source are the same fraction of it.
    ASSERT_EQ(kTROk, target.copyWindowFrom(templ, 1, 60, 200, 0.3, 0.5, 1, 30, 100, ts, te, 1, 30, &s, &e));
    const std::vector<StoredNode> nodes = rampNodes(target);
    int32_t low = -1, high = -1;
    target.getWindow(&low, &high);
    ASSERT_EQ(2, high - low);
    EXPECT_DOUBLE_EQ(0.3, nodes[size_t(low)].position);
    EXPECT_DOUBLE_EQ(0.5, nodes[size_t(low) + 1].position);
    EXPECT_DOUBLE_EQ(0.7, nodes[size_t(high)].position);
    EXPECT_EQ(2, nodes[size_t(low)].speed);
    EXPECT_EQ(0.5, nodes[size_t(low) + 1].speed);
    EXPECT_LT(s, e);
}

}  // namespace
