#include <gtest/gtest.h>

#include "engine/entries/normalized_ramp.h"
#include "engine/entries/speed_ramp.h"
#include "entries_test_util.h"

namespace {

using OpacityRamp = TRMediaPlayerNormalizedRamp;

OpacityRamp rampOf(std::initializer_list<std::pair<double, double>> nodes) {
    OpacityRamp r;
    for (const auto& n : nodes) r.addNode(n.first, n.second);
    return r;
}

double valueAt(const OpacityRamp& r, double x) {
    double v = -1;
    EXPECT_EQ(kTROk, r.evaluate(x, &v)) << x;
    return v;
}

TEST(NormalizedRamp, Evaluation) {
    const OpacityRamp rising = rampOf({{0, 0}, {1, 1}});
    EXPECT_DOUBLE_EQ(0.25, valueAt(rising, 0.25));
    EXPECT_DOUBLE_EQ(1, valueAt(rising, 1));
    const OpacityRamp dip = rampOf({{0, 1}, {0.5, 0.45}, {1, 0}});
    EXPECT_DOUBLE_EQ(0.45, valueAt(dip, 0.5));
    EXPECT_DOUBLE_EQ(0.505, valueAt(dip, 0.45));
    const OpacityRamp inner = rampOf({{0.2, 3}, {0.8, 7}});
    EXPECT_DOUBLE_EQ(3, valueAt(inner, 0));
    EXPECT_DOUBLE_EQ(7, valueAt(inner, 1));
    const OpacityRamp single = rampOf({{0.7, 0.4}});
    EXPECT_DOUBLE_EQ(0.4, valueAt(single, 0));
    EXPECT_DOUBLE_EQ(0.4, valueAt(single, 1));
    double v = 0;
    EXPECT_EQ(kTRFailed, OpacityRamp().evaluate(0.5, &v));
    EXPECT_EQ(kTRBadArgument, rising.evaluate(1.5, &v));
    EXPECT_EQ(kTRBadArgument, rising.evaluate(0.5, nullptr));
}

TEST(NormalizedRamp, NodeEdits) {
    OpacityRamp r = rampOf({{0.1, 1}, {0.5, 2}, {0.9, 3}});
    EXPECT_EQ(kTRBadArgument, r.addNode(-0.1, 1));
    EXPECT_EQ(kTROk, r.addNode(0.5, 5));  // replaces
    uint32_t count = 0;
    r.getNodeCount(&count);
    EXPECT_EQ(3u, count);
    double p = 0, v = 0;
    r.getNode(1, &p, &v);
    EXPECT_EQ(5, v);
    EXPECT_EQ(kTRBadArgument, r.setNodeValue(3, 1));
    EXPECT_EQ(kTRBadArgument, r.removeNode(3));

    EXPECT_EQ(kTRBadArgument, r.moveNode(1, 0.95, 2, false));
    EXPECT_EQ(kTRAdjusted, r.moveNode(1, 0.95, 2, true));
    r.getNode(1, &p, &v);
    EXPECT_DOUBLE_EQ(0.899, p);
    EXPECT_EQ(2, v);
    EXPECT_EQ(kTROk, r.moveNode(1, 0.6, 4, false));
    EXPECT_EQ(kTRAdjusted, r.moveNode(0, 0.95, 1, true));  // the first node stops short of the next
    r.getNode(0, &p, nullptr);
    EXPECT_DOUBLE_EQ(0.599, p);

    OpacityRamp close = rampOf({{0.1, 0}, {0.1005, 0}, {0.9, 0}});
    EXPECT_EQ(kTRAdjusted, close.moveNode(1, 0.05, 0, true));
    close.getNode(1, &p, nullptr);
    EXPECT_DOUBLE_EQ(0.10025, p);
}

TEST(NormalizedRamp, StoredFormRoundTripsAndCopies) {
    OpacityRamp r = rampOf({{0, 1}, {0.25, 0.5}, {1, 0}});
    auto node = treeOf(r);
    OpacityRamp back;
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    EXPECT_TRUE(sameTree(*node, *treeOf(back)));
    OpacityRamp copy(r), assigned;
    assigned = r;
    EXPECT_TRUE(sameTree(*node, *treeOf(copy)));
    EXPECT_TRUE(sameTree(*node, *treeOf(assigned)));
    TRSerializedProperties top, map;
    node->getProperties(&top);
    top.at("RampMap")->getProperties(&map);
    EXPECT_EQ(6u, map.size());
    EXPECT_EQ(1u, map.count("Key2"));
    EXPECT_EQ(1u, map.count("Value2"));
}

// A "RampMap" holding the given children (each a Double).
std::unique_ptr<TRMediaPlayerSerializedObject> storedRamp(std::initializer_list<const char*> keys) {
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedProperties items;
    for (const char* k : keys) {
        items[k] = TRMediaPlayerSerializedObject::create();
        items[k]->setDouble(0.5);
    }
    auto* map = TRMediaPlayerSerializedObject::create();
    map->setProperties(&items);
    TRSerializedProperties top{{"RampMap", map}};
    node->setProperties(&top);
    node->setClassName("TRMediaPlayerNormalizedRamp");
    node->setVersion(1);
    return node;
}

TEST(NormalizedRamp, CorruptStoredRampsLeaveItUnusable) {
    const std::string name = OpacityRamp::getClassName();
    const struct {
        const char* name;
        std::unique_ptr<TRMediaPlayerSerializedObject> node;
        TRStatus status;
    } cases[] = {
        {"odd child count", storedRamp({"Key0"}), kTRFailed},
        {"value of another index", storedRamp({"Key0", "Value1"}), kTRNotValid},
        {"numbered value missing", numberedRampNode(name, {0.25, std::nullopt}), kTRNotValid},
        {"numbered position missing", numberedRampNode(name, {0.0, 1.0, std::nullopt, 0.5}), kTRNotValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpacityRamp r = rampOf({{0, 1}});
        EXPECT_EQ(c.status, r.deserialize(c.node.get()));
        double v = 0;
        uint32_t n = 0;
        EXPECT_EQ(kTRNotValid, r.evaluate(0.5, &v));
        EXPECT_EQ(kTRNotValid, r.addNode(0.5, 1));
        EXPECT_EQ(kTRNotValid, r.getNodeCount(&n));
        EXPECT_FALSE(OpacityRamp(r).isUsable());
        // A good read makes it usable again.
        EXPECT_EQ(kTROk, r.deserialize(storedRamp({}).get()));
        EXPECT_TRUE(r.isUsable());
    }
    OpacityRamp r = rampOf({{0, 1}});
    TRMediaPlayerNormalizedBidirectionalSpeedRamp speed;
    EXPECT_EQ(kTRBadArgument, r.deserialize(treeOf(speed).get()));
    EXPECT_TRUE(r.isUsable());
    uint32_t n = 9;
    r.getNodeCount(&n);
    EXPECT_EQ(0u, n);
}

}  // namespace
