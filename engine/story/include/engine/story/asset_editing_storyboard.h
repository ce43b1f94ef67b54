#pragma once
// The common level of the story editor's asset-editing play lists: a small
// play list that holds copies of one storyboard slot (the source and its
// attached audio) alone on track 0 and writes every edit to the copy and to
// the source in the parent storyboard.
//
// Locks: one re-entrant editing lock serialises every operation. The parent
// calls in while holding its own locks, so the order is parent, then the
// editing lock; the editing lock is left before the parent is marked
// changed or its playhead is moved. Range listeners are called under their
// own lock with the editing lock held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/playlist/asset_editing.h"
#include "engine/render/renderinfo/listeners.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListExtractable;

// Told 1 when the parent's last playhead request fell outside the range the
// kind allows (and was clamped), 0 when it fell inside again.
using AssetEditingRangeListener = GlobalCallerCallTypeValueProcedure<int32_t>;

namespace kz::story {
// Tests only: play lists made while this is set behave as if their locks
// could not be made.
void failAssetEditingLocksForTesting(bool fail);
}  // namespace kz::story

class TRMediaPlayerPlayListAssetEditingStoryboard : public TRMediaPlayerPlayListAssetEditing {
public:
    // Family answers besides the play list's codes.
    enum : uint32_t {
        kRefused = 4,
        kFailed = 5,
        kAdjusted = 38,
        kAdjustedOther = 39,
        kTemplateLocked = 40,
    };

    TRMediaPlayerPlayListAssetEditingStoryboard(TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* source);
    ~TRMediaPlayerPlayListAssetEditingStoryboard() override;

    bool IsValid() const override;
    // Asset-editing play lists are never stored: 4, node untouched.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // Always carried to the parent.
    uint32_t SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) override;
    uint32_t SetNormalizedPlayheadLocation(double location, bool notify) override;

    virtual uint32_t setPlayheadFrameLinked(uint32_t frame, bool notify, bool propagate);
    virtual uint32_t setPlayheadLocationNormalizedLinked(double location, bool notify, bool propagate);
    // Stores a copy; 2 for none, 5 when it gives no copy.
    virtual uint32_t addRangeListener(const AssetEditingRangeListener* listener);
    // Removes every held copy equal to it.
    virtual uint32_t removeRangeListener(const AssetEditingRangeListener* listener);
    virtual uint32_t removeAllRangeListeners();
    virtual bool isParentChanged();
    virtual void clearParentChanged();
    virtual void setParentChanged(bool changed);
    virtual void setParentNotificationsSuspended(bool suspended);
    virtual bool isParentTemplateLocked();
    // Moves the parent's playhead to where this list's playhead lies in the source.
    virtual uint32_t syncParentPlayhead() = 0;
    // The parent's playhead, clamped into the list's points.
    uint32_t setPlayheadLocationInRange(double location) override;
    virtual bool reservedFlag() { return false; }
    // Kind and the source's place in the parent (0, 0 without parent); 4
    // without source.
    virtual uint32_t getSourcePosition(int32_t* kind, uint32_t* track, uint32_t* index, bool lock);

    int32_t getRangeState() const { return m_rangeState; }

    // What bindSource takes; the outer neighbours only matter to the creators.
    struct BindArguments {
        TRMediaPlayerPlayListEntry* twoBeforeVisual = nullptr;
        TRMediaPlayerPlayListEntry* twoBeforeAudible = nullptr;
        TRMediaPlayerPlayListEntry* previousVisual = nullptr;
        TRMediaPlayerPlayListEntry* previousAudible = nullptr;
        TRMediaPlayerPlayListEntry* source = nullptr;
        TRMediaPlayerPlayListEntry* sourceAudible = nullptr;
        TRMediaPlayerPlayListEntry* nextVisual = nullptr;
        TRMediaPlayerPlayListEntry* nextAudible = nullptr;
        uint32_t width = 0, height = 0;
    };
    // Clears the list and fills it with whole copies of the source and its
    // audible, the list's points selecting the part the story uses: 2 for a
    // list not valid or no source, 5 for sources that cannot be bound
    // (format unknown, audio of another length, transitions apart).
    static uint32_t bindSource(TRMediaPlayerPlayListAssetEditingStoryboard* list, const BindArguments& arguments);

    // The entries of the parent this list edits (not owned) and their keys.
    struct SourceReference {
        TRMediaPlayerPlayListEntry* entry = nullptr;
        std::string guid;
        void set(TRMediaPlayerPlayListEntry* e);
    };
    struct SourceTable {
        SourceReference source, previousVisual, sourceAudible, previousAudible;
    };

protected:
    gcore::Mutex& editingLock() { return m_editingLock; }
    // The parent as the storyboard it is in practice; none without parent.
    TRMediaPlayerPlayListExtractable* extractableParent() const;
    // Marks the parent changed, leaving the editing lock meanwhile (the
    // caller holds it exactly once per recursion level it took).
    void markParentChanged();
    // 40 when the parent is template-locked and the source is restricted.
    uint32_t restrictedSourceCheck();
    // Looks, levels and contents may change (see the class comment).
    bool isEditableCheck(bool lock);
    bool isSourceRestrictedCheck(bool lock);
    // Stores the range state and tells the listeners when it changed.
    void notifyRangeState(int32_t state);
    // The local copies on track 0.
    TRMediaPlayerPlayListEntry* localVisual() const;
    TRMediaPlayerPlayListEntry* localAudible() const;

    SourceTable m_sources;

private:
    bool m_locksMade = false;
    gcore::Mutex m_editingLock;
    gcore::Mutex m_rangeLock;
    std::vector<std::unique_ptr<AssetEditingRangeListener>> m_rangeListeners;
    std::atomic<int32_t> m_rangeState{0};
};
