/*
 * Turns a text job description into an export and steers it afterwards. Create reads and checks
 * the job, and build then takes one of three paths: orientation and waveform jobs are completed
 * inside the call, an mp4 job may be completed by the trim step, and the rest are rendered by a
 * driver wired to a play list, a writer and the listeners. Pause, Resume, Cancel and Wait pass on
 * to that driver, which the object guards with its own lock. Writer factories, the trim step,
 * write roots, telemetry settings and the state of the loaded libraries are shared by the whole
 * process in one registry with a separate mutex.
 */
#include "engine/export/headless_exporter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "engine/export/analysis_writer.h"
#include "engine/export/export_paths.h"
#include "engine/export/exporter.h"
#include "engine/export/h264_mp4_writer.h"
#include "engine/export/jpeg_still_writer.h"
#include "engine/export/optimized_trim.h"
#include "engine/export/progress_file_output.h"
#include "engine/export/still_frame_auto_comp_writer.h"
#include "engine/export/trhd_intermediate_mov_writer.h"
#include "engine/export/waveform/waveform_cache.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/audio_renderer.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_file_utilities.h"
#include "engine/import/media_probe.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/pixel_generator.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/file_cache.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/kronos_binding.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "tell_listener.h"

// The function argument must be a string literal, because it is joined to the class name by
// literal concatenation. The logged line number is that of the place of use.
#define HEADLESS_LOG_FAILURE(function, code)                                                                   \
    KX_LOG_ERROR("\n\t\tFile: %s\n\t\tLine: %d\n\t\tFunction: %s\n\t\tErrorCode: %d",                          \
                 "TRMediaPlayerExporterHeadless", __LINE__, "TRMediaPlayerExporterHeadless::" function, \
                 int(code))

namespace {

// What build returns when a still or analysis factory yields no usable writer; the mp4 and MOV
// rows give kTRNotValid instead.
constexpr TRStatus kWriterNotCreatedStill = TRStatus(21);
constexpr int32_t kHardwareDecodeAllowed = 2;
constexpr int32_t kAudibleRequirements = 4;

// A row left at its defaults has no factory and fails with kTRNotValid, which is what build gets
// for a format that has no entry.
struct WriterRow {
    TRMediaPlayerExporterHeadless::WriterFactory factory;
    TRStatus failureCode = kTRNotValid;
};

// Once constructed, the fields are read and written only with lock held. The mutex is not
// recursive, so code that runs under it must not call the static functions of the class that take
// it again.
struct Registry {
    std::mutex lock;
    std::map<int32_t, WriterRow> writers;
    TROptimizedTrimStep trim;
    TRTelemetryInitializer telemetryInitializer = nullptr;
    std::string telemetryFolder;
    std::vector<std::string> writeRoots;
    // True only while a non-empty list is installed; otherwise ExportWriteRoots answers with the
    // defaults.
    bool writeRootsSet = false;
    // Set only when the graphics context, the decode runtime and the Kronos kit have all been
    // dealt with and the kit has loaded.
    bool staticsAcquired = false;
    bool telemetryStarted = false;
    // Kept apart from staticsAcquired: if the kit fails to load, the next attempt must not load
    // the decode runtime a second time.
    bool decodeRuntimeLoaded = false;
    // Stays set after a release, so acquiring again does not register a second exit handler.
    bool releaseRegistered = false;

