#include "engine/entries/entry_audible.h"

#include <cmath>

#include "engine/entries/numeric.h"
#include "engine/entries/timecode.h"
#include "entry_stored_form.h"
#include "fade_envelope.h"

using Audible = TRMediaPlayerPlayListEntryAudible;
using AudibleTransition = TRMediaPlayerPlayListEntryTransitionAudible;

Audible::TRMediaPlayerPlayListEntryAudible() = default;

Audible::TRMediaPlayerPlayListEntryAudible(const Audible& other) : TRMediaPlayerPlayListEntry(other) {
    if (isValid()) copyAudioMembers(other);
}

Audible& Audible::operator=(const Audible& other) {
    if (&other == this) return *this;
    m_transition.reset();
    TRMediaPlayerPlayListEntry::operator=(other);
    copyAudioMembers(other);
    return *this;
}

Audible::~TRMediaPlayerPlayListEntryAudible() {
    gcore::AutoLock hold(entryMutex());
    m_transition.reset();
}

void Audible::copyAudioMembers(const Audible& other) {
    m_audioSampleRate = other.m_audioSampleRate;
    m_videoFrameRate = other.m_videoFrameRate;
    m_videoFrameScale = other.m_videoFrameScale;
    m_muted = other.m_muted;
    normalizedMasterGain = other.normalizedMasterGain;
    m_rampedGain = other.m_rampedGain;
    fadeInDurationSeconds = other.fadeInDurationSeconds;
    fadeOutDurationSeconds = other.fadeOutDurationSeconds;
    m_transition = AudibleTransition::clone(other.m_transition.get());
}

// ---- lengths

TRStatus Audible::getSourceFrameCount(uint32_t* count) const {
    if (!count) return kTRBadArgument;
    if (!isValid() || m_audioSampleRate == 0) return kTRNotValid;
    if (m_videoFrameRate == 0) return kTRBadArgument;
    // samples / (rate / scale x sampleRate), rounded up, in integers: a count
    // that is a whole number of frames must not gain one from rounding.
    const uint64_t samples = uint64_t(numFramesValue()) * m_videoFrameScale;
    const uint64_t perFrame = uint64_t(m_videoFrameRate) * m_audioSampleRate;
    const uint64_t frames = samples / perFrame + (samples % perFrame ? 1 : 0);
    *count = frames > UINT32_MAX ? UINT32_MAX : uint32_t(frames);
    return kTROk;
}

TRStatus Audible::mapThroughSpeedRamp(uint32_t rate, uint32_t scale, uint32_t* frames) {
    return mapSection(rate, scale, 0.0, 1.0, frames);
}

TRStatus Audible::mapThroughSpeedRampScaled(uint32_t rate, uint32_t scale, uint32_t* frames) {
    return mapSection(rate, scale, pointInValue(), pointOutValue(), frames);
}

TRStatus Audible::getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const {
    *rate = m_videoFrameRate;
    *scale = m_videoFrameScale;
    return getSourceFrameCount(frames);
}

TRStatus Audible::getWholeSourceFrames(uint32_t* count) {
    if (m_videoFrameRate == 0 || m_videoFrameScale == 0) return kTRNotAllowed;
    return mapThroughSpeedRamp(m_videoFrameRate, m_videoFrameScale, count);
}

// ---- points by frame and timecode

TRStatus Audible::setPointFrameAt(bool out, uint32_t frame) {
    if (!isValid()) return kTRNotValid;
    uint32_t count = 0;
    if (TRStatus s = mapThroughSpeedRamp(m_videoFrameRate, m_videoFrameScale, &count); s != kTROk) return s;
    if (frame >= count) return kTRBadArgument;
    const double position = count < 2 ? 0.0 : double(frame) / (count - 1);
    return out ? setPointOut(position) : setPointIn(position);
}

TRStatus Audible::pointFrameAt(bool out, uint32_t* frame) {
    if (!isValid()) return kTRNotValid;
    if (!frame) return kTRBadArgument;
    uint32_t count = 0;
    if (TRStatus s = mapThroughSpeedRamp(m_videoFrameRate, m_videoFrameScale, &count); s != kTROk) return s;
    const double p = out ? pointOutValue() : pointInValue();
    const int64_t f = count == 0 ? 0 : roundNonNegative(double(count - 1) * p);
    *frame = f > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(f);
    return kTROk;
}

