#pragma once
// A piecewise-linear curve over a normalised position 0..1: nodes (position,
// value), evaluated by linear interpolation and flat outside the first and
// last node. Opacity and gain curves. Thread-safe: every operation holds the
// ramp's re-entrant lock. An assignment copies the source under the
// source's lock alone and then installs it under the target's, so no two
// ramp locks are ever held together.
#include <cstdint>
#include <map>

#include "engine/entries/serialized_object.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerNormalizedRamp : public TRMediaPlayerSerializable {
public:
    static const char* getClassName() { return "TRMediaPlayerNormalizedRamp"; }

    TRMediaPlayerNormalizedRamp() = default;
    // A copy of an unusable ramp is unusable.
    TRMediaPlayerNormalizedRamp(const TRMediaPlayerNormalizedRamp& other);
    // Nothing happens when either ramp is unusable.
    TRMediaPlayerNormalizedRamp& operator=(const TRMediaPlayerNormalizedRamp& other);
    ~TRMediaPlayerNormalizedRamp() override = default;

    // Status: 1 unusable ramp, 2 position outside 0..1 / index out of range /
    // missing output, 5 insert refused or empty ramp evaluated.
    TRStatus addNode(double position, double value);
    TRStatus setNodeValue(uint32_t index, double value);
    // Moves a node; when the new position would cross a neighbour, adjust
    // places it 0.001 short of it (or halfway when closer) and answers 38,
    // otherwise 2.
    TRStatus moveNode(uint32_t index, double position, double value, bool adjust);
    TRStatus getNode(uint32_t index, double* position, double* value) const;
    TRStatus removeNode(uint32_t index);
    TRStatus getNodeCount(uint32_t* count) const;
    TRStatus evaluate(double position, double* value) const;

    // "TRMediaPlayerNormalizedRamp" version 1 with the nodes as "Key<i>" and
    // "Value<i>" under "RampMap".
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Stored data in error leaves the ramp unusable (1, 4 or 5); another
    // class name gives 2 and an empty, usable ramp.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    bool isUsable() const;

private:
    TRStatus addNodeUnlocked(double position, double value);
    TRStatus readNodes(const TRMediaPlayerSerializedObject* node);

    mutable gcore::Mutex m_lock;
    std::map<double, double> m_nodes;
    bool m_usable = true;
};