    // Fills in the built-in writers and the trim step; SetWriterFactory and SetOptimizedTrimStep
    // can replace or remove them later.
    Registry() {
        using WriterPtr = std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter>;
        auto jpeg = [](const TRExportJob& job) -> WriterPtr {
            // With nothrow a failed allocation gives a null writer, which build reports with the
            // row's failure code instead of an exception passing through Create.
            auto* writer = new (std::nothrow) TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG();
            if (writer) writer->setCaptureTime(job.captureTime);
            return WriterPtr(writer);
        };
        // Single and multiple stills share one factory. They part in build, where the single still
        // narrows the play list to one point and the multiple one hands its cadence nodes to the
        // writer.
        writers[kTRExportFormatSingleJpeg] = {jpeg, kWriterNotCreatedStill};
        writers[kTRExportFormatMultipleJpeg] = {jpeg, kWriterNotCreatedStill};
        writers[kTRExportFormatAutoCompJpeg] = {
            [](const TRExportJob& job) -> WriterPtr {
                return WriterPtr(new (std::nothrow) TRMediaPlayerExporterEncoderFileWriterStillFrameAutoComp(
                    job.backgroundLearningRate, job.objectSizeThreshold, job.overlapFactor));
            },
            kWriterNotCreatedStill};
        writers[kTRExportFormatMP4] = {
            [](const TRExportJob& job) -> WriterPtr {
                auto* writer = new (std::nothrow)
                    TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation(job.gopSize, job.presetCode);
                // A bit rate the writer refuses is logged only; it keeps its own.
                if (writer)
                    if (TRStatus s = writer->SetVideoBitRate(job.videoBitRate)) HEADLESS_LOG_FAILURE("Create", s);
                return WriterPtr(writer);
            },
            kTRNotValid};
        writers[kTRExportFormatTessarinMOV] = {
            [](const TRExportJob& job) -> WriterPtr {
                return WriterPtr(new (std::nothrow)
                                     TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV(
                                         uint32_t(job.encodingQuality)));
            },
            kTRNotValid};
        // Translates the job into a trim request. When the trim is not possible the outcome stays
        // as constructed; only the two other results set a kind and a status.
        trim = [](TRMediaPlayerPlayList* playList, const TRExportJob& job,
                  const GlobalCallerCallType_double_Procedure* progress,
                  const GlobalCallerCallType_double_Procedure* progressFile,
                  const GlobalCallerCallType_uint32_t_Procedure* finished, TRMediaPlayerExporter* driver) {
            TRMediaPlayerOptimizedTrimRequest request;
            request.progress = progress;
            request.progressFile = progressFile;
            request.finished = finished;
            request.driver = driver;
            request.playList = playList;
            request.width = uint32_t(job.width);
            request.height = uint32_t(job.height);
            request.frameRate = uint32_t(job.frameRate);
            request.frameScale = uint32_t(job.frameScale);
            request.audioSampleRate = uint32_t(job.audioSampleRate);
            // A missing point stands for the end of the normalized range, so a job with neither
            // asks for 0.0 to 1.0, the whole play list.
            request.pointIn = job.pointIn.value_or(0.0);
            request.pointOut = job.pointOut.value_or(1.0);
            request.outputPath = job.exportFilePath;
            request.verbose = job.verbose;
            TRStatus status = kTROk;
            TROptimizedTrimOutcome outcome;
            switch (runOptimizedTrimIfPossible(request, &status)) {
                case TRMediaPlayerOptimizedTrimOutcome::NotPossible:
                    break;
                case TRMediaPlayerOptimizedTrimOutcome::Finished:
                    outcome.kind = TROptimizedTrimOutcome::Trimmed;
                    outcome.status = status;
                    break;
                case TRMediaPlayerOptimizedTrimOutcome::Failed:
                    outcome.kind = TROptimizedTrimOutcome::Failed;
                    outcome.status = status;
                    break;
            }
            return outcome;
        };
        writers[kTRExportFormatAnalysis] = {
            [](const TRExportJob& job) -> WriterPtr {
                return WriterPtr(new (std::nothrow) TRMediaPlayerExporterEncoderFileWriterAnalysis(job.analysisJson));
            },
            kWriterNotCreatedStill};
    }
};

// Made on first use and never destroyed, so the exit handler that AcquireStatics registers still
// finds a live mutex and valid flags.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

using gcore::printIfVerbose;

using exportdetail::tell;

// Jobs without a play list get mode 1 whatever run mode they name. importerAffinityAuto is looked
// at last, so with it set even an explicit OpenGL choice is followed by another selection through
// gil_select_runmode.
void chooseRunMode(const TRExportJob& job) {
    if (!job.rendersPlayList()) {
        gil_set_runmode(1);
    } else if (job.runMode == kTRExportRunModeAuto) {
        gil_select_runmode(nullptr);
    } else {
        // No OpenCL path here: "opencl" renders on the CPU.
        gil_set_runmode(job.runMode == kTRExportRunModeOpenGL ? 2 : 1);
    }
    if (job.importerAffinityAuto) gil_select_runmode(nullptr);
    setHardwareDecodeSwitch(kHardwareDecodeAllowed);
}

}  // namespace

