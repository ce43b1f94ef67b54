#pragma once
// The re-mux before an upload: the video and audio samples of a transcoded
// clip, copied unchanged, together with the camera file's metadata track, user
// data and timecode, in one new movie. Nothing is decoded; only atoms are built
// and sample bytes copied. Each call is self-contained; calls on different
// threads do not share state.
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace kxshare {

enum RemuxPart : int {
    kRemuxMetadataTrack = 1,
    kRemuxUserData = 2,
    kRemuxTimecode = 3,
};

// Called with the output path, samples written so far and samples in total.
// (total, total) comes exactly once, and only after the output is in place.
using RemuxProgress = std::function<void(const std::string& output, double written, double total)>;

// Results:
//   0        the output was written
//   4        both inputs empty, output or parts empty, or the output cannot be created
//   5        no memory for a codec configuration
//   6        a video property of the transcoded clip cannot be read, or there
//            would be nothing but user data to write
//   7        start other than 0.0 or end other than the largest double
//   n|0x10000 an atom-library step (or reading an input's samples) failed with n
//   n|0x20000 the movie writer refused a step or a file write failed with n
//   0x20003  a size trial did not grow, or the movie atom could not be fitted
//   other    the failure reading an input's movie atom
// The output is written under a temporary name in its folder and renamed onto
// the output path only when everything succeeded; on failure it is removed and
// an existing file at the output path is left as it was.
int MP4MuxerCGIBin(const std::string& audioVideoPath, const std::string& metadataPath, const std::string& outputPath,
                   const std::set<int>& parts, double startSeconds = 0.0,
                   double endSeconds = std::numeric_limits<double>::max(), const RemuxProgress& progress = {},
                   double extraMetadataSeconds = 0.0);

// Puts a display matrix (16.16 values in the first two columns, 2.30 in the
// third, given as plain numbers) into the video track header of an existing
// movie file, in place. Patches of two re-muxes never overlap. 0, or 0x20003
// when the file cannot be reopened, has no video track or cannot be written.
int PatchDisplayMatrix(const std::string& path, const float matrix[9]);

}  // namespace kxshare
