/*
 * Runs an export from a playlist to an encoder file writer. Export checks and configures
 * everything on the caller's thread, then starts runExport on a second thread, which prepares the
 * renderers, feeds the writer frame by frame, finishes or aborts it, tells the finished listeners
 * and wakes Wait. The playlist, writer and audio setters refuse while m_running is set, so the
 * export thread can use their values without the main lock. Where locks are nested, the main lock
 * comes first and the playlist or writer lock second. Cancel, Pause and AbortExport act through
 * flags and an event that the frame loops look at between frames.
 */
#include "engine/export/exporter.h"

#include <cmath>
#include <deque>

#include "engine/import/audio_chunk.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/gcore/logger.h"

// A macro rather than a function, so that the logged file, line and function are those of the
// place that failed.
#define EXPORT_LOG_FAILURE(code)                                                                             \
    KX_LOG_ERROR("\n\t\tFile: %s\n\t\tLine: %d\n\t\tFunction: %s\n\t\tErrorCode: %d", __FILE__, __LINE__, \
                 __func__, int(code))

class TRMediaPlayerExporter::ExportThread : public gcore::Thread {
public:
    explicit ExportThread(TRMediaPlayerExporter* owner) : m_owner(owner) {
        setStackSize(kExportThreadStackBytes);
        setThreadName("kz_export");
    }
    int run(void*) override {
        m_owner->runExport();
        return 0;
    }

private:
    TRMediaPlayerExporter* m_owner;
};

// The renderers are allocated without exceptions, so a failed allocation ends in m_valid being
// false. The public calls that return a status test that flag first, which is why later code uses
// the renderers and locks without testing them again.
TRMediaPlayerExporter::TRMediaPlayerExporter()
    : m_visual(new (std::nothrow) TRMediaPlayerRendererVisual(TRMediaPlayerRendererVisual::kPurposeExport)),
      m_audible(new (std::nothrow) TRMediaPlayerRendererAudible()) {
    // No export is pending yet, so a Wait before the first Export returns at once.
    m_doneEvent.signal();
    m_valid = m_visual && m_visual->isInitialized() && m_audible && m_audible->isValid() && m_writerLock.native() &&
              m_playListLock.native() && m_mainLock.native() && m_progressListeners.isValid() &&
              m_frameListeners.isValid() && m_finishedListeners.isValid() && m_startListeners.isValid() &&
              m_pauseEvent.isInitialised() && m_doneEvent.isInitialised();
}

// Cancel ends the frame loop, the join waits for the last calls of runExport, and the listener
// copies go after that, because the thread still invokes them while it finishes. The event is
// signalled here too, since Cancel returns before its own signal when nothing is running.
TRMediaPlayerExporter::~TRMediaPlayerExporter() {
    m_pauseEvent.signal();
    Cancel();
    joinThread();
    {
        gcore::AutoLock hold(m_mainLock);
        m_progressListeners.deleteAll();
        m_frameListeners.deleteAll();
        m_finishedListeners.deleteAll();
    }
}

// The thread is moved out under the lock but joined without it: runExport takes the main lock to
// clear m_running, so joining with the lock held would deadlock. A second caller finds m_thread
// null and does not wait.
void TRMediaPlayerExporter::joinThread() {
    std::unique_ptr<ExportThread> thread;
    {
        gcore::AutoLock hold(m_mainLock);
        thread = std::move(m_thread);
    }
    // The log stands for the debugger's output.
    if (thread && thread->join() != 0) KX_LOG_ERROR("TRMEDIAPLAYERLIB_THREAD_API: ThreadWait failed.");
}

bool TRMediaPlayerExporter::isRunning() {
    gcore::AutoLock hold(m_mainLock);
    return m_running;
}

// A null list is accepted here and refused later by beginExport. runExport picks the pointer up on
// its own thread, so the list has to stay alive until the export has ended.
TRStatus TRMediaPlayerExporter::SetPlaylist(TRMediaPlayerPlayList* playList) {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_mainLock);
    if (m_running) return kTRExportBusy;
    gcore::AutoLock list(m_playListLock);
    m_playList = playList;
    return kTROk;
}

