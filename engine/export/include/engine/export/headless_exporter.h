#pragma once
// The headless exporter: turns one export job document into a running
// export and lets its host (the export worker, the exporter service) pause,
// resume, cancel and wait for it. Create reads the job, starts the
// process-wide services rendering needs, builds the play list, the writer
// (from a table keyed by the job's format code) and the export driver, and
// starts the export on the driver's thread. Waveform jobs (7, 8) and the
// orientation update (10) finish inside Create.
//
// Threads: Create runs on the host's worker thread, one at a time per
// process; Pause, Resume and Cancel may come from any thread; the object's
// lock serialises them against the destructor. Wait releases it while it
// waits. Failures print their line on standard output when verbose and are
// logged at error level with a code.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/export/export_job.h"
#include "engine/export/file_writer.h"
#include "engine/render/engine_statics.h"
#include "engine/render/renderinfo/listeners.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayList;
class TRMediaPlayerExporter;

// What the optimized trim did with an "mp4" job that asks for it.
struct TROptimizedTrimOutcome {
    enum Kind { NotPossible, Trimmed, Failed };
    Kind kind = NotPossible;
    // Trimmed: 0 or 30, told to the finished listener. Failed: the code
    // Create fails with.
    TRStatus status = kTROk;
};
// The trim step: given the built play list (in and out points set), the job,
// the caller's listeners and the driver, which a trim that ran tells and
// completes. Without one every such job renders.
using TROptimizedTrimStep = std::function<TROptimizedTrimOutcome(
    TRMediaPlayerPlayList*, const TRExportJob&, const GlobalCallerCallType_double_Procedure* progress,
    const GlobalCallerCallType_double_Procedure* progressFile, const GlobalCallerCallType_uint32_t_Procedure* finished,
    TRMediaPlayerExporter* driver)>;

class TRMediaPlayerExporterHeadless {
public:
    // Makes the writer of a job; none when it cannot.
    using WriterFactory = std::function<std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter>(const TRExportJob&)>;

    // The new exporter, or none when the job failed. The listeners stay the
    // caller's; the driver keeps copies.
    static TRMediaPlayerExporterHeadless* Create(const std::string& job,
                                                 const GlobalCallerCallType_double_Procedure* progress,
                                                 const GlobalCallerCallType_uint32_t_Procedure* finished, bool verbose);

    virtual ~TRMediaPlayerExporterHeadless();
    TRMediaPlayerExporterHeadless(const TRMediaPlayerExporterHeadless&) = delete;
    TRMediaPlayerExporterHeadless& operator=(const TRMediaPlayerExporterHeadless&) = delete;

    virtual TRStatus Pause();
    virtual TRStatus Resume();
    // The driver's Cancel: 28 when no export runs.
    virtual TRStatus Cancel();
    // The export's final status.
    virtual TRStatus Wait();

    // The renderer's shared services, the decode runtime, the retiming kit
    // and (when wanted) the telemetry engine; a process that failed tries
    // again with its next job. 0.
    static TRStatus AcquireStatics(bool wantTelemetry);
    // Runs at process exit once the statics were acquired. 0.
    static TRStatus ReleaseStatics();
    static bool staticsAcquired();
    static bool telemetryStarted();
    // The folders jobs may write to (checkOutputsAreConfined); until set (and
    // again after an empty list), the default ones (export_paths.h), read
    // afresh for each job.
    static void SetExportWriteRoots(std::vector<std::string> roots);
    static std::vector<std::string> ExportWriteRoots();
    // The telemetry engine's data folder; "./" when empty. Set before the
    // first job.
    static void SetTelemetryDataFolder(const std::string& folder);
    // The telemetry engine's start function (null: the engine's own).
    static void SetTelemetryInitializer(TRTelemetryInitializer initializer);

    // The writer table: a row per format code with the code Create fails
    // with when the row makes none (21 for stills and analysis, 1 for movies).
    // A null factory removes the row.
    static void SetWriterFactory(int32_t format, WriterFactory factory, TRStatus failureCode);
    // The row's factory (empty when none) and its failure code.
    static WriterFactory GetWriterFactory(int32_t format, TRStatus* failureCode = nullptr);
    static void SetOptimizedTrimStep(TROptimizedTrimStep step);

    TRMediaPlayerExporter* driver() { return m_driver.get(); }
    TRMediaPlayerExporterEncoderFileWriter* writer() { return m_writer.get(); }

private:
    TRMediaPlayerExporterHeadless();

    // Create's steps after the job was read; 0 or the failure code.
    TRStatus build(TRExportJob* job, const GlobalCallerCallType_double_Procedure* progress,
                   const GlobalCallerCallType_uint32_t_Procedure* finished);
    TRStatus finishSingleSource(TRExportJob* job, const GlobalCallerCallType_double_Procedure* progress,
                                const GlobalCallerCallType_double_Procedure* progressFile,
                                const GlobalCallerCallType_uint32_t_Procedure* finished, bool* keep);
    TRStatus finishWaveform(TRExportJob* job);

    std::unique_ptr<TRMediaPlayerExporter> m_driver;
    std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter> m_writer;
    std::unique_ptr<TRMediaPlayerPlayList> m_playList;
    gcore::Mutex m_lock;
    bool m_lockReady = false;  // the lock was made
    // Set by the constructor once the object is whole (its lock made).
    bool m_valid = false;
};
