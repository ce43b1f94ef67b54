#pragma once
// The per-channel gain envelopes of an audible entry: for each audio channel
// that has one, a normalised ramp of (source position, gain factor) nodes. A
// channel without an envelope plays at gain 1. The envelopes are not stored:
// the collection writes nothing into its node and reads nothing back.
//
// Thread-safe through the collection lock, which guards the map: evaluate and
// clear take it; setGainNode expects the caller to hold it (lock/unlock), so
// an owner can combine steps; assignment takes the target's lock, then the
// source's. Each ramp's own lock is taken inside the collection lock, never
// the other way round.
//
// Status codes: 0 success; 1 not usable; 2 no envelope for the channel, or a
// position or output the ramp refuses; 5 a new channel could not be inserted
// or the envelope has no nodes.
#include <cstdint>
#include <map>

#include "engine/entries/normalized_ramp.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerChannelMappedNormalizedRampCollection : public TRMediaPlayerSerializable {
public:
    TRMediaPlayerChannelMappedNormalizedRampCollection() = default;
    ~TRMediaPlayerChannelMappedNormalizedRampCollection() override = default;
    TRMediaPlayerChannelMappedNormalizedRampCollection(const TRMediaPlayerChannelMappedNormalizedRampCollection&) =
        delete;
    // Replaces the envelopes by copies of the other's; nothing when it is the
    // same collection or either is not usable.
    TRMediaPlayerChannelMappedNormalizedRampCollection& operator=(
        const TRMediaPlayerChannelMappedNormalizedRampCollection& other);

    // 1 when not usable, else 0; the node is neither written nor read.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    // Adds (or replaces) a node of the channel's envelope, making the
    // envelope when the channel has none. The caller holds the lock.
    TRStatus setGainNode(int32_t channel, double position, double gain);
    // The channel's gain at a position 0..1; the output is left untouched
    // unless the answer is 0.
    TRStatus evaluate(int32_t channel, double position, double* gain) const;
    // Drops every envelope.
    TRStatus clear();

    void lock() const { m_lock.lock(); }
    void unlock() const { m_lock.unlock(); }
    bool isUsable() const { return m_usable; }

private:
    mutable gcore::Mutex m_lock;
    std::map<int32_t, TRMediaPlayerNormalizedRamp> channelRamps;
    // A collection whose lock could not be made is not usable.
    const bool lockCreated = m_lock.native() != nullptr;
    bool m_usable = lockCreated;
};