TRStatus Audible::setPointInFrame(uint32_t frame) { return setPointFrameAt(false, frame); }
TRStatus Audible::getPointInFrame(uint32_t* frame) { return pointFrameAt(false, frame); }
TRStatus Audible::setPointOutFrame(uint32_t frame) { return setPointFrameAt(true, frame); }
TRStatus Audible::getPointOutFrame(uint32_t* frame) { return pointFrameAt(true, frame); }

TRStatus Audible::pointTimecode(bool out, uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    if (!isValid()) return kTRNotValid;
    if (!text || format < 1 || format > 4) return kTRBadArgument;
    if (out && (rate == 0 || scale == 0)) {
        rate = 1001;
        scale = 30000;
    }
    uint32_t count = 0;
    if (TRStatus s = mapThroughSpeedRamp(rate, scale, &count); s != kTROk) return s;
    const double f = std::trunc(count * (out ? pointOutValue() : pointInValue()));
    const uint32_t frame = f > 0 ? (f < 4294967295.0 ? uint32_t(f) : UINT32_MAX) : 0;
    *text = formatTimecode(rate, scale, frame, false, std::string());
    return kTROk;
}

TRStatus Audible::getPointInTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return pointTimecode(false, rate, scale, format, text);
}

TRStatus Audible::getPointInTimecode(int32_t format, std::string* text) {
    if (!isValid()) return kTRNotValid;
    return getPointInTimecode(m_videoFrameRate, m_videoFrameScale, format, text);
}

TRStatus Audible::getPointOutTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return pointTimecode(true, rate, scale, format, text);
}

TRStatus Audible::getPointOutTimecode(int32_t format, std::string* text) {
    if (!isValid()) return kTRNotValid;
    return getPointOutTimecode(m_videoFrameRate, m_videoFrameScale, format, text);
}

// ---- gain, mute, fades

TRStatus Audible::setNormalizedMasterGain(double gain) {
    if (!isValid()) return kTRNotValid;
    if (!(gain >= 0)) return kTRBadArgument;
    normalizedMasterGain = gain;
    return kTROk;
}

TRStatus Audible::getNormalizedMasterGain(double* gain) const {
    if (!isValid()) return kTRNotValid;
    if (!gain) return kTRBadArgument;
    *gain = normalizedMasterGain;
    return kTROk;
}

TRStatus Audible::setMuted(bool muted) {
    m_muted = muted;
    return kTROk;
}

TRStatus Audible::setFadeDurations(double fadeIn, double fadeOut) {
    if (!isValid()) return kTRNotValid;
    fadeInDurationSeconds = fadeIn;
    fadeOutDurationSeconds = fadeOut;
    return kTROk;
}

TRStatus Audible::getFadeDurations(double* fadeIn, double* fadeOut) const {
    if (fadeIn) *fadeIn = fadeInDurationSeconds;
    if (fadeOut) *fadeOut = fadeOutDurationSeconds;
    return kTROk;
}

TRStatus Audible::computeFadeGain(uint32_t rate, uint32_t scale, double position, double* gain) {
    if (!isValid()) return kTRNotValid;
    uint32_t count = 0;
    if (TRStatus s = mapThroughSpeedRamp(rate, scale, &count); s != kTROk) return s;
    const double seconds = double(rate) * count / scale;
    return evaluateFadeEnvelope(seconds, pointInValue(), pointOutValue(), fadeInDurationSeconds,
                                fadeOutDurationSeconds, position, gain);
}

TRStatus Audible::getRampedGain(TRMediaPlayerChannelMappedNormalizedRampCollection* collection) const {
    if (!isValid()) return kTRNotValid;
    if (!collection) return kTRBadArgument;
    *collection = m_rampedGain;
    return kTROk;
}

TRStatus Audible::setChannelGainNode(int32_t channel, double position, double gain) {
    if (!isValid() || !m_rampedGain.isUsable()) return kTRNotValid;
    m_rampedGain.lock();
    const TRStatus s = m_rampedGain.setGainNode(channel, position, gain);
    m_rampedGain.unlock();
    return s;
}

