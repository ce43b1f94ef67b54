#pragma once
// The base of every entry an audio track holds: the audio of a clip, a
// stand-alone audio file and silence. numFrames holds the source length in
// samples per channel; the entry is measured in frames of its own video time
// base (one frame lasts videoFrameRate / videoFrameScale seconds), and the
// caller renders at its own time base. The entry adds a master gain, channel
// gain envelopes, fades, mute and the transition into the next entry.
//
// The entry lock guards the transition (setTransition, adoptTimingOf, the
// destructor; the play list brackets getTransition with lock/unlock). The
// ramps and the gain envelopes have their own locks; the scalar fields are
// read and written without a lock.
//
// Status codes as for every entry; besides: 1 also when the sample rate is 0
// (no length can be computed), 2 when the video rate is 0.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/channel_ramps.h"
#include "engine/entries/entry.h"
#include "engine/entries/entry_without_speed_nodes.h"
#include "engine/entries/transition.h"

class TRMediaPlayerPlayListEntryAudible : public TRMediaPlayerPlayListEntry {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudible"; }
    static constexpr uint32_t kVersion = 2;

    ~TRMediaPlayerPlayListEntryAudible() override;

    // "TRMediaPlayerPlayListEntryAudible" version 2; the master gain is the
    // file-based entries' to write.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 to 2; 2 for a missing node or another tag, otherwise 0 with
    // the outcome in the valid flag.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    // Frames of the entry's own time base through the active speed ramp,
    // position = frame / (count - 1).
    TRStatus setPointInFrame(uint32_t frame) override;
    TRStatus getPointInFrame(uint32_t* frame) override;
    TRStatus setPointOutFrame(uint32_t frame) override;
    TRStatus getPointOutFrame(uint32_t* frame) override;
    // 2 when the other is not audible; the base's adoption, the mute of a
    // required placeholder (mode 1) or the other's mute (mode 3), and a copy
    // of the other's transition.
    TRStatus adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                           int32_t mode) override;
    bool hasTransition() const override { return m_transition != nullptr; }

    // Timecodes of the points at (rate, scale), formats 1 to 4 alike; the
    // out-point takes 1001 / 30000 for a zero rate or scale.
    virtual TRStatus getPointInTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getPointInTimecode(int32_t format, std::string* text);
    virtual TRStatus getPointOutTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getPointOutTimecode(int32_t format, std::string* text);
    // 2 for a gain below 0.
    virtual TRStatus setNormalizedMasterGain(double gain);
    virtual TRStatus getNormalizedMasterGain(double* gain) const;
    virtual TRStatus setMuted(bool muted);
    virtual bool isMuted() const { return m_muted; }
    // The source frame (rounded up) or position that plays outputFrame output
    // frames after the start of [from, to] (the section without them).
    virtual TRStatus getSourceFrame(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                    uint32_t* sourceFrame);
    virtual TRStatus getSourceFrame(uint32_t rate, uint32_t scale, uint32_t outputFrame, uint32_t* sourceFrame);
    virtual TRStatus getSourcePosition(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                       double* sourcePosition);
    virtual TRStatus getSourcePosition(uint32_t rate, uint32_t scale, uint32_t outputFrame, double* sourcePosition);
    virtual TRStatus getSourcePositionAtPosition(uint32_t rate, uint32_t scale, double position,
                                                 double* sourcePosition);
    // Seconds of [from, to] at (rate, scale); one frame when from equals to.
    virtual TRStatus getDurationSeconds(uint32_t rate, uint32_t scale, double from, double to, double* seconds);

    // Stores a private copy (none deletes the transition); 1 only when the
    // entry lock was never created.
    TRStatus setTransition(const TRMediaPlayerPlayListEntryTransitionAudible* transition);
    TRStatus setTransitionIfValid(const TRMediaPlayerPlayListEntryTransitionAudible* transition);
    // The entry's own transition: no copy, no lock (hold the entry lock).
    TRMediaPlayerPlayListEntryTransitionAudible* getTransition() const { return m_transition.get(); }
    // A copy of the gain envelopes into the given collection.
    TRStatus getRampedGain(TRMediaPlayerChannelMappedNormalizedRampCollection* collection) const;
    TRStatus setChannelGainNode(int32_t channel, double position, double gain);
    // Drops every channel's gain envelope.
    TRStatus clearGainRamps() {
        m_rampedGain.lock();
        const TRStatus s = m_rampedGain.clear();
        m_rampedGain.unlock();
        return s;
    }
    // Seconds of source time; no range check.
    TRStatus setFadeDurations(double fadeIn, double fadeOut);
    TRStatus getFadeDurations(double* fadeIn, double* fadeOut) const;
    // The fade gain at a position of the same kind as pointIn and pointOut;
    // 5 with the gain untouched when neither fade is set.
    TRStatus computeFadeGain(uint32_t rate, uint32_t scale, double position, double* gain);
    // The source length in frames of the entry's own time base (samples per
    // frame = videoFrameRate / videoFrameScale x audioSampleRate), rounded up.
    // The storyboard calls this GetNumVideoFrames; the audible entry's own
    // operations name it getSourceFrameCount, and that name holds.
    TRStatus getSourceFrameCount(uint32_t* count) const;
    // Output frames at (rate, scale) that the whole source, or the section,
    // takes through the active speed ramp; at least 1.
    TRStatus mapThroughSpeedRamp(uint32_t rate, uint32_t scale, uint32_t* frames);
    TRStatus mapThroughSpeedRampScaled(uint32_t rate, uint32_t scale, uint32_t* frames);
    TRStatus getAudioSampleRate(uint32_t* rate) const;
    TRStatus getSampleCount(uint32_t* count) const;
    TRStatus getVideoFrameRate(uint32_t* rate, uint32_t* scale) const;

    // Family operations over the audible kinds (clip audio, stand-alone
    // audio, silence); the caller owns what they make.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudible> clone(const TRMediaPlayerPlayListEntry* entry);
    // 2 for a missing or not valid entry, a source of another kind than the
    // target's, or a target of no audible kind; 5 for a target that is not of
    // the class its kind names. The target keeps its entryIndex.
    static TRStatus assignByType(TRMediaPlayerPlayListEntry* target, const TRMediaPlayerPlayListEntry* source);
    // An entry read from a node of an audible kind's tag, or null; check its
    // valid flag.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudible> createFromSerialized(TRMediaPlayerSerializedObject* node);
    // Reads a "BaseClass" node by its tag into the entry: 2 for a tag of no
    // audible class, 5 for a class the entry is not.
    static TRStatus deserializeBaseClass(TRMediaPlayerPlayListEntry* entry, TRMediaPlayerSerializedObject* node);

