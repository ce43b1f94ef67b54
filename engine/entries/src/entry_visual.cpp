/*
 * Holds the visual side of a playlist entry: frame size and rate, placement, opacity, a transition
 * and a prepared picture, on top of a base entry that keeps the section points and frame count.
 * Positions are fractions from 0 to 1, and seconds come out as frames * rate / scale, so rate /
 * scale is the length of one frame. The transition is swapped under entryMutex(), while
 * m_imageLock guards the picture. fillEntryInfoWithImage draws the picture when needed and moves
 * it into a record; recycleImage takes it back. Successful speed and section edits ask for a
 * redraw by marking the picture stale.
 */
#include "engine/entries/entry_visual.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/numeric.h"
#include "engine/entries/timecode.h"
#include "engine/render/image/image.h"
#include "entry_stored_form.h"
#include "fade_envelope.h"
#include "new_object.h"

using Visual = TRMediaPlayerPlayListEntryVisual;
using VisualTransition = TRMediaPlayerPlayListEntryTransitionVisual;

namespace {

// Selects what timecodeFor prints. The first two are lengths, formatted without the entry's
// starting timecode; the last two are positions, formatted with it and with the stored drop-frame
// flag.
enum VisualTimecode { kTimecodeDuration, kTimecodeSourceDuration, kTimecodePointIn, kTimecodePointOut };

}  // namespace

Visual::TRMediaPlayerPlayListEntryVisual(const Visual& other) : TRMediaPlayerPlayListEntry(other) {
    // The base is already built here, so isValid() speaks for the new entry. The visual members
    // are taken over only when both sides are valid.
    if (isValid() && other.isValid()) copyVisualMembers(other);
}

Visual& Visual::operator=(const Visual& other) {
    // Without this test a self-assignment would drop the transition and then clone the emptied
    // pointer.
    if (&other == this) return *this;
    {
        gcore::AutoLock hold(entryMutex());
        // The old transition goes before the base members change, so it is not left attached to
        // the new timing. The block ends the lock early because copyVisualMembers takes the same
        // mutex itself.
        m_transition.reset();
    }
    TRMediaPlayerPlayListEntry::operator=(other);
    copyVisualMembers(other);
    return *this;
}

Visual::~TRMediaPlayerPlayListEntryVisual() {
    {
        // The block releases the image lock before the entry mutex is taken, so the two are held
        // in turn and not nested.
        gcore::AutoLock hold(m_imageLock);
        preparedImage.reset();
    }
    gcore::AutoLock hold(entryMutex());
    m_transition.reset();
}

// Copies everything but the identifier, the stale flag and the values the
// picture was drawn with; a copy's picture holds its own pixels.
void Visual::copyVisualMembers(const Visual& other) {
    m_frameWidth = other.m_frameWidth;
    m_frameHeight = other.m_frameHeight;
    m_frameScale = other.m_frameScale;
    m_frameRate = other.m_frameRate;
    numStreams = other.numStreams;
    m_originX = other.m_originX;
    m_originY = other.m_originY;
    m_parallax = other.m_parallax;
    horzSF = other.horzSF;
    vertSF = other.vertSF;
    m_opacity = other.m_opacity;
    rampedOpacity = other.rampedOpacity;
    imageFailed = other.imageFailed;
    useImplicitAlphaForCompositing = other.useImplicitAlphaForCompositing;
    m_autoFit = other.m_autoFit;
    undefinedSourceFrameHandling = other.undefinedSourceFrameHandling;
    m_cardinalRotation = other.m_cardinalRotation;
    fadeInDurationSeconds = other.fadeInDurationSeconds;
    fadeOutDurationSeconds = other.fadeOutDurationSeconds;
    startingTimeCode = other.startingTimeCode;
    startingTimeCodeBase = other.startingTimeCodeBase;
    startingTimeCodeDropFrame = other.startingTimeCodeDropFrame;
    // The clone is built before the entry mutex is taken, so the lock covers just the pointer
    // swap.
    std::unique_ptr<VisualTransition> transition = VisualTransition::clone(other.m_transition.get());
    {
        gcore::AutoLock hold(entryMutex());
        m_transition = std::move(transition);
    }
    // The pixels are copied under the source's image lock alone, then
    // installed under this entry's: two image locks are never held together.
    std::unique_ptr<TRMediaPlayerImage> pixels;
    {
        gcore::AutoLock theirs(other.m_imageLock);
        if (!other.preparedImage) return;
        pixels = trMakeObject<TRMediaPlayerImage>();
        if (!pixels || pixels->copyPixelsFrom(other.preparedImage.get()) != kTROk) return;
    }
    gcore::AutoLock mine(m_imageLock);
    preparedImage = std::move(pixels);
}

