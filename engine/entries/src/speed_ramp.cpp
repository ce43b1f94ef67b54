/*
 * Keeps a speed curve over a clip as nodes of position (0 to 1) and speed, with a common
 * multiplier, and reads and writes it as a tree of serialized objects. Public methods take the
 * lock, and the Unlocked helpers expect it to be held already. Each edit drops the integrated
 * segment table, which the next time operation builds again. A failed deserialize makes the ramp
 * unusable: edits then return kTRNotValid until a later deserialize succeeds.
 */
#include "engine/entries/speed_ramp.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "node_writer.h"

namespace {

// An infinite speed or factor is refused as well as one not above 0: its
// segment would have no output length, and mapping through it divides by 0.
bool finitePositive(double v) { return v > 0 && std::isfinite(v); }

// Index 2 with prefix "Speed" gives "Speed2". serialize and readStored both build their keys here,
// so the stored names stay in step.
std::string speedRampKey(const char* prefix, size_t index) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%d", prefix, int(index));
    return key;
}

}  // namespace

// A new ramp has one node at position 0 with speed 1, which isPlainForward accepts as long as the
// multiplier is 1.
TRMediaPlayerNormalizedBidirectionalSpeedRamp::TRMediaPlayerNormalizedBidirectionalSpeedRamp()
    : m_nodes{{0.0, 1.0}} {}

// Delegating first gives this object a complete default state. If the source is unusable, the
// assignment returns early and the copy simply stays a default ramp.
TRMediaPlayerNormalizedBidirectionalSpeedRamp::TRMediaPlayerNormalizedBidirectionalSpeedRamp(
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other)
    : TRMediaPlayerNormalizedBidirectionalSpeedRamp() {
    *this = other;
}

TRMediaPlayerNormalizedBidirectionalSpeedRamp::~TRMediaPlayerNormalizedBidirectionalSpeedRamp() = default;

// Takes no lock itself, so callers hold the one that guards the shared side. m_usable is not
// copied; both callers test it on source and target instead.
void TRMediaPlayerNormalizedBidirectionalSpeedRamp::copyStateFrom(
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other, bool withVersion) {
    m_nodes = other.m_nodes;
    m_speedMultiplier = other.m_speedMultiplier;
    m_segments = other.m_segments;
    m_totalOutputLength = other.m_totalOutputLength;
    m_cachedContext = other.m_cachedContext;
    m_hasCachedContext = other.m_hasCachedContext;
    m_r = other.m_r;
    m_l = other.m_l;
    m_lowWindowNode = other.m_lowWindowNode;
    m_highWindowNode = other.m_highWindowNode;
    if (withVersion) m_version = other.m_version;
}

TRMediaPlayerNormalizedBidirectionalSpeedRamp& TRMediaPlayerNormalizedBidirectionalSpeedRamp::operator=(
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other) {
    if (&other == this) return *this;
    // The source is copied out under its own lock and installed under the
    // target's: two ramps assigned to each other from two threads never hold
    // both locks.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp snapshot;
    {
        gcore::AutoLock hold(other.m_lock);
        if (!other.m_usable) return *this;
        snapshot.copyStateFrom(other, true);
    }
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return *this;
    copyStateFrom(snapshot, true);
    // The copied table is dropped at once, so the target integrates afresh on its next time
    // operation.
    invalidateUnlocked();
    return *this;
}

// Differs from operator= in that the target keeps its own version and failures are reported:
// kTRNotValid for an unusable target, kTRBadArgument for an unusable source.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::copyFrom(
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other) {
    if (&other == this) return kTROk;
    {
        gcore::AutoLock hold(m_lock);
        if (!m_usable) return kTRNotValid;
    }
    // Each lock is taken alone and is re-entrant, so a caller that already
    // holds either ramp's lock may back it up this way.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp snapshot;
    {
        gcore::AutoLock hold(other.m_lock);
        if (!other.m_usable) return kTRBadArgument;
        snapshot.copyStateFrom(other, false);
    }
    gcore::AutoLock hold(m_lock);
    // The lock was released while the source was being read, so another thread may have made this
    // ramp unusable since the first test.
    if (!m_usable) return kTRNotValid;
    copyStateFrom(snapshot, false);
    return kTROk;
}

bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::isUsable() const {
    gcore::AutoLock hold(m_lock);
    return m_usable;
}

int32_t TRMediaPlayerNormalizedBidirectionalSpeedRamp::getVersion() const {
    gcore::AutoLock hold(m_lock);
    return m_version;
}

