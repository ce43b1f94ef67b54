#pragma once
// Asset-editing play lists of the storyboard's music track: the copy of the
// source is the only entry, on audible track 0. The common level holds the
// level and release; the variable-length level gives a silence its length.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/story/asset_editing_storyboard.h"

class TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible : public TRMediaPlayerPlayListAssetEditingStoryboard {
public:
    // Each level keeps its own initialised flag, taken from the level below
    // when it is made.
    bool IsValid() const override {
        return m_audibleInitialized && TRMediaPlayerPlayListAssetEditingStoryboard::IsValid();
    }
    bool isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const override;
    // The source in the parent as bound (none once released or detached); no
    // lock, for the parent's own questions. Both kinds answer it: the parent
    // asks it of the silence too.
    TRMediaPlayerPlayListEntry* getSourceEntry() const override { return m_sources.source.entry; }
    // The source's own point texts; 5 without source.
    uint32_t GetPointInTimecode(uint32_t format, std::string* text) override;
    uint32_t GetPointOutTimecode(uint32_t format, std::string* text) override;
    uint32_t detach() override;
    uint32_t syncParentPlayhead() override;
    uint32_t getMaximumTransitionDurationFrames(uint32_t* frames) const override { return kFailed; }

    // No template check: the music's level is always the user's.
    virtual uint32_t setMasterGain(double gain);
    virtual uint32_t getMasterGain(double* gain);
    // 4 while linked to a parent; 2 when the entry was not the source.
    virtual uint32_t releaseSource(TRMediaPlayerPlayListEntry* audible);
    virtual bool isEditable(bool lock) { return isEditableCheck(lock); }
    // Only under a template-locked parent.
    virtual bool isSourceRestricted(bool lock);

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible()
        : m_audibleInitialized(TRMediaPlayerPlayListAssetEditingStoryboard::IsValid()) {}

    // Clears the list and holds a whole copy of the source in the parent's format.
    static uint32_t bindAudible(TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible* list,
                                TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* source,
                                uint32_t width, uint32_t height, uint32_t rate, uint32_t scale);

    // The music or silence being edited and the audible before it on its track.
    struct AudibleSources {
        SourceReference source, previousAudible;
    };
    AudibleSources m_sources;

private:
    bool m_audibleInitialized;
};

// A source whose length comes from its media: its used range is trimmed
// through the parent and shifted within the media.
class TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible {
public:
    bool IsValid() const override {
        return m_fixedLengthInitialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible::IsValid();
    }
    uint32_t getSourceFrameCount(uint32_t* count) const override;
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override { return getSourceFrameCount(frames); }

    virtual uint32_t setInFrame(uint32_t frame);
    virtual uint32_t getInFrame(uint32_t* frame) const;
    virtual uint32_t setOutFrame(uint32_t frame);
    virtual uint32_t getOutFrame(uint32_t* frame) const;
    virtual uint32_t shiftRangeToFrame(uint32_t frame, bool clamp);
    virtual uint32_t setInPoint(double position);
    virtual uint32_t setOutPoint(double position);
    // Moves the used range to start at the position, keeping its width.
    virtual uint32_t shiftRangeTo(double position, bool clamp);
    virtual uint32_t setInPointAtPlayhead();
    virtual uint32_t setOutPointAtPlayhead();
    // This list's whole length, and the frames between its points.
    virtual uint32_t getLengthTimecode(uint32_t format, std::string* text) { return GetDurationTimecode(format, text); }
    virtual uint32_t getRangeTimecode(uint32_t format, std::string* text) {
        return GetPointInToPointOutTimecode(format, text);
    }

    // The source's key text as bound (kept by a release, emptied by detach); no lock.
    virtual std::string getSourceIdentityText() const { return m_sources.source.guid; }

    // Parent frames of a trim: truncated toward zero, except that a value
    // within 1e-9 of the next whole frame away from zero is that frame.
    static int32_t snapTrimFrames(double frames);

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength()
        : m_fixedLengthInitialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible::IsValid()) {}

    uint32_t trim(bool out, double position);
    uint32_t frameToPosition(uint32_t frame, double* position) const;
    uint32_t pointFrame(bool out, uint32_t* frame) const;

private:
    bool m_fixedLengthInitialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackground
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength {
public:
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackground> create(
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* music, uint32_t width,
        uint32_t height, uint32_t rate, uint32_t scale);
    bool IsValid() const override {
        return m_initialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 15; }
    // The stand-alone source's rate: 5 for another kind of source.
    uint32_t GetAudioSampleRate(uint32_t* rate) const override;
    virtual uint32_t getSourceFileName(std::string* name);
    virtual uint32_t getSourceDataFormat(int32_t* format);
    virtual uint32_t getSourceTrackIndex(int32_t* index);

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackground()
        : m_initialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength::IsValid()) {}

private:
    bool m_initialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible {
public:
    bool IsValid() const override {
        return m_variableLengthInitialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible::IsValid();
    }
    uint32_t getSourceFrameCount(uint32_t* count) const override;
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override { return getSourceFrameCount(frames); }
    // The source's rate, which follows setSourceSampleRate.
    uint32_t GetAudioSampleRate(uint32_t* rate) const override;

    virtual uint32_t setSourceSampleRate(uint32_t rate);
    // Within the room the two transitions need (clamped up to it on request).
    virtual uint32_t setDurationFrames(uint32_t frames, bool clamp);
    virtual uint32_t getDurationFrames(uint32_t* frames) const;
    // Seconds above 0, up to the next whole frame.
    virtual uint32_t setDurationSeconds(double seconds, bool clamp);
    virtual uint32_t getDurationSeconds(double* seconds) const;
    virtual uint32_t getLengthTimecode(uint32_t format, std::string* text) { return GetDurationTimecode(format, text); }

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength()
        : m_variableLengthInitialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible::IsValid()) {}

private:
    bool m_variableLengthInitialized;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength {
public:
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground> create(
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* silence, uint32_t width,
        uint32_t height, uint32_t rate, uint32_t scale);
    bool IsValid() const override {
        return m_initialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 16; }

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground()
        : m_initialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength::IsValid()) {}

private:
    bool m_initialized;
};

namespace kz::story {
// Fills the parent's creator rows of kinds 15 and 16.
void registerAudibleCreators();
}  // namespace kz::story
