#pragma once
// The optimized trim of an H.264 MP4 export: when the play list is a plain
// cut of one camera clip with its own sound (one video entry, its attached
// clip audio, no fades, effects, speed changes or telemetry; the export's
// size, frame rate and sample rate those of the source), the clip's own
// samples between the two points are copied by the MP4 trimmer instead of
// rendering. Otherwise the reason is printed (verbose) and the caller goes
// on with the rendered export.
//
// Runs on the caller's thread; the play list must not change meanwhile.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "engine/render/renderinfo/listeners.h"

class TRMediaPlayerPlayList;
class TRMediaPlayerExporter;

struct TRMediaPlayerOptimizedTrimRequest {
    TRMediaPlayerPlayList* playList = nullptr;
    // The export preset's "width", "height", "frame_rate", "frame_scale",
    // "audio_sample_rate".
    uint32_t width = 0, height = 0;
    uint32_t frameRate = 0, frameScale = 0;
    uint32_t audioSampleRate = 0;
    // The job's "point_in_normalized" and "point_out_normalized".
    double pointIn = 0.0, pointOut = 1.0;
    std::string outputPath;
    // The caller's (copies are told and invoked); each may be null.
    const GlobalCallerCallType_double_Procedure* progress = nullptr;
    const GlobalCallerCallType_double_Procedure* progressFile = nullptr;
    const GlobalCallerCallType_uint32_t_Procedure* finished = nullptr;
    // Its done event is set and Wait answers the trim's status.
    TRMediaPlayerExporter* driver = nullptr;
    bool verbose = false;
    // The trimming routine (MP4TrimmerCGIBin unless a test replaces it).
    std::function<int(const std::vector<std::string>&)> trimmer;
};

enum class TRMediaPlayerOptimizedTrimOutcome {
    NotPossible,  // go on with the rendered export
    Finished,     // the trim ran; the status (0 or 30) went to the listener and the driver
    Failed,       // an entry could not be read again or the driver refused: the job fails
};

// status (may be null) gets the trim's 0 or 30 when Finished, the failing
// step's engine status when Failed.
TRMediaPlayerOptimizedTrimOutcome runOptimizedTrimIfPossible(const TRMediaPlayerOptimizedTrimRequest& request,
                                                             TRStatus* status);
