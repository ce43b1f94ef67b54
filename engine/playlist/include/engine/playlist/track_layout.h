#pragma once
// The track state of one kind (visual or audible) and the computed timeline
// of a track. A track's entries are kept in entry-index order with dense
// indices; its layout places each entry on the play-list timeline.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListEntry;

struct PlayListEntryPlacement {
    TRMediaPlayerPlayListEntry* entry = nullptr;  // not owned
    uint32_t FIStartActual = 0;      // first frame shown or heard, lead-in overlap included
    uint32_t FIDurationActual = 0;   // the entry's full play length
    uint32_t FIStartEffective = 0;   // first frame of the entry's own part
    uint32_t FIDurationEffective = 0;
    int32_t SourceOffset = 0;        // frames from the source's start to the frame at FIStartEffective
    uint32_t SourceFrameIndex = 0;   // visual: the source frame at FIStartEffective; audible: 0
};

struct PlayListTrackLayout {
    uint32_t total = 0;
    std::vector<PlayListEntryPlacement> placements;
    // FIStartEffective of each placement, ascending: the start index, whose
    // position is the placement's (and the entry's) index.
    std::vector<uint32_t> starts;

    // The entry whose effective start is the greatest at or before frame (the
    // first entry for a frame before every start): 2 when frame is not below
    // the total, 4 when nothing is placed.
    uint32_t findIndexAtFrame(uint32_t frame, uint32_t* index) const;
};

enum class PlayListTrackKind { Visual, Audible };

// The entries of one track, owned, in entry-index order (entry i has index i).
using PlayListTrackEntries = std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>>;

// The tracks of one kind whose layout is out of date. Queries of either kind
// read both kinds' marks while holding only their own tracks lock, so the
// marks keep a lock of their own: the innermost of all, held for the one
// set operation and never while anything else is called.
class PlayListPendingTracks {
public:
    void insert(uint32_t track);
    void erase(uint32_t track);
    void clear();
    bool empty() const { return m_count.load(std::memory_order_acquire) == 0; }
    bool contains(uint32_t track) const;

private:
    mutable gcore::Mutex m_lock;
    std::set<uint32_t> m_tracks;
    std::atomic<size_t> m_count{0};
};

// Everything the play list keeps of one kind of track: lock guards tracks
// and layouts; pending guards itself. These are TRMediaPlayerPlayList's
// members (its track entries, layouts, pending-layout set and tracks lock of
// each kind), gathered in one struct so that one body serves both kinds.
struct PlayListTrackSet {
    explicit PlayListTrackSet(PlayListTrackKind k) : kind(k) {}
    PlayListTrackSet(const PlayListTrackSet&) = delete;
    PlayListTrackSet& operator=(const PlayListTrackSet&) = delete;

    const PlayListTrackKind kind;
    std::map<uint32_t, PlayListTrackEntries> tracks;
    std::map<uint32_t, PlayListTrackLayout> layouts;
    PlayListPendingTracks pending;
    mutable gcore::Mutex lock;

    // The entry at an index of a track, or null.
    TRMediaPlayerPlayListEntry* entryAt(uint32_t track, uint32_t index) const;
    // The track and index of the entry object (looked up by its own index).
    bool locate(const TRMediaPlayerPlayListEntry* entry, uint32_t* track, uint32_t* index) const;
    // Makes an empty track under that number; tracks.end() when memory runs
    // out, with the set unchanged.
    std::map<uint32_t, PlayListTrackEntries>::iterator createTrack(uint32_t track);
};

// Lays out one track's entries at the play list's rate and scale: play
// lengths, transition overlaps, source offsets. The entry questions' codes
// pass through; 5 when two entries would share an effective start.
uint32_t layOutTrack(PlayListTrackKind kind, const PlayListTrackEntries& entries, uint32_t rate, uint32_t scale,
                     PlayListTrackLayout* layout);

// Frames of a transition of `seconds` at the play list's time base.
uint32_t transitionFrames(double seconds, uint32_t rate, uint32_t scale);