// ---- accessors

TRStatus Visual::setFrameRateKeepingSize(uint32_t rate, uint32_t scale) {
    if (!isValid()) return kTRNotValid;
    if (rate == 0 || scale == 0) return kTRBadArgument;
    uint32_t width = 0, height = 0;
    // setFrameValues takes rate, scale and size together, so the current size is read back first.
    // The status needs no check: getFrameSize fails only for an invalid entry, which was ruled out
    // above.
    getFrameSize(&width, &height);
    setFrameValues(rate, scale, width, height);
    return kTROk;
}

// The export worker asks through the same check: an entry whose read failed
// holds partly read values, and a render sized or timed from them goes wrong.
TRStatus Visual::getFrameSize(uint32_t* width, uint32_t* height) const {
    if (!isValid()) return kTRNotValid;
    if (width) *width = m_frameWidth;
    if (height) *height = m_frameHeight;
    return kTROk;
}

// Either pointer may be null when the caller wants one value. The pair gives the frame length in
// seconds as rate / scale: 1001 and 30000 mean about 0.0334 s, or 29.97 frames per second.
TRStatus Visual::getFrameRate(uint32_t* rate, uint32_t* scale) const {
    if (!isValid()) return kTRNotValid;
    if (rate) *rate = m_frameRate;
    if (scale) *scale = m_frameScale;
    return kTROk;
}

TRStatus Visual::getScaleFactorRatio(double* ratio) const {
    if (!isValid()) return kTRNotValid;
    if (!ratio) return kTRBadArgument;
    // setScalingFactors refuses zero, but a stored form is read straight into vertSF, so a zero
    // can still turn up here.
    if (vertSF == 0.0) return kTRFailed;
    *ratio = horzSF / vertSF;
    return kTROk;
}

TRStatus Visual::setOrigin(double x, double y) {
    if (!isValid()) return kTRNotValid;
    m_originX = x;
    m_originY = y;
    return kTROk;
}

TRStatus Visual::getOrigin(double* x, double* y) const {
    if (!x || !y) return kTRBadArgument;
    *x = m_originX;
    *y = m_originY;
    return kTROk;
}

TRStatus Visual::setParallax(double value) {
    if (!isValid()) return kTRNotValid;
    m_parallax = value;
    return kTROk;
}

TRStatus Visual::getParallax(double* value) const {
    if (!isValid()) return kTRNotValid;
    if (!value) return kTRBadArgument;
    *value = m_parallax;
    return kTROk;
}

TRStatus Visual::setScalingFactors(double horizontal, double vertical) {
    if (!isValid()) return kTRNotValid;
    // The negated comparisons refuse NaN along with zero and negative values; testing for <= 0
    // would let NaN through.
    if (!(horizontal > 0) || !(vertical > 0)) return kTRBadArgument;
    horzSF = horizontal;
    vertSF = vertical;
    return kTROk;
}

TRStatus Visual::getScalingFactors(double* horizontal, double* vertical) const {
    if (!horizontal || !vertical) return kTRBadArgument;
    *horizontal = horzSF;
    *vertical = vertSF;
    return kTROk;
}

TRStatus Visual::setOpacity(double value) {
    if (!isValid()) return kTRNotValid;
    if (!(value >= 0)) return kTRBadArgument;  // NaN with the negatives
    // There is no upper limit here: a value above 1 is kept as given.
    m_opacity = value;
    return kTROk;
}

TRStatus Visual::getOpacity(double* value) const {
    if (!isValid()) return kTRNotValid;
    if (!value) return kTRBadArgument;
    *value = m_opacity;
    return kTROk;
}

TRStatus Visual::setAutoFit(int32_t value) {
    if (!isValid()) return kTRNotValid;
    // The mode is stored unchecked. computeFitTransform is where an unknown mode gets
    // kTRNotAllowed.
    m_autoFit = value;
    return kTROk;
}

TRStatus Visual::setUndefinedSourceFrameHandling(int32_t value) {
    if (!isValid()) return kTRNotValid;
    undefinedSourceFrameHandling = value;
    return kTROk;
}

TRStatus Visual::setCardinalRotation(int32_t value) {
    if (!isValid()) return kTRNotValid;
    m_cardinalRotation = value;
    return kTROk;
}

TRStatus Visual::getCardinalRotation(int32_t* value) const {
    if (!value) return kTRBadArgument;
    *value = m_cardinalRotation;
    return kTROk;
}

void Visual::setUseImplicitAlphaForCompositing(bool flag) { useImplicitAlphaForCompositing = flag; }

