#pragma once
// The base of every entry that produces pictures: video clips, titles, solid
// colours and still image sets. On top of the entry base it holds the
// source's time base and frame size, the picture's placement in the play-list
// frame (origin, scaling, automatic fit, quarter turns, parallax), its
// opacity (a constant, a ramp and linear fades), the dissolve into the next
// entry, a starting timecode, and one prepared picture that the entry hands
// to the play list's entry information and takes back (recycleImage), so a
// static picture is drawn once per change, not once per frame.
//
// Time mapping runs on the active speed ramp (the template alternate while
// either template flag is set) with the entry's own time base as the source
// side and the caller's (rate, scale) as the output side.
//
// Locks: the entry lock guards the transition; the image lock guards the
// prepared image and the values it was drawn with; the ramps have their own.
// The placement, opacity, fades, timecode and frame values are plain values.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/entry.h"
#include "engine/entries/entry_without_speed_nodes.h"
#include "engine/entries/normalized_ramp.h"
#include "engine/entries/transition.h"

class TRMediaPlayerImage;
class TRMediaPlayerPlayListEntryAudibleVariableLengthSource;

enum TRMediaPlayerAutoFit : int32_t {
    autoFitNone = 0,               // origin and scaling factors as set
    autoFitLetterOrPillarBox = 1,  // whole picture visible, one scale
    autoFitFillAndCenterCrop = 2,  // frame filled, one scale, overhang cropped
    autoFitAnamorphicStretch = 3,  // each axis scaled to the frame
};

enum TRMediaPlayerCardinalRotation : int32_t {
    rotationNone = 0,
    rotationNinetyDegrees = 1,
    rotationOneHundredEightyDegrees = 2,
    rotationTwoHundredSeventyDegrees = 3,
};

class TRMediaPlayerPlayListEntryVisual : public TRMediaPlayerPlayListEntry {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisual"; }
    static constexpr uint32_t kVersion = 2;

