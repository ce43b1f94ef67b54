#pragma once
// What the user interface and the play list learn of one entry for one
// frame: filled first by the entry, completed by the play list.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/image/image.h"

class TRMediaPlayerPlayListEntry;

struct PlayListEntryInfo {
    TRMediaPlayerPlayListEntry* entry = nullptr;          // not owned
    TRMediaPlayerPlayListEntry* previousEntry = nullptr;  // not owned
    uint32_t kind = 0;                                    // entry kind (2 video, 3 title, 4 solid colour)
    std::string name;                                     // a video's path, a title's name
    // Handed over by the entry; given back with the entry's recycleImage.
    std::unique_ptr<TRMediaPlayerImage> thumbnail;
    int32_t effectiveLength = 0;
    float wholeFramesPerSecond = 0;  // not reset
    uint32_t streamCount = 1;
    bool hasAttachedClipAudio = false;
    bool attachedAudioMuted = false;
    bool attachedAudioRetimed = false;
    // True for user content (video, title); false for a solid colour that
    // the play list placed itself.
    bool hasSource = true;
    bool joinedToPrevious = false;
    double previousCoveredFraction = 0;
    double ownCoveredFraction = 0;
    bool templateLocked = false;
    uint32_t templateRestriction = 0;
    uint32_t positionInTrack = 0;  // 0 middle, 1 first of several, 2 last of several, 3 only
    bool hasNonTrivialImporterUserData = false;
};

// Every field to its empty value; a thumbnail still held is deleted.
void resetPlayListEntryInfo(PlayListEntryInfo* info);
