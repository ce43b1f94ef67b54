/*
 * Keeps a curve as a map from position (0..1) to value, guarded by a lock and by a usable flag.
 * Nodes are addressed by their rank in ascending position, so adding or removing one shifts the
 * index of those after it. deserialize clears the flag when reading the nodes fails; the editing
 * and evaluating methods then give kTRNotValid until a later read succeeds.
 */
#include "engine/entries/normalized_ramp.h"

#include <cstdio>
#include <iterator>

#include "node_writer.h"

namespace {

// NaN fails both comparisons and so is out of range.
bool inUnitRange(double x) { return x >= 0.0 && x <= 1.0; }

std::string normalizedRampKey(const char* prefix, unsigned long long index) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%llu", prefix, index);
    return key;
}

}  // namespace

TRMediaPlayerNormalizedRamp::TRMediaPlayerNormalizedRamp(const TRMediaPlayerNormalizedRamp& other)
    : TRMediaPlayerSerializable() {
    // Only the source needs locking, as nobody else can see the new object yet. A copy of an
    // unusable ramp is unusable and empty.
    gcore::AutoLock hold(other.m_lock);
    m_usable = other.m_usable;
    if (m_usable) m_nodes = other.m_nodes;
}

TRMediaPlayerNormalizedRamp& TRMediaPlayerNormalizedRamp::operator=(const TRMediaPlayerNormalizedRamp& other) {
    if (&other == this) return *this;
    // Copied out under the source's lock alone, so two ramps assigned to each
    // other from two threads cannot wait on each other.
    std::map<double, double> nodes;
    {
        gcore::AutoLock hold(other.m_lock);
        // An unusable source changes nothing here, and an unusable target stays so below:
        // assignment neither spreads nor repairs that state.
        if (!other.m_usable) return *this;
        nodes = other.m_nodes;
    }
    gcore::AutoLock hold(m_lock);
    if (m_usable) m_nodes.swap(nodes);
    return *this;
}

bool TRMediaPlayerNormalizedRamp::isUsable() const {
    gcore::AutoLock hold(m_lock);
    return m_usable;
}

// The caller must hold m_lock: addNode takes it itself, and readNodes runs under the lock of
// deserialize. A second node at the same position replaces the value of the first.
TRStatus TRMediaPlayerNormalizedRamp::addNodeUnlocked(double position, double value) {
    if (!m_usable) return kTRNotValid;
    if (!inUnitRange(position)) return kTRBadArgument;
    m_nodes[position] = value;
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::addNode(double position, double value) {
    gcore::AutoLock hold(m_lock);
    return addNodeUnlocked(position, value);
}

TRStatus TRMediaPlayerNormalizedRamp::setNodeValue(uint32_t index, double value) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    std::next(m_nodes.begin(), index)->second = value;
    return kTROk;
}

