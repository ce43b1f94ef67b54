#pragma once
// How a re-mux lays out its output: the chunk plan that interleaves the
// samples, the writer's tracks and attachments, the size trials that estimate
// the movie atom ahead of the data, and the writing of the whole file. Used by
// the share service's re-mux and the export's trim.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quicktime/cgibin_writer.h"
#include "quicktime/remux_sources.h"

namespace kxshare {
namespace remux {

// Sample indexes of one chunk of the output, per kind.
struct Chunk {
    std::vector<uint32_t> video, audio, metadata;
};

// Half-second runs of video, the sound up to the video's time, and the
// metadata about once a second (as many samples of its duration as cover the
// time since the metadata placed so far); whatever is left after the video
// and sound goes into the last chunk.
std::vector<Chunk> planChunks(const Sources& src);
uint32_t setupTracks(CGIBinWriter& w, const Sources& src);
uint32_t attachAndFinish(CGIBinWriter& w, const Sources& src, double extraMetadataSeconds);
// The movie atom's size from trials with placeholder samples; kWriterFailure | 3
// when a kind present does not grow the atom.
uint32_t estimateMovieSize(const Sources& src, double extra, uint64_t* estimate);
// Adds every sample at its place in the output (from dataStart), in plan order;
// with soundChunkPerSample every sound sample is a chunk of its own.
uint32_t addPlannedSamples(CGIBinWriter& w, const Sources& src, const std::vector<Chunk>& plan, uint64_t dataStart,
                           bool soundChunkPerSample = false);
// The samples the progress counts: those copied and a last one that could not be looked up.
uint64_t progressTotal(const Sources& src);

// Where the samples' bytes are read from: video and sound from av, the
// metadata track from metadata.
struct Inputs {
    TessarinQuickTime64Atom::FileIO* av = nullptr;
    TessarinQuickTime64Atom::FileIO* metadata = nullptr;
};
// Samples written so far and in all, told after each chunk but the last.
using ChunkProgress = std::function<void(uint64_t written, uint64_t total)>;

// Writes the whole output into sink: the file header and movie atom (moved
// until it fits ahead of the data, padded with a "free" atom), the timecode
// sample (big-endian), then every sample copied from its input in plan order,
// and closes the writer. who names the caller in log lines.
// A new, empty file in the output's folder, named after it, that becomes the
// output by rename; empty when none could be made.
std::string createTemporaryFileBeside(const std::string& output);

// A caller's own grouping and room ahead of the data, in place of the
// re-mux's plan and estimate.
struct Layout {
    std::vector<Chunk> plan;
    // The header block (file type, movie atom, a "free" atom of at least 9
    // bytes, media data header); the data, the timecode sample first, begins there.
    uint64_t headerBytes = 0;
};

// fileType, when given, replaces the writer's default file-type atom. With a
// layout, a movie atom that outgrows the room is measured and the data moved
// back behind it; kWriterFailure | 1 when it still does not fit.
uint32_t writeMovie(TessarinQuickTime64Atom::StdOutFileWriter* sink, const Sources& src, double extraMetadataSeconds,
                    const Inputs& inputs, const ChunkProgress& progress, const char* who,
                    const TessarinQuickTime64Atom::FtypAtom* fileType = nullptr, const Layout* layout = nullptr);

}  // namespace remux
}  // namespace kxshare