// Null takes the current writer away, and the next Export then answers kTRNotValid. beginExport
// also refuses a writer that is not attached to this exporter.
TRStatus TRMediaPlayerExporter::SetEncoderFileWriter(TRMediaPlayerExporterEncoderFileWriter* writer) {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_mainLock);
    if (m_running) return kTRExportBusy;
    gcore::AutoLock held(m_writerLock);
    m_writer = writer;
    return writer ? writer->SetExporter(this) : kTROk;
}

// beginExport reads the flag for the writer and prepareRender reads it for the renderers; refusing
// a change while running keeps the two in agreement.
TRStatus TRMediaPlayerExporter::ExportAudio(bool exportAudio) {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_mainLock);
    if (m_running) return kTRExportBusy;
    m_exportAudio = exportAudio;
    return kTROk;
}

namespace {

// The caller keeps its listener: the set receives a copy, or stays as it was if the copy could not
// be made.
template <class Listener, class Set>
TRStatus addCopy(const Listener* listener, Set* set) {
    Listener* copy = listener->copy();
    if (!copy) return kTRFailed;
    set->add(copy);
    return kTROk;
}

}  // namespace

TRStatus TRMediaPlayerExporter::AddNormalizedExportProgressNotificationRequest(
    const GlobalCallerCallType_double_Procedure* listener) {
    if (!m_valid) return kTRNotValid;
    if (!listener) return kTRBadArgument;
    gcore::AutoLock hold(m_mainLock);
    if (m_running) return kTRExportBusy;
    return addCopy(listener, &m_progressListeners);
}

TRStatus TRMediaPlayerExporter::AddExportFinishedNotificationRequest(
    const GlobalCallerCallType_uint32_t_Procedure* listener) {
    if (!m_valid) return kTRNotValid;
    if (!listener) return kTRBadArgument;
    gcore::AutoLock hold(m_mainLock);
    if (m_running) return kTRExportBusy;
    return addCopy(listener, &m_finishedListeners);
}

TRStatus TRMediaPlayerExporter::SetJPEGImportResolution(int32_t code) {
    if (!m_valid) return kTRNotValid;
    if (code != 1 && code != 6) return kTRBadArgument;
    return m_visual->setJPEGImportResolution(code);
}

// Runs on the export thread at the end of an export, but on the caller's thread when Export
// refuses to start. Neither path holds the main lock here, so a slow listener does not block calls
// such as isRunning.
void TRMediaPlayerExporter::tellFinished(TRStatus status) {
    m_finishedListeners.forEach([status](GlobalCallerCallType_uint32_t_Procedure* l) {
        l->setArgument(uint32_t(status));
        l->invoke();
    });
}

// beginExport calls this with the main lock held, so the same thread locks it twice. A thread that
// did not start is dropped, which leaves joinThread nothing to join.
int TRMediaPlayerExporter::startExportThread() {
    gcore::AutoLock hold(m_mainLock);
    m_thread.reset(new (std::nothrow) ExportThread(this));
    if (!m_thread) return 1;
    if (m_thread->start(nullptr) != 0) {
        m_thread.reset();
        return 1;
    }
    return 0;
}

TRStatus TRMediaPlayerExporter::Export() {
    if (!m_valid) return kTRNotValid;
    const TRStatus s = beginExport();
    // A refusal while another export runs must not end that export's wait.
    if (s == kTROk || s == kTRExportBusy) return s;
    EXPORT_LOG_FAILURE(s);
    // Wait then answers the refusal the finished listeners hear, not the status of an earlier export.
    m_finalStatus = uint32_t(s);
    // beginExport may have reset the event before it failed; without this signal Wait would block
    // with no thread left to wake it.
    m_doneEvent.signal();
    tellFinished(s);
    return s;
}