// A constructor cannot return a status, so a lock that could not be made is remembered in m_valid,
// which Create and the control methods test before they touch the lock. This relies on m_lock,
// m_lockReady and m_valid being declared in that order.
TRMediaPlayerExporterHeadless::TRMediaPlayerExporterHeadless()
    : m_lockReady(m_lock.native() != nullptr), m_valid(m_lockReady) {}

// The driver goes first because it was given plain pointers to the play list and the writer;
// destroying those earlier would leave it pointing at freed objects.
TRMediaPlayerExporterHeadless::~TRMediaPlayerExporterHeadless() {
    gcore::AutoLock hold(m_lock);
    m_driver.reset();
    m_playList.reset();
    m_writer.reset();
}

// Returns an object that the caller owns, or null. For a rendered job the export has only been
// started by then, and Wait tells how it ends; for a trim, orientation or waveform job the work is
// already done.
TRMediaPlayerExporterHeadless* TRMediaPlayerExporterHeadless::Create(
    const std::string& text, const GlobalCallerCallType_double_Procedure* progress,
    const GlobalCallerCallType_uint32_t_Procedure* finished, bool verbose) {
    std::unique_ptr<TRMediaPlayerExporterHeadless> object(new (std::nothrow) TRMediaPlayerExporterHeadless());
    if (!object) {
        printIfVerbose(verbose, "Error allocating TRMediaPlayerExporterHeadless object\n");
        HEADLESS_LOG_FAILURE("Create", kTROutOfMemory);
        return nullptr;
    }
    if (!object->m_valid) {
        printIfVerbose(verbose, "TRMediaPlayerExporterHeadless object invalid upon creation\n");
        HEADLESS_LOG_FAILURE("Create", kTRNotValid);
        return nullptr;
    }
    // What an earlier job's outputs met is not this one's.
    takeExportOutputFailure();
    TRExportJob job;
    // The tests of the form "if (TRStatus s = ...)" here and below take any non-zero status as a
    // failure, so they depend on kTROk being zero.
    if (TRStatus s = readExportJob(text, verbose, &job)) {
        HEADLESS_LOG_FAILURE("Create", s);
        return nullptr;
    }
    if (TRStatus s = checkOutputsAreNotMedia(&job)) {
        HEADLESS_LOG_FAILURE("Create", s);
        return nullptr;
    }
    // Before anything is opened: a refused job writes nothing.
    if (TRStatus s = checkOutputsAreConfined(&job, ExportWriteRoots())) {
        // The line is printed only when verbose: a refused job's reason goes to the log too.
        KX_LOG_ERROR("TRMediaPlayerExporterHeadless::Create refused the job: %s", job.message.c_str());
        HEADLESS_LOG_FAILURE("Create", s);
        return nullptr;
    }
    TRStatus status = object->build(&job, progress, finished);
    // Only success gives up ownership. On a failure the unique_ptr destroys the object along with
    // whatever driver, play list and writer build had already stored in it.
    if (status == kTROk) return object.release();
    // The waveform jobs told their listener; the rest fail silently there.
    return nullptr;
}