TRStatus Visual::clearRamp() {
    if (!isValid() || !rampedOpacity.isUsable()) return kTRNotValid;
    // One assignment empties the ramp under its lock, in a single step.
    rampedOpacity = TRMediaPlayerNormalizedRamp();
    return kTROk;
}

TRStatus Visual::setFadeDurations(double fadeInSeconds, double fadeOutSeconds) {
    if (!isValid()) return kTRNotValid;
    fadeInDurationSeconds = fadeInSeconds;
    fadeOutDurationSeconds = fadeOutSeconds;
    return kTROk;
}

TRStatus Visual::getFadeDurations(double* fadeInSeconds, double* fadeOutSeconds) const {
    if (fadeInSeconds) *fadeInSeconds = fadeInDurationSeconds;
    if (fadeOutSeconds) *fadeOutSeconds = fadeOutDurationSeconds;
    return kTROk;
}

TRStatus Visual::setTransition(const VisualTransition* transition) {
    if (!isValid()) return kTRNotValid;
    // Cloned before locking, so the mutex is held for the swap and not for the copying.
    std::unique_ptr<VisualTransition> copy = VisualTransition::clone(transition);
    gcore::AutoLock hold(entryMutex());
    m_transition = std::move(copy);
    // A transition was passed but its clone came back empty: the previous one is already gone, and
    // the caller learns of it through kTRFailed. Passing null is not reported as a failure.
    return transition && !m_transition ? kTRFailed : kTROk;
}

TRStatus Visual::getSourceFrameCountInRange(uint32_t* count) const {
    if (!count) return kTRBadArgument;
    // Both end frames belong to the range, hence the + 1 below: indexes 10 and 19 give 10 frames,
    // and equal indexes give 1. The count is in the entry's own source frames, so speed ramps play
    // no part.
    const int64_t in = normalizedToFrameIndex(pointInValue(), numFramesValue());
    const int64_t out = normalizedToFrameIndex(pointOutValue(), numFramesValue());
    // Signed 64-bit arithmetic lets an out index before the in index go negative, which is then
    // reported as 0. A count too large for the result is held at UINT32_MAX.
    const int64_t n = out - in + 1;
    *count = n > 0 ? (n < int64_t(UINT32_MAX) ? uint32_t(n) : UINT32_MAX) : 0;
    return kTROk;
}

TRStatus Visual::computeFadeOpacity(uint32_t rate, uint32_t scale, double position, double* factor) {
    uint32_t n = 0;
    if (TRStatus s = getSourceDurationInFrames(rate, scale, &n); s != kTROk) return s;
    // Turns frames into seconds because the fades are stored in seconds while the section points
    // are fractions. 300 frames at rate 1001 and scale 30000 last 300 * 1001 / 30000 = 10.01 s.
    const double seconds = double(n) * rate / scale;
    return evaluateFadeEnvelope(seconds, pointInValue(), pointOutValue(), fadeInDurationSeconds,
                                fadeOutDurationSeconds, position, factor);
}

// Works out the scale and offset that place a source picture in a frame. For 1440x1080 in
// 1920x1080, w is 1.333 and h is 1: letterboxing scales by 1 with an x offset of 240, cropping
// scales by 1.333 with a y offset of -180, and stretching scales by 1.333 across and 1 down with
// no offset.
TRStatus Visual::computeFitTransform(int32_t autoFit, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth,
                                     uint32_t frameHeight, double* scaleX, double* scaleY, double* offsetX,
                                     double* offsetY) {
    // A missing scaleX is refused too, rather than written through.
    if (!scaleX || !scaleY || !offsetX || !offsetY) return kTRBadArgument;
    // The source sizes are divisors below, and a zero frame size would give a scale of 0.
    if (!sourceWidth || !sourceHeight || !frameWidth || !frameHeight) return kTRBadArgument;
    // Equal sizes need no fitting, so the identity is returned whatever mode was passed, even an
    // unknown one.
    if (sourceWidth == frameWidth && sourceHeight == frameHeight) autoFit = autoFitNone;
    const double w = double(frameWidth) / sourceWidth, h = double(frameHeight) / sourceHeight;
    switch (autoFit) {
        case autoFitNone:
            *scaleX = *scaleY = 1.0;
            *offsetX = *offsetY = 0.0;
            return kTROk;
        case autoFitLetterOrPillarBox:
        case autoFitFillAndCenterCrop: {
            // The smaller ratio keeps the whole picture inside the frame and leaves bars. The
            // larger one covers the frame and pushes the excess outside it, which shows up as a
            // negative offset.
            const bool smaller = autoFit == autoFitLetterOrPillarBox;
            const double s = w == h ? w : (smaller ? std::fmin(w, h) : std::fmax(w, h));
            *scaleX = *scaleY = s;
            *offsetX = (frameWidth - sourceWidth * s) * 0.5;
            *offsetY = (frameHeight - sourceHeight * s) * 0.5;
            return kTROk;
        }
        case autoFitAnamorphicStretch:
            *scaleX = w;
            *scaleY = h;
            *offsetX = *offsetY = 0.0;
            return kTROk;
        // An unknown mode leaves the four outputs unwritten, so the caller must check the status
        // before using them.
        default:
            return kTRNotAllowed;
    }
}

