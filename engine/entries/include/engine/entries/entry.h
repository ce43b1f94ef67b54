#pragma once
// The abstract base of everything a play-list track holds: its place in the
// track, the section of its source that it plays ([pointIn, pointOut] as
// output fractions of its active speed ramp), its source length, its
// identifier, its speed ramp with the template alternate, and the template
// restriction a story template places on it. Visual and audible entries
// derive from it and supply the source side of the time context.
//
// While an entry is not valid (a failed read, a copy of an entry that was
// not valid) every operation answers 1 (queries false) and changes nothing.
// The entry lock is never taken by the base itself: callers bracket their
// work with lock() and unlock(). The ramps carry their own locks; no
// operation holds an entry lock and a ramp lock, or two entries' locks.
#include <cstdint>

#include "engine/entries/entry_info.h"
#include "engine/entries/guid.h"
#include "engine/entries/serialized_object.h"
#include "engine/entries/speed_ramp.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListEntry : public TRMediaPlayerSerializable {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntry"; }
    static constexpr uint32_t kVersion = 3;

    // Entry kinds.
    enum Kind : int32_t {
        kVideo = 2, kTitle = 3, kSolidColor = 4, kStillImageSet = 5,
        kClipAudio = 7, kStandaloneAudio = 8, kSilence = 9,
    };
    // Template restrictions; 1, 2 and 4 count as template-restricted.
    enum Restriction : int32_t {
        kRestrictionNone = 0, kReplacementInvalid = 1, kReplacementRequired = 2,
        kReplacementOptional = 3, kReplacementOptionalTemplateSource = 4,
    };

    TRMediaPlayerPlayListEntry();
    // A new identifier; the other's members only when it is valid (else this
    // entry is not valid).
    TRMediaPlayerPlayListEntry(const TRMediaPlayerPlayListEntry& other);
    // Copies the members and the validity; identifier and lock stay.
    TRMediaPlayerPlayListEntry& operator=(const TRMediaPlayerPlayListEntry& other);
    ~TRMediaPlayerPlayListEntry() override = 0;

    // "TRMediaPlayerPlayListEntry" version 3; validity is not written.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 for a missing node or another tag (entry unchanged). Otherwise 0:
    // a failed read reports only through the validity flag.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    virtual int32_t getEntryType() const = 0;

    // Section by source frame of the whole source (2 when not below numFrames).
    virtual TRStatus setPointInFrame(uint32_t frame);
    virtual TRStatus getPointInFrame(uint32_t* frame);
    virtual TRStatus setPointOutFrame(uint32_t frame);
    virtual TRStatus getPointOutFrame(uint32_t* frame);
    // 4 when the in-point would pass the out-point; no range check.
    virtual TRStatus setPointIn(double position);
    // The storyboard's playhead sync calls this getPlacementOrigin; the entry's
    // own operations name it getPointIn, and that name holds.
    virtual TRStatus getPointIn(double* position) const;
    virtual TRStatus setPointOut(double position);
    virtual TRStatus getPointOut(double* position) const;
    virtual TRStatus setPointInOrg(double position);
    virtual TRStatus getPointInOrg(double* position) const;

    // Node edits of the entry's own speed ramp.
    virtual TRStatus insertSpeedNodeAfter(uint32_t index);
    virtual TRStatus setSpeedNodePosition(uint32_t index, double position);
    virtual TRStatus setSpeedNodeSpeed(uint32_t index, double speed);
    virtual TRStatus setSpeedNode(uint32_t index, double position, double speed);
    virtual TRStatus getSpeedNode(uint32_t index, double* position, double* speed) const;
    virtual TRStatus removeSpeedNode(uint32_t index);
    virtual TRStatus getSpeedNodeCount(uint32_t* count) const;
    virtual TRStatus resetSpeedRamp();
    virtual TRStatus setSpeedRamps(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp,
                                   const TRMediaPlayerNormalizedBidirectionalSpeedRamp& alternate,
                                   double cachedPointIn, double cachedPointOut, bool ignoresSpeed,
                                   bool optionalReplaceIgnoresSpeedRamp);
    // Queries of the active ramp (the alternate while usesAlternateSpeedRamp).
    virtual bool hasVaryingSpeed() const;
    virtual bool hasConstantSpeed() const;
    virtual bool isPlainForward() const;
    virtual bool rampedSpeedHasConstantSpeed() const;
    virtual bool rampedSpeedIsPlainForward() const;
    // Every node of the active ramp, times its multiplier, at speed 1 (within
    // 1e-9); false when not initialised. The frame-description builder calls
    // it IsUnitySpeed; the renderer's name for the same test is kept.
    virtual bool isConstantNormalSpeed() const;
    // The asset-editing source's timing queries. The section [in, out] as source frames (nearest); inclusive != 0 makes
    // the second the last frame inside rather than the one after it. The
    // output time base is accepted for the callers' symmetry. 5 for an entry
    // of neither family.
    virtual TRStatus getSourceFrameRange(uint32_t rate, uint32_t scale, uint32_t inclusive, uint32_t* first,
                                         uint32_t* second);
    // Two source frames as seconds of the source.
    virtual TRStatus getSourceTimeRange(uint32_t rate, uint32_t scale, uint32_t firstFrame, double secondFrame,
                                        double* first, double* second);
    // The source seconds that the section's first and last output frames at
    // rate / scale show, through the speed ramp.
    virtual TRStatus getRampedSourceTimeRange(uint32_t rate, uint32_t scale, double* first, double* second);
    // One node at the ramp's start end with this speed.
    virtual TRStatus setConstantSpeed(double speed);
    virtual TRStatus getConstantSpeed(double* speed) const;
    virtual TRStatus setSpeedMultiplier(double multiplier);
    virtual TRStatus getSpeedMultiplier(double* multiplier) const;
    virtual TRStatus reverseSpeedRamps();
    virtual TRStatus getRampedSpeed(TRMediaPlayerNormalizedBidirectionalSpeedRamp* ramp) const;
    virtual TRStatus makeSectionNodes(uint32_t outputRate, uint32_t outputScale, bool create, int32_t* low,
                                      int32_t* high);
    virtual TRStatus getSpeedNodeRangeExtent(uint32_t unused1, uint32_t unused2, uint32_t first, double last,
                                             double* lowest, double* highest);
    virtual TRStatus getConstantSpeedSection(uint32_t outputRate, uint32_t outputScale, double* start, double* end);
    // Move or re-speed the section (or a given range) through the active
    // ramp's window; the ramp's 38 and 39 count as success (0).
    virtual TRStatus shiftSection(uint32_t outputRate, uint32_t outputScale, double shift, int32_t mode);
    virtual TRStatus shiftSectionRange(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                       double shift, int32_t mode);
    virtual TRStatus setSectionSpeed(uint32_t outputRate, uint32_t outputScale, double speed, int32_t mode);
    virtual TRStatus setSectionSpeedRange(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                          double speed, int32_t mode);
    // Speed editing of the entry's own ramp at normalised source positions.
    virtual TRStatus addSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position,
                                                  double speed);
    virtual TRStatus getSpeedAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position,
                                              double* speed);
    virtual TRStatus removeSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position);
    virtual TRStatus getAdjacentSpeedNodePosition(uint32_t outputRate, uint32_t outputScale, double position,
                                                  int32_t direction, double* out);
    virtual bool isSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position);
    // The same at fractions of the entry's whole output.
    virtual TRStatus addSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction,
                                                  double speed);
    virtual TRStatus getSpeedAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction,
                                              double* speed);
    virtual TRStatus removeSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction);
    virtual TRStatus getAdjacentSpeedNodeOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction,
                                                        int32_t direction, double* out);
    virtual bool isSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction);

    // Template state. The source flag can be set only while restricted.
    virtual TRStatus setTemplateSourceIgnoresSpeed(bool flag);
    virtual bool getTemplateSourceIgnoresSpeed() const { return templateSourceIgnoresSpeed; }
    virtual bool templateSourceIgnoresSpeedApplies() const;
    // Switching on moves the section onto the constant-speed alternate;
    // switching off moves the window of the own ramp back under it.
    virtual TRStatus setTemplateEntryOptionalReplaceIgnoresSpeedRamp(uint32_t outputRate, uint32_t outputScale,
                                                                     double start, double end, double unused1,
                                                                     double unused2, bool applyToPoints, bool flag);
    virtual TRStatus setTemplateEntryOptionalReplaceIgnoresSpeedRamp(uint32_t outputRate, uint32_t outputScale,
                                                                     bool flag);
    virtual bool getTemplateEntryOptionalReplaceIgnoresSpeedRamp() const {
        return templateEntryOptionalReplaceIgnoresSpeedRamp;
    }
    virtual bool usesAlternateSpeedRamp() const;
    virtual TRStatus reversePoints();
    // The base resets the record and names the entry and its restriction.
    virtual TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                                   uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info);
    virtual TRStatus recycleImage(PlayListEntryInfo* info);
    // Gives this entry the timing of another so that it can take its place
    // (modes 1, 2, 3). canAdoptTimingOf tries the same on copies and changes
    // neither entry; fit receives 1.0 or 0.0.
    virtual TRStatus adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                                   int32_t mode);
    // The storyboard's replacement check calls this CanReplace; the entry's own
    // operations name it canAdoptTimingOf, and that name holds.
    virtual bool canAdoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                                  double* fit, int32_t mode);
    virtual TRStatus setTemplateRestriction(int32_t value);
    virtual TRStatus getTemplateRestriction(int32_t* value) const;
    // Restriction 1, 2 or 4. The frame-description builder calls this
    // IsTemplateSource; the entry's own name for it holds.
    virtual bool isTemplateRestricted() const;
    virtual TRStatus lock();
    virtual TRStatus unlock();
    virtual bool hasTransition() const { return false; }
    virtual TRStatus setRampedSpeedCachedPointIn(double position);
    virtual TRStatus getRampedSpeedCachedPointIn(double* position) const;
    virtual TRStatus setRampedSpeedCachedPointOut(double position);
    virtual TRStatus getRampedSpeedCachedPointOut(double* position) const;
    virtual TRStatus printTerminalPoints();

    TRStatus getNumFrames(uint32_t* count) const;
    void setGuid(const TRMediaPlayerGUID& guid) { m_guid = guid; }
    TRMediaPlayerGUID getGuid() const { return m_guid; }
    uint32_t getEntryIndex() const { return m_entryIndex; }
    void setEntryIndex(uint32_t index) { m_entryIndex = index; }
    bool isValid() const { return m_valid; }
    // The printed name of a template restriction ("unknown" for others).
    static const char* restrictionName(int32_t value);