// Clearing m_hasCachedContext is what forces the next prepareUnlocked to integrate again. m_r, m_l
// and the cached context keep old values, so they mean nothing until that has happened.
void TRMediaPlayerNormalizedBidirectionalSpeedRamp::invalidateUnlocked() {
    m_segments.clear();
    m_totalOutputLength = 0;
    m_hasCachedContext = false;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::invalidate() {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    invalidateUnlocked();
    return kTROk;
}

// The first node decides the direction: at 0 the clip runs forward, anywhere else it counts as
// reversed. An empty ramp answers false, so callers that need a default have to test for emptiness
// themselves.
bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::forwardUnlocked() const {
    return !m_nodes.empty() && std::fabs(m_nodes[0].position) <= 1e-9;
}

// Speeds are compared exactly and without the multiplier, which scales all of them alike. With no
// node or one node the answer is false.
bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::varyingUnlocked() const {
    for (const Node& n : m_nodes)
        if (n.speed != m_nodes[0].speed) return true;
    return false;
}

// Positions must not turn back against the direction set by the first node: 0, 0.4, 0.8 passes,
// and so does 1, 0.6, 0, but 0, 0.8, 0.4 does not. Equal neighbours pass here; prepareUnlocked
// refuses them later.
bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::monotonicUnlocked() const {
    if (!m_usable || m_nodes.size() <= 1) return true;
    const bool forward = forwardUnlocked();
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        if (forward && m_nodes[i].position < m_nodes[i - 1].position) return false;
        if (!forward && m_nodes[i].position > m_nodes[i - 1].position) return false;
    }
    return true;
}

// Adds a node after index, halfway to the next one. After the last node it goes halfway to a clip
// end, so with nodes at 0 and 0.4 the new one lands at 0.7. The add methods use this to make room
// and then overwrite both position and speed through setNodeUnlocked.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::insertNodeAfterUnlocked(uint32_t index) {
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    const double m = m_speedMultiplier;
    const size_t n = m_nodes.size();
    if (n == 1) {
        m_nodes.push_back({0.5, m * m_nodes[0].speed});
    } else if (index + 1 < n) {
        const Node& a = m_nodes[index];
        const Node& b = m_nodes[index + 1];
        // Built as a separate value because a and b refer into the vector, and the insert may move
        // its elements.
        const Node mid{(a.position + b.position) / 2, (m * a.speed + m * b.speed) / 2};
        m_nodes.insert(m_nodes.begin() + long(index) + 1, mid);
    } else {
        const double x = m_nodes[n - 1].position;
        const double end = x == 1.0 ? 0.0 : x == 0.0 ? 1.0 : (x > m_nodes[n - 2].position ? 1.0 : 0.0);
        m_nodes.push_back({(x + end) / 2, m * m_nodes[n - 1].speed});
    }
    invalidateUnlocked();
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::insertNodeAfter(uint32_t index) {
    gcore::AutoLock hold(m_lock);
    return insertNodeAfterUnlocked(index);
}

// The first node may sit only on a clip end, since its position fixes the direction. Later nodes
// may lie anywhere from 0 to 1 but not exactly on a neighbour, where the segment between the two
// would have no length. Order is not checked here; operations that depend on it ask
// monotonicUnlocked.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNodePositionUnlocked(uint32_t index, double position) {
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    if (index == 0) {
        if (position != 0.0 && position != 1.0) return kTRBadArgument;
    } else {
        // Every node stays inside the clip, or the integration loses meaning.
        if (!(position >= 0.0 && position <= 1.0)) return kTRBadArgument;
        if (position == m_nodes[index - 1].position) return kTRFailed;
        if (index + 1 < m_nodes.size() && position == m_nodes[index + 1].position) return kTRFailed;
    }
    m_nodes[index].position = position;
    invalidateUnlocked();
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNodePosition(uint32_t index, double position) {
    gcore::AutoLock hold(m_lock);
    return setNodePositionUnlocked(index, position);
}

// Takes the speed before the multiplier. The index and value are checked before anything is
// written, so a refusal leaves both the node and the segment table as they were.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNodeSpeedUnlocked(uint32_t index, double speed) {
    if (!m_usable) return kTRNotValid;
    if (!finitePositive(speed) || index >= m_nodes.size()) return kTRBadArgument;
    m_nodes[index].speed = speed;
    invalidateUnlocked();
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNodeSpeed(uint32_t index, double speed) {
    gcore::AutoLock hold(m_lock);
    return setNodeSpeedUnlocked(index, speed);
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNodeUnlocked(uint32_t index, double position,
                                                                       double speed) {
    if (!m_usable) return kTRNotValid;
    // The speed is checked before the position is stored. Otherwise a bad speed would be refused
    // only after the node had already moved.
    if (!finitePositive(speed) || index >= m_nodes.size()) return kTRBadArgument;
    if (TRStatus s = setNodePositionUnlocked(index, position); s != kTROk) return s;
    return setNodeSpeedUnlocked(index, speed);
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setNode(uint32_t index, double position, double speed) {
    gcore::AutoLock hold(m_lock);
    return setNodeUnlocked(index, position, speed);
}

// Either output may be null when only the other value is wanted. The speed comes back as stored,
// without the multiplier.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::getNode(uint32_t index, double* position,
                                                               double* speed) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    if (position) *position = m_nodes[index].position;
    if (speed) *speed = m_nodes[index].speed;
    return kTROk;
}