// ---- prepared picture

TRStatus Visual::setImageStale(bool stale) {
    if (!isValid()) return kTRNotValid;
    // Marking is refused under two of the template restrictions, so a picture already prepared for
    // such an entry stays in use; clearing the mark is not restricted. No lock is taken here,
    // which lets fillEntryInfoWithImage call this while it holds m_imageLock.
    const int32_t restriction = templateRestrictionValue();
    if (stale && (restriction == kReplacementInvalid || restriction == kReplacementRequired)) return kTRNotAllowed;
    imageStale = stale;
    return kTROk;
}

TRStatus Visual::prepareImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                              uint32_t alphaChannels, bool lock) {
    if (!isValid()) return kTRNotValid;
    // A failed attempt is remembered, so later requests stop here instead of trying to draw again.
    if (imageFailed) return kTRFailed;
    if (width == 0 || height == 0) return kTRBadArgument;
    // lock is false when the caller already holds m_imageLock, as fillEntryInfoWithImage does.
    gcore::AutoLock hold(lock ? &m_imageLock : nullptr);
    if (!preparedImage) preparedImage = trMakeObject<TRMediaPlayerImage>();
    if (!preparedImage) {
        // The call still returns kTROk after a failed allocation or drawing. imageFailed carries
        // the outcome, so a caller has to look at that flag and not just at the status.
        imageFailed = true;
        return kTROk;
    }
    // Cleared before drawing, so that a failed attempt does not leave the old values describing a
    // half-drawn picture. Zeros cannot match a drawable request, since width and height of 0 were
    // refused above.
    for (uint32_t& v : preparedImageParameters) v = 0;
    if (drawImage(width, height, pixelFormat, bitDepth, alphaChannels, preparedImage.get(), false) != kTROk) {
        imageFailed = true;
        return kTROk;
    }
    // Recorded only after the drawing succeeded, in the same order as the array that
    // fillEntryInfoWithImage compares against.
    const uint32_t drawn[5] = {width, height, pixelFormat, bitDepth, alphaChannels};
    for (int i = 0; i < 5; ++i) preparedImageParameters[i] = drawn[i];
    return kTROk;
}

TRStatus Visual::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bits, uint32_t extra,
                               bool wantImage, PlayListEntryInfo* info) {
    const TRStatus s =
        TRMediaPlayerPlayListEntry::fillEntryInfo(width, height, pixelFormat, bits, extra, wantImage, info);
    // The record is touched only once the base call has accepted it.
    if (s == kTROk) info->streamCount = numStreams;
    return s;
}

TRStatus Visual::fillEntryInfoWithImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                                        uint32_t alphaChannels, bool wantImage, const EntryInfoFields& fields,
                                        PlayListEntryInfo* info) {
    if (TRStatus s = TRMediaPlayerPlayListEntry::fillEntryInfo(width, height, pixelFormat, bitDepth, alphaChannels,
                                                               wantImage, info);
        s != kTROk)
        return s;
    // These values overwrite what the base call put in the record. The stream count comes from the
    // caller's fields here, not from numStreams as in fillEntryInfo.
    info->kind = fields.kind;
    info->name = fields.name;
    info->streamCount = fields.streamCount;
    info->hasSource = fields.userContent;
    if (!wantImage) return kTROk;
    gcore::AutoLock hold(m_imageLock);
    const uint32_t asked[5] = {width, height, pixelFormat, bitDepth, alphaChannels};
    // One differing parameter is enough to want a redraw: a picture drawn at 320x180 does not
    // serve a request for 640x360. The parameters outlive the move into the record, so a recycled
    // picture can be reused for an equal request without drawing.
    for (int i = 0; i < 5; ++i)
        if (asked[i] != preparedImageParameters[i]) {
            setImageStale(true);
            break;
        }
    // A picture that was moved out and not yet recycled counts as missing and is drawn anew, even
    // when it is not stale.
    if ((!preparedImage || isImageStale()) && !imageFailed) {
        // The status is not needed, because the test of imageFailed below decides whether a
        // picture goes into the record.
        prepareImage(width, height, pixelFormat, bitDepth, alphaChannels, false);
        setImageStale(false);
    }
    // The picture moves into the record; recycleImage brings it back. After
    // a failed drawing the record carries no picture.
    if (!imageFailed) info->thumbnail = std::move(preparedImage);
    return kTROk;
}

