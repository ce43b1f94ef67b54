#pragma once
// The export driver: renders a play list frame by frame on a thread of its
// own and hands each frame (the image set and, when the writer takes audio,
// the audio block) to a file writer, which it starts and finally stops,
// cancels or aborts. Into one output file a second thread renders up to two
// frames ahead of the frame being written. It owns an export renderer (the visual renderer of the
// export build with its audio renderer) and never owns the play list or the
// writer.
//
// Threads: the caller's (configuration, Export, Pause, Resume, Cancel, Wait),
// the export thread, and writer threads that call AbortExport. Lock order:
// the main lock, then the play list lock or the writer lock, then a listener
// set's lock. Pause, Resume and Wait take no lock.
//
// Codes: 0 completed; 1 not valid, no play list, no writer, writer not
// attached or not asking for BGRA images; 2 bad argument, an audio rate other
// than 44100 or 48000, an out point before the in point; 3 a cadence export
// whose writer lost its cadence mode; 4 a drive mode other than 1; 5 failure;
// 6 no image set; 28 nothing to cancel; 29 busy (an export runs); final
// statuses 0, 30 failed, 31 stopped before its end (29 and 32 passed on from
// a writer's abort code).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/export/file_writer.h"
#include "engine/import/audio_renderer.h"
#include "engine/render/renderer_visual.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerPlayList;
class TRMediaPlayerImageManager;
class TRMediaPlayerAudioChunkManager;

constexpr TRStatus kTRExportNotRunning = TRStatus(28);
constexpr TRStatus kTRExportBusy = TRStatus(29);
constexpr TRStatus kTRExportFailed = TRStatus(30);
constexpr TRStatus kTRExportCancelled = TRStatus(31);
constexpr TRStatus kTRExportWriterCode32 = TRStatus(32);
constexpr TRStatus kTRCadenceModeLost = TRStatus(3);

class TRMediaPlayerExporter {
public:
    // FFmpeg decoders, libx264 and Mesa run on the export thread.
    static constexpr size_t kExportThreadStackBytes = 8u << 20;

    TRMediaPlayerExporter();
    // Wakes a paused export, cancels a running one and waits for its thread.
    virtual ~TRMediaPlayerExporter();
    TRMediaPlayerExporter(const TRMediaPlayerExporter&) = delete;
    TRMediaPlayerExporter& operator=(const TRMediaPlayerExporter&) = delete;

    bool IsValid() const { return m_valid; }

    // Configuration: 29 while an export runs.
    TRStatus SetPlaylist(TRMediaPlayerPlayList* playList);
    // Stores the writer and returns its SetExporter(this) (0 for none).
    TRStatus SetEncoderFileWriter(TRMediaPlayerExporterEncoderFileWriter* writer);
    TRStatus ExportAudio(bool exportAudio);
    // A copy of the listener is kept: 2 for none, 5 when it cannot be copied.
    TRStatus AddNormalizedExportProgressNotificationRequest(const GlobalCallerCallType_double_Procedure* listener);
    TRStatus AddExportFinishedNotificationRequest(const GlobalCallerCallType_uint32_t_Procedure* listener);
    // 1 ("full") or 6 ("screennail"); 2 for any other code.
    TRStatus SetJPEGImportResolution(int32_t code);

    // Starts the writer and the export thread: 0 when the thread took over.
    // A refusal (but 29) sets the done event and tells the finished
    // listeners the code.
    TRStatus Export();
    TRStatus Pause();
    TRStatus Resume();
    // 28 when no export runs.
    TRStatus Cancel();
    // Ends the export with the forced status 5 (writers whose own threads
    // fail call it). 28 when no export runs.
    TRStatus AbortExport();
    // Waits for the end of the export and returns its final status. One
    // Wait returns per export.
    TRStatus Wait();
    // Sets the done event (a job finished without the thread).
    TRStatus SignalExportComplete();
    // The same for a job that ended with its own status, which Wait then
    // returns; 29 while the export thread runs.
    TRStatus SignalExportComplete(TRStatus finalStatus);

    bool isRunning();
    // The export renderer's pools, where writers give frames back.
    TRMediaPlayerImageManager* getImageManager() { return m_visual ? m_visual->getImageManager() : nullptr; }
    TRMediaPlayerAudioChunkManager* getAudioChunkManager() { return m_audible ? m_audible->getChunkPool() : nullptr; }
    TRMediaPlayerRendererVisual* getVisualRenderer() { return m_visual.get(); }

protected:
    // Creates the export thread; 0 on success. Tests replace it to fail.
    virtual int startExportThread();

private:
    class ExportThread;
    class RenderAhead;
    struct RenderedFrame;

    void runExport();
    // Steps of the export thread; each answers its status.
    TRStatus prepareRender(TRMediaPlayerPlayList* list, TRMediaPlayerExporterEncoderFileWriter* writer, bool* audioOn,
                           bool* cadence, std::vector<TRMediaPlayerExporterCadenceNode>* nodes);
    TRStatus renderOne(TRMediaPlayerExporterEncoderFileWriter* writer, uint32_t frame, bool audioOn);
    // A frame's image set and audio block, rendered on whichever thread
    // renders; its status says whether it may be written.
    std::unique_ptr<RenderedFrame> renderFrame(uint32_t frame, bool audioOn);
    // Hands the frame to the writer (which takes set and block on success).
    TRStatus writeFrame(TRMediaPlayerExporterEncoderFileWriter* writer, RenderedFrame& rendered);
    // Gives back what the writer did not take.
    void releaseFrame(RenderedFrame& rendered);
    // The frames first..end into one output file: a thread of its own
    // renders up to two frames ahead while this one encodes. frame counts
    // the frames written.
    TRStatus exportRange(TRMediaPlayerExporterEncoderFileWriter* writer, uint32_t first, uint32_t end, bool audioOn,
                         uint32_t* frame);
    void tellFinished(TRStatus status);
    // Export's steps up to the start of the thread.
    TRStatus beginExport();
    void joinThread();

    std::unique_ptr<TRMediaPlayerRendererVisual> m_visual;
    std::unique_ptr<TRMediaPlayerRendererAudible> m_audible;
    std::atomic<bool> m_exportAudio{true};

    TRMediaPlayerExporterEncoderFileWriter* m_writer = nullptr;  // guarded by m_writerLock
    gcore::Mutex m_writerLock;
    TRMediaPlayerPlayList* m_playList = nullptr;  // guarded by m_playListLock
    gcore::Mutex m_playListLock;

    // Owned copies; the writer's sets borrow them during an export.
    TRMediaPlayerExporterProgressListeners m_progressListeners;
    TRMediaPlayerExporterFrameListeners m_frameListeners;
    TRMediaPlayerExporterListenerSet<GlobalCallerCallType_uint32_t_Procedure> m_finishedListeners;
    TRMediaPlayerExporterStartListeners m_startListeners;

    gcore::ManualResetEvent m_pauseEvent{true};
    gcore::AutoResetEvent m_doneEvent;
    bool m_running = false;  // guarded by m_mainLock
    gcore::Mutex m_mainLock;
    std::atomic<bool> m_continue{false};
    std::atomic<uint32_t> m_forcedStatus{0};
    std::atomic<uint32_t> m_finalStatus{0};
    // Also the thread-started flag: set only while a started thread is kept.
    // No lock or event keeps a made flag beside it: each gcore one records
    // whether it was made itself (native(), isInitialised()), and m_valid
    // needs them all.
    std::unique_ptr<ExportThread> m_thread;  // guarded by m_mainLock
    bool m_valid = false;
};