    ~TRMediaPlayerPlayListEntryVisual() override;

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 to 2; 2 for a missing node or another tag, otherwise 0 with
    // the outcome in the valid flag.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    // Changes of the speed or the section mark the prepared picture stale.
    TRStatus setConstantSpeed(double speed) override;
    TRStatus setSpeedMultiplier(double multiplier) override;
    TRStatus reverseSpeedRamps() override;
    TRStatus shiftSection(uint32_t outputRate, uint32_t outputScale, double shift, int32_t mode) override;
    TRStatus shiftSectionRange(uint32_t outputRate, uint32_t outputScale, double start, double end, double shift,
                               int32_t mode) override;
    TRStatus setSectionSpeed(uint32_t outputRate, uint32_t outputScale, double speed, int32_t mode) override;
    TRStatus setSectionSpeedRange(uint32_t outputRate, uint32_t outputScale, double start, double end, double speed,
                                  int32_t mode) override;
    // The base's record and the stream count.
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
    // Takes the record's picture back as the prepared one (or drops it when
    // the entry has one); the record holds none afterwards.
    TRStatus recycleImage(PlayListEntryInfo* info) override;
    // 2 when the other is not visual; the base's adoption and a copy of the
    // other's transition.
    TRStatus adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                           int32_t mode) override;
    bool hasTransition() const override { return m_transition != nullptr; }

    // Timecode texts (formats 1 to 4 alike; 2 for others or a missing text);
    // the forms without (rate, scale) use the entry's own time base. The
    // in- and out-points count from the starting timecode.
    virtual TRStatus getDurationTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getDurationTimecode(int32_t format, std::string* text);
    // Output frames that [from, to] (the section without them) covers, at least 1.
    virtual TRStatus getDurationInFrames(uint32_t rate, uint32_t scale, double from, double to, uint32_t* count);
    virtual TRStatus getDurationInFrames(uint32_t rate, uint32_t scale, uint32_t* count);
    virtual TRStatus getPointInTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getPointInTimecode(int32_t format, std::string* text);
    virtual TRStatus getPointOutTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getPointOutTimecode(int32_t format, std::string* text);
    // The source frame (rounded up) or position that plays outputFrame output
    // frames after the start of [from, to]; 44 past the end of the source.
    virtual TRStatus getSourceFrame(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                    uint32_t* sourceFrame);
    virtual TRStatus getSourceFrame(uint32_t rate, uint32_t scale, uint32_t outputFrame, uint32_t* sourceFrame);
    virtual TRStatus getSourcePosition(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                       double* sourcePosition);
    virtual TRStatus getSourcePosition(uint32_t rate, uint32_t scale, uint32_t outputFrame, double* sourcePosition);
    // At a normalised output position of the whole source.
    virtual TRStatus getSourceFrameAtPosition(uint32_t rate, uint32_t scale, double position, uint32_t* sourceFrame);
    virtual TRStatus getSourcePositionAtPosition(uint32_t rate, uint32_t scale, double position,
                                                 double* sourcePosition);
    // The normalised output position of a source frame (below numFrames) or
    // of a normalised source position.
    virtual TRStatus getPositionOfSourceFrame(uint32_t rate, uint32_t scale, uint32_t sourceFrame, double* position);
    virtual TRStatus getPositionOfSourcePosition(uint32_t rate, uint32_t scale, double sourcePosition,
                                                 double* position);
    virtual TRStatus getSourceDurationTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text);
    virtual TRStatus getSourceDurationTimecode(int32_t format, std::string* text);
    // The whole source [0, 1] in output frames: rounded up (at least 1), or exact.
    virtual TRStatus getSourceDurationInFrames(uint32_t rate, uint32_t scale, uint32_t* count);
    virtual TRStatus getExactSourceDurationInFrames(uint32_t rate, uint32_t scale, double* count);
    // Seconds of [from, to]; one output frame when from equals to.
    virtual TRStatus getDurationSeconds(uint32_t rate, uint32_t scale, double from, double to, double* seconds);
    virtual TRStatus getPointInOutFrames(uint32_t rate, uint32_t scale, uint32_t* inFrame, uint32_t* outFrame);
    // Gives a variable-length audible entry (a clip's sound partner) this
    // entry's time base, length, section and ramps; the first failure ends it.
    virtual TRStatus copyTimingTo(TRMediaPlayerPlayListEntryAudibleVariableLengthSource* target);
    // Draws the prepared picture when it is missing (shared by video, title
    // and solid colour): 5 once drawing has failed, 2 for a zero size; a
    // failure to draw sets the failed flag and still answers 0.
    virtual TRStatus prepareImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                                  uint32_t alphaChannels, bool lock);
    // Allocates the image with the five values and draws the entry's picture.
    virtual TRStatus drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                               uint32_t alphaChannels, TRMediaPlayerImage* image, bool lock) = 0;
    // 4 when marking stale an entry a template keeps (restriction 1 or 2). The
    // play list's frame and format code calls this markChanged; the visual
    // entry's own name for its prepared-picture flag holds.
    virtual TRStatus setImageStale(bool stale);
    virtual bool isImageStale() const { return imageStale; }

    TRStatus getFrameSize(uint32_t* width, uint32_t* height) const;
    TRStatus getFrameRate(uint32_t* rate, uint32_t* scale) const;
    TRStatus getScaleFactorRatio(double* ratio) const;
    TRStatus setOrigin(double x, double y);
    TRStatus getOrigin(double* x, double* y) const;
    TRStatus setParallax(double value);
    TRStatus getParallax(double* value) const;
    // Both above 0.
    TRStatus setScalingFactors(double horizontal, double vertical);
    TRStatus getScalingFactors(double* horizontal, double* vertical) const;
    // At least 0.
    TRStatus setOpacity(double value);
    TRStatus getOpacity(double* value) const;
    TRStatus setAutoFit(int32_t value);
    int32_t getAutoFit() const { return m_autoFit; }
    TRStatus setUndefinedSourceFrameHandling(int32_t value);
    int32_t getUndefinedSourceFrameHandling() const { return undefinedSourceFrameHandling; }
    TRStatus setCardinalRotation(int32_t value);
    TRStatus getCardinalRotation(int32_t* value) const;
    // Stored as it comes, also on an entry that is not valid.
    void setUseImplicitAlphaForCompositing(bool flag);
    bool getUseImplicitAlphaForCompositing() const { return useImplicitAlphaForCompositing; }
    uint32_t getNumStreams() const { return numStreams; }
    // The source's first timecode ("%d:%d:%d:%d") and its drop-frame flag.
    const std::string& getStartingTimeCode() const { return startingTimeCode; }
    bool getStartingTimeCodeDropFrame() const { return startingTimeCodeDropFrame; }
    // The entry's own opacity ramp (thread-safe through its lock).
    TRMediaPlayerNormalizedRamp* getRampedOpacity() { return &rampedOpacity; }
    TRStatus clearRamp();
    TRStatus setFadeDurations(double fadeInSeconds, double fadeOutSeconds);
    TRStatus getFadeDurations(double* fadeInSeconds, double* fadeOutSeconds) const;
    // Stores a private copy (none deletes the transition); 5 when the copy
    // fails, which leaves the entry without one.
    TRStatus setTransition(const TRMediaPlayerPlayListEntryTransitionVisual* transition);
    // The entry's own transition: no copy, no lock (hold the entry lock).
    TRMediaPlayerPlayListEntryTransitionVisual* getTransition() const { return m_transition.get(); }
    // Source frames from the in frame to the out frame inclusive.
    TRStatus getSourceFrameCountInRange(uint32_t* count) const;
    // The fade factor at an output fraction of the whole source; 5 with the
    // factor untouched when neither fade is set.
    TRStatus computeFadeOpacity(uint32_t rate, uint32_t scale, double position, double* factor);
    bool isImageFailed() const { return imageFailed; }

    // Family operations over the visual kinds; the caller owns what they make.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisual> clone(const TRMediaPlayerPlayListEntry* entry);
    // 2 for a missing or not valid entry, a source of another class than the
    // target's, or a target of no visual kind; 5 (2 for a still image set)
    // for a target that is not of the class its kind names. The target keeps
    // its entryIndex.
    static TRStatus assignByType(TRMediaPlayerPlayListEntry* target, const TRMediaPlayerPlayListEntry* source);
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisual> createFromSerialized(TRMediaPlayerSerializedObject* node);
    static TRStatus deserializeBaseClass(TRMediaPlayerPlayListEntry* entry, TRMediaPlayerSerializedObject* node);
    // Places a source picture in a frame: a source pixel (x, y) lands at
    // (offsetX + scaleX x, offsetY + scaleY y). 2 for a missing output or a
    // zero size, 4 for an unknown mode (nothing written). Equal sizes count
    // as no fit. Callers swap the source sizes for quarter turns.
    static TRStatus computeFitTransform(int32_t autoFit, uint32_t sourceWidth, uint32_t sourceHeight,
                                        uint32_t frameWidth, uint32_t frameHeight, double* scaleX, double* scaleY,
                                        double* offsetX, double* offsetY);