// The main lock is held from the second running check to the return, so the new thread, however
// fast, cannot clear m_running before this method is done with it.
TRStatus TRMediaPlayerExporter::beginExport() {
    {
        // Tested before the join as well: joining a thread that still exports would block the
        // caller until that export ended, and a finished listener that calls Export would wait for
        // its own thread.
        gcore::AutoLock hold(m_mainLock);
        if (m_running) return kTRExportBusy;
    }
    // The thread of an earlier export has ended (running is clear): join it.
    joinThread();

    gcore::AutoLock hold(m_mainLock);
    // Tested again because the lock was free during the join, and another caller may have started
    // an export meanwhile.
    if (m_running) return kTRExportBusy;
    uint32_t width = 0, height = 0, rate = 0, scale = 0, sampleRate = 0, length = 0;
    int32_t in = 0, out = 0;
    double aspect = 0;
    {
        gcore::AutoLock list(m_playListLock);
        if (!m_playList) return kTRNotValid;
        if (m_playList->GetNumPlayableFrames(&length) || m_playList->GetFrameDimensions(&width, &height) ||
            m_playList->GetFrameRateAndScale(&rate, &scale) || m_playList->GetAudioSampleRate(&sampleRate) ||
            m_playList->GetPixelAspectRatio(&aspect) || m_playList->GetFrameIndexPointIn(&in) ||
            m_playList->GetFrameIndexPointOut(&out))
            return kTRFailed;
    }
    // An out point before the in point would start the writer and end it
    // without a frame: an empty file reported as done.
    if ((sampleRate != 44100 && sampleRate != 48000) || out < in) return kTRBadArgument;
    // Nor is a list without a frame to render (in = out = 0 on an empty list):
    // its writer would make a file with no streams.
    if (length == 0) return kTRBadArgument;
    // The out point is exclusive: in 10 and out 35 give 25 frames, 10 to 34. Equal points count as
    // one frame, matching the range runExport makes of them; SetFrameTotal would refuse 0.
    const int32_t total = out == in ? 1 : out - in;

    gcore::AutoLock held(m_writerLock);
    TRMediaPlayerExporterEncoderFileWriter* writer = m_writer;
    if (!writer || !writer->IsAttachedTo(this)) return kTRNotValid;
    int32_t format = 0;
    if (TRStatus s = writer->GetVideoPixelFormat(&format)) return s;
    if (format != 6) return kTRNotValid;
    // The writer refuses these settings once it is marked started, so they are made before Start.
    // A failure may come after some listeners were handed over, hence the clearing.
    if (writer->SetFrameSize(int32_t(width), int32_t(height)) || writer->SetFrameRate(int32_t(rate), int32_t(scale)) ||
        writer->SetAudioSampleRate(int32_t(sampleRate)) || writer->SetPictureAspectRatio(aspect) ||
        writer->SetFirstFrame(in) || writer->SetHasAudio(m_exportAudio) || writer->SetFrameTotal(total) ||
        writer->SetProgressListeners(&m_progressListeners) || writer->SetFrameListeners(&m_frameListeners) ||
        writer->SetStartListeners(&m_startListeners)) {
        writer->ClearListeners();
        return kTRFailed;
    }

    // Reset before the writer starts, so that Wait blocks until runExport ends the export or
    // Export reports the refusal.
    m_doneEvent.reset();
    // Only writers that the driver feeds exist; one that would produce the
    // output itself is refused like an unknown mode.
    if (writer->GetDriveMode() != TRMediaPlayerExporterEncoderFileWriter::kDriveByDriver) {
        writer->ClearListeners();
        return kTRNotAllowed;
    }
    if (TRStatus s = writer->Start()) {
        writer->ClearListeners();
        return s;
    }
    // Set before the thread exists: runExport reads m_continue without the main lock, and a flag
    // still false would end its loop before the first frame.
    m_running = true;
    m_forcedStatus = 0;
    m_continue = true;
    if (startExportThread() != 0) {
        // Nothing would end the export: end it here as failed.
        writer->Abort(kTRFailed);
        writer->ClearListeners();
        m_running = false;
        m_continue = false;
        return kTRFailed;
    }
    return kTROk;
}

// Takes effect between frames, because the loops wait on this event after a frame is written. A
// pause during the last frame therefore also holds back the finishing of the file until Resume,
// Cancel or AbortExport.
TRStatus TRMediaPlayerExporter::Pause() {
    if (!m_valid) return kTRNotValid;
    m_pauseEvent.reset();
    return kTROk;
}

TRStatus TRMediaPlayerExporter::Resume() {
    if (!m_valid) return kTRNotValid;
    m_pauseEvent.signal();
    return kTROk;
}

// Returns at once; the export thread ends by itself and Wait gives the result. If the last frame
// gets written anyway, the export counts as complete, since runExport goes by the frames written
// and not by m_continue.
TRStatus TRMediaPlayerExporter::Cancel() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_mainLock);
    if (!m_running) return kTRExportNotRunning;
    // The flag before the event: a paused thread woken first could still find it set and render a frame more.
    // No writer produces the output itself (Export refuses them), so none is told to cancel here.
    m_continue = false;
    m_pauseEvent.signal();
    return kTROk;
}