// A node may not reach or pass its neighbours, so its index survives the move. Without adjust such
// a move is refused; with it the node stops just short of the neighbour and the result is
// kTRAdjusted.
TRStatus TRMediaPlayerNormalizedRamp::moveNode(uint32_t index, double position, double value, bool adjust) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!inUnitRange(position) || index >= m_nodes.size()) return kTRBadArgument;
    constexpr double kClearance = 0.001;
    const size_t count = m_nodes.size();
    auto it = std::next(m_nodes.begin(), index);
    const double cur = it->first;
    bool adjusted = false;
    if (count > 1) {
        if (index > 0) {
            const double prev = std::prev(it)->first;
            if (position <= prev) {
                if (!adjust) return kTRBadArgument;
                // With the previous node at 0.2 and this one at 0.5, a move to 0.1 ends at 0.201.
                // If this one is at 0.2005, the gap is smaller than the clearance and the node
                // goes to the middle, 0.20025.
                position = cur - prev > kClearance ? prev + kClearance : (prev + cur) / 2;
                adjusted = true;
            }
        }
        // A position adjusted above lies between the previous node and the old place, hence below
        // the next node, and needs no second check.
        if (!adjusted && index + 1 < count) {
            const double next = std::next(it)->first;
            if (position >= next) {
                if (!adjust) return kTRBadArgument;
                position = next - cur > kClearance ? next - kClearance : (next + cur) / 2;
                adjusted = true;
            }
        }
    }
    // The key of a map entry cannot be changed, so the node is removed and inserted again. The
    // checks above keep the new position clear of the neighbours, so no other node is overwritten.
    m_nodes.erase(it);
    m_nodes[position] = value;
    return adjusted ? kTRAdjusted : kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::getNode(uint32_t index, double* position, double* value) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    auto it = std::next(m_nodes.begin(), index);
    // Either output may be null when the caller wants just the other one.
    if (position) *position = it->first;
    if (value) *value = it->second;
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::removeNode(uint32_t index) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    m_nodes.erase(std::next(m_nodes.begin(), index));
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::getNodeCount(uint32_t* count) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!count) return kTRBadArgument;
    *count = uint32_t(m_nodes.size());
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::evaluate(double x, double* value) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!value || !inUnitRange(x)) return kTRBadArgument;
    // A ramp without nodes has no value to give; the output stays untouched.
    if (m_nodes.empty()) return kTRFailed;
    if (m_nodes.size() == 1) {
        *value = m_nodes.begin()->second;
        return kTROk;
    }
    // Finds the first node at or after x. With nodes (0.2, 0) and (0.6, 1), x 0.3 gives 0.25,
    // while 0.1 and 0.9 fall outside and take the end values 0 and 1.
    auto b = m_nodes.lower_bound(x);
    if (b == m_nodes.end()) {
        *value = std::prev(b)->second;
    } else if (b == m_nodes.begin() || b->first == x) {
        *value = b->second;
    } else {
        auto a = std::prev(b);
        *value = a->second + (x - a->first) / (b->first - a->first) * (b->second - a->second);
    }
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    // Held until the node is finished, so the written pairs all come from one state of the ramp.
    gcore::AutoLock hold(m_lock);
    TRNodeWriter writer;
    writer.add("RampMap", [this](TRMediaPlayerSerializedObject* map) {
        TRNodeWriter pairs;
        unsigned long long i = 0;
        for (const auto& n : m_nodes) {
            // Pairs are numbered from 0 without gaps; readNodes builds the same names and depends
            // on that.
            pairs.addDouble(normalizedRampKey("Key", i), n.first);
            pairs.addDouble(normalizedRampKey("Value", i), n.second);
            ++i;
        }
        // The inner map carries no tag of its own.
        return pairs.finish(map, "", 0);
    });
    return writer.finish(node, getClassName(), 1);
}

TRStatus TRMediaPlayerNormalizedRamp::readNodes(const TRMediaPlayerSerializedObject* node) {
    const uint32_t version = node->getVersion();
    if (version > 1) return kTRFailed;
    // Version 0 stores children by number and version 1 by name; this applies to the outer node
    // and the map inside it alike.
    const bool numbered = version == 0;
    TRNodeChildren top;
    if (TRStatus s = top.open(node, numbered); s != kTROk) return s;
    const TRMediaPlayerSerializedObject* map = top.find("RampMap", 1025);
    if (!map) return kTRFailed;
    TRNodeChildren items;
    if (TRStatus s = items.open(map, numbered); s != kTROk) return s;
    // Positions and values come in pairs, so an odd number of children cannot be a ramp.
    if (items.size() % 2) return kTRFailed;
    if (numbered)
        return readNumberedDoublePairs(items.indexed(), [this](double position, double value) {
            return addNodeUnlocked(position, value);
        });
    // Half the child count gives the pairs to look for: four children must be Key0, Value0, Key1
    // and Value1. A gap in the numbering gives kTRNotValid.
    for (size_t i = 0; i < items.size() / 2; ++i) {
        char key[64], valueKey[64];
        std::snprintf(key, sizeof key, "Key%d", int(i));
        std::snprintf(valueKey, sizeof valueKey, "Value%d", int(i));
        // The number 0 plays no part, since this layout is searched by key.
        const TRMediaPlayerSerializedObject* k = items.find(key, 0);
        if (!k) return kTRNotValid;
        double position = 0, value = 0;
        if (TRStatus s = k->getDouble(&position); s != kTROk) return s;
        const TRMediaPlayerSerializedObject* v = items.find(valueKey, 0);
        if (!v) return kTRNotValid;
        if (TRStatus s = v->getDouble(&value); s != kTROk) return s;
        if (TRStatus s = addNodeUnlocked(position, value); s != kTROk) return s;
    }
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedRamp::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    // Comes before the class check, so a node of another class still empties a usable ramp, which
    // then remains usable.
    if (m_usable) m_nodes.clear();
    if (node->getClassName() != getClassName()) return kTRBadArgument;
    // Reading needs a usable ramp to add nodes to; the result decides. The
    // nodes an earlier failed read left behind go too, so that they never mix
    // with the nodes read now.
    m_nodes.clear();
    m_usable = true;
    const TRStatus s = readNodes(node);
    // Nodes added before a failure stay in the map, but the cleared flag keeps evaluate and
    // getNode from using them.
    m_usable = s == kTROk;
    return s;
}