protected:
    TRMediaPlayerPlayListEntryVisual() = default;
    TRMediaPlayerPlayListEntryVisual(const TRMediaPlayerPlayListEntryVisual& other);
    TRMediaPlayerPlayListEntryVisual& operator=(const TRMediaPlayerPlayListEntryVisual& other);

    Family getFamily() const override { return Family::Visual; }
    TRStatus getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const override;
    TRStatus getWholeSourceFrames(uint32_t* count) override;

    // The record of video, title and solid colour: reset, the entry and its
    // restriction, the kind's fields, then the prepared picture handed over.
    struct EntryInfoFields {
        uint32_t kind;
        std::string name;
        uint32_t streamCount;
        bool userContent;
    };
    TRStatus fillEntryInfoWithImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                                    uint32_t alphaChannels, bool wantImage, const EntryInfoFields& fields,
                                    PlayListEntryInfo* info);
    // A new frame rate at the current frame size: 2 unless both are non-zero.
    TRStatus setFrameRateKeepingSize(uint32_t rate, uint32_t scale);
    void setFrameValues(uint32_t rate, uint32_t scale, uint32_t width, uint32_t height) {
        m_frameRate = rate;
        m_frameScale = scale;
        m_frameWidth = width;
        m_frameHeight = height;
    }
    void setNumStreamsValue(uint32_t streams) { numStreams = streams; }
    void setStartingTimeCodeValues(const std::string& text, uint32_t base, bool dropFrame) {
        startingTimeCode = text;
        startingTimeCodeBase = base;
        startingTimeCodeDropFrame = dropFrame;
    }
    void setOpacityValue(double value) { m_opacity = value; }
    // Unchecked, as a read stores them: a copy keeps what the setters refuse.
    void setPlacementValues(double x, double y, double parallax, double horizontal, double vertical, double opacity) {
        m_originX = x;
        m_originY = y;
        m_parallax = parallax;
        horzSF = horizontal;
        vertSF = vertical;
        m_opacity = opacity;
    }
    gcore::Mutex& imageMutex() { return m_imageLock; }

