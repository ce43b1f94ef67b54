#pragma once
// The base of the story editor's asset-editing play lists: each edits one
// entry (its source entry) of a parent play list. The story editor completes
// it and derives its kinds; the play list only needs what is declared here.
// The parent outlives the link: detach() is called before the parent goes.
#include <cstdint>

#include "engine/playlist/play_list.h"

class TRMediaPlayerPlayListAssetEditing : public TRMediaPlayerPlayList {
public:
    TRMediaPlayerPlayListAssetEditing(TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* sourceEntry)
        : m_parent(parent), m_sourceEntry(sourceEntry) {}

    // Whether the entry is the one this play list edits.
    virtual bool isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const = 0;
    // Forgets the parent and the source references.
    virtual uint32_t detach() = 0;
    // The parent's playhead moved: clamped into the source's points.
    virtual uint32_t setPlayheadLocationInRange(double location) = 0;
    // The source entry's length in frames, and the longest it can grow to
    // in the parent without moving later entries.
    virtual uint32_t getSourceFrameCount(uint32_t* frames) const = 0;
    virtual uint32_t getMaximumDurationFrames(uint32_t* frames) const = 0;
    // The longest transition that fits between the source entry and the next.
    virtual uint32_t getMaximumTransitionDurationFrames(uint32_t* frames) const = 0;

    TRMediaPlayerPlayList* getParent() const { return m_parent; }
    // The parent's entry this list edits; a kind that keeps its own
    // reference answers with that one.
    virtual TRMediaPlayerPlayListEntry* getSourceEntry() const { return m_sourceEntry; }

protected:
    void forgetParent() {
        m_parent = nullptr;
        m_sourceEntry = nullptr;
    }

private:
    TRMediaPlayerPlayList* m_parent;             // not owned
    TRMediaPlayerPlayListEntry* m_sourceEntry;   // the parent's entry, not owned
};