// Returns kTROk either with the driver started or with the job complete. It may return early with
// members half filled, since Create then discards the object.
TRStatus TRMediaPlayerExporterHeadless::build(TRExportJob* job, const GlobalCallerCallType_double_Procedure* progress,
                                              const GlobalCallerCallType_uint32_t_Procedure* finished) {
    const bool verbose = job->verbose;
    // The text is printed for verbose jobs only, while the code always goes to the log.
    auto failed = [&](TRStatus code, const char* format, auto... values) {
        printIfVerbose(verbose, format, values...);
        HEADLESS_LOG_FAILURE("Create", code);
        // SetWriterFactory accepts any failure code, even kTROk; without this mapping such a row
        // would make Create hand out an object that has no writer.
        return code == kTROk ? kTRFailed : code;
    };

    // Made once the job was read whole: only its allocation can fail, and a job refused later would have made it
    // for nothing.
    std::unique_ptr<NormalizedExportProgressFileOutput> progressFile;
    if (job->hasProgressFile) {
        progressFile.reset(new (std::nothrow) NormalizedExportProgressFileOutput(job->progressFilePath));
        if (!progressFile)
            return failed(kTROutOfMemory, "Error - Could NOT create NormalizedExportProgressFileOutput object.\n");
    }

    chooseRunMode(*job);
    // The returned status is kTROk in every case, so the result is read from the two flags
    // instead. Missing statics are only reported and the job goes on; missing telemetry ends it
    // only if the play list has a telemetry entry.
    AcquireStatics(job->wantTelemetry);
    if (!staticsAcquired())
        printIfVerbose(verbose, "Error acquiring statics. Likely FFMPEG, Kronos, or Telemetry cannot be initialized.\n");
    if (job->hasTelemetryEntry && !telemetryStarted())
        return failed(kTRNotValid, "Error - telemetry is not initialized, but telemetry present in playlist.\n");

    // Made before the paths part, because the trim and the single-source jobs need it too: they
    // have no Export call and mark the driver complete themselves.
    m_driver.reset(new (std::nothrow) TRMediaPlayerExporter());
    if (!m_driver) return failed(kTROutOfMemory, "Error allocating TRMediaPlayerExporter object\n");

    if (!job->rendersPlayList()) {
        bool keep = false;
        const TRStatus s = finishSingleSource(job, progress, progressFile.get(), finished, &keep);
        // The object survives only if keep was set; a kTROk without it is turned into kTRFailed so
        // that Create does not take it for success.
        return keep ? kTROk : (s == kTROk ? kTRFailed : s);
    }

    if (TRStatus s = m_driver->SetJPEGImportResolution(job->jpegImportResolution))
        return failed(s, "Error calling obj->exporter->SetJPEGImportResolution(%d)\n", job->jpegImportResolution);

    {
        // The cache serves this one parse and is gone at the end of the block, before any export
        // starts.
        kz::story::FileCache context;
        m_playList = kz::story::CreatePlayList(job->playList, &context, job->interpretationMethod, job->width,
                                               job->height, job->frameRate, job->frameScale, job->audioSampleRate,
                                               1.0, verbose);
    }
    // A play list the job gives and the reader cannot build breaks no presence rule: 1.
    if (!m_playList) return failed(kTRNotValid, "Error - playlist parsing\n");
    // The points are optional: when one is absent the play list keeps the value it was built with.
    if (job->pointIn)
        if (TRStatus s = TRStatus(m_playList->SetNormalizedPointIn(*job->pointIn)))
            return failed(s, "Error setting playlist NormalizedPointIn:%f\n", *job->pointIn);
    if (job->pointOut)
        if (TRStatus s = TRStatus(m_playList->SetNormalizedPointOut(*job->pointOut)))
            return failed(s, "Error setting playlist NormalizedPointOut:%f\n", *job->pointOut);

    // An "mp4" job tries the trim first; its encoding properties are read below, only for a render.
    if (job->format == kTRExportFormatMP4)
        if (TRStatus s = readOptimizedTrimWish(job)) {
            HEADLESS_LOG_FAILURE("Create", s);
            return s;
        }
    if (job->format == kTRExportFormatMP4 && job->useOptimizedTrim) {
        TROptimizedTrimStep trim;
        {
            // The step is copied and then called without the lock. A trim can run long, and
            // holding the registry would block other jobs and deadlock a step that calls back into
            // it.
            std::lock_guard<std::mutex> hold(registry().lock);
            trim = registry().trim;
        }
        if (trim) {
            // The trim tells the listeners and completes the driver itself.
            const TROptimizedTrimOutcome outcome =
                trim(m_playList.get(), *job, progress, progressFile.get(), finished, m_driver.get());
            if (outcome.kind == TROptimizedTrimOutcome::Failed) {
                HEADLESS_LOG_FAILURE("Create", outcome.status);
                return outcome.status == kTROk ? kTRFailed : outcome.status;
            }
            // A trimmed job has no writer, so m_writer stays null. Any outcome other than Failed
            // and Trimmed falls through to a normal render.
            if (outcome.kind == TROptimizedTrimOutcome::Trimmed) return kTROk;
        }
    }

    if (TRStatus s = readExportFormatProperties(job)) {
        HEADLESS_LOG_FAILURE("Create", s);
        return s;
    }
    // Refused ahead of the registry lookup, so even a factory registered for this format is not
    // used.
    if (job->format == kTRExportFormatAnimatedGif)
        return failed(kTRNotValid, "Error - Animated gif not supported on this platform \n");
    if (job->format == kTRExportFormatSingleJpeg) {
        // One still needs one point in time, so the out point set above is overwritten: with an in
        // point of 0.25 and an out point of 0.75 the range becomes 0.25 to 0.25. Without an in
        // point it collapses to 0.0.
        const double in = job->pointIn.value_or(0.0);
        if (TRStatus s = TRStatus(m_playList->SetNormalizedPointOut(in)))
            return failed(s,
                          "Error - exporting single jpeg and cannot set the playList normalized point OUT to match "
                          "IN:%f\n",
                          in);
    }
    WriterRow row;
    {
        // The row is copied so that the factory runs after the lock is released and may itself use
        // the registry functions.
        std::lock_guard<std::mutex> hold(registry().lock);
        auto found = registry().writers.find(job->format);
        if (found != registry().writers.end()) row = found->second;
    }
    if (row.factory) m_writer = row.factory(*job);
    // A writer can exist and still be unusable: the mp4 writer, for one, is invalid when libx264,
    // the aac encoder or the mp4 container is not available.
    if (!m_writer || !m_writer->IsValid())
        return failed(row.failureCode, "Error - encoder file writer not able to be created\n");

    // Writers may refuse a value: the mp4 writer answers 2 with kTRBadArgument, which ends the job
    // here.
    if (TRStatus s = m_writer->SetRenderRequirements(job->renderRequirements))
        return failed(s, "Error - invalid encoderFileWriter->SetRenderRequirements setting:%d\n",
                      job->renderRequirements);
    if (TRStatus s = m_writer->SetRenderRequirementsAudible(kAudibleRequirements))
        return failed(s, "Error - invalid encoderFileWriter->SetRenderRequirementsAudible setting:%d\n",
                      kAudibleRequirements);
    if (progressFile) {
        // Told before the caller's listener, so that the caller finds the progress file gone when it learns of the failure.
        std::shared_ptr<NormalizedExportProgressFileOutput> file(progressFile->copy());
        // The lambda holds the file through a shared_ptr, so copies of the callback act on the
        // same object, and it outlives progressFile, which is destroyed when build returns.
        GlobalCallerCallType_uint32_t_Procedure cleanUp(this, [file](uint32_t status) {
            if (status != kTROk) file->discard();
        });
        if (TRStatus s = m_driver->AddExportFinishedNotificationRequest(&cleanUp))
            return failed(s, "Error - exporter.AddExportFinishedNotificationRequest \n");
    }
    if (finished)
        if (TRStatus s = m_driver->AddExportFinishedNotificationRequest(finished))
            return failed(s, "Error - exporter.AddExportFinishedNotificationRequest \n");
    if (progress)
        if (TRStatus s = m_driver->AddNormalizedExportProgressNotificationRequest(progress))
            return failed(s, "Error - exporter.AddNormalizedExportProgressNotificationRequest \n");
    if (progressFile)
        if (TRStatus s = m_driver->AddNormalizedExportProgressNotificationRequest(progressFile.get()))
            return failed(s, "Error - exporter.AddNormalizedExportProgressNotificationRequest \n");
    if (TRStatus s = m_driver->ExportAudio(true)) return failed(s, "Error - exporter.ExportAudio \n");
    if (TRStatus s = m_driver->SetPlaylist(m_playList.get())) return failed(s, "Error - exporter.SetPlaylist \n");
    if (TRStatus s = m_driver->SetEncoderFileWriter(m_writer.get()))
        return failed(s, "Error - exporter.SetEncoderFileWriter \n");
    // Several stills have no single output path: the writer gets the list of cadence nodes in
    // place of the file name that the other formats set.
    if (job->format == kTRExportFormatMultipleJpeg) {
        if (!m_writer->IsValid())
            return failed(kTRNotValid, "Error - encoderFileWriter->SetDiscontiguousCadenceExportNodes \n");
        if (TRStatus s = m_writer->SetDiscontiguousCadenceExportNodes(job->cadenceNodes))
            return failed(s, "Error - encoderFileWriter->SetDiscontiguousCadenceExportNodes \n");
    } else if (TRStatus s = m_writer->SetFileName(job->exportFilePath)) {
        return failed(s, "Error - encoderFileWriter->SetFileName \n");
    }
    // Comes last because the listeners, the play list, the writer and its output must be in place
    // when the export starts.
    if (TRStatus s = m_driver->Export()) return failed(s, "Error - exporter.Export \n");
    return kTROk;
}

