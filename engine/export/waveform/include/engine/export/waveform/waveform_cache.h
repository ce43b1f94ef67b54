#pragma once
// The process-wide waveform cache: one list of float values, stored by the
// waveform jobs and the music service, saved as a small file (the float 1.0,
// the count as a float, then the values, little-endian) and read back as the
// waveform JSON text reduced to a number of bins. The music service's names
// for store, save and JSON (setAudioWaveformCache, writeAudioWaveformCache,
// getAudioWaveformJson) are these functions under the cache's own names,
// which the export jobs share.
//
// Every operation may be called from any thread: one process-wide lock guards
// the values, their count and the path they were loaded from.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/render/image/engine_status.h"

// The cache's own statuses beside the engine's.
constexpr TRStatus kTRWaveformCacheEmpty = TRStatus(30);  // nothing to save
constexpr TRStatus kTRWaveformTooManyBins = TRStatus(43);  // more bins than cached values

// The most values a cache file may declare; a larger count is not believed.
constexpr uint32_t kWaveformCacheMaxValues = 16000000;

// Replaces the cache with a copy of count values (the loaded-from path is
// emptied). 0, 2 for values missing, 6 when memory runs out (the cache is
// then empty).
TRStatus storeWaveformCache(uint32_t count, const float* values);
// Writes the cache file, replacing an existing one. 0; 30 when the cache holds
// no values; 7 when the file cannot be created or completely written.
TRStatus saveWaveformCache(const std::string& path);
// The same into a stream opened for writing, which it closes in every case.
TRStatus saveWaveformCache(std::FILE* file);
// Empties the cache and reads a cache file into it; the path is remembered
// whatever the result, so the same path is not read again until the next
// store, clear or load. 0; 7 when the file cannot be opened or read, or
// declares more values than it holds or than kWaveformCacheMaxValues; 6 when
// memory runs out. A failed load leaves the cache empty.
TRStatus loadWaveformCache(const std::string& path);
// Frees the values and forgets the loaded-from path.
void clearWaveformCache();
// The waveform JSON of the cache file at path (loaded first when the cache
// was not loaded from that path) with bins values:
// {"version":1.0,"waveform":{"version":1.0,"size":<bins>,"values":[...]}}.
// Fewer bins than cached values: sums of equal runs, scaled so the largest is
// 1.0; as many: the values as stored. 0; 43 for more bins than values (a
// file that cannot be loaded leaves none); 2 for no bins out of cached values; 6 when the text cannot be
// written (text is then "{}"). On other failures text is left alone.
TRStatus waveformJsonFromCache(const std::string& path, uint32_t bins, std::string& text);
