#pragma once
// Asset-editing play lists whose source is a visual entry (a clip, a title, a
// solid colour): the edits that do not depend on the kind of picture, i.e.
// fit, opacity and its ramp, the attached audio's gain, timecode texts and
// the release of the source. Attribute edits write the source in the parent
// (and the local copy where the operation says so) and are refused with 4
// while the template keeps the source.
#include <cstdint>
#include <string>

#include "engine/story/asset_editing_storyboard.h"

class TRMediaPlayerImage;

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual : public TRMediaPlayerPlayListAssetEditingStoryboard {
public:
    // The parent's entries a visual list edits: the source, the visual before
    // it, the audible attached to it and the audible before that one (each
    // may be empty but the source).
    struct SourceTable {
        SourceReference source, previousVisual, sourceAudible, previousAudible;
    };

    // Each level keeps its own initialised flag, taken from the level below
    // when it is made.
    bool IsValid() const override {
        return m_visualInitialized && TRMediaPlayerPlayListAssetEditingStoryboard::IsValid();
    }
    bool isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const override;
    TRMediaPlayerPlayListEntry* getSourceEntry() const override { return m_sources.source.entry; }
    uint32_t GetPointInTimecode(uint32_t format, std::string* text) override;
    uint32_t GetPointOutTimecode(uint32_t format, std::string* text) override;
    uint32_t GetPlayheadTimecode(uint32_t format, std::string* text) const override;
    uint32_t detach() override;

    virtual uint32_t getSourceStreamCount(int32_t* count);
    virtual uint32_t setAutoFit(int32_t value);
    virtual uint32_t getAutoFit(int32_t* value);
    // A negative value leaves the source as it is and answers 2.
    virtual uint32_t setOpacity(double value);
    virtual uint32_t getOpacity(double* value);
    // The ramp edits write the source's ramp only (removal also the copy's).
    virtual uint32_t addOpacityNode(double position, double value);
    // 38 when the ramp moved the node short of a neighbour (parent not marked).
    virtual uint32_t moveOpacityNode(uint32_t index, double position, double value, bool adjust);
    virtual uint32_t setOpacityNodeValue(uint32_t index, double value);
    virtual uint32_t getOpacityNode(uint32_t index, double* position, double* value);
    virtual uint32_t removeOpacityNode(uint32_t index);
    virtual uint32_t getOpacityNodeCount(int32_t* count);
    virtual uint32_t evaluateOpacity(double position, double* value);
    virtual uint32_t clearOpacityRamp();
    virtual uint32_t setAttachedAudioGain(double gain);
    virtual uint32_t getAttachedAudioGain(double* gain);
    // 4 while linked to a parent; 2 when the given entries were not the sources.
    virtual uint32_t releaseSource(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible);
    virtual bool isSource(const TRMediaPlayerPlayListEntry* visual) const { return visual == m_sources.source.entry; }
    virtual bool isSourceAudible(const TRMediaPlayerPlayListEntry* audible) const {
        return audible == m_sources.sourceAudible.entry;
    }
    // The source entry's two frame edits (its in and out point as frames of
    // its own time base), passed through under the editing lock; the second
    // value is carried for the callers and not used. 5 without a source.
    virtual uint32_t passFirstEntryEdit(uint32_t frame, int64_t value);
    virtual uint32_t passSecondEntryEdit(uint32_t frame, int64_t value);
    virtual bool isEditable(bool lock) { return isEditableCheck(lock); }
    virtual bool isSourceRestricted(bool lock) { return isSourceRestrictedCheck(lock); }
    // One still picture of the source for a preview; the arguments reach the
    // entry's drawing unchanged.
    virtual uint32_t renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                                       int32_t alphaChannels, TRMediaPlayerImage* image) = 0;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual()
        : m_visualInitialized(TRMediaPlayerPlayListAssetEditingStoryboard::IsValid()) {}

    // bindSource records the table it bound.
    friend class TRMediaPlayerPlayListAssetEditingStoryboard;

    // One attribute edit: refused with 4 when the template keeps the source;
    // the parent is marked changed after a plain success.
    template <typename Fn>
    uint32_t attributeEdit(Fn apply);

    SourceTable m_sources;

private:
    bool m_visualInitialized;
};

template <typename Fn>
uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual::attributeEdit(Fn apply) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    if (!isEditableCheck(false)) return kRefused;
    const uint32_t rc = apply();
    if (rc == kPlayListOk && getParent()) markParentChanged();
    return rc;
}