// Completes a job that works on one source file and has no play list. Any format other than
// orientation is handled as a waveform. keep is set to true only on success, and the caller must
// pass it in as false, since the failing orientation path leaves it alone.
TRStatus TRMediaPlayerExporterHeadless::finishSingleSource(TRExportJob* job,
                                                           const GlobalCallerCallType_double_Procedure* progress,
                                                           const GlobalCallerCallType_double_Procedure* progressFile,
                                                           const GlobalCallerCallType_uint32_t_Procedure* finished,
                                                           bool* keep) {
    if (job->format == kTRExportFormatOrientation) {
        const TRStatus s = TRMediaPlayerFileUtilities::MediaFiles::SetOrientation(job->sourcePath, job->orientation);
        if (s != kTROk) {
            printIfVerbose(job->verbose, "Error - call to TRMediaPlayerFileUtilities::MediaFiles::SetOrientation(%s, %d) failed\n",
                job->sourcePath.c_str(), job->orientation);
            HEADLESS_LOG_FAILURE("Create", s);
            return s;
        }
        // The listener is told before the driver is marked complete, as on the waveform path
        // below. A failed orientation job, unlike a failed waveform, does neither.
        tell(finished, uint32_t(kTROk));
        m_driver->SignalExportComplete();
        *keep = true;
        return kTROk;
    }
    const TRStatus status = finishWaveform(job);
    // Full progress is reported for a success only; the finished listener gets the status either
    // way.
    if (status == kTROk) {
        tell(progress, 1.0);
        tell(progressFile, 1.0);
    }
    tell(finished, uint32_t(status));
    m_driver->SignalExportComplete();
    if (status != kTROk) HEADLESS_LOG_FAILURE("Create", status);
    *keep = status == kTROk;
    return status;
}

