#pragma once
// The working values of one edit-list reading, shared by the reader's
// files: the requested and document formats, the track being read and the
// playing time written so far in it, and the message printer.
#include <cstdint>

#include "engine/story/entry_timing.h"

struct cJSON;
class TRMediaPlayerPlayList;
class TRMediaPlayerPlayListEntryVisual;
class TRMediaPlayerPlayListEntryAudible;

namespace kz::story {

class FileCache;

struct Reading {
    bool verbose = false;
    FileCache* cache = nullptr;
    TRMediaPlayerPlayList* playList = nullptr;
    // Requested format.
    uint32_t width = 0, height = 0, rate = 0, scale = 0, sampleRate = 0;
    double aspect = 1.0;
    // Document format ("serialization_helpers", else the requested one).
    uint32_t docWidth = 0, docHeight = 0, docRate = 0, docScale = 0, docSampleRate = 0;
    double docAspect = 1.0;
    bool helpers = false;
    int32_t videoTrackCount = 0;
    // The track being read.
    const char* context = "";
    int32_t track = 0;
    bool attachedAudio = false;
    double writtenSeconds = 0.0;

    double frameDuration() const { return static_cast<double>(rate) / scale; }
    void say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

// A visual entry's timing (speed ramp, in and out points, edge handling,
// drift) set on the picture and on its clip audio (null for none; a
// silence is refitted by the caller). D, the whole source's playing time,
// comes back for the gain ramps.
bool timeVisualEntry(Reading& r, const cJSON* node, int32_t entryIndex, TRMediaPlayerPlayListEntryVisual* picture,
                     TRMediaPlayerPlayListEntryAudible* clipAudio, double* wholeSeconds);

// A title's or solid colour's length in frames at the requested rate,
// corrected for drift when the document brought no format of its own.
uint32_t cardFrameCount(Reading& r, double seconds);

// The in and out points of a stand-alone audio entry.
bool timeStandaloneAudio(Reading& r, const cJSON* node, int32_t entryIndex, TRMediaPlayerPlayListEntryAudible* audio,
                         double sourceSeconds);

}  // namespace kz::story
