#pragma once
// A play list from which one entry at a time is lent out to the story
// editor's asset-editing play lists (made through a table of creators the
// story editor fills, by kind). While one is out, the edits that would move
// or delete entries answer 4 and every playhead move is mirrored into it.
//
// The extraction lock (re-entrant) is taken before the play list's own
// locks. The caller owns the extracted play list and releases it with
// ReleaseExtracted before destroying it; destroying the parent first
// detaches it from the parent.
#include <cstdint>

#include "engine/playlist/asset_editing.h"
#include "engine/playlist/play_list.h"

// What the creators are handed: the entry, its neighbours on its track and
// those of its attached audible entry (none where the row hands none over
// or none exists), and the parent's format.
struct PlayListExtractionArguments {
    TRMediaPlayerPlayList* parent = nullptr;
    TRMediaPlayerPlayListEntry* entry = nullptr;
    TRMediaPlayerPlayListEntry* visualTwoBefore = nullptr;
    TRMediaPlayerPlayListEntry* visualBefore = nullptr;
    TRMediaPlayerPlayListEntry* visualAfter = nullptr;
    TRMediaPlayerPlayListEntry* attached = nullptr;
    TRMediaPlayerPlayListEntry* audibleTwoBefore = nullptr;
    TRMediaPlayerPlayListEntry* audibleBefore = nullptr;
    TRMediaPlayerPlayListEntry* audibleAfter = nullptr;
    uint32_t width = 0, height = 0, rate = 0, scale = 0;
};

// A new asset-editing play list owned by the caller, or none when it
// refuses the arguments.
using AssetEditingCreator = TRMediaPlayerPlayListAssetEditing* (*)(const PlayListExtractionArguments& arguments);

// Kinds 10, 11, 12, 13, 15, 16 and 17 have a row (false for any other);
// null empties it. Thread-safe. A table rather than calls: the factories
// belong to the story library, which builds on this one; it fills the rows
// when the program starts.
bool registerAssetEditingCreator(uint32_t kind, AssetEditingCreator creator);

class TRMediaPlayerPlayListExtractable : public TRMediaPlayerPlayList {
public:
    TRMediaPlayerPlayListExtractable();
    ~TRMediaPlayerPlayListExtractable() override;

    // Also the base's flag: the class has no read of its own, and a list
    // whose read failed must not report valid.
    bool IsValid() const override { return m_extractableValid && TRMediaPlayerPlayList::IsValid(); }
    // 1 when not valid, else the base's (no extraction check).
    uint32_t findEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t* track, uint32_t* index,
                       bool takeLock) const override;
    uint32_t TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                               bool relayout) override;
    uint32_t TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                             bool relayout) override;
    uint32_t TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                bool relayout) override;
    uint32_t TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                              bool relayout) override;
    uint32_t ResizeVariableLengthVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                               bool relayout) override;
    uint32_t ResizeVariableLengthVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                             bool relayout) override;
    uint32_t RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                               int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) override;
    uint32_t RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                             int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) override;
    uint32_t GetVisualEntryMaxLengthAt(uint32_t track, uint32_t index, uint32_t* frames) override;
    uint32_t GetVisualEntryMaxLength(TRMediaPlayerPlayListEntry* entry, uint32_t* frames) override;

    uint32_t SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) override;
    uint32_t SetNormalizedPlayheadLocation(double location, bool notify) override;
    // 4 while a play list is extracted.
    uint32_t InsertVisualEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t index, bool relayout,
                               TRMediaPlayerPlayListEntryVisual** inserted) override;
    uint32_t InsertAudibleEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t index, bool relayout,
                                TRMediaPlayerPlayListEntryAudible** inserted) override;
    uint32_t DeleteVisualEntryAt(uint32_t track, uint32_t index, bool relayout) override;
    uint32_t DeleteAudibleEntryAt(uint32_t track, uint32_t index, bool relayout) override;
    uint32_t ReplaceVisualEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index, bool relayout) override;
    uint32_t ReplaceAudibleEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index, bool relayout) override;

    virtual uint32_t SetFrameIndexPlayheadLocationAndSync(uint32_t frame, bool notify, bool sync);
    virtual uint32_t SetNormalizedPlayheadLocationAndSync(double location, bool notify, bool sync);
    virtual uint32_t ConsolidateVisualPlaceholdersAndLayOut(uint32_t track, bool lock);
    virtual uint32_t ConsolidateAudiblePlaceholdersAndLayOut(uint32_t track, bool lock);
    virtual uint32_t InsertVisualEntryAtFrameChecked(TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t frame,
                                                     bool relayout, TRMediaPlayerPlayListEntryVisual** placed);
    virtual uint32_t InsertAudibleEntryAtFrameChecked(TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                      uint32_t frame, bool relayout,
                                                      TRMediaPlayerPlayListEntryAudible** placed);
    // 4 when none is extracted.
    virtual uint32_t NotifyExtractedPlayheadLocationListeners();
    // Kinds 3..9 ask for 10, 11, 13, -, 15, 16; 6, 9, 14 and 18 (and a second
    // request while one is out, or a row that refuses) create nothing and
    // answer 0 with *out none: callers test *out. 2 for no entry or out, or
    // *out already set.
    virtual uint32_t ExtractForEditing(TRMediaPlayerPlayListEntry* entry, uint32_t kind,
                                       TRMediaPlayerPlayListAssetEditing** out);
    // 2 when it is not the extracted play list; it is detached, not destroyed.
    virtual uint32_t ReleaseExtracted(TRMediaPlayerPlayListAssetEditing* playList);
    virtual bool IsExtractedEditingEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t kind);
    virtual uint32_t LockExtraction();
    // No lock: hold the extraction lock for a stable answer.
    virtual TRMediaPlayerPlayListAssetEditing* GetExtracted() const;
    virtual uint32_t UnlockExtraction();

    // The parent's playhead as a normalised position of the extracted list.
    uint32_t SyncExtracted();

private:
    uint32_t guarded() const;
    uint32_t extractLocked(TRMediaPlayerPlayListEntry* entry, int32_t entryKind, uint32_t kind,
                           TRMediaPlayerPlayListAssetEditing** out);

    mutable gcore::Mutex m_extractionLock;
    TRMediaPlayerPlayListAssetEditing* m_extracted = nullptr;  // not owned
    bool m_extractionLockCreated = false;
    // The base was valid at construction and the extraction lock exists.
    bool m_extractableValid = false;
};