// Computes the bins, puts them in the waveform cache and saves that to the export file. A job that
// also wants JSON then has the text made at its own bin count and written to a second file.
TRStatus TRMediaPlayerExporterHeadless::finishWaveform(TRExportJob* job) {
    std::unique_ptr<TRMediaPlayerRendererAudible> audible(new (std::nothrow) TRMediaPlayerRendererAudible());
    if (!audible || !audible->isValid()) return kTROutOfMemory;
    std::vector<float> values;
    try {
        // Unlike the nothrow allocation above, assign reports a lack of memory by throwing, so it
        // is turned into a status here.
        values.assign(size_t(job->outputBins), 0.0f);
    } catch (const std::bad_alloc&) {
        return kTROutOfMemory;
    }
    // A source without readable sound fails the job: saving the empty buffer
    // as its waveform would report a silent waveform as done.
    if (TRStatus s = audible->computeWaveform(job->sourcePath, uint32_t(job->outputBins), values.data())) {
        printIfVerbose(job->verbose, "Error - computeWaveform(%s) failed:%d\n", job->sourcePath.c_str(), int(s));
        return s;
    }
    // Must come before the save, which is given only a stream and finds the values in the cache.
    if (TRStatus s = storeWaveformCache(uint32_t(job->outputBins), values.data())) return s;
    // Each file takes its name only when whole.
    TRStatus saved = kTRCannotOpen;
    {
        ExportOutputFile output(job->exportFilePath);
        saved = saveWaveformCache(output.openStream());  // closes the stream
        // errno has to be read directly after the save, before another library call can overwrite
        // it.
        if (saved != kTROk) output.failed(errno);
        if (saved == kTROk && output.commit() != 0) saved = kTRCannotOpen;
    }
    if (job->format == kTRExportFormatWaveform) return saved;
    // For a JSON job a failed save is logged but does not end the job: the status returned is that
    // of the JSON steps.
    if (saved != kTROk) HEADLESS_LOG_FAILURE("Create", saved);

    std::string text;
    if (TRStatus s = waveformJsonFromCache(job->exportFilePath, uint32_t(job->jsonOutputBins), text)) return s;
    ExportOutputFile json(job->jsonOutputPath);
    if (json.open() < 0) return kTRCannotOpen;
    // The order of the conditions matters: commit runs only after the whole text was written, so a
    // short write does not give the file its name.
    return json.write(text.data(), text.size()) && json.commit() == 0 ? kTROk : kTRCannotOpen;
}

