#pragma once
// The base of the story editor's asset-editing play lists: each edits one
// entry (its source entry) of a parent play list. It holds the parent link,
// the linked playhead, the range listeners and the parent's change flags;
// the story editor derives the kinds. A list is made unlinked; the parent
// links the list it made and outlives the link: detach() is called before the
// parent goes. Each kind keeps its own references to the parent's entries.
//
// Locks: one re-entrant editing lock serialises every operation. The parent
// calls in while holding its own locks, so the order is parent, then the
// editing lock. Range listeners are called under their own lock with the
// editing lock held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/listeners.h"
#include "sdk-core/gcore/thread.h"

// Told 1 when the parent's last playhead request fell outside the range the
// kind allows (and was clamped), 0 when it fell inside again.
using AssetEditingRangeListener = GlobalCallerCallTypeValueProcedure<int32_t>;

class TRMediaPlayerPlayListAssetEditing : public TRMediaPlayerPlayList {
public:
    TRMediaPlayerPlayListAssetEditing();
    ~TRMediaPlayerPlayListAssetEditing() override;

    // Tests only: lists made while this is set behave as if their locks
    // could not be made.
    static void failLocksForTesting(bool fail);

    // Asset-editing play lists are never stored: 4, node untouched.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // Only with both locks made.
    bool IsValid() const override;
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
    // Whether the entry is the one this play list edits.
    virtual bool isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const = 0;
    // The parent's change flags behave the same in every kind, so they are
    // made once here.
    virtual bool isParentChanged();
    virtual void clearParentChanged();
    virtual void setParentChanged(bool changed);
    virtual void setParentNotificationsSuspended(bool suspended);
    virtual bool isParentTemplateLocked();
    // Moves the parent's playhead to where this list's playhead lies in the source.
    virtual uint32_t syncParentPlayhead() = 0;
    // Forgets the parent and the source references.
    // The extractable play list calls this ReleaseFromParent; the asset-editing
    // play list's own operations name it detach, and that name holds.
    virtual uint32_t detach() = 0;
    // The parent's playhead moved: clamped into the list's points.
    virtual uint32_t setPlayheadLocationInRange(double location);
    // What the parent asks of any kind it made: the source entry's length in
    // frames, and the longest it can grow to in the parent without moving
    // later entries.
    virtual uint32_t getSourceFrameCount(uint32_t* frames) const = 0;
    virtual uint32_t getMaximumDurationFrames(uint32_t* frames) const = 0;
    // The longest transition that fits between the source entry and the next.
    virtual uint32_t getMaximumTransitionDurationFrames(uint32_t* frames) const = 0;

    int32_t getRangeState() const { return m_rangeState; }
    TRMediaPlayerPlayList* getParent() const { return m_parent; }
    // Set by the parent that made this list for one of its entries.
    void linkParent(TRMediaPlayerPlayList* parent) { m_parent = parent; }
    // The parent's entry this list edits (none once released or detached),
    // read without lock for the parent's own questions.
    virtual TRMediaPlayerPlayListEntry* getSourceEntry() const = 0;

protected:
    void forgetParent() { m_parent = nullptr; }
    gcore::Mutex& editingLock() { return m_editingLock; }
    // Stores the range state and tells the listeners when it changed.
    void notifyRangeState(int32_t state);

private:
    TRMediaPlayerPlayList* m_parent = nullptr;  // not owned
    gcore::Mutex m_editingLock;
    bool m_editingLockMade = false;
    std::vector<std::unique_ptr<AssetEditingRangeListener>> m_rangeListeners;
    gcore::Mutex m_rangeLock;
    bool m_rangeLockMade = false;
    std::atomic<int32_t> m_rangeState{0};
    bool m_locksMade = false;
};
