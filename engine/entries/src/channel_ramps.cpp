/*
 * Keeps one gain ramp per channel number: setGainNode makes a channel's ramp on first use,
 * evaluate looks it up, and assignment or clear replaces or empties the whole set.
 */
#include "engine/entries/channel_ramps.h"

#include <new>

using RampCollection = TRMediaPlayerChannelMappedNormalizedRampCollection;

RampCollection& RampCollection::operator=(const RampCollection& other) {
    // With either side unusable the target keeps its ramps, and the caller gets no status to tell.
    if (&other == this || !m_usable || !other.m_usable) return *this;
    gcore::AutoLock target(m_lock);
    gcore::AutoLock source(other.m_lock);
    channelRamps = other.channelRamps;
    return *this;
}

// Neither this nor deserialize touches the node; the status only reports usability.
TRStatus RampCollection::serialize(TRMediaPlayerSerializedObject*) { return m_usable ? kTROk : kTRNotValid; }

TRStatus RampCollection::deserialize(TRMediaPlayerSerializedObject*) { return m_usable ? kTROk : kTRNotValid; }

TRStatus RampCollection::setGainNode(int32_t channel, double position, double gain) {
    if (!m_usable) return kTRNotValid;
    auto it = channelRamps.find(channel);
    if (it == channelRamps.end()) {
        try {
            it = channelRamps.emplace(channel, TRMediaPlayerNormalizedRamp()).first;
        } catch (const std::bad_alloc&) {
            return kTRFailed;
        }
    }
    // A ramp made above stays in the map whatever status addNode returns.
    return it->second.addNode(position, gain);
}

TRStatus RampCollection::evaluate(int32_t channel, double position, double* gain) const {
    gcore::AutoLock hold(m_lock);
    const auto it = channelRamps.find(channel);
    // For a channel without a ramp, gain is left unwritten.
    if (it == channelRamps.end()) return kTRBadArgument;
    return it->second.evaluate(position, gain);
}

TRStatus RampCollection::clear() {
    if (!m_usable) return kTRNotValid;
    gcore::AutoLock hold(m_lock);
    channelRamps.clear();
    return kTROk;
}