// Without a driver there is nothing to pause, and that counts as success; Resume, Cancel and Wait
// answer the same way.
TRStatus TRMediaPlayerExporterHeadless::Pause() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_lock);
    if (!m_driver) return kTROk;
    if (!m_driver->IsValid()) {
        HEADLESS_LOG_FAILURE("Pause", kTRNotValid);
        return kTRNotValid;
    }
    const TRStatus s = m_driver->Pause();
    if (s) HEADLESS_LOG_FAILURE("Pause", s);
    return s;
}

TRStatus TRMediaPlayerExporterHeadless::Resume() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_lock);
    if (!m_driver) return kTROk;
    const TRStatus s = m_driver->Resume();
    if (s) HEADLESS_LOG_FAILURE("Resume", s);
    return s;
}

// Holds the lock during the call, which also keeps the destructor from deleting the driver
// meanwhile.
TRStatus TRMediaPlayerExporterHeadless::Cancel() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_lock);
    if (!m_driver) return kTROk;
    const TRStatus s = m_driver->Cancel();
    if (s) HEADLESS_LOG_FAILURE("Cancel", s);
    return s;
}

// The driver pointer is fetched under the lock but used after its release, so the object must not
// be destroyed while a thread is still waiting here: the destructor would delete the driver under
// it.
TRStatus TRMediaPlayerExporterHeadless::Wait() {
    if (!m_valid) return kTRNotValid;
    TRMediaPlayerExporter* driver = nullptr;
    {
        gcore::AutoLock hold(m_lock);
        if (!m_driver) return kTROk;
        if (!m_driver->IsValid()) {
            HEADLESS_LOG_FAILURE("Wait", kTRNotValid);
            return kTRNotValid;
        }
        driver = m_driver.get();
    }
    // The lock is free while waiting, so Pause, Resume and Cancel stay possible.
    const TRStatus s = driver->Wait();
    if (s) HEADLESS_LOG_FAILURE("Wait", s);
    return s;
}

// Runs for each job that reaches build and skips what is already in place. The lock is held
// throughout, so of two first jobs the second waits and finds the work done. A failed step is
// printed and tried again by the next call; the status is kTROk regardless, so callers ask
// staticsAcquired and telemetryStarted.
TRStatus TRMediaPlayerExporterHeadless::AcquireStatics(bool wantTelemetry) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.staticsAcquired) {
        installEntryMediaServices();
        // Clips of other codecs that carry the intermediate codec's settings
        // are developed through the effect stage.
        installNullCodecEffectFactory();
        if (TRMediaPlayerGLContext::acquireForPlugin() != 0) {
            std::printf("Error acquiring RendererVisual statics. Likely FFMPEG cannot be initialized.\n");
        } else {
            if (!r.decodeRuntimeLoaded) {
                loadMediaFoundation();
                r.decodeRuntimeLoaded = true;
            }
            setGpuPathMode(2);
            startMediaFoundationForGraphicsPath();
            // The kit is a library of the program's own folder, wherever the program was started from.
            if (TRMediaPlayerPixelGeneratorOpticalFlowSync::loadKronos(kronos::programFolder()) != kTROk) {
                std::printf("Error initializing Kronos Library at location:%s.\n", kronos::programFolder().c_str());
            } else {
                r.staticsAcquired = true;
                if (!r.releaseRegistered) {
                    r.releaseRegistered = true;
                    // atexit takes a plain function that returns nothing, so a lambda without
                    // captures wraps ReleaseStatics and drops its status.
                    std::atexit([] { ReleaseStatics(); });
                }
            }
        }
    }
    // Independent of the block above: telemetry is tried even when the statics failed, and once
    // started it is not started again.
    if (wantTelemetry && !r.telemetryStarted) {
        const std::string folder = r.telemetryFolder.empty() ? std::string("./") : r.telemetryFolder;
        // An installed initializer takes the place of the Kinetrax call. It runs with the registry
        // lock held, so it must not call functions of this class that take that lock.
        const int result =
            r.telemetryInitializer ? r.telemetryInitializer(folder.c_str()) : KinetraxApi::Initialize(folder.c_str());
        // 2: an earlier caller in this process started it.
        if (result == 0 || result == 2)
            r.telemetryStarted = true;
        else
            std::printf("Error initializing Telemetery Library at location:%s.\n", folder.c_str());
    }
    // stdout is usually buffered when it goes to a file or a pipe; flushing brings the messages
    // out before the export goes on.
    std::fflush(stdout);
    return kTROk;
}