// Unlike a cancel, this is reported as a failure even when the last frame was written, because
// runExport ranks the forced status above its own.
TRStatus TRMediaPlayerExporter::AbortExport() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock hold(m_mainLock);
    if (!m_running) return kTRExportNotRunning;
    // As in Cancel: the status and the flag before the event.
    m_forcedStatus = uint32_t(kTRFailed);
    m_continue = false;
    m_pauseEvent.signal();
    return kTROk;
}

// runExport and Export store m_finalStatus before they signal, so a waiter they wake reads the new
// result.
TRStatus TRMediaPlayerExporter::Wait() {
    if (!m_valid) return kTRNotValid;
    m_doneEvent.wait();
    return TRStatus(m_finalStatus.load());
}

TRStatus TRMediaPlayerExporter::SignalExportComplete() {
    if (!m_valid) return kTRNotValid;
    m_doneEvent.signal();
    return kTROk;
}

// Refused while running, because runExport stores its own result at the end and would overwrite
// this one.
TRStatus TRMediaPlayerExporter::SignalExportComplete(TRStatus finalStatus) {
    if (!m_valid) return kTRNotValid;
    {
        gcore::AutoLock hold(m_mainLock);
        if (m_running) return kTRExportBusy;
        m_finalStatus = uint32_t(finalStatus);
    }
    m_doneEvent.signal();
    return kTROk;
}

// Passes the writer's requirements on to the renderers before the first frame. The writer has
// already started by then, so runExport answers a failure here by aborting it.
TRStatus TRMediaPlayerExporter::prepareRender(TRMediaPlayerPlayList* list,
                                              TRMediaPlayerExporterEncoderFileWriter* writer, bool* audioOn,
                                              bool* cadence, std::vector<TRMediaPlayerExporterCadenceNode>* nodes) {
    int32_t scale = 0, depth = 0, format = 0, requirements = 0, channels = 0, bits = 0, order = 0, audible = 0;
    bool swap = false;
    if (writer->GetRenderScale(&scale) || writer->GetVideoBitDepth(&depth) || writer->GetVideoPixelFormat(&format) ||
        writer->GetRenderRequirements(&requirements) || writer->GetSwapEyes(&swap))
        return kTRFailed;
    *audioOn = m_exportAudio && writer->SupportsAudio();
    if (*audioOn && (writer->GetAudioChannelCount(&channels) || writer->GetAudioBitsPerSample(&bits) ||
                     writer->GetAudioByteOrder(&order)))
        return kTRFailed;
    if (writer->GetRenderRequirementsAudible(&audible)) return kTRFailed;

    switch (writer->GetOutputMode()) {
    case TRMediaPlayerExporterEncoderFileWriterMainThreadData::kOutputFile:
        *cadence = false;
        break;
    case TRMediaPlayerExporterEncoderFileWriterMainThreadData::kOutputCadence: {
        auto* state = writer->sharedState();
        if (!writer->IsValid() || !state) return kTRNotValid;
        {
            // Mode and nodes are read under one lock, since the mode may have changed after
            // GetOutputMode. runExport needs its own copy of the nodes: it calls SetFileName for
            // them one by one, and that clears the writer's list.
            gcore::AutoLock hold(state->mainLock);
            if (state->outputMode != TRMediaPlayerExporterEncoderFileWriterMainThreadData::kOutputCadence)
                return kTRCadenceModeLost;
            *nodes = state->cadenceNodes;
        }
        *cadence = true;
        break;
    }
    default:
        return kTRFailed;
    }

    m_visual->setPlanarPassThrough(writer->TakesPlanarFrames());
    if (m_visual->setResolution(scale) || m_visual->setWorkingBitDepth(uint32_t(depth)) ||
        m_visual->setWorkingPixelFormat(uint32_t(format)) || m_visual->setRequestedOutputs(uint32_t(requirements)) ||
        !m_visual->getFinisher() || m_visual->getFinisher()->setSwapEyes(swap) || m_visual->setPlayList(list))
        return kTRFailed;
    if (m_audible->setOutputChannels(uint32_t(audible))) return kTRFailed;
    if (*audioOn && (m_audible->setBitsPerSample(bits) || m_audible->setChannelCount(channels) ||
                     m_audible->setByteOrder(order) || m_audible->setPlayList(list)))
        return kTRFailed;
    return kTROk;
}