private:
    TRStatus timecodeFor(uint32_t rate, uint32_t scale, int32_t format, std::string* text, int which);
    TRStatus afterEdit(TRStatus s);
    TRStatus readStored(const TRMediaPlayerSerializedObject* node);
    // fn(fields, count) over the stored scalar members, shared by write and read.
    template <typename Fn>
    TRStatus withStoredFields(Fn fn);
    void copyVisualMembers(const TRMediaPlayerPlayListEntryVisual& other);

    uint32_t m_frameScale = 0;
    uint32_t m_frameRate = 0;
    uint32_t m_frameWidth = 0;
    uint32_t m_frameHeight = 0;
    uint32_t numStreams = 1;
    std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisual> m_transition;
    double m_originX = 0.0;
    double m_originY = 0.0;
    double m_parallax = 0.0;
    double horzSF = 1.0;
    double vertSF = 1.0;
    bool useImplicitAlphaForCompositing = false;
    double m_opacity = 1.0;
    int32_t m_autoFit = autoFitFillAndCenterCrop;
    TRMediaPlayerNormalizedRamp rampedOpacity;
    double fadeInDurationSeconds = 0.0;
    double fadeOutDurationSeconds = 0.0;
    std::string startingTimeCode;
    uint32_t startingTimeCodeBase = 1;
    bool startingTimeCodeDropFrame = false;
    int32_t m_cardinalRotation = rotationNone;
    int32_t undefinedSourceFrameHandling = 1;
    mutable gcore::Mutex m_imageLock;  // guards the picture and the values it was drawn with
    std::unique_ptr<TRMediaPlayerImage> preparedImage;
    uint32_t preparedImageParameters[5] = {};
    bool imageStale = true;
    bool imageFailed = false;
};

// Sources whose length the media file fixes (the video entry's base).
class TRMediaPlayerPlayListEntryVisualFixedLengthSource : public TRMediaPlayerPlayListEntryVisual {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualFixedLengthSource"; }

protected:
    TRMediaPlayerPlayListEntryVisualFixedLengthSource() = default;
    TRMediaPlayerPlayListEntryVisualFixedLengthSource(const TRMediaPlayerPlayListEntryVisualFixedLengthSource&) =
        default;
    TRMediaPlayerPlayListEntryVisualFixedLengthSource& operator=(
        const TRMediaPlayerPlayListEntryVisualFixedLengthSource&) = default;
};

// Sources whose length the owner chooses (solid colour, title): no speed
// nodes (4), and the owner sets the frame rate and the length.
class TRMediaPlayerPlayListEntryVisualVariableLengthSource
    : public TRMediaPlayerPlayListEntryWithoutSpeedNodes<TRMediaPlayerPlayListEntryVisual> {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualVariableLengthSource"; }

    // 2 unless both are non-zero.
    virtual TRStatus setFrameRate(uint32_t rate, uint32_t scale);
    // 2 for 0.
    virtual TRStatus setNumFrames(uint32_t count);

protected:
    TRMediaPlayerPlayListEntryVisualVariableLengthSource() = default;
    TRMediaPlayerPlayListEntryVisualVariableLengthSource(const TRMediaPlayerPlayListEntryVisualVariableLengthSource&) =
        default;
    TRMediaPlayerPlayListEntryVisualVariableLengthSource& operator=(
        const TRMediaPlayerPlayListEntryVisualVariableLengthSource&) = default;
};
