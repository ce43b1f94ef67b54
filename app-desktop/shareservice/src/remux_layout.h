#pragma once
// How the re-mux lays out its output: the chunk plan that interleaves the
// samples, the writer's tracks and attachments, and the size trials that
// estimate the movie atom ahead of the data. Private to the re-mux.
#include <cstdint>
#include <vector>

#include "cgibin_writer.h"
#include "remux_sources.h"

namespace kxshare {
namespace remux {

// Sample indexes of one chunk of the output, per kind.
struct Chunk {
    std::vector<uint32_t> video, audio, metadata;
};

// Half-second runs of video, the sound up to the video's time, and the
// metadata about once a second; whatever is left after the video and sound
// goes into the last chunk.
std::vector<Chunk> planChunks(const Sources& src);
uint32_t setupTracks(CGIBinWriter& w, const Sources& src);
uint32_t attachAndFinish(CGIBinWriter& w, const Sources& src, double extraMetadataSeconds);
// The movie atom's size from trials with placeholder samples; kWriterFailure | 3
// when a kind present does not grow the atom.
uint32_t estimateMovieSize(const Sources& src, double extra, uint64_t* estimate);
// Adds every sample at its place in the output (from dataStart), in plan order.
uint32_t addPlannedSamples(CGIBinWriter& w, const Sources& src, const std::vector<Chunk>& plan, uint64_t dataStart);

}  // namespace remux
}  // namespace kxshare