// A frame on its way to the writer. chunk points to an entry of chunks and does not own it.
// releaseFrame has to run before this is destroyed, so that what the writer did not take goes back
// to the image manager and the chunk pool.
struct TRMediaPlayerExporter::RenderedFrame {
    uint32_t frame = 0;
    TRStatus status = kTROk;
    std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline> set;
    TRMediaPlayerAudioChunkSet chunks;
    TRMediaPlayerAudioChunk* chunk = nullptr;
};

// A failure is returned in status, not as null, so that whatever was rendered before it can still
// be given back. One thread renders at a time: that of RenderAhead if it runs, otherwise the
// export thread.
std::unique_ptr<TRMediaPlayerExporter::RenderedFrame> TRMediaPlayerExporter::renderFrame(uint32_t frame,
                                                                                         bool audioOn) {
    auto r = std::make_unique<RenderedFrame>();
    r->frame = frame;
    r->set.reset(new (std::nothrow) TRMediaPlayerImageSetAsyncPipeline());
    if (!r->set) {
        r->status = kTROutOfMemory;
        return r;
    }
    TRStatus s = m_visual->renderFrame(frame, r->set.get());
    r->set->frameNumber = frame;
    if (s == kTROk && audioOn) {
        s = m_audible->renderBlock(frame, &r->chunks);
        r->chunk = r->chunks.findChunk(kTRAudioLayoutStereo);
        // A block without a stereo chunk fails the frame even if the renderer reported success,
        // since stereo is the layout passed to the writer.
        if (s == kTROk && !r->chunk) s = kTRFailed;
        if (r->chunk) r->chunk->setTag(int32_t(frame));
    }
    // Pixels are fetched from the GPU here, so under RenderAhead this work falls on its thread
    // while the export thread writes an earlier frame.
    if (s == kTROk)
        for (auto& image : r->set->images)
            if (image.second && !image.second->isCpuCurrent() && image.second->getGPUTexture())
                image.second->downloadFromGPU();
    r->status = s;
    return r;
}

// Ownership moves on success alone; after a failure the set and the chunk stay in r for
// releaseFrame.
TRStatus TRMediaPlayerExporter::writeFrame(TRMediaPlayerExporterEncoderFileWriter* writer, RenderedFrame& r) {
    const TRStatus s = writer->EncodeAndWrite(r.set.get(), r.chunk, 0);
    // The writer took the set and the chunk.
    if (s == kTROk) {
        r.set.release();
        // Taken out of the map so that releaseFrame does not give the pool a chunk the writer now
        // owns.
        if (r.chunk) r.chunks.chunks.erase(kTRAudioLayoutStereo);
        r.chunk = nullptr;
    }
    return s;
}

void TRMediaPlayerExporter::releaseFrame(RenderedFrame& r) {
    if (r.set) m_visual->getImageManager()->releaseImageSet(r.set.get());
    r.set.reset();
    for (auto& held : r.chunks.chunks) m_audible->getChunkPool()->releaseChunk(held.second);
    r.chunks.chunks.clear();
    r.chunk = nullptr;
}

// The path without RenderAhead, used for cadence nodes and when its thread could not start.
TRStatus TRMediaPlayerExporter::renderOne(TRMediaPlayerExporterEncoderFileWriter* writer, uint32_t frame,
                                          bool audioOn) {
    std::unique_ptr<RenderedFrame> r = renderFrame(frame, audioOn);
    TRStatus s = r->status;
    if (s == kTROk) s = writeFrame(writer, *r);
    releaseFrame(*r);
    return s;
}

// Renders frames first..end in order on its own thread, at most two ahead of
// the one taken; a frame that fails to render is handed over with its status
// and ends the rendering. Kept for speed: nothing the writer, its listeners or
// the file see changes, since frames are still written one at a time, in
// order, on the export thread, and a cancel or pause writes no frame more
// (frames rendered ahead are given back unwritten).
class TRMediaPlayerExporter::RenderAhead : public gcore::Thread {
public:
    // Bounds the memory in use: with frames 10 and 11 queued the thread waits, and taking 10 lets
    // it render 12. While 10 is being written, up to three frames exist.
    static constexpr size_t kAhead = 2;

