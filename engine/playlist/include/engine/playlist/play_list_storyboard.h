#pragma once
// The storyboard: the play list the story editor, the player and export
// work on (kind 2). Visual track 0 is the main track (videos, titles and
// colours with their attached sound), visual track 1 the titles against the
// background, audible track 1 the music. A storyboard whose read failed
// answers 1 to every guarded operation until it is destroyed.
#include <cstdint>
#include <memory>

#include "engine/playlist/play_list_extractable.h"

class TRMediaPlayerPlayListStoryboard : public TRMediaPlayerPlayListExtractable {
public:
    // Valid as the Extractable is.
    TRMediaPlayerPlayListStoryboard();

    // None for a zero width, height, rate or scale.
    static std::unique_ptr<TRMediaPlayerPlayListStoryboard> create(uint32_t width, uint32_t height, uint32_t rate,
                                                                   uint32_t scale, uint32_t audioSampleRate,
                                                                   double pixelAspectRatio);
    // A converted copy (copyIntoFormat) with the source's modified flag; the
    // playhead stays at 0.
    static std::unique_ptr<TRMediaPlayerPlayListStoryboard> createFromPlayList(
        TRMediaPlayerPlayList* playList, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
        uint32_t audioSampleRate, double pixelAspectRatio);
    // A copy at the same format with the playhead and modified flag.
    static std::unique_ptr<TRMediaPlayerPlayListStoryboard> createCopy(TRMediaPlayerPlayList* playList);
    // createCopy with the list's normalised range too: the player extracts
    // frames from it where the document gives no single video to build one for.
    static std::unique_ptr<TRMediaPlayerPlayListStoryboard> createFrameExtraction(TRMediaPlayerPlayList* playList);

    uint32_t GetPlayListType() const override { return 2; }
    bool IsValid() const override { return m_storyboardValid; }

    // "TRMediaPlayerPlayListStoryboard" version 1 holding the play list's
    // node as "BaseClass"; a failure clears the node.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 and 1; once the class matched, the outcome decides validity.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // A template-locked copy written into the node; this storyboard is
    // not changed.
    virtual uint32_t SerializeAsLockedTemplate(TRMediaPlayerSerializedObject* node);

    // The n-th entry of the kind's class on the kind's track (10 videos, 12
    // titles, 13 colours and 17 entries with a transition on track 0; 11
    // titles on visual track 1; 15 music and 16 silences on audible track 1).
    // The list handed out here and by ExtractStoryboardEditing is always a
    // TRMediaPlayerPlayListAssetEditingStoryboard; it is typed as this
    // library's base because that class belongs to the story library above.
    virtual uint32_t ExtractForEditingByKind(uint32_t kind, uint32_t ordinal, TRMediaPlayerPlayListAssetEditing** out);
    // 5 when nothing was extracted.
    virtual uint32_t ExtractStoryboardEditing(TRMediaPlayerPlayListEntry* entry, uint32_t kind,
                                              TRMediaPlayerPlayListAssetEditing** out);
    virtual uint32_t ReleaseStoryboardEditing(TRMediaPlayerPlayListAssetEditing* playList);
    virtual uint32_t ReplaceVisualEntryContentsUnchecked(TRMediaPlayerPlayListEntry* entry,
                                                         const TRMediaPlayerPlayListEntry* source);
    virtual uint32_t ReplaceAudibleEntryContentsUnchecked(TRMediaPlayerPlayListEntry* entry,
                                                          const TRMediaPlayerPlayListEntry* source);
    virtual bool CanAddEntryTransitionsAtMainTrack(uint32_t index);
    virtual uint32_t FirstUnsupportedStoryboardOperation() { return kPlayListNotSupported; }
    virtual uint32_t SecondUnsupportedStoryboardOperation() { return kPlayListNotSupported; }

    // ---- editing of attached pairs
    // Attaches and makes both the same length, the shorter winning (only a
    // source of variable length is resized); a failure detaches again.
    uint32_t AttachEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible) override;
    // Copies of a pair of equal length at the same index of both tracks,
    // attached; 2 when the lengths differ.
    virtual uint32_t InsertAttachedEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible,
                                           uint32_t visualTrack, uint32_t index, uint32_t audibleTrack,
                                           TRMediaPlayerPlayListEntryVisual** insertedVisual,
                                           TRMediaPlayerPlayListEntryAudible** insertedAudible);
    // Splits the entry under the playhead (at its middle when the playhead
    // is on its first frame) with its attached sound; the first part gets a
    // new key. 4 for an entry shorter than 2 frames.
    virtual uint32_t SplitVisualEntryAtPlayhead(uint32_t track);
    // 4 for a sound attached to a picture or carrying a transition.
    virtual uint32_t SplitAudibleEntryAtPlayhead(uint32_t track);

    // Whether the new entry can take the old one's place (mode 1 in a
    // locked template, where replacement-invalid entries stay; else 3).
    virtual bool CanReplaceEntry(TRMediaPlayerPlayListEntry* old, TRMediaPlayerPlayListEntry* replacement,
                                 double* fit);
    // Copies of the new pair, with the old pair's settings, take the old
    // pair's place. The new pair goes in before the old one leaves, so a
    // failure leaves the old pair where it was.
    virtual uint32_t ReplaceAttachedEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible,
                                            TRMediaPlayerPlayListEntry* newVisual,
                                            TRMediaPlayerPlayListEntry* newAudible, int32_t mode,
                                            TRMediaPlayerPlayListEntryVisual** placedVisual,
                                            TRMediaPlayerPlayListEntryAudible** placedAudible);
    // Places an entry at a frame of overlay track 1 or 2 of a locked
    // template; the template's replacement-invalid entries are lifted out
    // first and always put back at their frames.
    virtual uint32_t InsertVisualEntryKeepingLockedEntries(TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                           uint32_t frame, uint32_t unused,
                                                           TRMediaPlayerPlayListEntryVisual** placed);
    virtual uint32_t InsertAudibleEntryKeepingLockedEntries(TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                            uint32_t frame, uint32_t unused,
                                                            TRMediaPlayerPlayListEntryAudible** placed);

    uint32_t InsertAttachedEntriesAtFrame(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible,
                                          uint32_t visualTrack, uint32_t audibleTrack, uint32_t frame,
                                          TRMediaPlayerPlayListEntryVisual** placedVisual,
                                          TRMediaPlayerPlayListEntryAudible** placedAudible) override;
    uint32_t DeleteVisualEntryAndAttachmentAt(uint32_t track, uint32_t index) override;
    uint32_t DeleteAudibleEntryAndAttachmentAt(uint32_t track, uint32_t index) override;
    uint32_t ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) override;
    uint32_t ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) override;
    uint32_t UpdateVisualTransitionAt(uint32_t track, uint32_t index) override;
    uint32_t UpdateAudibleTransitionAt(uint32_t track, uint32_t index) override;
    uint32_t TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                               bool relayout) override;
    uint32_t TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                             bool relayout) override;
    uint32_t TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                bool relayout) override;
    uint32_t TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                              bool relayout) override;
    uint32_t RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                               int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) override;
    uint32_t RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                             int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) override;

private:
    uint32_t keepingLockedEntries(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                  uint32_t frame, TRMediaPlayerPlayListEntry** placed);

    bool m_storyboardValid = false;
};