protected:
    TRMediaPlayerPlayListEntryAudible();
    TRMediaPlayerPlayListEntryAudible(const TRMediaPlayerPlayListEntryAudible& other);
    TRMediaPlayerPlayListEntryAudible& operator=(const TRMediaPlayerPlayListEntryAudible& other);

    Family getFamily() const override { return Family::Audible; }
    TRStatus getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const override;
    TRStatus getWholeSourceFrames(uint32_t* count) override;

    void setAudioSampleRateValue(uint32_t rate) { m_audioSampleRate = rate; }
    void setVideoFrameRateValue(uint32_t rate, uint32_t scale) {
        m_videoFrameRate = rate;
        m_videoFrameScale = scale;
    }
    uint32_t audioSampleRate() const { return m_audioSampleRate; }
    uint32_t videoFrameRate() const { return m_videoFrameRate; }
    uint32_t videoFrameScale() const { return m_videoFrameScale; }
    double masterGain() const { return normalizedMasterGain; }
    void setMasterGainValue(double gain) { normalizedMasterGain = gain; }
    TRMediaPlayerChannelMappedNormalizedRampCollection& rampedGain() { return m_rampedGain; }
    const TRMediaPlayerChannelMappedNormalizedRampCollection& rampedGain() const { return m_rampedGain; }
    // frames of (rate, scale) in samples at sampleRate, truncated; 0 when
    // any of the three is 0.
    static uint32_t samplesForFrames(uint32_t rate, uint32_t scale, uint32_t frames, uint32_t sampleRate);

private:
    TRStatus pointFrameAt(bool out, uint32_t* frame);
    TRStatus setPointFrameAt(bool out, uint32_t frame);
    TRStatus pointTimecode(bool out, uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    TRStatus readStored(const TRMediaPlayerSerializedObject* node);
    void copyAudioMembers(const TRMediaPlayerPlayListEntryAudible& other);

    uint32_t m_audioSampleRate = 0;
    uint32_t m_videoFrameRate = 1001;
    uint32_t m_videoFrameScale = 30000;
    double normalizedMasterGain = 1.0;
    TRMediaPlayerChannelMappedNormalizedRampCollection m_rampedGain;
    double fadeInDurationSeconds = 0.0;
    double fadeOutDurationSeconds = 0.0;
    bool m_muted = false;
    std::unique_ptr<TRMediaPlayerPlayListEntryTransitionAudible> m_transition;
};

// Entries whose length their source file fixes.
class TRMediaPlayerPlayListEntryAudibleFixedLengthSource : public TRMediaPlayerPlayListEntryAudible {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleFixedLengthSource"; }

protected:
    TRMediaPlayerPlayListEntryAudibleFixedLengthSource() = default;
    TRMediaPlayerPlayListEntryAudibleFixedLengthSource(const TRMediaPlayerPlayListEntryAudibleFixedLengthSource&) =
        default;
    TRMediaPlayerPlayListEntryAudibleFixedLengthSource& operator=(
        const TRMediaPlayerPlayListEntryAudibleFixedLengthSource&) = default;
};

// Entries whose length their creator sets; they always play at their own
// speed, so the speed-node edits answer 4.
class TRMediaPlayerPlayListEntryAudibleVariableLengthSource
    : public TRMediaPlayerPlayListEntryWithoutSpeedNodes<TRMediaPlayerPlayListEntryAudible> {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleVariableLengthSource"; }

    // 2 for 0.
    virtual TRStatus setAudioSampleRate(uint32_t rate);
    virtual TRStatus setSampleCount(uint32_t count);
    // numFrames := frames of the video time base in samples, truncated.
    virtual TRStatus setDurationFrames(uint32_t frames);
    // Stored only when both are non-zero; 0 either way.
    virtual TRStatus setVideoFrameRate(uint32_t rate, uint32_t scale);

protected:
    TRMediaPlayerPlayListEntryAudibleVariableLengthSource() = default;
    TRMediaPlayerPlayListEntryAudibleVariableLengthSource(
        const TRMediaPlayerPlayListEntryAudibleVariableLengthSource&) = default;
    TRMediaPlayerPlayListEntryAudibleVariableLengthSource& operator=(
        const TRMediaPlayerPlayListEntryAudibleVariableLengthSource&) = default;
};