// The last remaining node can be removed too. The ramp is then empty and time operations fail
// until a node is set up again, for example by resetToForward.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::removeNode(uint32_t index) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (index >= m_nodes.size()) return kTRBadArgument;
    m_nodes.erase(m_nodes.begin() + long(index));
    invalidateUnlocked();
    return kTROk;
}

// Answers for an unusable ramp as well, unlike getNode, so the count may include nodes that a
// failed read left behind.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::getNodeCount(uint32_t* count) const {
    if (!count) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    *count = uint32_t(m_nodes.size());
    return kTROk;
}

// Mirrors positions but keeps the node order and speeds: 0, 0.25, 1 becomes 1, 0.75, 0. The first
// node moves to the other end, which turns the direction round, and node indices held elsewhere
// still name the same nodes.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::reverse() {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    for (Node& n : m_nodes) n.position = 1.0 - n.position;
    invalidateUnlocked();
    return kTROk;
}

// Leaves one node of speed 1 at the given end and returns the multiplier and window indices to
// their defaults. The version and m_usable are not touched.
void TRMediaPlayerNormalizedBidirectionalSpeedRamp::resetUnlocked(double position) {
    m_nodes.assign(1, Node{position, 1.0});
    m_speedMultiplier = 1.0;
    m_lowWindowNode = m_highWindowNode = -1;
    invalidateUnlocked();
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::clear() {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    resetUnlocked(0.0);
    // The reset leaves one node, which is removed here, so the ramp ends up empty. Unlike after
    // resetToForward, time operations then return kTRFailed.
    m_nodes.clear();
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::resetToForward() {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    resetUnlocked(0.0);
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::resetKeepingDirection() {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    // Emptiness is tested first because forwardUnlocked answers false for a ramp without nodes,
    // which would otherwise come back reversed.
    resetUnlocked(!m_nodes.empty() && !forwardUnlocked() ? 1.0 : 0.0);
    return kTROk;
}

// The factor scales every node at integration time and the stored node speeds stay as they are.
// Setting it twice therefore replaces the factor and does not compound it.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::setSpeedMultiplier(double factor) {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!finitePositive(factor)) return kTRBadArgument;
    m_speedMultiplier = factor;
    invalidateUnlocked();
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::getSpeedMultiplier(double* factor) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!factor) return kTRBadArgument;
    *factor = m_speedMultiplier;
    return kTROk;
}

bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::hasVaryingSpeed() const {
    gcore::AutoLock hold(m_lock);
    return m_usable && varyingUnlocked();
}

// The exact opposite of hasVaryingSpeed, so an unusable ramp counts as constant.
bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::hasConstantSpeed() const {
    gcore::AutoLock hold(m_lock);
    return !m_usable || !varyingUnlocked();
}

bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::isMonotonic() const {
    gcore::AutoLock hold(m_lock);
    return monotonicUnlocked();
}

// Tells whether the ramp leaves the clip as it is: every speed times the multiplier must be 1 to
// within 1e-9, and no node may lie before the first. Speed 2 with multiplier 0.5 qualifies. An
// empty ramp does too, while a single node at 1.0 plays backwards and does not.
bool TRMediaPlayerNormalizedBidirectionalSpeedRamp::isPlainForward() const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return false;
    if (m_nodes.empty()) return true;
    if (m_nodes.size() == 1 && m_nodes[0].position == 1.0) return false;
    for (const Node& n : m_nodes) {
        const double v = n.speed * m_speedMultiplier;
        if (!(v > 0.999999999 && v < 1.000000001) || n.position < m_nodes[0].position) return false;
    }
    return true;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::getWindow(int32_t* low, int32_t* high) const {
    gcore::AutoLock hold(m_lock);
    if (!m_usable) return kTRNotValid;
    if (!low || !high) return kTRBadArgument;
    *low = m_lowWindowNode;
    *high = m_highWindowNode;
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    TRNodeWriter writer;
    // Nodes go into a child of their own as numbered pairs, NormedPosition0 with Speed0 and so on.
    // readStored counts on that pairing when it halves the number of items.
    writer.add("RampVector", [this](TRMediaPlayerSerializedObject* vector) {
        TRNodeWriter nodes;
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            nodes.addDouble(speedRampKey("NormedPosition", i), m_nodes[i].position);
            nodes.addDouble(speedRampKey("Speed", i), m_nodes[i].speed);
        }
        return nodes.finish(vector, "", 0);
    });
    writer.addDouble("SpeedMultiplier", m_speedMultiplier);
    writer.addInt32("LowTemplateWindowNodeIndex", m_lowWindowNode);
    writer.addInt32("HighTemplateWindowNodeIndex", m_highWindowNode);
    return writer.finish(node, getClassName(), uint32_t(m_version));
}