uint32_t Audible::samplesForFrames(uint32_t rate, uint32_t scale, uint32_t frames, uint32_t sampleRate) {
    if (scale == 0) return 0;
    // rate / scale x frames x sampleRate in integers, so that a whole number
    // of samples is not lost to rounding; a count past 32 bits is held at the
    // largest, as narrowing it would wrap.
    const unsigned __int128 samples = (unsigned __int128)rate * frames * sampleRate / scale;
    return samples > UINT32_MAX ? UINT32_MAX : uint32_t(samples);
}

TRStatus Audible::getAudioSampleRate(uint32_t* rate) const {
    if (!rate) return kTRBadArgument;
    *rate = m_audioSampleRate;
    return kTROk;
}

TRStatus Audible::getSampleCount(uint32_t* count) const {
    if (!count) return kTRBadArgument;
    *count = numFramesValue();
    return kTROk;
}

TRStatus Audible::getVideoFrameRate(uint32_t* rate, uint32_t* scale) const {
    if (rate) *rate = m_videoFrameRate;
    if (scale) *scale = m_videoFrameScale;
    return kTROk;
}

// ---- source mapping

TRStatus Audible::getSourceFrame(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                 uint32_t* sourceFrame) {
    return mapToSourceFrame(rate, scale, from, to, outputFrame, sourceFrame);
}

TRStatus Audible::getSourceFrame(uint32_t rate, uint32_t scale, uint32_t outputFrame, uint32_t* sourceFrame) {
    return mapToSourceFrame(rate, scale, pointInValue(), pointOutValue(), outputFrame, sourceFrame);
}

TRStatus Audible::getSourcePosition(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                    double* sourcePosition) {
    return mapToSourcePosition(rate, scale, from, to, outputFrame, sourcePosition);
}

TRStatus Audible::getSourcePosition(uint32_t rate, uint32_t scale, uint32_t outputFrame, double* sourcePosition) {
    return mapToSourcePosition(rate, scale, pointInValue(), pointOutValue(), outputFrame, sourcePosition);
}

TRStatus Audible::getSourcePositionAtPosition(uint32_t rate, uint32_t scale, double position,
                                              double* sourcePosition) {
    return mapToSourceFraction(rate, scale, position, sourcePosition);
}

TRStatus Audible::getDurationSeconds(uint32_t rate, uint32_t scale, double from, double to, double* seconds) {
    if (!isValid()) return kTRNotValid;
    if (from < 0 || to > 1 || from > to || scale == 0 || rate == 0 || !seconds) return kTRBadArgument;
    if (from == to) {
        *seconds = double(rate) / scale;
        return kTROk;
    }
    uint32_t count = 0;
    if (TRStatus s = mapThroughSpeedRamp(rate, scale, &count); s != kTROk) return s;
    *seconds = double(rate) * count / scale * (to - from);
    return kTROk;
}

// ---- transition and timing adoption

TRStatus Audible::setTransition(const AudibleTransition* transition) {
    std::unique_ptr<AudibleTransition> copy = AudibleTransition::clone(transition);
    gcore::AutoLock hold(entryMutex());
    m_transition = std::move(copy);
    return kTROk;
}

TRStatus Audible::setTransitionIfValid(const AudibleTransition* transition) {
    return isValid() ? setTransition(transition) : kTRNotValid;
}

TRStatus Audible::adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                                int32_t mode) {
    if (!isValid()) return kTRNotValid;
    auto* audible = dynamic_cast<Audible*>(other);
    if (!audible) return kTRBadArgument;
    if (TRStatus s = TRMediaPlayerPlayListEntry::adoptTimingOf(other, outputRate, outputScale, mode); s != kTROk)
        return s;
    int32_t restriction = 0;
    if (TRStatus s = other->getTemplateRestriction(&restriction); s != kTROk) return s;
    if (mode == 1 && restriction == kReplacementRequired)
        m_muted = other->getEntryType() == kSilence ? true : audible->m_muted;
    else if (mode == 3)
        m_muted = audible->m_muted;
    std::unique_ptr<AudibleTransition> copy = trCopyTransitionOf(other, audible->m_transition);
    gcore::AutoLock hold(entryMutex());
    m_transition = std::move(copy);
    return kTROk;
}

// ---- stored form