TRStatus Visual::recycleImage(PlayListEntryInfo* info) {
    if (!isValid()) return kTRNotValid;
    if (!info) return kTRBadArgument;
    gcore::AutoLock hold(m_imageLock);
    // The entry keeps a single picture. If one was drawn while the record was out, that one stays
    // and the returned one is released.
    if (!preparedImage)
        preparedImage = std::move(info->thumbnail);
    else
        info->thumbnail.reset();
    return kTROk;
}

// ---- edits that change the picture

TRStatus Visual::afterEdit(TRStatus s) {
    // A refused mark does not affect the result: the caller gets the status of the edit itself.
    if (trSucceeded(s)) setImageStale(true);
    return s;
}

TRStatus Visual::setConstantSpeed(double speed) {
    // The base does the edit, and the picture is marked stale only if that succeeded. The comma
    // expression drops the status of setImageStale, so a restricted entry still reports a
    // successful speed change.
    const TRStatus s = TRMediaPlayerPlayListEntry::setConstantSpeed(speed);
    return s == kTROk ? (setImageStale(true), kTROk) : s;
}

TRStatus Visual::setSpeedMultiplier(double multiplier) {
    const TRStatus s = TRMediaPlayerPlayListEntry::setSpeedMultiplier(multiplier);
    return s == kTROk ? (setImageStale(true), kTROk) : s;
}

TRStatus Visual::reverseSpeedRamps() {
    const TRStatus s = TRMediaPlayerPlayListEntry::reverseSpeedRamps();
    return s == kTROk ? (setImageStale(true), kTROk) : s;
}

TRStatus Visual::shiftSection(uint32_t outputRate, uint32_t outputScale, double shift, int32_t mode) {
    // The base edit runs first as the argument; afterEdit then sees its status and marks the
    // picture. The section edits below follow the same pattern.
    return afterEdit(TRMediaPlayerPlayListEntry::shiftSection(outputRate, outputScale, shift, mode));
}

TRStatus Visual::shiftSectionRange(uint32_t outputRate, uint32_t outputScale, double start, double end, double shift,
                                   int32_t mode) {
    return afterEdit(TRMediaPlayerPlayListEntry::shiftSectionRange(outputRate, outputScale, start, end, shift, mode));
}

TRStatus Visual::setSectionSpeed(uint32_t outputRate, uint32_t outputScale, double speed, int32_t mode) {
    return afterEdit(TRMediaPlayerPlayListEntry::setSectionSpeed(outputRate, outputScale, speed, mode));
}

TRStatus Visual::setSectionSpeedRange(uint32_t outputRate, uint32_t outputScale, double start, double end, double speed,
                                      int32_t mode) {
    return afterEdit(
        TRMediaPlayerPlayListEntry::setSectionSpeedRange(outputRate, outputScale, start, end, speed, mode));
}

// ---- time mapping

TRStatus Visual::getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const {
    *rate = m_frameRate;
    *scale = m_frameScale;
    *frames = numFramesValue();
    return kTROk;
}

TRStatus Visual::getWholeSourceFrames(uint32_t* count) {
    // Counts at the entry's own frame rate, where the other duration queries take an output rate
    // from the caller.
    return getSourceDurationInFrames(m_frameRate, m_frameScale, count);
}

TRStatus Visual::getDurationInFrames(uint32_t rate, uint32_t scale, double from, double to, uint32_t* count) {
    return mapSection(rate, scale, from, to, count);
}

TRStatus Visual::getDurationInFrames(uint32_t rate, uint32_t scale, uint32_t* count) {
    // The shorter overload measures the section between the in and out points;
    // getSourceDurationInFrames measures the whole source, from 0.0 to 1.0.
    return mapSection(rate, scale, pointInValue(), pointOutValue(), count);
}

TRStatus Visual::getSourceDurationInFrames(uint32_t rate, uint32_t scale, uint32_t* count) {
    return mapSection(rate, scale, 0.0, 1.0, count);
}

TRStatus Visual::getExactSourceDurationInFrames(uint32_t rate, uint32_t scale, double* count) {
    // Asks the ramp for a fractional count, so getDurationSeconds can work without rounding to
    // whole frames. mapOnSource supplies the ramp and the time context, and the lambda's status
    // reports the mapping.
    return mapOnSource(rate, scale, [&](TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp, const TRTimeContext& c) {
        return ramp.getRangeDuration(c, 0.0, 1.0, count);
    });
}