    RenderAhead(TRMediaPlayerExporter* owner, uint32_t first, uint32_t end, bool audioOn)
        : m_owner(owner), m_next(first), m_end(end), m_audioOn(audioOn) {
        setStackSize(kExportThreadStackBytes);
        setThreadName("kz_export_ahead");
    }
    ~RenderAhead() override { finish(); }

    // The next frame in order; null once none will come.
    std::unique_ptr<RenderedFrame> take() {
        gcore::AutoLock hold(m_lock);
        // Queued frames are handed out even after m_done is set, so a failed frame still reaches
        // the caller with its status.
        while (m_ready.empty() && !m_done)
            if (m_changed.wait(m_lock) != 0) break;
        if (m_ready.empty()) return nullptr;
        std::unique_ptr<RenderedFrame> r = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.broadcast();
        return r;
    }

    // Stops rendering, joins the thread and gives back what it rendered.
    void finish() {
        {
            gcore::AutoLock hold(m_lock);
            m_stop = true;
            m_changed.broadcast();
        }
        // A frame in the middle of rendering is completed and queued before the join returns, so
        // the leftovers are released after it. m_started is cleared to keep the destructor's
        // second call from joining again.
        if (m_started) join();
        m_started = false;
        for (auto& r : m_ready) m_owner->releaseFrame(*r);
        m_ready.clear();
    }

    bool begin() {
        m_started = m_lock.native() && m_changed.valid() && start(nullptr) == 0;
        return m_started;
    }

    int run(void*) override {
        for (;;) {
            uint32_t frame = 0;
            {
                gcore::AutoLock hold(m_lock);
                bool waited = true;
                while (waited && !m_stop && m_ready.size() >= kAhead) waited = m_changed.wait(m_lock) == 0;
                if (!waited || m_stop || m_next >= m_end) break;
                // The number is claimed under the lock, but the frame is rendered without it, so
                // that take can hand over finished frames meanwhile.
                frame = m_next++;
            }
            std::unique_ptr<RenderedFrame> r = m_owner->renderFrame(frame, m_audioOn);
            const bool failed = r->status != kTROk;
            {
                gcore::AutoLock hold(m_lock);
                m_ready.push_back(std::move(r));
                m_changed.broadcast();
            }
            if (failed) break;
        }
        gcore::AutoLock hold(m_lock);
        m_done = true;
        m_changed.broadcast();
        return 0;
    }

private:
    TRMediaPlayerExporter* m_owner;
    gcore::Mutex m_lock;  // guards the fields below
    gcore::Condition m_changed;
    std::deque<std::unique_ptr<RenderedFrame>> m_ready;
    uint32_t m_next, m_end;
    const bool m_audioOn;
    bool m_stop = false;
    bool m_done = false;
    bool m_started = false;  // the owner's thread only
};

// Leaves *frame at the first frame not written; runExport compares it with end to tell a complete
// export from a cancelled one.
TRStatus TRMediaPlayerExporter::exportRange(TRMediaPlayerExporterEncoderFileWriter* writer, uint32_t first,
                                            uint32_t end, bool audioOn, uint32_t* frame) {
    TRStatus status = kTROk;
    RenderAhead ahead(this, first, end, audioOn);
    const bool threaded = first < end && ahead.begin();
    while (m_continue && *frame < end) {
        if (!threaded) {
            if ((status = renderOne(writer, *frame, audioOn)) != kTROk) break;
        } else {
            std::unique_ptr<RenderedFrame> r = ahead.take();
            // Null means that rendering ended while frames were still due, for example after a
            // failed wait, so it counts as a failure.
            status = r ? r->status : kTRFailed;
            if (status == kTROk) status = writeFrame(writer, *r);
            if (r) releaseFrame(*r);
            if (status != kTROk) break;
        }
        ++*frame;
        m_pauseEvent.wait();
    }
    ahead.finish();
    return status;
}

