#pragma once
// Asset-editing play lists of a visual source whose length comes from its
// media (a clip): the used range is trimmed at either end or shifted within
// the media, and the parent's playhead follows this list's inside the
// source's placement. Every change is written to the source and its
// attached audible in the parent; the list's own copies keep the whole media.
//
// The storyboard reaches the playhead sync, the two trims at a position or at
// the playhead and the entry edits by the one name each has here
// (syncParentPlayhead, setInPoint, setOutPoint, setInPointAtPlayhead,
// setOutPointAtPlayhead, passFirstEntryEdit, passSecondEntryEdit): no second
// name is kept for them.
#include <cstdint>
#include <string>

#include "engine/story/source_visual.h"

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual {
public:
    bool IsValid() const override {
        return m_fixedLengthInitialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual::IsValid();
    }
    // The list's points as frames of its length: x (frame length - 1) to the
    // nearest, halves up; 0 when empty.
    uint32_t GetFrameIndexPointIn(int32_t* frame) const override;
    uint32_t GetFrameIndexPointOut(int32_t* frame) const override;
    uint32_t syncParentPlayhead() override;
    uint32_t getSourceFrameCount(uint32_t* count) const override;
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override { return getSourceFrameCount(frames); }
    uint32_t getMaximumTransitionDurationFrames(uint32_t*) const override { return kFailed; }

    virtual uint32_t setInFrame(uint32_t frame, bool clamp);
    virtual uint32_t setOutFrame(uint32_t frame, bool clamp);
    virtual uint32_t shiftRangeToFrame(uint32_t frame, bool clamp);
    // A trim keeps room for the transitions that overlap the source: 2
    // without it, or with clamp the point moved back to one frame short.
    virtual uint32_t setInPoint(double position, bool clamp);
    virtual uint32_t setOutPoint(double position, bool clamp);
    // Moves the used range to start at the position, keeping its width.
    virtual uint32_t shiftRangeTo(double position, bool clamp);
    // Only under a template-locked parent (else 4).
    virtual uint32_t fitSourceToTemplate(double value);
    virtual uint32_t mapFrameToSource(uint32_t frame, uint32_t* sourceFrame);
    virtual uint32_t setInPointAtPlayhead();
    virtual uint32_t setOutPointAtPlayhead();
    // The source clip's used range in source seconds, at this list's time
    // base (through the speed ramp when it varies): 4 unless the storyboard
    // is template-locked, 1 without a source.
    virtual uint32_t getSourceTiming(double* first, double* second);
    virtual uint32_t getLengthTimecode(uint32_t format, std::string* text) { return GetDurationTimecode(format, text); }
    virtual uint32_t getRangeTimecode(uint32_t format, std::string* text) {
        return GetPointInToPointOutTimecode(format, text);
    }

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength()
        : m_fixedLengthInitialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual::IsValid()) {}

    // The parent's rate and scale, or this list's without parent.
    uint32_t editRateAndScale(uint32_t* rate, uint32_t* scale) const;
    // Whether the source lies on the storyboard track, where the parent's
    // other tracks follow it (the attachment snapshot); 5 for a parent that
    // is not a storyboard.
    uint32_t sourceOnStoryboardTrack(bool* onTrack) const;
    uint32_t framePosition(uint32_t frame, double* position);
    // This list's points, through the widest range so neither passes the other.
    uint32_t setListRange(double in, double out);
    // Source, copy, audio and audio copy refit their ranges to the value at
    // the time base; the copies keep the whole media and this list's points
    // become the source's.
    uint32_t refitRanges(uint32_t rate, uint32_t scale, double value);

private:
    uint32_t trim(bool out, double position, bool clamp);
    uint32_t pointFrame(bool out, int32_t* frame) const;

    bool m_fixedLengthInitialized;
};