// Appends to m_nodes and writes the members directly, so the caller must have reset the ramp
// beforehand. On an error the members stay partly filled, and deserialize then marks the ramp
// unusable.
TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::readStored(const TRMediaPlayerSerializedObject* node) {
    const uint32_t version = node->getVersion();
    if (version > 2) return kTRFailed;
    const uint32_t type = node->getValueType();
    bool numbered;
    // Versions 0 and 1 may use either layout, numbered or named, while version 2 must be named. A
    // version 1 index map is read by number; the same map under version 2 gives kTRNotAllowed.
    if (version <= 1 && type == kTRValueEnumIndexMap)
        numbered = true;
    else if (type == kTRValueProperties)
        numbered = false;
    else
        return kTRNotAllowed;
    TRNodeChildren top;
    if (TRStatus s = top.open(node, numbered); s != kTROk) return s;

    const TRMediaPlayerSerializedObject* vector = top.find("RampVector", 1025);
    if (!vector) return kTRFailed;
    TRNodeChildren items;
    if (TRStatus s = items.open(vector, numbered); s != kTROk) return s;
    // Positions and speeds come in pairs, so an odd number of items means that one half of a pair
    // is missing.
    if (items.size() % 2) return kTRFailed;
    if (numbered) {
        TRStatus s = readNumberedDoublePairs(items.indexed(), [this](double position, double speed) {
            m_nodes.push_back(Node{position, speed});
            return kTROk;
        });
        if (s != kTROk) return s;
    } else {
        // Keys must run from 0 without a gap. With four items, NormedPosition0, Speed0,
        // NormedPosition1 and Speed1 all have to be present.
        for (size_t i = 0; i < items.size() / 2; ++i) {
            const TRMediaPlayerSerializedObject* p = items.find(speedRampKey("NormedPosition", i), 0);
            const TRMediaPlayerSerializedObject* v = items.find(speedRampKey("Speed", i), 0);
            if (!p || !v) return kTRNotValid;
            Node n{};
            if (TRStatus s = p->getDouble(&n.position); s != kTROk) return s;
            if (TRStatus s = v->getDouble(&n.speed); s != kTROk) return s;
            m_nodes.push_back(n);
        }
    }
    const TRMediaPlayerSerializedObject* multiplier = top.find("SpeedMultiplier", 1026);
    if (!multiplier) return kTRFailed;
    if (TRStatus s = multiplier->getDouble(&m_speedMultiplier); s != kTROk) return s;
    // The window indices are optional and keep the -1 set by the reset when absent, whereas the
    // node list and the multiplier are required.
    if (const TRMediaPlayerSerializedObject* low = top.find("LowTemplateWindowNodeIndex", 1027))
        if (TRStatus s = low->getInt32(&m_lowWindowNode); s != kTROk) return s;
    if (const TRMediaPlayerSerializedObject* high = top.find("HighTemplateWindowNodeIndex", 1028))
        if (TRStatus s = high->getInt32(&m_highWindowNode); s != kTROk) return s;

    // Speeds and positions from outside are checked here: a speed not above
    // 0 or a position outside the clip makes every time mapping meaningless.
    if (!finitePositive(m_speedMultiplier)) return kTRFailed;
    for (const Node& n : m_nodes)
        if (!finitePositive(n.speed) || !(n.position >= 0.0 && n.position <= 1.0)) return kTRFailed;
    return kTROk;
}

TRStatus TRMediaPlayerNormalizedBidirectionalSpeedRamp::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    gcore::AutoLock hold(m_lock);
    // A usable ramp is emptied before the class name is compared, so a node of another class still
    // costs it its contents although it stays usable.
    if (m_usable) {
        resetUnlocked(0.0);
        m_nodes.clear();
    }
    if (node->getClassName() != getClassName()) return kTRBadArgument;
    // The same 32 bits, so that whatever version was read is written back unchanged.
    m_version = static_cast<int32_t>(node->getVersion());
    // The nodes an earlier failed read left behind go too, so that they never
    // mix with the nodes read now.
    resetUnlocked(0.0);
    m_nodes.clear();
    const TRStatus s = readStored(node);
    // A failed read blocks the ramp and a good one frees it again. This method does not refuse an
    // unusable ramp, so reading once more is the way to recover.
    m_usable = s == kTROk;
    return s;
}