TRStatus Visual::getSourceFrame(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                uint32_t* sourceFrame) {
    return mapToSourceFrame(rate, scale, from, to, outputFrame, sourceFrame);
}

TRStatus Visual::getSourceFrame(uint32_t rate, uint32_t scale, uint32_t outputFrame, uint32_t* sourceFrame) {
    return mapToSourceFrame(rate, scale, pointInValue(), pointOutValue(), outputFrame, sourceFrame);
}

TRStatus Visual::getSourcePosition(uint32_t rate, uint32_t scale, double from, double to, uint32_t outputFrame,
                                   double* sourcePosition) {
    return mapToSourcePosition(rate, scale, from, to, outputFrame, sourcePosition);
}

TRStatus Visual::getSourcePosition(uint32_t rate, uint32_t scale, uint32_t outputFrame, double* sourcePosition) {
    return mapToSourcePosition(rate, scale, pointInValue(), pointOutValue(), outputFrame, sourcePosition);
}

TRStatus Visual::getSourceFrameAtPosition(uint32_t rate, uint32_t scale, double position, uint32_t* sourceFrame) {
    return mapOnSource(rate, scale, [&](TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp, const TRTimeContext& c) {
        return ramp.mapOutputFractionToSourceFrame(c, position, sourceFrame);
    });
}

TRStatus Visual::getSourcePositionAtPosition(uint32_t rate, uint32_t scale, double position, double* sourcePosition) {
    return mapToSourceFraction(rate, scale, position, sourcePosition);
}

TRStatus Visual::getPositionOfSourceFrame(uint32_t rate, uint32_t scale, uint32_t sourceFrame, double* position) {
    return mapOnSource(rate, scale, [&](TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp, const TRTimeContext& c) {
        // Source frames are numbered from 0, so with 100 frames the last one accepted is 99.
        return sourceFrame < numFramesValue() ? ramp.mapSourceFrameToOutputFraction(c, sourceFrame, position)
                                              : kTRBadArgument;
    });
}

TRStatus Visual::getPositionOfSourcePosition(uint32_t rate, uint32_t scale, double sourcePosition, double* position) {
    return mapOnSource(rate, scale, [&](TRMediaPlayerNormalizedBidirectionalSpeedRamp& ramp, const TRTimeContext& c) {
        return ramp.mapSourceFractionToOutputFraction(c, sourcePosition, position);
    });
}

TRStatus Visual::getDurationSeconds(uint32_t rate, uint32_t scale, double from, double to, double* seconds) {
    if (!isValid()) return kTRNotValid;
    if (from < 0 || to > 1 || from > to || scale == 0 || rate == 0 || !seconds) return kTRBadArgument;
    // An empty range counts as one frame and not as zero time: rate 1001 and scale 30000 give
    // about 0.0334 s.
    if (from == to) {
        *seconds = double(rate) / scale;
        return kTROk;
    }
    double n = 0;
    // The range takes its share of the whole duration. With 300 frames at 1001 / 30000 the whole
    // is 10.01 s, so 0.25 to 0.75 gives 5.005 s.
    if (TRStatus s = getExactSourceDurationInFrames(rate, scale, &n); s != kTROk) return s;
    *seconds = double(rate) * n / scale * (to - from);
    return kTROk;
}

TRStatus Visual::getPointInOutFrames(uint32_t rate, uint32_t scale, uint32_t* inFrame, uint32_t* outFrame) {
    uint32_t n = 0;
    // The points are placed on the source's length at the requested output rate, so the frame
    // numbers change with that rate. Either output pointer may be null.
    if (TRStatus s = getSourceDurationInFrames(rate, scale, &n); s != kTROk) return s;
    if (inFrame) *inFrame = uint32_t(normalizedToFrameIndex(pointInValue(), n));
    if (outFrame) *outFrame = uint32_t(normalizedToFrameIndex(pointOutValue(), n));
    return kTROk;
}

