#pragma once
// Asset-editing play lists of titles and solid colours, whose length the
// story chooses. The copy is stretched to the longest the source may take;
// the part from 0 to duration / maximum is what the story uses.
//   kind 11: a title alone on its track; the parent changes its length so
//            that the entries around it move.
//   kind 12: a title with the silence the storyboard attaches to it.
//   kind 13: a solid colour with its attached silence, and its colour.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/story/source_visual.h"

struct PlayListExtractionArguments;

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual {
public:
    // Each level keeps its own initialised flag, taken from the level below
    // when it is made.
    bool IsValid() const override {
        return m_variableLengthInitialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual::IsValid();
    }
    uint32_t syncParentPlayhead() override;
    // The parent's position relative to the maximum duration.
    uint32_t setPlayheadLocationInRange(double location) override;
    uint32_t getSourceFrameCount(uint32_t* count) const override;
    uint32_t getMaximumTransitionDurationFrames(uint32_t* frames) const override { return kFailed; }

    virtual uint32_t setSourceFrameRate(uint32_t rate, uint32_t scale);
    virtual uint32_t getSourceFrameRate(uint32_t* rate, uint32_t* scale) const;
    virtual uint32_t getSourceDurationSeconds(double* seconds) const;
    // Formats 1 to 4 give the same text; 2 for others.
    virtual uint32_t getSourceDurationTimecode(uint32_t format, std::string* text) const;
    virtual uint32_t setDurationToPlayhead();
    virtual uint32_t setDurationFrames(uint32_t frames) = 0;
    virtual uint32_t setDurationSeconds(double seconds) = 0;
    virtual uint32_t getMaximumDurationSeconds(double* seconds) const = 0;
    virtual uint32_t syncCopyLength();
    // The duration written to the source (and its silence) directly.
    virtual uint32_t resizeSourceFrames(uint32_t frames, bool clamp);
    // The duration changed by the parent, which moves the entries around it.
    virtual uint32_t resizeSourceFramesInParent(uint32_t frames, bool clamp);
    virtual uint32_t resizeSourceSeconds(double seconds, bool clamp);
    virtual uint32_t resizeSourceSecondsInParent(double seconds, bool clamp);
    // At least an hour, or the room to the parent's end.
    virtual uint32_t getSourceMaximumFrames(uint32_t* frames) const;
    // The parent's own limit for the entry, unless it has none.
    virtual uint32_t getSourceMaximumFramesInParent(uint32_t* frames) const;
    virtual uint32_t getSourceMaximumSeconds(double* seconds) const;
    virtual uint32_t getSourceMaximumSecondsInParent(double* seconds) const;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength()
        : m_variableLengthInitialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual::IsValid()) {}

    // The creators' checks and the binding of kinds 12 and 13, whose source
    // comes with its attached audible.
    static bool createAttached(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength* list,
                               TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
                               TRMediaPlayerPlayListEntry* previousAudible,
                               TRMediaPlayerPlayListEntry* source, TRMediaPlayerPlayListEntry* sourceAudible,
                               uint32_t width, uint32_t height);
    // Checks the entry classes, then binds the source.
    static uint32_t bindVariableLength(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength* list,
                                       const BindArguments& arguments);
    // Frames from seconds at the source's rate (halves up); 0 for negative.
    uint32_t secondsToFrames(double seconds, uint32_t* frames);
    uint32_t maximumSecondsFrom(uint32_t frames, double* seconds) const;
    // The room test of both resizes: 0, 2 (no room) or the clamped length.
    uint32_t fitLength(uint32_t* frames, bool clamp);
    // The title kinds' opacity (title sources only) and preview of the copy.
    uint32_t setTitleOpacity(double value);
    uint32_t getTitleOpacity(double* value);
    uint32_t renderTitleCopy(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                             int32_t alphaChannels, TRMediaPlayerImage* image);

private:
    bool m_variableLengthInitialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength {
public:
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground> create(
        TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual, TRMediaPlayerPlayListEntry* title,
        uint32_t width, uint32_t height);
    bool IsValid() const override {
        return m_initialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 11; }
    uint32_t setDurationFrames(uint32_t frames) override { return resizeSourceFramesInParent(frames, false); }
    uint32_t setDurationSeconds(double seconds) override { return resizeSourceSecondsInParent(seconds, false); }
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override {
        return getSourceMaximumFramesInParent(frames);
    }
    uint32_t getMaximumDurationSeconds(double* seconds) const override {
        return getSourceMaximumSecondsInParent(seconds);
    }
    uint32_t setOpacity(double value) override;
    uint32_t getOpacity(double* value) override;
    uint32_t renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                               int32_t alphaChannels, TRMediaPlayerImage* image) override;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground()
        : m_initialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid()) {}

private:
    bool m_initialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength {
public:
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack> create(
        TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* title,
        TRMediaPlayerPlayListEntry* titleAudible, uint32_t width, uint32_t height);
    bool IsValid() const override {
        return m_initialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 12; }
    // The duration is written to the source and its audible directly.
    uint32_t setDurationFrames(uint32_t frames) override { return resizeSourceFrames(frames, false); }
    uint32_t setDurationSeconds(double seconds) override { return resizeSourceSeconds(seconds, false); }
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override { return getSourceMaximumFrames(frames); }
    uint32_t getMaximumDurationSeconds(double* seconds) const override { return getSourceMaximumSeconds(seconds); }
    uint32_t setOpacity(double value) override;
    uint32_t getOpacity(double* value) override;
    uint32_t renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                               int32_t alphaChannels, TRMediaPlayerImage* image) override;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack()
        : m_initialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid()) {}

private:
    bool m_initialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength {
public:
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor> create(
        TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* color,
        TRMediaPlayerPlayListEntry* colorAudible, uint32_t width, uint32_t height);
    bool IsValid() const override {
        return m_initialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 13; }
    // The duration is written to the source and its audible directly.
    uint32_t setDurationFrames(uint32_t frames) override { return resizeSourceFrames(frames, false); }
    uint32_t setDurationSeconds(double seconds) override { return resizeSourceSeconds(seconds, false); }
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override { return getSourceMaximumFrames(frames); }
    uint32_t getMaximumDurationSeconds(double* seconds) const override { return getSourceMaximumSeconds(seconds); }
    // Each component in 0..1, else 2 (parent not marked).
    virtual uint32_t setColor(double red, double green, double blue, double alpha);
    virtual uint32_t getColor(double* red, double* green, double* blue, double* alpha);
    uint32_t renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                               int32_t alphaChannels, TRMediaPlayerImage* image) override;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor()
        : m_initialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength::IsValid()) {}

private:
    bool m_initialized;
};

namespace kz::story {
// Fills the parent's creator rows of kinds 11, 12 and 13.
void registerVariableLengthVisualCreators();
}  // namespace kz::story
