#pragma once
// Where the entries of the other tracks stood against the storyboard track
// (visual track 0) before an edit that re-times it, so that they can be put
// back where their storyboard entry shows the same source moment.
#include <cstdint>
#include <vector>

class TRMediaPlayerPlayListEntry;

struct PlayListAssociation {
    TRMediaPlayerPlayListEntry* Entry = nullptr;                // compared before use, never owned
    TRMediaPlayerPlayListEntry* StoryboardTrackEntry = nullptr;  // likewise
    double AssociativeStartPoint = 0.0;  // normalised source position of the storyboard entry at the entry's start
    uint32_t FrameIndexStartPoint = 0;   // the entry's effective start at capture
};

struct PlayListSnapshot {
    std::vector<PlayListAssociation> alteredAssociations;
    std::vector<PlayListAssociation> unalteredAssociations;
    uint32_t playRate = 1;
    uint32_t playScale = 24;
    uint32_t referenceVisualTrack = 0;
    uint32_t referenceAudibleTrack = 0;

    void reset() { *this = PlayListSnapshot(); }
    bool empty() const { return alteredAssociations.empty() && unalteredAssociations.empty(); }
    // Prints the rate and both lists on standard output (entry addresses as
    // identities, never followed); 0. The printing of the play list's
    // DumpSnapshot, kept on the record so that a snapshot can be printed in a
    // test without a play list.
    uint32_t dump() const;
};