// Errors are kept in status instead of returning early, so that the writer is ended, the listeners
// are told, m_running is cleared and the waiter is woken in each case.
void TRMediaPlayerExporter::runExport() {
    TRMediaPlayerPlayList* list = nullptr;
    TRMediaPlayerExporterEncoderFileWriter* writer = nullptr;
    {
        gcore::AutoLock hold(m_playListLock);
        list = m_playList;
    }
    {
        gcore::AutoLock hold(m_writerLock);
        writer = m_writer;
    }
    TRStatus status = kTROk;
    int32_t in = 0, out = 0;
    uint32_t length = 0, width = 0, height = 0;
    if (list->GetNumPlayableFrames(&length) || list->GetFrameIndexPointIn(&in) ||
        list->GetFrameIndexPointOut(&out) || list->GetFrameDimensions(&width, &height))
        status = kTRFailed;

    bool audioOn = false, cadence = false;
    std::vector<TRMediaPlayerExporterCadenceNode> nodes;
    if (status == kTROk) status = prepareRender(list, writer, &audioOn, &cadence, &nodes);

    // One frame when in equals out: the one before at the end of the list.
    uint32_t first = uint32_t(std::max(in, 0));
    uint32_t end = uint32_t(std::max(out, 0));
    // With 100 playable frames, in = out = 40 writes frame 40 (range 40 to 41), and in = out = 100
    // writes frame 99 (range 99 to 100).
    if (first == end) {
        if (end < length)
            end = first + 1;
        else if (first > 0)
            first = first - 1;
    }
    uint32_t frame = first;
    size_t node = 0;
    auto reachedEnd = [&] { return cadence ? node >= nodes.size() : frame >= end; };

    if (status == kTROk && !cadence) {
        status = exportRange(writer, frame, end, audioOn, &frame);
    } else if (status == kTROk) {
        // Nodes may point anywhere in the list, so they are rendered one at a time; RenderAhead
        // goes through consecutive frames.
        while (m_continue) {
            uint32_t target = frame;
            if (cadence) {
                if (node >= nodes.size()) break;
                const TRMediaPlayerExporterCadenceNode& n = nodes[node];
                if ((status = writer->SetFileName(n.filePath)) != kTROk) break;
                if (n.kind == TRMediaPlayerExporterCadenceNode::kFrameIndex) {
                    target = n.frameIndex;
                } else if (n.kind == TRMediaPlayerExporterCadenceNode::kNormalizedLocation) {
                    // With a length of 250, location 0.5 gives frame 125. Location 1.0 gives 250,
                    // one past the last, which the next line brings back to 249.
                    target = uint32_t(std::floor(double(length) * n.normalizedLocation));
                    if (length > 0 && target == length) target = length - 1;
                } else {
                    status = kTRFailed;
                    break;
                }
            } else if (frame >= end) {
                break;
            }
            if ((status = renderOne(writer, target, audioOn)) != kTROk) break;
            if (cadence)
                ++node;
            else
                ++frame;
            m_pauseEvent.wait();
        }
    }
    // SetFileName switched the writer to a single file and cleared its nodes; this puts the list
    // and the cadence mode back.
    if (cadence) writer->SetDiscontiguousCadenceExportNodes(nodes);
    m_visual->stopPipeline();

    const TRStatus forced = TRStatus(m_forcedStatus.load());
    TRStatus g = forced != kTROk ? forced : status;
    const bool reached = reachedEnd();
    // No lock is held while the writer finishes: AbortExport takes the main lock and needs
    // m_running still set, so a writer thread can report its failure meanwhile.
    if (g != kTROk) {
        writer->Abort(g);
    } else if (reached) {
        // A file that could not be finished (a full disk) is a failed export, not a done one.
        if (const TRStatus stopped = writer->Stop()) g = stopped;
    } else {
        writer->Cancel();
    }
    // A writer whose own threads fail while it finishes the file (an encoder
    // during Stop) ends the export through AbortExport: not a success.
    if (g == kTROk && m_forcedStatus.load() != 0) g = TRStatus(m_forcedStatus.load());
    writer->ClearListeners();

    // A status outside the four export codes is reported as kTRExportFailed, for example
    // kTROutOfMemory from a render; the log keeps the exact one.
    TRStatus final = kTROk;
    if (g != kTROk)
        final = g == kTRExportBusy || g == kTRExportFailed || g == kTRExportCancelled || g == kTRExportWriterCode32
                    ? g
                    : kTRExportFailed;
    else if (!reached)
        final = kTRExportCancelled;
    if (g != kTROk) EXPORT_LOG_FAILURE(g);
    m_finalStatus = uint32_t(final);
    tellFinished(final);

    // Idle before the waiter wakes, so that it may start the next export at once.
    m_continue = false;
    {
        // Cleared after the listeners are told, so an Export called from a finished listener is
        // answered kTRExportBusy.
        gcore::AutoLock hold(m_mainLock);
        m_running = false;
    }
    m_doneEvent.signal();
}
