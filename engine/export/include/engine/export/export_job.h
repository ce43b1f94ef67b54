#pragma once
// The export job document, read once into a typed record. The reader keeps
// the document's order: the first problem ends the reading, its line goes to
// standard output when the caller asks (verbose), and the record says the
// code the job fails with (5 for text that is not JSON, a missing required
// member, or a broken output-path or play-list presence rule; 1 for any other
// breach). The format's own properties are read right away for the jobs that
// finish without rendering (7, 8, 10) and, for the others, by
// readExportFormatProperties once the play list was built.
//
// Keys match without regard to case, the first match counts; a member of the
// wrong JSON type counts as missing. No locks: a record belongs to one job.
#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/export/file_writer.h"

// "exportFileFormat" codes.
enum TRExportFormat : int32_t {
    kTRExportFormatNone = 0,
    kTRExportFormatMP4 = 1,
    kTRExportFormatTessarinMOV = 2,
    kTRExportFormatAnimatedGif = 3,
    kTRExportFormatSingleJpeg = 4,
    kTRExportFormatMultipleJpeg = 5,
    kTRExportFormatAutoCompJpeg = 6,
    kTRExportFormatWaveform = 7,
    kTRExportFormatWaveformTest = 8,
    kTRExportFormatAnalysis = 9,
    kTRExportFormatOrientation = 10,
};

// Filter pipeline run modes a job can ask for.
enum TRExportRunMode : int32_t {
    kTRExportRunModeAuto = 0,
    kTRExportRunModeCPU = 1,
    kTRExportRunModeOpenGL = 2,
    kTRExportRunModeOpenCL = 3,
};

// Limits of the numbers a job hands to the renderer and the writers.
constexpr int32_t kTRExportMaxFrameSide = 16384;
constexpr int32_t kTRExportMaxWaveformBins = 16000000;

struct TRExportJob {
    using Document = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
    Document document{nullptr, cJSON_Delete};
    bool verbose = false;

    // Where reading stopped: 0 read; else the job's failure code.
    TRStatus failure = kTROk;
    // The line printed for it (also kept when not verbose).
    std::string message;

    std::vector<TRMediaPlayerExporterCadenceNode> cadenceNodes;
    bool hasCadenceSet = false;
    std::string exportFilePath;
    bool hasExportFilePath = false;
    std::string progressFilePath;
    bool hasProgressFile = false;

    int32_t width = 0, height = 0, frameRate = 0, frameScale = 0, audioSampleRate = 0;
    int32_t format = kTRExportFormatNone;
    std::string formatName;
    const cJSON* preset = nullptr;      // inside document
    const cJSON* properties = nullptr;  // inside document, or none

    std::optional<double> pointIn, pointOut;
    // "date_time_original": the capture time a still's Exif gets ("YYYY:MM:DD HH:MM:SS"), empty without one.
    std::string captureTime;
    int32_t renderRequirements = 8;
    int32_t jpegImportResolution = 1;
    bool wantTelemetry = true;
    int32_t runMode = kTRExportRunModeAuto;
    bool importerAffinityAuto = false;
    bool hasTelemetryEntry = false;

    std::string interpretationMethod;
    const cJSON* playList = nullptr;  // inside document

    // Format properties.
    int32_t videoBitRate = 0, gopSize = 0, audioBitRate = 0, presetCode = 0;
    bool useOptimizedTrim = false;
    int32_t encodingQuality = 0;
    double backgroundLearningRate = 0.01;
    int32_t objectSizeThreshold = 5000;
    double overlapFactor = 0.5;
    std::string sourcePath;
    int32_t outputBins = 0;
    std::string jsonOutputPath;
    int32_t jsonOutputBins = 0;
    int32_t orientation = 0;
    std::string analysisJson;
    bool propertiesRead = false;

    // Formats that render a play list (all but 7, 8 and 10).
    bool rendersPlayList() const;
    // Paths the job writes: the export path, the cadence files, the JSON
    // file and the progress file (not "null").
    std::vector<std::string> outputPaths() const;
    // Paths the job reads: every text of the play list that names an
    // existing file, and the single source of formats 7, 8 and 10.
    std::vector<std::string> mediaPaths() const;
};

// Reads the job up to and including the telemetry entry, and the format
// properties of formats 7, 8 and 10. The record's failure is the result.
TRStatus readExportJob(const std::string& text, bool verbose, TRExportJob* job);
// The properties of the rendering formats (1, 2, 6, 9; nothing for 3 to 5).
TRStatus readExportFormatProperties(TRExportJob* job);
// An "mp4" job's "use_optimized_trim_when_possible" alone: the trim is tried
// before the encoding properties are read, which only a render needs.
TRStatus readOptimizedTrimWish(TRExportJob* job);
// Refuses (1) an output path that is one of the job's media files (same
// device and inode): the export would overwrite its own source.
TRStatus checkOutputsAreNotMedia(TRExportJob* job);
// A job document comes from outside (any bus client with the run's credential
// can send one), so its outputs are checked before anything is opened.
// Refuses (1) the first output path that is not absolute, holds a ".."
// component, lies in a folder that does not exist or resolves (links
// followed) outside every root or into a hidden folder below the root (a
// component beginning with "."), has a name beginning with ".", or names
// anything that exists already: an
// export never replaces a file it did not create. Roots that do not exist
// are skipped.
TRStatus checkOutputsAreConfined(TRExportJob* job, const std::vector<std::string>& roots);
// Names of the codes, for messages: "mp4", "tessarin_mov", ...; "" for others.
const char* exportFormatName(int32_t format);