protected:
    enum class Family { None, Visual, Audible };
    // Which family the entry belongs to; the time context needs one.
    virtual Family getFamily() const { return Family::None; }
    // The source side of the time context: rate, scale and length in frames
    // (visual: frame rate, scale and count; audible: video rate, scale and
    // its length in those frames). 5 for an entry of neither family.
    virtual TRStatus getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const;
    // The whole source's length in output frames at the entry's own time
    // base, which the frame-based points divide by; 0 for neither family.
    virtual TRStatus getWholeSourceFrames(uint32_t* count);

    // The entry lock itself, whatever the validity: owners of a transition
    // guard it with this lock even while the entry is not valid.
    gcore::Mutex& entryMutex() { return m_entryLock; }
    void setNumFrames(uint32_t frames) { m_numFrames = frames; }
    uint32_t numFramesValue() const { return m_numFrames; }
    double pointInValue() const { return m_pointIn; }
    double pointOutValue() const { return m_pointOut; }
    int32_t templateRestrictionValue() const { return m_templateRestriction; }
    // Sets both points as they are (no order check): restoring stored or
    // carried-over values.
    void setSection(double in, double out) {
        m_pointIn = in;
        m_pointOut = out;
    }
    double legacyPointIn() const { return pointInNonStoryboardStyleTransitionAbstracted; }
    double legacyPointOut() const { return pointOutNonStoryboardStyleTransitionAbstracted; }
    void setLegacyPoints(double in, double out) {
        pointInNonStoryboardStyleTransitionAbstracted = in;
        pointOutNonStoryboardStyleTransitionAbstracted = out;
    }
    // After a read of the oldest layout: its section becomes the entry's.
    void restoreLegacySection() {
        setSection(pointInNonStoryboardStyleTransitionAbstracted, pointOutNonStoryboardStyleTransitionAbstracted);
        setLegacyPoints(0.0, 1.0);
    }
    // The time mapping of visual and audible entries: the mapping ramp with
    // the family's time source (getTimeSource) and the caller's output time
    // base. 1 when not valid, the time source's failure, else the ramp's.
    TRStatus mapSection(uint32_t outputRate, uint32_t outputScale, double start, double end, uint32_t* frames);
    TRStatus mapToSourceFrame(uint32_t outputRate, uint32_t outputScale, double start, double end,
                              uint32_t outputFrame, uint32_t* sourceFrame);
    TRStatus mapToSourcePosition(uint32_t outputRate, uint32_t outputScale, double start, double end,
                                 uint32_t outputFrame, double* sourcePosition);
    TRStatus mapToSourceFraction(uint32_t outputRate, uint32_t outputScale, double fraction, double* sourceFraction);
    template <typename Op>
    TRStatus mapOnSource(uint32_t outputRate, uint32_t outputScale, Op op) {
        if (!m_valid) return kTRNotValid;
        TRTimeContext context;
        if (TRStatus s = makeContext(outputRate, outputScale, &context); s != kTROk) return s;
        return op(mappingRamp(), context);
    }
    // The ramp the visual and audible time mapping runs on: the alternate
    // whenever either template flag is set (the plain getters, unlike
    // usesAlternateSpeedRamp).
    TRMediaPlayerNormalizedBidirectionalSpeedRamp& mappingRamp() {
        return getTemplateSourceIgnoresSpeed() || getTemplateEntryOptionalReplaceIgnoresSpeedRamp()
                   ? m_rampedSpeedTemplateAlternate
                   : m_rampedSpeed;
    }
    void setValid(bool valid) { m_valid = valid; }
    TRMediaPlayerNormalizedBidirectionalSpeedRamp& rampedSpeed() { return m_rampedSpeed; }
    TRMediaPlayerNormalizedBidirectionalSpeedRamp& rampedSpeedTemplateAlternate() {
        return m_rampedSpeedTemplateAlternate;
    }
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& rampedSpeed() const { return m_rampedSpeed; }
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& rampedSpeedTemplateAlternate() const {
        return m_rampedSpeedTemplateAlternate;
    }

