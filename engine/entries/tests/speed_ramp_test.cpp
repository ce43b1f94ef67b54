/*
 * Checks the bidirectional speed ramp: a list of nodes, each a clip position from 0 to 1 with a
 * speed, and a multiplier over the speeds. A first node at 0 plays forward and one at 1 backward;
 * between two nodes the speed changes evenly with output time, and after the last node it stays
 * constant. The tests set nodes through setRampNodes, read them back through rampNodes, and map
 * output units to source positions and back. Stored forms, damaged data, empty ramps and positions
 * outside the clip are covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/entries/speed_ramp.h"
#include "entries_test_util.h"
#include "speed_ramp_util.h"

namespace {

using Ramp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

// The size check returns before the loop could index past the shorter list. It leaves only this
// helper; the calling test goes on.
void expectNodes(const Ramp& ramp, const std::vector<StoredNode>& expected) {
    const std::vector<StoredNode> nodes = rampNodes(ramp);
    ASSERT_EQ(expected.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_DOUBLE_EQ(expected[i].position, nodes[i].position) << "node " << i;
        EXPECT_DOUBLE_EQ(expected[i].speed, nodes[i].speed) << "node " << i;
    }
}

TEST(SpeedRamp, NodeEditing) {
    Ramp r;
    expectNodes(r, {{0, 1}});
    double m = 0;
    r.getSpeedMultiplier(&m);
    EXPECT_EQ(1.0, m);

    setRampNodes(&r, {{0, 1}, {0.5, 2}});
    // A node between two others lands halfway in position and speed: (0 + 0.5) / 2 = 0.25 and (1 +
    // 2) / 2 = 1.5. After the last node it lands halfway to the clip's end with the same speed:
    // (0.5 + 1) / 2 = 0.75.
    r.insertNodeAfter(0);
    expectNodes(r, {{0, 1}, {0.25, 1.5}, {0.5, 2}});
    setRampNodes(&r, {{0, 1}, {0.5, 2}});
    r.insertNodeAfter(1);
    expectNodes(r, {{0, 1}, {0.5, 2}, {0.75, 2}});
    // After a node at the end the ramp runs back.
    setRampNodes(&r, {{0, 1}, {1, 1}});
    r.insertNodeAfter(1);
    expectNodes(r, {{0, 1}, {1, 1}, {0.5, 1}});
    // The inserted speed is the effective one.
    setRampNodes(&r, {{0, 2}}, 1.5);
    // The node's speed 2 times the multiplier 1.5 is stored as 3, while the existing node keeps
    // its 2.
    r.insertNodeAfter(0);
    expectNodes(r, {{0, 2}, {0.5, 3}});
    EXPECT_EQ(kTRBadArgument, r.insertNodeAfter(2));

    setRampNodes(&r, {{0, 1}, {0.3, 1}, {0.6, 1}});
    // The first node sits at an end of the clip because it sets the direction: 0.5 is refused
    // here, and 1.0 is taken below.
    EXPECT_EQ(kTRBadArgument, r.setNodePosition(0, 0.5));
    // Node 2 already stands at 0.6, and two nodes may not be moved onto one position.
    EXPECT_EQ(kTRFailed, r.setNodePosition(1, 0.6));
    EXPECT_EQ(kTRBadArgument, r.setNodePosition(1, 1.2));
    EXPECT_EQ(kTRBadArgument, r.setNodePosition(2, -0.1));
    EXPECT_EQ(kTRBadArgument, r.setNodePosition(1, std::nan("")));
    // Moving a node past its neighbour at 0.6 is allowed. The nodes keep their list order, so the
    // ramp stops being monotonic.
    EXPECT_EQ(kTROk, r.setNodePosition(1, 0.9));
    EXPECT_FALSE(r.isMonotonic());
    EXPECT_EQ(kTROk, r.setNodePosition(0, 1.0));
    EXPECT_EQ(kTRBadArgument, r.setNodeSpeed(0, 0));
    EXPECT_EQ(kTRBadArgument, r.setNodeSpeed(0, std::nan("")));
    EXPECT_EQ(kTRBadArgument, r.setSpeedMultiplier(-1));
    EXPECT_EQ(kTRBadArgument, r.setNode(7, 0.5, 1));

    setRampNodes(&r, {{0, 1}, {0.4, 2}});
    // Each position p becomes 1 - p, while the speeds and the list order stay. The reset that
    // follows keeps only the direction: one node at 1 with speed 1.
    r.reverse();
    expectNodes(r, {{1, 1}, {0.6, 2}});
    r.resetKeepingDirection();
    expectNodes(r, {{1, 1}});
    r.resetToForward();
    expectNodes(r, {{0, 1}});
}

TEST(SpeedRamp, SpeedQueries) {
    Ramp r;
    EXPECT_TRUE(r.isPlainForward());
    EXPECT_TRUE(r.hasConstantSpeed());
    // A multiplier within 1e-10 of 1 still counts as 1, so rounding noise does not turn a plain
    // clip into a ramped one.
    r.setSpeedMultiplier(1.0000000001);
    EXPECT_TRUE(r.isPlainForward());
    r.setSpeedMultiplier(2);
    EXPECT_FALSE(r.isPlainForward());
    setRampNodes(&r, {{1, 1}});
    EXPECT_FALSE(r.isPlainForward());
    // Nodes that share a position do not break the monotonic order. The earlier multiplier of 2 is
    // gone as well, since setRampNodes sets the multiplier along with the nodes.
    setRampNodes(&r, {{0.0, 1}, {0.5, 1}, {0.5, 1}});
    EXPECT_TRUE(r.isPlainForward());
    EXPECT_TRUE(r.isMonotonic());
    setRampNodes(&r, {{0, 1}, {0.5, 2}});
    EXPECT_TRUE(r.hasVaryingSpeed());
    EXPECT_FALSE(r.hasConstantSpeed());
}

TEST(SpeedRamp, StoredFormAndVersions) {
    Ramp r;
    // After the nodes come the multiplier 1.25 and the window, node indices 1 and 2, which must
    // survive the round trip.
    setRampNodes(&r, {{0, 1}, {0.5, 2}, {0.8, 0.5}}, 1.25, 1, 2);
    auto stored = treeOf(r);
    Ramp back;
    ASSERT_EQ(kTROk, back.deserialize(stored.get()));
    EXPECT_TRUE(sameTree(*stored, *treeOf(back)));
    int32_t low = 0, high = 0;
    back.getWindow(&low, &high);
    EXPECT_EQ(1, low);
    EXPECT_EQ(2, high);

    // Version-0 data keeps its version and reads back from its own output.
    auto v0 = storedSpeedRamp({{0, 1}, {0.5, 2}}, 1.0, -1, -1, 0);
    ASSERT_EQ(kTROk, back.deserialize(v0.get()));
    auto written = treeOf(back);
    EXPECT_EQ(0u, written->getVersion());
    EXPECT_EQ(kTRValueProperties, written->getValueType());
    Ramp again;
    ASSERT_EQ(kTROk, again.deserialize(written.get()));
    EXPECT_EQ(0, again.getVersion());
    // A version too new to read is kept all the same, and written back as it came.
    Ramp newer;
    // The read fails, yet the version is remembered, so writing the ramp again does not relabel
    // data this code could not read.
    EXPECT_EQ(kTRFailed, newer.deserialize(storedSpeedRamp({{0, 1}}, 1, -1, -1, 0x80000001u).get()));
    EXPECT_EQ(0x80000001u, treeOf(newer)->getVersion());

    // The oldest, numbered layout.
    TRSerializedIndexMap items;
    // Positions and speeds alternate: items 0 and 1 form the node (0, 1), items 2 and 3 the node
    // (0.5, 3). Key 1025 holds this list and 1026 the multiplier. The layout has no window, so
    // both ends read as -1.
    const double values[] = {0, 1, 0.5, 3};
    for (uint64_t i = 0; i < 4; ++i) {
        items[i] = TRMediaPlayerSerializedObject::create();
        items[i]->setDouble(values[i]);
    }
    TRSerializedIndexMap top{{1025, TRMediaPlayerSerializedObject::create()},
                             {1026, TRMediaPlayerSerializedObject::create()}};
    top[1025]->setEnumIndexMap(&items);
    top[1026]->setDouble(1.5);
    TRMediaPlayerSerializedObject numbered;
    numbered.setEnumIndexMap(&top);
    numbered.setClassName(Ramp::getClassName());
    numbered.setVersion(1);
    ASSERT_EQ(kTROk, again.deserialize(&numbered));
    expectNodes(again, {{0, 1}, {0.5, 3}});
    again.getWindow(&low, &high);
    EXPECT_EQ(-1, low);
    EXPECT_EQ(-1, high);
}

TEST(SpeedRamp, CorruptStoredRamps) {
    auto withoutMultiplier = storedSpeedRamp({{0, 1}});
    removeChild(withoutMultiplier.get(), "SpeedMultiplier");
    TRSerializedProperties top;

    auto wrongType = storedSpeedRamp({{0, 1}});
    // The map receives pointers to the node's own children, so changing the value through it edits
    // the stored tree in place.
    wrongType->getProperties(&top);
    top["SpeedMultiplier"]->setInt32(1);

    const struct {
        const char* name;
        std::unique_ptr<TRMediaPlayerSerializedObject> node;
        TRStatus status;
    } cases[] = {
        {"version 3", storedSpeedRamp({{0, 1}}, 1, -1, -1, 3), kTRFailed},
        {"no multiplier", std::move(withoutMultiplier), kTRFailed},
        {"multiplier of another type", std::move(wrongType), kTRNotAllowed},
        {"speed 0", storedSpeedRamp({{0, 1}, {0.5, 0}}), kTRFailed},
        {"negative speed", storedSpeedRamp({{0, -2}}), kTRFailed},
        {"NaN speed", storedSpeedRamp({{0, std::nan("")}}), kTRFailed},
        {"position past the end", storedSpeedRamp({{0, 1}, {1.5, 1}}), kTRFailed},
        {"multiplier 0", storedSpeedRamp({{0, 1}}, 0.0), kTRFailed},
        {"numbered speed missing", numberedRampNode(Ramp::getClassName(), {0.0, std::nullopt}, 1.0), kTRNotValid},
        {"numbered position missing", numberedRampNode(Ramp::getClassName(), {std::nullopt, 1.0}, 1.0), kTRNotValid},
    };
    const TRTimeContext context = timeContext(1, 30, 1, 30, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ramp r;
        // The status tells kinds of damage apart: a bad value or a missing multiplier gives
        // kTRFailed, a multiplier of another type kTRNotAllowed, and a gap in the numbered list
        // kTRNotValid. In each case the ramp ends up unusable, and the calls below must then
        // refuse.
        EXPECT_EQ(c.status, r.deserialize(c.node.get()));
        EXPECT_FALSE(r.isUsable());
        double d = 0;
        uint32_t f = 0;
        EXPECT_EQ(kTRNotValid, r.insertNodeAfter(0));
        EXPECT_EQ(kTRNotValid, r.setSpeedMultiplier(2));
        EXPECT_EQ(kTRNotValid, r.getRangeDuration(context, 0, 1, &d));
        EXPECT_EQ(kTRNotValid, r.mapOutputToSourceFrame(context, 0, 1, 0, &f));
        EXPECT_EQ(kTRNotValid, r.mapOutputToSourceFrame(context, 0, 1, 0, nullptr));  // before the output
        EXPECT_EQ(kTRNotValid, r.shiftWindow(context, 0, 1, 0.1, 0, &d, &d));
        // Assigning from it changes nothing.
        Ramp other;
        other.setSpeedMultiplier(3);
        // Assignment returns no status, so an unusable source is ignored: the target keeps its
        // multiplier of 3.
        other = r;
        other.getSpeedMultiplier(&d);
        EXPECT_EQ(3, d);
        // Neither way does a copy: the unusable ramp refuses first.
        uint32_t before = 0, after = 0;
        r.getNodeCount(&before);
        other.insertNodeAfter(0);
        // The status depends on the side: an unusable source is a bad argument, while an unusable
        // target answers kTRNotValid for itself.
        EXPECT_EQ(kTRBadArgument, other.copyFrom(r));
        EXPECT_EQ(kTRNotValid, r.copyFrom(other));
        r.getNodeCount(&after);
        EXPECT_EQ(before, after);
    }
}

TEST(SpeedRamp, RampWithoutNodesFailsEveryTimeOperation) {
    Ramp r;
    // Removing the last node is allowed and leaves the ramp usable but empty. That is a different
    // state from a failed read, so the time operations answer kTRFailed, not kTRNotValid.
    ASSERT_EQ(kTROk, r.removeNode(0));
    const TRTimeContext c = timeContext(1, 30, 1, 30, 100);
    double d = 0;
    uint32_t f = 0;
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(kTRFailed, r.prepare(c));
    EXPECT_EQ(kTRFailed, r.map(c, 0, 1, &f));
    EXPECT_EQ(kTRFailed, r.mapOutputToSourceFrame(c, 0, 1, 5, &f));
    EXPECT_EQ(kTRFailed, r.mapOutputFractionToSourceFrame(c, 0.5, &f));
    EXPECT_EQ(kTRFailed, r.mapSourceFractionToOutputFraction(c, 0.5, &d));
    // Adding a node needs a node to start from; a constant range needs none.
    EXPECT_EQ(kTRNotValid, r.addNodeAtSourcePosition(c, 0.5, 2));
    double from = 0, to = 0;
    EXPECT_EQ(kTROk, r.getConstantSpeedRange(c, 0.25, 0.5, &from, &to));
    EXPECT_EQ(0.25, from);
    EXPECT_EQ(0.5, to);
    EXPECT_EQ(kTRFailed, r.addNodeAtOutputPosition(c, 0.5, 2));
    EXPECT_EQ(kTRFailed, r.getSpeedAtOutputPosition(c, 0.5, &d));
    EXPECT_EQ(kTRFailed, r.makeWindowNodes(c, 0, 1, true, &lo, &hi));
    EXPECT_EQ(kTRFailed, r.shiftWindow(c, 0.2, 0.4, 0.1, 0, &d, &d));
    EXPECT_FALSE(r.isNodeAtSourcePosition(c, 0));
    // Stored data with an empty vector is read, and fails alike.
    Ramp stored;
    // Reading succeeds, so the empty list only shows when a duration is asked for.
    ASSERT_EQ(kTROk, stored.deserialize(storedSpeedRamp({}).get()));
    EXPECT_EQ(kTRFailed, stored.getRangeDuration(c, 0, 1, &d));
}

TEST(SpeedRamp, OneNodeIntegration) {
    const TRTimeContext ntsc = timeContext(1001, 30000, 1001, 30000, 300);
    Ramp r;
    uint32_t frames = 0, frame = 0;
    // map returns the length in output frames. Valid frame numbers run from 0 to 299; number 300
    // is one past the end and gives kTRPastEnd, not a clamped frame.
    ASSERT_EQ(kTROk, r.map(ntsc, 0, 1, &frames));
    EXPECT_EQ(300u, frames);
    ASSERT_EQ(kTROk, r.mapOutputToSourceFrame(ntsc, 0, 1, 299, &frame));
    EXPECT_EQ(299u, frame);
    EXPECT_EQ(kTRPastEnd, r.mapOutputToSourceFrame(ntsc, 0, 1, 300, &frame));

    const struct {
        uint32_t version;
        double speed, total;
    } lengths[] = {{0, 1, 300}, {2, 1, 300}, {0, 2, 150}, {2, 2, 150.5}};
    // Version 0 divides the whole length by the speed: 300 / 2 = 150. Version 2 divides one unit
    // less and adds a full last unit: 299 / 2 + 1 = 150.5. At speed 1 both give 300, so the
    // difference shows only at other speeds.
    for (const auto& c : lengths) {
        setRampNodes(&r, {{0, c.speed}}, 1.0, -1, -1, c.version);
        double d = 0;
        ASSERT_EQ(kTROk, r.getRangeDuration(ntsc, 0, 1, &d));
        EXPECT_DOUBLE_EQ(c.total, d) << "version " << c.version << " speed " << c.speed;
    }

    // 23.976 material on a 29.97 timeline: 1.25 output units per source unit.
    Ramp film;
    double d = 0;
    ASSERT_EQ(kTROk, film.getRangeDuration(timeContext(1001, 24000, 1001, 30000, 100), 0, 1, &d));
    // The same rule with a rate ratio of 30000 / 24000 = 1.25: 99 * 1.25 + 1 = 124.75.
    EXPECT_DOUBLE_EQ(124.75, d);

    Ramp reversed;
    setRampNodes(&reversed, {{1, 1}});
    double u = 0;
    // Backward play starts on the last unit, 299, not on the length, 300, so output 0 already lies
    // on real material.
    ASSERT_EQ(kTROk, reversed.mapOutputToSourcePosition(ntsc, 0, 1, 0, &u));
    EXPECT_DOUBLE_EQ(299, u);
    ASSERT_EQ(kTROk, reversed.mapOutputToSourcePosition(ntsc, 0, 1, 299, &u));
    EXPECT_DOUBLE_EQ(0, u);
    double f = 0;
    ASSERT_EQ(kTROk, reversed.mapSourceFractionToOutputFraction(ntsc, 0.3, &f));
    EXPECT_DOUBLE_EQ(0.7, f);
}

TEST(SpeedRamp, AcceleratingSegments) {
    // (0, 1) to (0.5, 3) over 100 units at r = 1: the first segment takes
    // 50 / 2 = 25 output units, the tail 50 / 3 more.
    const TRTimeContext c = timeContext(1, 30, 1, 30, 100);
    Ramp r;
    setRampNodes(&r, {{0, 1}, {0.5, 3}});
    double total = 0;
    ASSERT_EQ(kTROk, r.getRangeDuration(c, 0, 1, &total));
    EXPECT_DOUBLE_EQ(25 + 50.0 / 3, total);
    double f = 0;
    ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, 0.5, &f));
    EXPECT_DOUBLE_EQ(25 / total, f);
    // The speed grows with output time: acceleration 2 / 25.
    double speed = 0;
    ASSERT_EQ(kTROk, r.getSpeedAtOutputPosition(c, 12.5 / total, &speed));
    EXPECT_DOUBLE_EQ(2, speed);
    // Half an output unit decides which segment answers a time before a node.
    ASSERT_EQ(kTROk, r.getSpeedAtOutputPosition(c, 24.6 / total, &speed));
    EXPECT_DOUBLE_EQ(3, speed);
    ASSERT_EQ(kTROk, r.getSpeedAtOutputPosition(c, 24.4 / total, &speed));
    EXPECT_NEAR(1 + 24.4 * 2 / 25, speed, 1e-12);
    double u = 0;
    ASSERT_EQ(kTROk, r.mapOutputToSourcePosition(c, 0, 1, 12.5, &u));
    // The source position integrates the speed: half the acceleration, 0.04, times the time
    // squared, plus the starting speed times the time. At 12.5 that is 6.25 + 12.5 = 18.75.
    EXPECT_DOUBLE_EQ(0.04 * 12.5 * 12.5 + 12.5, u);
}

TEST(SpeedRamp, NodesAtPositions) {
    const TRTimeContext c = timeContext(1, 30, 1, 30, 100);
    Ramp r;
    setRampNodes(&r, {{0, 2}, {0.5, 3}});
    // The first node stays because the ramp starts from it; removing it here only puts its speed
    // back to 1.
    ASSERT_EQ(kTROk, r.removeNodeAtSourcePosition(c, 0.0));
    expectNodes(r, {{0, 1}, {0.5, 3}});
    EXPECT_EQ(kTRBadArgument, r.removeNodeAtSourcePosition(c, 0.3));
    ASSERT_EQ(kTROk, r.addNodeAtSourcePosition(c, 0.75, 2));
    expectNodes(r, {{0, 1}, {0.5, 3}, {0.75, 2}});
    EXPECT_TRUE(r.isNodeAtSourcePosition(c, 0.75));
    double p = 0;
    ASSERT_EQ(kTROk, r.getAdjacentNodePosition(c, 0.6, 1, &p));
    EXPECT_EQ(0.75, p);
    // The search starts strictly beyond the given position: from 0.5, where a node stands, going
    // back finds the one at 0. The sign of the argument picks the direction, so 0 is refused.
    ASSERT_EQ(kTROk, r.getAdjacentNodePosition(c, 0.5, -1, &p));
    EXPECT_EQ(0, p);
    // 0.625 lies halfway between the nodes at 0.5 and 0.75, so the answer is halfway between their
    // speeds 3 and 2. This query interpolates over source distance.
    ASSERT_EQ(kTROk, r.getSpeedAtSourcePosition(c, 0.625, &p));
    EXPECT_DOUBLE_EQ(2.5, p);
    EXPECT_EQ(kTRBadArgument, r.getAdjacentNodePosition(c, 0.6, 0, &p));

    // The third node goes back from 0.6 to 0.3, so a source position can be passed more than once
    // and has no single output time. Adding and mapping by source position are refused, and the
    // ramp stays as it was.
    setRampNodes(&r, {{0, 1}, {0.6, 1}, {0.3, 1}});
    const auto before = treeOf(r);
    EXPECT_EQ(kTRNotAllowed, r.addNodeAtSourcePosition(c, 0.1, 2));
    EXPECT_TRUE(sameTree(*before, *treeOf(r)));
    EXPECT_EQ(kTRNotAllowed, r.mapSourceFractionToOutputFraction(c, 0.1, &p));

    // Output positions: a node is found within half an output unit.
    setRampNodes(&r, {{0, 1}});
    double total = 0;
    r.getRangeDuration(c, 0, 1, &total);
    ASSERT_EQ(kTROk, r.addNodeAtOutputPosition(c, 50 / total, 2));
    EXPECT_EQ(2u, rampNodes(r).size());
    // The new node changes the speeds and with them the total. Output positions are fractions of
    // that total, so the old value no longer fits and the node's position is looked up afresh
    // through its source position.
    r.getRangeDuration(c, 0, 1, &total);
    ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, rampNodes(r)[1].position, &p));
    EXPECT_TRUE(r.isNodeAtOutputPosition(c, p));
    EXPECT_TRUE(r.isNodeAtOutputPosition(c, p + 0.4 / total));
    EXPECT_FALSE(r.isNodeAtOutputPosition(c, p + 0.6 / total));
    ASSERT_EQ(kTROk, r.removeNodeAtOutputPosition(c, p));
    EXPECT_EQ(1u, rampNodes(r).size());
}

// Outside 0..1 the operations run as they do inside: the constant-speed
// mappings clamp to the clip, and the lookups find no segment or node.
TEST(SpeedRamp, OutsideTheClipTheOperationsRunAsWritten) {
    const TRTimeContext c = timeContext(1, 30, 1, 30, 100);
    Ramp constant;
    // Starts at a value that neither call below should return, so an output left unwritten would
    // show; the -1 in fraction does the same.
    uint32_t frame = 7;
    double fraction = -1;
    ASSERT_EQ(kTROk, constant.mapOutputFractionToSourceFrame(c, 1.5, &frame));
    EXPECT_EQ(99u, frame);
    ASSERT_EQ(kTROk, constant.mapOutputFractionToSourceFrame(c, -0.5, &frame));
    EXPECT_EQ(0u, frame);
    ASSERT_EQ(kTROk, constant.mapOutputFractionToSourceFraction(c, 1.5, &fraction));
    EXPECT_EQ(1.0, fraction);
    ASSERT_EQ(kTROk, constant.mapOutputFractionToSourceFraction(c, -0.5, &fraction));
    EXPECT_EQ(0.0, fraction);

    const std::vector<StoredNode> two{{0, 1}, {0.5, 2}};
    const struct {
        const char* name;
        std::function<TRStatus(Ramp&)> op;
        TRStatus status;
    } cases[] = {
        {"source position before the first node", [&](Ramp& r) { return r.addNodeAtSourcePosition(c, -0.1, 2); },
         kTRFailed},
        {"source position past the end", [&](Ramp& r) { return r.addNodeAtSourcePosition(c, 1.5, 2); },
         kTRBadArgument},
        {"add past the output", [&](Ramp& r) { return r.addNodeAtOutputPosition(c, 2, 2); }, kTRFailed},
        {"remove past the output", [&](Ramp& r) { return r.removeNodeAtOutputPosition(c, 2); }, kTRFailed},
        {"adjacent past the output",
         [&](Ramp& r) { return r.getAdjacentNodeOutputPosition(c, 2, 1, &fraction); }, kTRFailed},
        {"frame past the output", [&](Ramp& r) { return r.mapOutputFractionToSourceFrame(c, 2, &frame); },
         kTRFailed},
        {"fraction before the output", [&](Ramp& r) { return r.mapOutputFractionToSourceFraction(c, -1, &fraction); },
         kTRFailed},
        {"not a number", [&](Ramp& r) { return r.addNodeAtOutputPosition(c, std::nan(""), 2); }, kTRBadArgument},
    };
    // A fresh two-node ramp for each case shows that a refused operation changes no node. Unlike
    // the constant ramp above, a ramp of varying speed fails outside its output instead of
    // clamping.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Ramp r;
        setRampNodes(&r, two);
        EXPECT_EQ(k.status, k.op(r));
        expectNodes(r, two);
    }
}

// Random monotonic ramps, forwards and reversed: mapping out and back stays
// within one unit, and each segment lasts its source distance over its mean
// speed.
TEST(SpeedRamp, RandomMonotonicRampsMapBothWays) {
    std::mt19937 random(1239);
    std::uniform_real_distribution<double> unit(0, 1);
    // The source timing comes first, then the output timing. The output-to-source rate ratios are
    // 1, 2.5 and 2.
    const TRTimeContext contexts[] = {timeContext(1001, 30000, 1001, 30000, 900),
                                      timeContext(1001, 24000, 1001, 60000, 480), timeContext(1, 25, 1, 50, 1000)};
    for (int trial = 0; trial < 200; ++trial) {
        const TRTimeContext c = contexts[trial % 3];
        // The context repeats every three trials and the direction every two, so the 200 trials
        // run each context both ways.
        const bool forward = trial % 2 == 0;
        std::vector<double> cuts;
        // Gives 2 to 7 nodes. The cuts lie between 0.05 and 0.95 and are sorted, and the reversed
        // ramps mirror them with 1 - x, so the positions never turn back.
        const int count = 2 + int(unit(random) * 6);
        for (int i = 1; i < count; ++i) cuts.push_back(0.05 + 0.9 * unit(random));
        std::sort(cuts.begin(), cuts.end());
        std::vector<StoredNode> nodes{{forward ? 0.0 : 1.0, 0.25 + 3 * unit(random)}};
        for (double x : cuts) nodes.push_back({forward ? x : 1 - x, 0.25 + 3 * unit(random)});
        const double multiplier = 0.5 + unit(random);
        Ramp r;
        setRampNodes(&r, nodes, multiplier);
        SCOPED_TRACE(testing::Message() << "trial " << trial);

        double total = 0;
        ASSERT_EQ(kTROk, r.getRangeDuration(c, 0, 1, &total));
        const double rRatio = (double(c.outputScale) / c.outputRate) / (double(c.sourceScale) / c.sourceRate);
        // Source units passed in one output unit at speed 1, 0.4 for the second context. There, a
        // segment over half of the 480 units at a mean speed of 2 lasts 240 / (2 * 0.4) = 300
        // output units.
        const double l = 1 / rRatio;
        double sum = 0;
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            const double vA = multiplier * nodes[i].speed, vB = multiplier * nodes[i + 1].speed;
            const double expected = std::fabs(nodes[i + 1].position - nodes[i].position) * c.sourceLength /
                                    ((vA + vB) / 2 * l);
            double fa = 0, fb = 0;
            ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, nodes[i].position, &fa));
            ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, nodes[i + 1].position, &fb));
            EXPECT_NEAR(expected, (fb - fa) * total, 1e-6) << "segment " << i;
            sum += expected;
        }
        const StoredNode& last = nodes.back();
        // From the last node to the end of the clip in play direction the speed stays at that
        // node's value. With this tail added, the sum must equal the reported total; the extra
        // last unit of a one-node ramp does not appear here.
        sum += (forward ? 1 - last.position : last.position) * c.sourceLength * rRatio / (multiplier * last.speed);
        EXPECT_NEAR(sum, total, 1e-6);

        for (int k = 0; k < 20; ++k) {
            // Stops one unit short of the total, so the time stays inside the output.
            const double t = unit(random) * (total - 1);
            double u = 0, back = 0;
            ASSERT_EQ(kTROk, r.mapOutputToSourcePosition(c, 0, 1, t, &u));
            ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, u / c.sourceLength, &back));
            // Reversed material counts its last unit from the segment's
            // start; positions held at the clip's last unit cannot go back.
            if (u > 0 && u < c.sourceLength - 1) {
                // The wider bound for reversed ramps adds the output time of one source unit at
                // the slowest speed the generator can draw, 0.25 times the multiplier.
                EXPECT_NEAR(t, back * total, forward ? 1.0 : 1.0 + rRatio / (multiplier * 0.25)) << "t " << t;
            }
            // The other way round: source to output and back, compared in source units so that the
            // bound means the same for each clip length.
            const double s = unit(random);
            double fraction = 0, source = 0;
            ASSERT_EQ(kTROk, r.mapSourceFractionToOutputFraction(c, s, &fraction));
            ASSERT_EQ(kTROk, r.mapOutputFractionToSourceFraction(c, fraction, &source));
            EXPECT_NEAR(s * c.sourceLength, source * c.sourceLength, forward ? 1.0 : 1.0 + 1e-6) << "s " << s;
        }
    }
}

}  // namespace