TRStatus Visual::timecodeFor(uint32_t rate, uint32_t scale, int32_t format, std::string* text, int which) {
    if (!isValid()) return kTRNotValid;
    if (!text || format < 1 || format > 4) return kTRBadArgument;
    uint32_t frames = 0;
    // Only the plain duration is limited to the section. Both point timecodes need the whole
    // source length, because the points are fractions of it.
    TRStatus s = which == kTimecodeDuration ? getDurationInFrames(rate, scale, &frames)
                                            : getSourceDurationInFrames(rate, scale, &frames);
    if (s != kTROk) return s;
    if (which == kTimecodeDuration || which == kTimecodeSourceDuration) {
        *text = formatTimecode(rate, scale, frames, false, std::string());
        return kTROk;
    }
    // Partial frames are cut off: 301 frames with a point at 0.5 give 150.5, so frame 150.
    const double f = std::trunc(frames * (which == kTimecodePointIn ? pointInValue() : pointOutValue()));
    // Converting an out-of-range double to uint32_t is undefined in C++, so large values are held
    // at UINT32_MAX, and negative values and NaN become 0.
    const uint32_t frame = f > 0 ? (f < 4294967295.0 ? uint32_t(f) : UINT32_MAX) : 0;
    *text = formatTimecode(rate, scale, frame, startingTimeCodeDropFrame, startingTimeCode);
    return kTROk;
}

TRStatus Visual::getDurationTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return timecodeFor(rate, scale, format, text, kTimecodeDuration);
}

TRStatus Visual::getDurationTimecode(int32_t format, std::string* text) {
    // The overloads without a rate use the entry's own frame rate and scale.
    return getDurationTimecode(m_frameRate, m_frameScale, format, text);
}

TRStatus Visual::getSourceDurationTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return timecodeFor(rate, scale, format, text, kTimecodeSourceDuration);
}

TRStatus Visual::getSourceDurationTimecode(int32_t format, std::string* text) {
    return getSourceDurationTimecode(m_frameRate, m_frameScale, format, text);
}

TRStatus Visual::getPointInTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return timecodeFor(rate, scale, format, text, kTimecodePointIn);
}

TRStatus Visual::getPointInTimecode(int32_t format, std::string* text) {
    return getPointInTimecode(m_frameRate, m_frameScale, format, text);
}

TRStatus Visual::getPointOutTimecode(uint32_t rate, uint32_t scale, int32_t format, std::string* text) {
    return timecodeFor(rate, scale, format, text, kTimecodePointOut);
}

TRStatus Visual::getPointOutTimecode(int32_t format, std::string* text) {
    return getPointOutTimecode(m_frameRate, m_frameScale, format, text);
}

// ---- timing shared with other entries

TRStatus Visual::copyTimingTo(TRMediaPlayerPlayListEntryAudibleVariableLengthSource* target) {
    if (!isValid()) return kTRNotValid;
    if (!target || !target->isValid()) return kTRBadArgument;
    // Each step returns at once on failure, and the steps before it stay applied to the target.
    if (TRStatus s = target->setVideoFrameRate(m_frameRate, m_frameScale); s != kTROk) return s;
    if (TRStatus s = target->setDurationFrames(numFramesValue()); s != kTROk) return s;
    if (TRStatus s = target->setPointIn(pointInValue()); s != kTROk) return s;
    if (TRStatus s = target->setPointOut(pointOutValue()); s != kTROk) return s;
    // The defaults cover the full range and stand if the getters below leave the values unwritten.
    double cachedIn = 0, cachedOut = 1;
    getRampedSpeedCachedPointIn(&cachedIn);
    getRampedSpeedCachedPointOut(&cachedOut);
    return target->setSpeedRamps(rampedSpeed(), rampedSpeedTemplateAlternate(), cachedIn, cachedOut,
                                 getTemplateSourceIgnoresSpeed(), getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
}

TRStatus Visual::adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                               int32_t mode) {
    if (!isValid()) return kTRNotValid;
    // The cast gives null both for a null argument and for an entry that is not visual, so one
    // test refuses both before the base changes anything.
    auto* visual = dynamic_cast<Visual*>(other);
    if (!visual) return kTRBadArgument;
    if (TRStatus s = TRMediaPlayerPlayListEntry::adoptTimingOf(other, outputRate, outputScale, mode); s != kTROk)
        return s;
    // Reached only after the base has adopted the timing, so a refused adoption leaves the present
    // transition alone. The copy is made before the lock is taken.
    std::unique_ptr<VisualTransition> copy = trCopyTransitionOf(other, visual->m_transition);
    gcore::AutoLock hold(entryMutex());
    m_transition = std::move(copy);
    return kTROk;
}

// ---- stored form