// Does nothing unless the statics were fully acquired, so a second call, such as the one at
// process exit, has no effect. No users are counted: call it only when no exporter needs the
// libraries any more. Telemetry keeps running, and a later job acquires the statics again.
TRStatus TRMediaPlayerExporterHeadless::ReleaseStatics() {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.staticsAcquired) {
        if (r.decodeRuntimeLoaded) shutdownMediaFoundation();
        r.decodeRuntimeLoaded = false;
        releaseMediaFoundationForGraphicsPath();
        TRMediaPlayerGLContext::releaseForPlugin();
        r.staticsAcquired = false;
    }
    return kTROk;
}

bool TRMediaPlayerExporterHeadless::staticsAcquired() {
    std::lock_guard<std::mutex> hold(registry().lock);
    return registry().staticsAcquired;
}

bool TRMediaPlayerExporterHeadless::telemetryStarted() {
    std::lock_guard<std::mutex> hold(registry().lock);
    return registry().telemetryStarted;
}

void TRMediaPlayerExporterHeadless::SetExportWriteRoots(std::vector<std::string> roots) {
    std::lock_guard<std::mutex> hold(registry().lock);
    // Read before the move below, which may leave the argument empty. An empty list thus clears
    // the flag and brings back the defaults.
    registry().writeRootsSet = !roots.empty();
    registry().writeRoots = std::move(roots);
}

// Returns a copy, so a later SetExportWriteRoots does not change the list a job is being checked
// against. The defaults are worked out after the lock is released.
std::vector<std::string> TRMediaPlayerExporterHeadless::ExportWriteRoots() {
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        if (registry().writeRootsSet) return registry().writeRoots;
    }
    return defaultExportWriteRoots();
}

// Has an effect only until telemetry has started; an empty folder means the current directory.
void TRMediaPlayerExporterHeadless::SetTelemetryDataFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().telemetryFolder = folder;
}

void TRMediaPlayerExporterHeadless::SetTelemetryInitializer(TRTelemetryInitializer initializer) {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().telemetryInitializer = initializer;
}

// An empty factory removes the format, and jobs for it then fail with kTRNotValid. A job that has
// already copied its row goes on with the old factory.
void TRMediaPlayerExporterHeadless::SetWriterFactory(int32_t format, WriterFactory factory, TRStatus failureCode) {
    std::lock_guard<std::mutex> hold(registry().lock);
    if (factory)
        registry().writers[format] = {std::move(factory), failureCode};
    else
        registry().writers.erase(format);
}

// For an unknown format the result is empty and failureCode is left untouched, so the caller
// should set it beforehand. Both values together can be passed to SetWriterFactory to put an entry
// back.
TRMediaPlayerExporterHeadless::WriterFactory TRMediaPlayerExporterHeadless::GetWriterFactory(int32_t format,
                                                                                          TRStatus* failureCode) {
    std::lock_guard<std::mutex> hold(registry().lock);
    auto found = registry().writers.find(format);
    if (found == registry().writers.end()) return WriterFactory();
    if (failureCode) *failureCode = found->second.failureCode;
    return found->second.factory;
}

// An empty step turns trimming off: mp4 jobs that ask for it are then rendered.
void TRMediaPlayerExporterHeadless::SetOptimizedTrimStep(TROptimizedTrimStep step) {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().trim = std::move(step);
}