TRStatus Audible::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    auto fields = [this](TRNodeWriter& writer) {
        writer.addUInt32("AudioSampleRate", m_audioSampleRate);
        writer.addUInt32("VideoFrameRate", m_videoFrameRate);
        writer.addUInt32("VideoFrameScale", m_videoFrameScale);
        writer.addObject("RampedGain", m_rampedGain);
        writer.addDouble("FadeInDurationSeconds", fadeInDurationSeconds);
        writer.addDouble("FadeOutDurationSeconds", fadeOutDurationSeconds);
        writer.addBool("Muted", m_muted);
    };
    return trWriteEntryBase(this, node, getClassName(), kVersion, fields, entryMutex(), m_transition);
}

TRStatus Audible::readStored(const TRMediaPlayerSerializedObject* node) {
    TRNodeChildren children;
    if (TRStatus s = trOpenEntryNode(node, kVersion, 2, &children, this, &deserializeBaseClass); s != kTROk) return s;
    TRMediaPlayerSerializedObject* c = nullptr;
    const struct {
        const char* key;
        uint64_t number;
        uint32_t* value;
    } counts[] = {{"AudioSampleRate", 1025, &m_audioSampleRate},
                  {"VideoFrameRate", 1026, &m_videoFrameRate},
                  {"VideoFrameScale", 1027, &m_videoFrameScale}};
    for (const auto& k : counts) {
        if (!(c = children.find(k.key, k.number))) return kTRFailed;
        if (TRStatus s = c->getUInt32(k.value); s != kTROk) return s;
    }
    if (!(c = children.find("RampedGain", 1030))) return kTRFailed;
    if (TRStatus s = m_rampedGain.deserialize(c); s != kTROk) return s;
    if (!(c = children.find("FadeInDurationSeconds", 1031))) return kTRFailed;
    if (TRStatus s = c->getDouble(&fadeInDurationSeconds); s != kTROk) return s;
    if (!(c = children.find("FadeOutDurationSeconds", 1032))) return kTRFailed;
    if (TRStatus s = c->getDouble(&fadeOutDurationSeconds); s != kTROk) return s;
    m_muted = false;
    if ((c = children.find("Muted", 1033)))
        if (TRStatus s = c->getBool(&m_muted); s != kTROk) return s;
    auto sectionSeconds = [this](double* seconds) {
        setValid(true);  // the length is asked for in the middle of the read
        uint32_t count = 0;
        if (TRStatus m = mapThroughSpeedRamp(m_videoFrameRate, m_videoFrameScale, &count); m != kTROk) return m;
        *seconds = (pointOutValue() - pointInValue()) * m_videoFrameRate * double(count) / m_videoFrameScale;
        return kTROk;
    };
    if (TRStatus s = trReadEntryTransition(children, 1028, m_videoFrameScale != 0, sectionSeconds, entryMutex(),
                                           &m_transition);
        s != kTROk)
        return s;
    if (node->getVersion() == 0) restoreLegacySection();
    return kTROk;
}

TRStatus Audible::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    trDropTransition(entryMutex(), &m_transition);
    // What was read before a failure stays; the flag tells the owner.
    setValid(readStored(node) == kTROk);
    return kTROk;
}

// ---- variable-length sources

using AudibleVariable = TRMediaPlayerPlayListEntryAudibleVariableLengthSource;

TRStatus AudibleVariable::setAudioSampleRate(uint32_t rate) {
    if (!isValid()) return kTRNotValid;
    if (rate == 0) return kTRBadArgument;
    setAudioSampleRateValue(rate);
    return kTROk;
}

TRStatus AudibleVariable::setSampleCount(uint32_t count) {
    if (!isValid()) return kTRNotValid;
    if (count == 0) return kTRBadArgument;
    setNumFrames(count);
    return kTROk;
}

TRStatus AudibleVariable::setDurationFrames(uint32_t frames) {
    if (!isValid()) return kTRNotValid;
    if (frames == 0) return kTRBadArgument;
    setNumFrames(samplesForFrames(videoFrameRate(), videoFrameScale(), frames, audioSampleRate()));
    return kTROk;
}

TRStatus AudibleVariable::setVideoFrameRate(uint32_t rate, uint32_t scale) {
    if (!isValid()) return kTRNotValid;
    if (rate != 0 && scale != 0) setVideoFrameRateValue(rate, scale);
    return kTROk;
}