// The scalar members of the stored form, in the order a read takes them (the
// written node keeps its children by key, so its order is the same either way).
template <typename Fn>
TRStatus Visual::withStoredFields(Fn fn) {
    // One table serves both reading and writing, which keeps names and numbers in step. It holds
    // the addresses of the members, so a read stores straight into them. Numbers 1031 and 1040 are
    // absent because readStored handles the transition and the opacity ramp separately.
    const TRStoredField fields[] = {
        {"FrameScale", 1025, &m_frameScale},
        {"FrameRate", 1026, &m_frameRate},
        {"FrameWidth", 1027, &m_frameWidth},
        {"FrameHeight", 1028, &m_frameHeight},
        {"NumStreams", 1029, &numStreams},
        {"OriginX", 1032, &m_originX},
        {"OriginY", 1033, &m_originY},
        {"Parallax", 1034, &m_parallax},
        {"HorzSF", 1035, &horzSF},
        {"VertSF", 1036, &vertSF},
        {"Opacity", 1038, &m_opacity},
        {"UseImplicitAlphaForCompositing", 1037, &useImplicitAlphaForCompositing},
        {"AutoFit", 1039, &m_autoFit},
        {"FadeInDurationSeconds", 1041, &fadeInDurationSeconds},
        {"FadeOutDurationSeconds", 1042, &fadeOutDurationSeconds},
        {"StartingTimeCode", 1043, &startingTimeCode, false},
        {"StartingTimeCodeBase", 1044, &startingTimeCodeBase, false},
        {"StartingTimeCodeDropFrame", 1045, &startingTimeCodeDropFrame, false},
        {"CardinalRotation", 1046, &m_cardinalRotation, false},
    };
    // The table lives on the stack, so fn must finish with it before returning.
    return fn(fields, sizeof fields / sizeof fields[0]);
}

TRStatus Visual::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    auto fields = [this](TRNodeWriter& writer) {
        withStoredFields([&](const TRStoredField* f, size_t count) {
            trWriteFields(writer, f, count);
            return kTROk;
        });
        // The ramp is an object and not a scalar, so it is written beside the table; readStored
        // looks for it under the same name.
        writer.addObject("RampedOpacity", rampedOpacity);
    };
    return trWriteEntryBase(this, node, getClassName(), kVersion, fields, entryMutex(), m_transition);
}

TRStatus Visual::readStored(const TRMediaPlayerSerializedObject* node) {
    TRNodeChildren children;
    // The base part comes first because the section points and frame count are needed further down
    // to measure the transition's section.
    if (TRStatus s = trOpenEntryNode(node, kVersion, 2, &children, this, &deserializeBaseClass); s != kTROk) return s;
    if (TRStatus s = withStoredFields([&](const TRStoredField* f, size_t count) {
            return trReadFields(children, f, count);
        });
        s != kTROk)
        return s;
    TRMediaPlayerSerializedObject* c = children.find("RampedOpacity", 1040);
    // An entry without an opacity ramp counts as a failed read, which deserialize turns into an
    // invalid entry.
    if (!c) return kTRFailed;
    if (TRStatus s = rampedOpacity.deserialize(c); s != kTROk) return s;
    // Gives the section length in seconds, before any speed change: points 0.25 and 0.75 on 300
    // frames at 1001 / 30000 give 150 * 1001 / 30000 = 5.005 s. It divides by m_frameScale, which
    // is why the call below also passes whether the scale is nonzero.
    auto sectionSeconds = [this](double* seconds) {
        *seconds = (pointOutValue() - pointInValue()) * numFramesValue() * double(m_frameRate) / m_frameScale;
        return kTROk;
    };
    if (TRStatus s = trReadEntryTransition(children, 1031, m_frameScale != 0, sectionSeconds, entryMutex(),
                                           &m_transition);
        s != kTROk)
        return s;
    // Done last, when the section, frame rate and transition have all been read.
    if (node->getVersion() == 0) restoreLegacySection();
    return kTROk;
}

TRStatus Visual::deserialize(TRMediaPlayerSerializedObject* node) {
    // A null node or one of another class is refused before anything changes, so the entry keeps
    // its contents and validity.
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    // Dropped before reading, so a read that fails early does not leave the old transition on the
    // entry.
    trDropTransition(entryMutex(), &m_transition);
    // A failed read is not returned as an error: the call gives kTROk and the entry becomes
    // invalid, so callers must ask isValid().
    setValid(readStored(node) == kTROk);
    return kTROk;
}

// ---- variable-length sources

using VisualVariable = TRMediaPlayerPlayListEntryVisualVariableLengthSource;

TRStatus VisualVariable::setFrameRate(uint32_t rate, uint32_t scale) { return setFrameRateKeepingSize(rate, scale); }

TRStatus VisualVariable::setNumFrames(uint32_t count) {
    if (!isValid()) return kTRNotValid;
    if (count == 0) return kTRBadArgument;
    // The class name in front is needed: a plain setNumFrames call would find this same method and
    // recurse without end.
    TRMediaPlayerPlayListEntry::setNumFrames(count);
    return kTROk;
}