private:
    struct TimingPlan;
    TRStatus makeContext(uint32_t outputRate, uint32_t outputScale, TRTimeContext* context) const;
    // Runs op with the time context; 1 when not valid, 5 without a context.
    template <typename Op>
    TRStatus withRampContext(uint32_t outputRate, uint32_t outputScale, Op op);
    const TRMediaPlayerNormalizedBidirectionalSpeedRamp& activeRamp() const;
    TRMediaPlayerNormalizedBidirectionalSpeedRamp& activeRamp();
    TRStatus editSection(uint32_t outputRate, uint32_t outputScale, double start, double end, double amount,
                         int32_t mode, bool speed);
    TRStatus pointFrame(bool out, uint32_t* frame);
    TRStatus setPointFrame(bool out, uint32_t frame);
    TRStatus planTiming(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                        bool templateSteps, bool ownRangeOfOther, TimingPlan* plan);
    TRStatus readStored(const TRMediaPlayerSerializedObject* node);
    void copyMembers(const TRMediaPlayerPlayListEntry& other);

    uint32_t m_entryIndex = 0;
    double m_pointIn = 0.0;
    double m_pointOut = 1.0;
    double pointInOrg = 0.0;
    double pointInNonStoryboardStyleTransitionAbstracted = 0.0;
    double pointOutNonStoryboardStyleTransitionAbstracted = 1.0;
    uint32_t m_numFrames = 0;
    TRMediaPlayerGUID m_guid;
    gcore::Mutex m_entryLock;
    TRMediaPlayerNormalizedBidirectionalSpeedRamp m_rampedSpeed;
    TRMediaPlayerNormalizedBidirectionalSpeedRamp m_rampedSpeedTemplateAlternate;
    double rampedSpeedCachedPointIn = 0.0;
    double rampedSpeedCachedPointOut = 1.0;
    int32_t m_templateRestriction = kRestrictionNone;
    bool templateSourceIgnoresSpeed = false;
    bool templateEntryOptionalReplaceIgnoresSpeedRamp = false;
    bool m_valid = true;
};
