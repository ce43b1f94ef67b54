/*
 * Turns literal node lists into ramps and ramps back into literal lists, so that a test can set up
 * and compare nodes as plain pairs. On the way in, storedSpeedRamp lays the values out as the
 * property tree that setRampNodes hands to the ramp's own deserialize. On the way out, rampNodes
 * asks getNodeCount and then getNode for each index.
 */
#pragma once
// Builds speed ramps for the tests from stored nodes, so that any node list
// (also one the editing operations would refuse) can be set up.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/speed_ramp.h"

struct StoredNode {
    double position;
    double speed;
};

// The window indices default to -1, which is no position in the list, so a caller names window
// nodes only when the test needs them.
inline std::unique_ptr<TRMediaPlayerSerializedObject> storedSpeedRamp(const std::vector<StoredNode>& nodes,
                                                                      double multiplier = 1.0, int32_t low = -1,
                                                                      int32_t high = -1, uint32_t version = 2) {
    TRSerializedProperties items;
    for (size_t i = 0; i < nodes.size(); ++i) {
        char key[64];
        // Keys count from 0 in list order and nothing is sorted: {{0, 1}, {0.5, 2}} gives
        // NormedPosition0, Speed0, NormedPosition1 and Speed1.
        std::snprintf(key, sizeof key, "NormedPosition%d", int(i));
        items[key] = TRMediaPlayerSerializedObject::create();
        items[key]->setDouble(nodes[i].position);
        std::snprintf(key, sizeof key, "Speed%d", int(i));
        items[key] = TRMediaPlayerSerializedObject::create();
        items[key]->setDouble(nodes[i].speed);
    }
    auto* vector = TRMediaPlayerSerializedObject::create();
    vector->setProperties(&items);
    TRSerializedProperties top{{"RampVector", vector}};
    top["SpeedMultiplier"] = TRMediaPlayerSerializedObject::create();
    top["SpeedMultiplier"]->setDouble(multiplier);
    top["LowTemplateWindowNodeIndex"] = TRMediaPlayerSerializedObject::create();
    top["LowTemplateWindowNodeIndex"]->setInt32(low);
    top["HighTemplateWindowNodeIndex"] = TRMediaPlayerSerializedObject::create();
    top["HighTemplateWindowNodeIndex"]->setInt32(high);
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    node->setProperties(&top);
    node->setClassName(TRMediaPlayerNormalizedBidirectionalSpeedRamp::getClassName());
    node->setVersion(version);
    return node;
}

// A usable ramp holding exactly these nodes.
inline void setRampNodes(TRMediaPlayerNormalizedBidirectionalSpeedRamp* ramp, const std::vector<StoredNode>& nodes,
                         double multiplier = 1.0, int32_t low = -1, int32_t high = -1, uint32_t version = 2) {
    // The temporary tree lives until the end of this statement, so the raw pointer stays valid for
    // the whole call.
    ramp->deserialize(storedSpeedRamp(nodes, multiplier, low, high, version).get());
}

inline std::vector<StoredNode> rampNodes(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp) {
    std::vector<StoredNode> nodes;
    uint32_t n = 0;
    ramp.getNodeCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
        // Zeroed first, so the pair holds defined values even before getNode writes it.
        StoredNode s{};
        ramp.getNode(i, &s.position, &s.speed);
        nodes.push_back(s);
    }
    return nodes;
}

inline TRTimeContext timeContext(uint32_t sourceRate, uint32_t sourceScale, uint32_t outputRate, uint32_t outputScale,
                                 double length) {
    return TRTimeContext{sourceRate, sourceScale, outputRate, outputScale, length};
}
