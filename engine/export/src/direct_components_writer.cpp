/*
 * Encodes pictures and sound and writes them to a container file, with a writer thread between the
 * encoders and the file. EncodeAndWrite pairs an image set with a pooled sample buffer, records
 * the pair as pending and hands it to the video encoder; sound is first gathered into fixed-size
 * chunks. The encoders' callbacks move finished pairs from pending to encoded, where runWriter
 * picks them up, writes them and returns the memory. installComponents must come before Start, and
 * Stop, Cancel or Abort ends the export. The main lock guards the export settings and the started
 * flag, while separate locks guard the pending and encoded containers.
 */
#include "engine/export/direct_components_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/export/exporter.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/gcore/logger.h"

// Being a macro, this reports the file, line and function of the place where it is used, which a
// helper function could not do.
#define EXPORT_LOG_FAILURE(code)                                                                             \
    KX_LOG_ERROR("\n\t\tFile: %s\n\t\tLine: %d\n\t\tFunction: %s\n\t\tErrorCode: %d", __FILE__, __LINE__, \
                 __func__, int(code))

using DirectData = TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData;

TRStatus TRMediaPlayerEncoder::SampleReady(TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    return m_owner ? m_owner->OnVideoSampleEncoded(buffer) : kTRNotValid;
}

// A failure reported on an encoder's thread takes the short route through Abort, which does not
// wait for the writer thread.
TRStatus TRMediaPlayerEncoder::ReportFailure(TRStatus code) { return m_owner ? m_owner->Abort(code) : kTRNotValid; }

TRStatus TRMediaPlayerEncoderAudible::SampleReady(TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    return m_owner ? m_owner->OnAudioSampleEncoded(buffer) : kTRNotValid;
}

TRStatus TRMediaPlayerEncoderAudible::ReportFailure(TRStatus code) {
    return m_owner ? m_owner->Abort(code) : kTRNotValid;
}

// The pools, locks and signals must all have been created before the state counts as usable. The
// done signal starts out raised because no writer thread exists yet that a waiter would have to
// wait for.
DirectData::TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData() {
    initialised = TRMediaPlayerExporterEncoderFileWriterMainThreadData::IsValid() && audioChunkPool.isInitialised() &&
                  sampleBufferPool.isInitialised() && pendingVideoLock.native() && pendingAudioLock.native() &&
                  encodedVideoLock.native() && encodedAudioLock.native() && sampleReady.isInitialised() &&
                  done.isInitialised();
    done.signal();
}

DirectData::~TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData() {
    // Both encoders are stopped before any component is destroyed, so the container is discarded
    // only after they have been told to end.
    if (videoEncoder) videoEncoder->Stop();
    if (audioEncoder) audioEncoder->Stop();
    // A file the writer thread did not finish is not kept.
    if (containerWriter) containerWriter->Discard();
    videoEncoder.reset();
    audioEncoder.reset();
    containerWriter.reset();
}

// m_shared is replaced only when the new state and both locks are usable. Otherwise it holds no
// DirectData, the cast in componentState fails, and the methods that go through it return an error
// instead of running on half-made state.
TRMediaPlayerExporterEncoderFileWriterDirectComponents::TRMediaPlayerExporterEncoderFileWriterDirectComponents() {
    m_accumulationLockReady = m_accumulationLock.native() != nullptr;
    // A state that cannot be allocated leaves the writer invalid rather than
    // throwing out of its constructor.
    std::unique_ptr<DirectData> state(new (std::nothrow) DirectData());
    if (!state || !state->IsValid() || !m_threadLock.native() || !m_accumulationLockReady) return;
    m_shared = std::move(state);
}

// Stop finishes a started export rather than dropping it: the queued samples are written and the
// file is closed. Call Cancel or Abort first if the file is not wanted.
TRMediaPlayerExporterEncoderFileWriterDirectComponents::~TRMediaPlayerExporterEncoderFileWriterDirectComponents() {
    Stop();
    // The encoders' threads end before the state they call back into goes.
    m_shared.reset();
}

// Returns the state, or null with the reason in status. A failed usability check passes its own
// code through; a state of another type gives wrongKind, which lets the encoder callbacks answer
// kTRNotValid where the other callers answer kTRFailed.
DirectData* TRMediaPlayerExporterEncoderFileWriterDirectComponents::componentState(TRStatus* status,
                                                                                   TRStatus wrongKind) {
    *status = checkUsable();
    if (*status != kTROk) return nullptr;
    auto* state = dynamic_cast<DirectData*>(m_shared.get());
    if (!state) *status = wrongKind;
    return state;
}

// Takes ownership of the three components. Video encoder and container are required, while a null
// audio encoder is accepted and makes a video-only writer. The components are stored before they
// are checked, so after a kTRNotValid from the check they stay installed until the next call
// replaces them.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::installComponents(
    std::unique_ptr<TRMediaPlayerEncoder> video, std::unique_ptr<TRMediaPlayerEncoderAudible> audio,
    std::unique_ptr<TRMediaPlayerFileWriter> container) {
    auto* state = m_shared ? dynamic_cast<DirectData*>(m_shared.get()) : nullptr;
    if (!state) return kTRNotValid;
    gcore::AutoLock hold(state->mainLock);
    if (state->started) return kTRWriterStarted;
    state->videoEncoder = std::move(video);
    state->audioEncoder = std::move(audio);
    state->containerWriter = std::move(container);
    m_componentsValid = state->videoEncoder && state->videoEncoder->IsValid() && state->containerWriter &&
                        (!state->audioEncoder || state->audioEncoder->IsValid());
    return m_componentsValid ? kTROk : kTRNotValid;
}

// Turns a render scale into a right shift of the picture size. Scale 3 gives a shift of 2, so 1920
// by 1080 becomes 480 by 270; values outside 2 to 4 leave the size unchanged.
int32_t TRMediaPlayerExporterEncoderFileWriterDirectComponents::renderScaleShift(int32_t scale) {
    switch (scale) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::SetExporter(TRMediaPlayerExporter* exporter) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) return s;
    if (!exporter) return kTRBadArgument;
    gcore::AutoLock hold(state->mainLock);
    // Start copies this pointer into m_exporter, which the writer thread uses, so a change during
    // an export does not reach that thread before the next Start.
    state->owningExporter = exporter;
    return kTROk;
}

// A null argument gives false even when no exporter has been set, so two nulls do not count as
// attached.
bool TRMediaPlayerExporterEncoderFileWriterDirectComponents::IsAttachedTo(const TRMediaPlayerExporter* exporter) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state || !exporter) return false;
    gcore::AutoLock hold(state->mainLock);
    return state->owningExporter == exporter;
}

// Reads the encoder pointer without taking the main lock, because Start calls this while holding
// it.
bool TRMediaPlayerExporterEncoderFileWriterDirectComponents::SupportsAudio() {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    return state && state->audioEncoder != nullptr;
}

namespace {

// Calls a getter through a member pointer, with kTRNotValid standing in for a component that is
// not installed. The out pointer is passed on unchecked.
template <class Component, class Getter>
TRStatus forward(Component* component, int32_t* out, Getter getter) {
    if (!component) return kTRNotValid;
    return (component->*getter)(out);
}

// The value comes in by reference so that it is read after the lock is taken; passed by value it
// would be read at the call, before the lock.
template <typename T>
TRStatus lockedValue(DirectData* state, const T& value, T* out) {
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(state->mainLock);
    *out = value;
    return kTROk;
}

}  // namespace

// Runs fn on the state, or returns the status explaining why there is none, so that the getters
// below need no checks of their own.
template <typename Fn>
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::withState(Fn fn) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    return state ? fn(state) : s;
}

// This and the other getters that ask an encoder take no main lock, since Start calls them with it
// held. The two that read stored settings through lockedValue do take it.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetVideoPixelFormat(int32_t* out) {
    return withState(
        [&](DirectData* st) { return forward(st->videoEncoder.get(), out, &TRMediaPlayerEncoder::GetPixelFormat); });
}
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetVideoBitDepth(int32_t* out) {
    return withState(
        [&](DirectData* st) { return forward(st->videoEncoder.get(), out, &TRMediaPlayerEncoder::GetBitDepth); });
}
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetAudioBitsPerSample(int32_t* out) {
    return withState([&](DirectData* st) {
        return forward(st->audioEncoder.get(), out, &TRMediaPlayerEncoderAudible::GetBitsPerSample);
    });
}
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetAudioTrackCount(int32_t* out) {
    return withState([&](DirectData* st) {
        return forward(st->audioEncoder.get(), out, &TRMediaPlayerEncoderAudible::GetTrackCount);
    });
}
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetAudioChannelCount(int32_t* out) {
    return withState([&](DirectData* st) {
        return forward(st->audioEncoder.get(), out, &TRMediaPlayerEncoderAudible::GetChannelCount);
    });
}
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetAudioByteOrder(int32_t* out) {
    return withState([&](DirectData* st) {
        return forward(st->audioEncoder.get(), out, &TRMediaPlayerEncoderAudible::GetByteOrder);
    });
}

TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetSampleOrdering(uint32_t* out) {
    return withState([&](DirectData* st) { return lockedValue(st, st->sampleOrdering, out); });
}

TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::GetAudioChunkDuration(double* out) {
    return withState([&](DirectData* st) { return lockedValue(st, st->audioChunkDuration, out); });
}

TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::ReleaseSampleBuffer(
    TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) return s;
    return state->sampleBufferPool.releaseSampleBuffer(buffer);
}

// An atomic read without the main lock, so encoder callbacks and the writer thread can release
// images while the driver holds that lock.
TRMediaPlayerExporter* TRMediaPlayerExporterEncoderFileWriterDirectComponents::exporterForRelease() {
    return m_exporter.load();
}

// Hands the images back to the exporter's manager, then deletes the set itself. Read what is
// needed from the set, such as its frame number, before calling this. Null is accepted, which lets
// callers pass a set they have already given away.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set) {
    if (!set) return;
    TRMediaPlayerExporter* exporter = exporterForRelease();
    if (exporter && exporter->getImageManager()) exporter->getImageManager()->releaseImageSet(set);
    delete set;
}

// For chunks that came from the caller, which go back to the exporter's chunk manager; chunks
// taken from audioChunkPool must go back to that pool instead. Before a first Start m_exporter may
// be unset, so the exporter is then looked up under the main lock. Call this with that lock free.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::releaseCallerChunk(TRMediaPlayerAudioChunk* chunk) {
    if (!chunk) return;
    TRMediaPlayerExporter* exporter = exporterForRelease();
    if (!exporter) {
        TRStatus s;
        if (auto* state = componentState(&s, kTRFailed)) {
            gcore::AutoLock hold(state->mainLock);
            exporter = state->owningExporter;
        }
    }
    if (exporter && exporter->getAudioChunkManager()) exporter->getAudioChunkManager()->releaseChunk(chunk);
}

// Prepares the encoders, opens the container, resets the counters of the last export and starts
// the writer thread. The main lock is held for all of this, so EncodeAndWrite cannot hand over a
// frame until the export is fully set up or undone.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::Start() {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) return s;
    {
        bool started = false;
        {
            gcore::AutoLock hold(state->mainLock);
            started = state->started;
        }
        // The writer thread of an earlier export that ended on an abort nobody
        // joined; never joined under the main lock, which that thread takes.
        if (!started) joinWriterThread();
    }
    gcore::AutoLock hold(state->mainLock);
    // Tested again because the main lock was released for the join, and another thread may have
    // started the writer meanwhile.
    if (state->started) return kTRWriterStarted;
    if (!state->videoEncoder || !state->containerWriter) return kTRNotValid;
    const bool audio = state->hasAudio;
    if (audio && (!state->audioEncoder || !SupportsAudio())) return kTRNotAllowed;
    int32_t pixelFormat = 0, bitDepth = 0, bits = 0, order = 0, channels = 0, tracks = 0;
    // The audio values are asked only for an export with sound: a video-only
    // writer (the container bench's) has no audio encoder to answer them.
    if ((s = GetVideoPixelFormat(&pixelFormat)) || (s = GetVideoBitDepth(&bitDepth))) return s;
    if (audio && ((s = GetAudioBitsPerSample(&bits)) || (s = GetAudioByteOrder(&order)) ||
                  (s = GetAudioChannelCount(&channels)) || (s = GetAudioTrackCount(&tracks))))
        return s;
    // Lowered before the writer thread exists. A signal left from the last export would let Stop
    // pass its wait before the new samples are written.
    state->done.reset();
    const int32_t shift = renderScaleShift(state->renderScale);
    const uint32_t width = uint32_t(state->width) >> shift, height = uint32_t(state->height) >> shift;
    // One flag per step that succeeded, so the undo code at the end touches just what was really
    // prepared or opened.
    bool audioPrepared = false, videoPrepared = false, opened = false;
    s = state->videoEncoder->Prepare(width, height, state->renderRequirements);
    videoPrepared = s == kTROk;
    if (s == kTROk && audio) {
        s = state->audioEncoder->Prepare();
        audioPrepared = s == kTROk;
        if (s == kTROk)
            s = state->containerWriter->OpenWithAudio(
                state->fileName, width, height, uint32_t(state->frameDuration), uint32_t(state->timeScale),
                uint32_t(bitDepth), state->pictureAspectRatio, state->videoEncoder.get(), uint32_t(tracks),
                uint32_t(channels), uint32_t(state->audioSampleRate), uint32_t(bits), uint32_t(order),
                state->audioEncoder.get());
    } else if (s == kTROk) {
        s = state->containerWriter->OpenVideoOnly(state->fileName, width, height, uint32_t(state->frameDuration),
                                                   uint32_t(state->timeScale), uint32_t(bitDepth),
                                                   state->pictureAspectRatio, state->videoEncoder.get());
    }
    opened = s == kTROk;
    if (s == kTROk) {
        state->started = true;
        state->abortCode = 0;
        // Holds the largest value until Stop stores the highest frame number accepted.
        state->finalFrameNumber = 0xFFFFFFFFu;
        state->lastSubmittedAudioChunk = 0;
        // The writer thread works from these copies, so it can read them without the main lock and
        // a setting changed later does not affect the running export.
        m_exporter = state->owningExporter;
        m_firstFrame = state->firstFrame;
        m_frameTotal = state->frameTotal;
        m_ordering = state->sampleOrdering;
        {
            // The expected frame is shared by the writer thread and the encoder callbacks, and
            // this lock guards it for both.
            gcore::AutoLock encoded(state->encodedVideoLock);
            m_expectedFrame = uint32_t(m_firstFrame);
        }
        m_highestFrameNumber = 0;
        m_framesAccepted = 0;
        m_chunksSubmitted = 0;
        m_finalSet = false;
        m_cancelled = false;
        m_framesWritten = 0;
        m_chunksWritten = 0;
        m_doneSignalled = false;
        m_externalAbort = false;
        {
            gcore::AutoLock acc(m_accumulationLock);
            m_filledSamples = 0;
            m_nextAudioChunkIndex = 0;
        }
        // Must be set before the thread is created, or runWriter could find it false, leave its
        // loop at once and discard the file.
        m_writerRun = true;
        gcore::AutoLock threadHold(m_threadLock);
        // The engine's thread wrapper gives every thread its 1 MiB stack: the
        // writer thread runs the progress listeners, which publish and write files.
        if (m_writerThread.create(&writerThreadMain, this, "kz_mov_writer") == 0) {
            m_threadRunning = true;
            return kTROk;
        }
        s = kTRFailed;
    }
    // Nothing runs: undo what was started and let a later Stop pass.
    state->started = false;
    m_writerRun = false;
    if (videoPrepared) state->videoEncoder->Stop();
    if (audioPrepared) state->audioEncoder->Stop();
    if (opened) state->containerWriter->Discard();
    state->done.signal();
    return s;
}

// Sends a filled chunk to the audio encoder and takes it over in every case: on failure both chunk
// and buffer go back to their pools here, so the caller must not release them. Callers hold the
// main lock and the accumulation lock.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::submitAudioChunk(TRMediaPlayerAudioChunk* out) {
    auto* state = static_cast<DirectData*>(m_shared.get());
    TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
    TRStatus s = state->sampleBufferPool.acquireSampleBuffer(&buffer);
    if (s == kTROk) {
        {
            gcore::AutoLock hold(state->pendingAudioLock);
            // Recorded before Encode, because the encoder may call back before Encode returns, and
            // OnAudioSampleEncoded rejects a buffer it cannot find here.
            state->pendingAudio[buffer] = out;
        }
        s = state->audioEncoder->Encode(out, buffer);
        if (s == kTROk) {
            int32_t index = 0;
            out->getTag(&index);
            state->lastSubmittedAudioChunk = uint32_t(index);
            ++m_chunksSubmitted;
            return kTROk;
        }
        gcore::AutoLock hold(state->pendingAudioLock);
        // The entry goes before the chunk is released below; left in place, releaseLeftovers would
        // release both chunk and buffer a second time.
        state->pendingAudio.erase(buffer);
    }
    state->audioChunkPool.releaseChunk(out);
    if (buffer) state->sampleBufferPool.releaseSampleBuffer(buffer);
    return s;
}

// Copies the caller's sound into chunks of audioChunkDuration seconds and submits each one as it
// fills. With a capacity of 1000 frames and an input of 1600, the first pass copies 1000 and
// submits, the second copies 600 and leaves them for the next call or for Stop. The input is only
// read, so the caller still has to release it.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::accumulateAudio(TRMediaPlayerAudioChunk* chunk) {
    auto* state = static_cast<DirectData*>(m_shared.get());
    int32_t rate = 0, bits = 0, byteOrder = 0, channels = 0;
    uint32_t frames = 0, bytes = 0;
    if (chunk->getSampleRate(&rate) || chunk->getBitsPerSample(&bits) || chunk->getByteOrder(&byteOrder) ||
        chunk->getChannelCount(&channels) || chunk->getFrameCount(&frames))
        return kTRFailed;
    bytesPerSample(bits, &bytes);
    // Bytes in one frame across all channels: 16-bit stereo at 2 bytes a sample gives 4. A
    // negative channel count becomes 0, which the next check refuses when there are frames to
    // copy.
    const size_t frameBytes = size_t(bytes) * size_t(channels < 0 ? 0 : channels);
    uint8_t* input = nullptr;
    if (frames && (chunk->getSamples(&input) || !input || frameBytes == 0)) return kTRFailed;

    gcore::AutoLock hold(m_accumulationLock);
    uint64_t copied = 0;
    while (copied < frames) {
        if (!m_outputChunk) {
            TRMediaPlayerAudioChunk* out = nullptr;
            if (TRStatus s = state->audioChunkPool.acquireChunk(&out)) return s;
            // A rate of 48000 and a duration of 0.5 seconds give 24000 frames. A product that
            // rounds to 0 is refused below, since the loop would never advance with an empty
            // chunk.
            const uint32_t capacity = uint32_t(std::lround(double(rate) * state->audioChunkDuration));
            if (capacity == 0 || out->configure(capacity, channels, rate, bits, byteOrder, kTRAudioLayoutStereo,
                                                true) != kTROk) {
                state->audioChunkPool.releaseChunk(out);
                return kTRFailed;
            }
            // Tags count up from 0, and the writer thread starts expecting chunk 0. The tag is the
            // key that puts encoded sound back in order, so a skipped number would hold up all
            // later chunks.
            out->setTag(int32_t(m_nextAudioChunkIndex++));
            m_outputChunk = out;
            m_filledSamples = 0;
        }
        if (!m_outputChunk->sameSampleFormat(chunk)) {
            // The rest of the sound cannot go on in this chunk.
            state->audioChunkPool.releaseChunk(m_outputChunk);
            m_outputChunk = nullptr;
            m_filledSamples = 0;
            return kTRFailed;
        }
        uint32_t capacity = 0;
        m_outputChunk->getFrameCount(&capacity);
        // Takes what is left of the input or what still fits in the chunk, whichever is smaller,
        // so the copy stays within both buffers.
        const uint64_t n = std::min<uint64_t>(frames - copied, capacity - m_filledSamples);
        std::memcpy(m_outputChunk->data() + m_filledSamples * frameBytes, input + copied * frameBytes,
                    size_t(n) * frameBytes);
        m_filledSamples += n;
        copied += n;
        if (m_filledSamples >= capacity) {
            TRMediaPlayerAudioChunk* full = m_outputChunk;
            // The member is cleared before submitting because submitAudioChunk takes the chunk
            // over even when it fails.
            m_outputChunk = nullptr;
            m_filledSamples = 0;
            if (TRStatus s = submitAudioChunk(full)) return s;
        }
    }
    return kTROk;
}

// Takes over both arguments, except when the state lookup gives kTRFailed, where neither is
// released. Later failures still return kTROk: they are recorded through requestAbort, and Stop
// returns the recorded code.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set,
                                                                              TRMediaPlayerAudioChunk* chunk,
                                                                              int32_t) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) {
        if (s == kTRFailed) return s;
        releaseImageSet(set);
        releaseCallerChunk(chunk);
        return kTROk;
    }
    TRStatus failure = kTROk;
    {
        gcore::AutoLock hold(state->mainLock);
        // An encoder's failure leaves the started flag to the writer thread;
        // no frame is handed on to an export that is ending.
        if (state->started && set && state->abortCode.load() == 0) {
            const uint32_t frame = set->frameNumber;
            TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
            failure = state->sampleBufferPool.acquireSampleBuffer(&buffer);
            if (failure == kTROk) {
                if (m_framesAccepted.load() == 0) {
                    // The driver's first frame may lie before its first frame
                    // number (a one-frame range at the end of the list).
                    gcore::AutoLock encoded(state->encodedVideoLock);
                    // In frame number order the writer then waits for each following number in
                    // turn. After a first frame of 100 it needs 101, 102 and so on without a gap.
                    m_expectedFrame = frame;
                }
                {
                    gcore::AutoLock pending(state->pendingVideoLock);
                    // The callback finds the image set through its buffer, so the pair must be
                    // recorded before Encode can trigger that callback.
                    state->pendingVideo[buffer] = set;
                }
                failure = state->videoEncoder->Encode(set, buffer);
                if (failure != kTROk) {
                    {
                        gcore::AutoLock pending(state->pendingVideoLock);
                        // The set is still this method's to release further down. An entry left
                        // here would make releaseLeftovers release it again.
                        state->pendingVideo.erase(buffer);
                    }
                    state->sampleBufferPool.releaseSampleBuffer(buffer);
                }
            }
            if (failure == kTROk) {
                set = nullptr;  // the writer's until written
                if (m_framesAccepted.load() == 0 || frame > m_highestFrameNumber) m_highestFrameNumber = frame;
                // Counts just the frames the encoder took. checkDone compares this with the frames
                // written, so counting a refused frame would keep the export from completing.
                ++m_framesAccepted;
                // A video-only container has no sound track to take the chunks.
                if (chunk && state->hasAudio && state->audioEncoder) failure = accumulateAudio(chunk);
            } else {
                EXPORT_LOG_FAILURE(failure);
            }
        }
    }
    // Null by now if the encoder took the set; otherwise the set was not used and goes back here.
    // The chunk is released either way, as its samples have been copied.
    releaseImageSet(set);
    releaseCallerChunk(chunk);
    // A dropped frame or a lost stretch of sound would leave a gap the writer
    // thread waits for, or a file silently short of sound: end the export.
    if (failure != kTROk) requestAbort(kTRFailed);
    return kTROk;
}

// Records the failure and wakes the writer thread without waiting for it; that thread does the
// clearing up. Off the encoders' threads this takes the main lock, so callers must have released
// it.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::requestAbort(TRStatus code) {
    auto* state = static_cast<DirectData*>(m_shared.get());
    // The first failure is the one reported; an abort always counts as a
    // failure, so the unfinished file is never given its name.
    uint32_t none = 0;
    state->abortCode.compare_exchange_strong(none, uint32_t(code == kTROk ? kTRFailed : code));
    // Cleared before the signal below, so that the writer thread finds it false when it wakes and
    // leaves its loop.
    m_writerRun = false;
    // An encoder's thread may be what the driver waits for under the main
    // lock (a free encoding thread): the writer thread clears the flag then.
    if (!trIsOnEncoderThread()) {
        gcore::AutoLock hold(state->mainLock);
        state->started = false;
    }
    state->sampleReady.signal();
}

// Moves a finished buffer and its image set from pending to encoded and wakes the writer thread. A
// buffer that is not pending, for instance one reported twice, gets kTRUnknownSampleBuffer and is
// left untouched.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::OnVideoSampleEncoded(
    TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    TRStatus s;
    auto* state = componentState(&s, kTRNotValid);
    if (!state) return s;
    TRMediaPlayerImageSetAsyncPipeline* drop = nullptr;
    TRStatus result = kTROk;
    {
        gcore::AutoLock pending(state->pendingVideoLock);
        auto found = state->pendingVideo.find(buffer);
        if (found == state->pendingVideo.end()) return kTRUnknownSampleBuffer;
        TRMediaPlayerImageSetAsyncPipeline* set = found->second;
        if (!set) {
            result = kTRFailed;
        } else {
            // The encoded lock is taken inside the pending lock here, and nowhere in the opposite
            // order; reversing it elsewhere could deadlock the two.
            gcore::AutoLock encoded(state->encodedVideoLock);
            if (m_ordering == DirectData::kOrderByFrameNumber) {
                // A number already written (or before the first frame) counts
                // as a duplicate too: it would never be written.
                if (set->frameNumber < m_expectedFrame ||
                    !state->encodedVideo.emplace(set->frameNumber, DirectData::VideoEntry(set, buffer)).second) {
                    // With frame 12 expected next, an arriving 11 ends up here, and so does a
                    // second 14 while the first 14 is still waiting.
                    result = kTRFailed;
                    drop = set;
                }
            } else if (m_ordering == DirectData::kOrderByArrival) {
                state->encodedVideoQueue.emplace_back(set, buffer);
            } else {
                return kTRNotValid;
            }
        }
        state->pendingVideo.erase(found);
    }
    if (result != kTROk) {
        // Released after both locks are gone, as is the abort request below, which may need the
        // main lock. A null drop, from a pending entry without a set, is ignored.
        releaseImageSet(drop);
        state->sampleBufferPool.releaseSampleBuffer(buffer);
        // A frame number seen twice means one frame will never come: the
        // writer thread would wait for it for ever.
        requestAbort(kTRFailed);
        return result;
    }
    state->sampleReady.signal();
    return kTROk;
}

// The counterpart for sound. Chunks are filed by their tag whatever the video ordering is, so
// sound is written in the order it was gathered.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::OnAudioSampleEncoded(
    TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    TRStatus s;
    auto* state = componentState(&s, kTRNotValid);
    if (!state) return s;
    TRMediaPlayerAudioChunk* chunk = nullptr;
    bool inserted = false;
    {
        gcore::AutoLock pending(state->pendingAudioLock);
        auto found = state->pendingAudio.find(buffer);
        if (found == state->pendingAudio.end()) return kTRUnknownSampleBuffer;
        chunk = found->second;
        int32_t index = 0;
        if (chunk && chunk->getTag(&index) == kTROk) {
            gcore::AutoLock encoded(state->encodedAudioLock);
            inserted = state->encodedAudio.emplace(uint32_t(index), DirectData::AudioEntry(chunk, buffer)).second;
        }
        state->pendingAudio.erase(found);
    }
    // Reached when the chunk is missing, its tag cannot be read or that tag is already waiting.
    // Nothing refers to the pair any more, so both go back to their pools here.
    if (!inserted) {
        if (chunk) state->audioChunkPool.releaseChunk(chunk);
        state->sampleBufferPool.releaseSampleBuffer(buffer);
        return kTRFailed;
    }
    state->sampleReady.signal();
    return kTROk;
}

// Completion counts the samples handed over and written rather than comparing
// the last frame number and chunk index: in arrival order a high frame number
// can be written before lower ones, and sound submitted but not yet written
// would otherwise be cut off.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::checkDone() {
    // Equal counts alone prove nothing during an export: with 3 frames accepted and 3 written, the
    // writer has merely caught up. They count once Stop has set m_finalSet. The other flag keeps
    // the signal to one per export; it needs no lock, as this runs on the writer thread.
    if (m_doneSignalled || !m_finalSet.load()) return;
    if (m_framesWritten >= m_framesAccepted.load() && m_chunksWritten >= m_chunksSubmitted.load()) {
        m_doneSignalled = true;
        static_cast<DirectData*>(m_shared.get())->done.signal();
    }
}

// Static, because the thread wrapper takes a plain function; the object arrives as the argument
// given to create in Start.
uint32_t TRMediaPlayerExporterEncoderFileWriterDirectComponents::writerThreadMain(void* self) {
    static_cast<TRMediaPlayerExporterEncoderFileWriterDirectComponents*>(self)->runWriter();
    return 0;
}

// Each pass takes at most one video and one audio sample, so neither kind can hold back the other.
// The containers are locked just for the taking, not for the file writing, and callbacks can go on
// filling them meanwhile. After the loop come the encoders' stop, the decision to keep or discard
// the file, and the clearing up.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::runWriter() {
    auto* state = static_cast<DirectData*>(m_shared.get());
    state->NotifyStart();
    uint32_t expectedChunk = 0;
    // Below any frame number, so that a frame numbered 0 is reported too.
    int64_t lastReported = -1;
    bool writeFailed = false;
    while (m_writerRun.load()) {
        DirectData::VideoEntry video(nullptr, nullptr);
        DirectData::AudioEntry audio(nullptr, nullptr);
        {
            gcore::AutoLock hold(state->encodedVideoLock);
            // If frames 12, 10 and 11 are encoded in that order and 10 is expected, 12 stays in
            // the map until 10 and 11 have been taken. In arrival order they are written as 12,
            // 10, 11.
            if (m_ordering == DirectData::kOrderByFrameNumber) {
                auto found = state->encodedVideo.find(m_expectedFrame);
                if (found != state->encodedVideo.end()) {
                    video = found->second;
                    state->encodedVideo.erase(found);
                    ++m_expectedFrame;
                }
            } else if (!state->encodedVideoQueue.empty()) {
                video = state->encodedVideoQueue.front();
                state->encodedVideoQueue.pop_front();
            }
        }
        {
            gcore::AutoLock hold(state->encodedAudioLock);
            auto found = state->encodedAudio.find(expectedChunk);
            if (found != state->encodedAudio.end()) {
                audio = found->second;
                state->encodedAudio.erase(found);
                ++expectedChunk;
            }
        }
        // Nothing can be written yet. The completion test comes before the wait because Stop may
        // have woken this thread when all samples were already written.
        if (!video.first && !audio.first) {
            checkDone();
            state->sampleReady.wait();
            continue;
        }
        if (video.first) {
            const uint32_t frame = video.first->frameNumber;
            if (state->containerWriter->WriteVideoSample(video.second) != kTROk) {
                writeFailed = true;
            } else {
                ++m_framesWritten;
                // Keeps progress from going backwards in arrival order: for frames 5, 3 and 6 just
                // 5 and 6 are reported, though all three are counted as written.
                if (int64_t(frame) > lastReported) {
                    lastReported = frame;
                    // A first frame of 10 and a total of 50 make frame 35 report 25, or half done.
                    // A frame before the first number counts as 0, and a total of 0 reports 0.0
                    // instead of dividing by it.
                    const int64_t done = std::max<int64_t>(0, int64_t(frame) - m_firstFrame);
                    state->NotifyProgress(m_frameTotal ? double(done) / double(m_frameTotal) : 0.0);
                    state->NotifyFrame(uint32_t(done));
                }
            }
            releaseImageSet(video.first);
            state->sampleBufferPool.releaseSampleBuffer(video.second);
        }
        if (audio.first) {
            uint32_t frames = 0;
            audio.first->getFrameCount(&frames);
            // When the video write of this pass has failed, the sound is not written, but its
            // chunk and buffer are still returned below.
            if (!writeFailed && state->containerWriter->WriteAudioSamples(audio.second, 0, frames) != kTROk)
                writeFailed = true;
            else if (!writeFailed)
                ++m_chunksWritten;
            state->audioChunkPool.releaseChunk(audio.first);
            state->sampleBufferPool.releaseSampleBuffer(audio.second);
        }
        // Handled after both samples have been returned, so leaving the loop here loses neither of
        // them.
        if (writeFailed) {
            EXPORT_LOG_FAILURE(kTRFailed);
            m_writerRun = false;
            gcore::AutoLock hold(state->mainLock);
            state->started = false;
            break;
        }
        checkDone();
    }
    // The encoders' threads end here, so no callback comes after the queues
    // are emptied below, and a failure they report while finishing (a flush)
    // is known before the export's outcome is decided.
    state->videoEncoder->Stop();
    if (state->audioEncoder) state->audioEncoder->Stop();
    if (state->abortCode.load() != 0) {
        gcore::AutoLock hold(state->mainLock);
        state->started = false;
    }
    // An abort from outside the encoders is the driver's own: it already ends
    // the export, and may hold its main lock while Abort waits for this
    // thread, so telling it back would wait for that lock for ever.
    if ((writeFailed || state->abortCode.load() != 0) && !m_externalAbort.load()) {
        if (TRMediaPlayerExporter* exporter = m_exporter.load()) exporter->AbortExport();
    }
    // Only a whole file takes its name; one that cannot be finished fails the export.
    const bool whole = m_finalSet.load() && !writeFailed && state->abortCode.load() == 0 && !m_cancelled.load();
    // A cancelled export has usually written all its samples by now and is still discarded. So is
    // a loop that ended before Stop declared the samples complete.
    if (!whole) {
        state->containerWriter->Discard();
    } else if (state->containerWriter->Close() != kTROk) {
        uint32_t none = 0;
        // Stores the failure so that Stop, which reads the code after joining this thread, returns
        // it. An earlier code is kept.
        state->abortCode.compare_exchange_strong(none, uint32_t(kTRFailed));
        if (TRMediaPlayerExporter* exporter = m_exporter.load()) exporter->AbortExport();
    }
    releaseLeftovers();
    // Stop never waits for a writer thread that has ended.
    state->done.signal();
}

// Returns whatever is still pending or encoded. The containers are emptied under their locks, one
// at a time, and the memory is released once the locks are free. A second call finds them empty,
// so the writer thread and then Stop or Abort can both run this.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::releaseLeftovers() {
    auto* state = static_cast<DirectData*>(m_shared.get());
    std::vector<DirectData::VideoEntry> video;
    std::vector<DirectData::AudioEntry> audio;
    {
        gcore::AutoLock hold(state->encodedVideoLock);
        for (auto& e : state->encodedVideo) video.push_back(e.second);
        for (auto& e : state->encodedVideoQueue) video.push_back(e);
        state->encodedVideo.clear();
        state->encodedVideoQueue.clear();
    }
    {
        gcore::AutoLock hold(state->encodedAudioLock);
        for (auto& e : state->encodedAudio) audio.push_back(e.second);
        state->encodedAudio.clear();
    }
    {
        gcore::AutoLock hold(state->pendingVideoLock);
        // The pending maps are keyed by buffer, so key and value are swapped to match the
        // set-then-buffer order of an encoded entry.
        for (auto& e : state->pendingVideo) video.emplace_back(e.second, e.first);
        state->pendingVideo.clear();
    }
    {
        gcore::AutoLock hold(state->pendingAudioLock);
        for (auto& e : state->pendingAudio) audio.emplace_back(e.second, e.first);
        state->pendingAudio.clear();
    }
    for (auto& e : video) {
        releaseImageSet(e.first);
        state->sampleBufferPool.releaseSampleBuffer(e.second);
    }
    for (auto& e : audio) {
        if (e.first) state->audioChunkPool.releaseChunk(e.first);
        state->sampleBufferPool.releaseSampleBuffer(e.second);
    }
}

// The lock makes callers take turns: a second one waits until the first has joined, then sees the
// flag cleared and returns. Don't call this with the main lock held, as the writer thread may need
// that lock to finish.
void TRMediaPlayerExporterEncoderFileWriterDirectComponents::joinWriterThread() {
    gcore::AutoLock hold(m_threadLock);
    if (!m_threadRunning.load()) return;
    // wait() logs "ThreadWait failed" and forgets the handle when it fails.
    m_writerThread.join();
    m_threadRunning = false;
}

// Submits the last partly filled chunk, flushes the video encoder, waits for the samples to be
// written and joins the writer thread. If the export never started or an abort has already cleared
// the started flag, it goes straight to the join. The result is the recorded abort code, or 0.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::Stop() {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) return s;
    bool wasStarted = false;
    {
        gcore::AutoLock hold(state->mainLock);
        wasStarted = state->started;
        if (wasStarted) {
            {
                gcore::AutoLock acc(m_accumulationLock);
                if (m_outputChunk && m_filledSamples > 0 && state->audioEncoder) {
                    TRMediaPlayerAudioChunk* last = m_outputChunk;
                    // The chunk was configured at full capacity. With 600 of 1000 frames filled it
                    // is cut to 600, so the unfilled tail is not encoded.
                    last->setFrameCount(uint32_t(m_filledSamples));
                    m_outputChunk = nullptr;
                    if (submitAudioChunk(last) != kTROk) EXPORT_LOG_FAILURE(kTRFailed);
                } else if (m_outputChunk) {
                    state->audioChunkPool.releaseChunk(m_outputChunk);
                    m_outputChunk = nullptr;
                }
                m_filledSamples = 0;
            }
            state->finalFrameNumber = m_highestFrameNumber;
            state->videoEncoder->Flush(m_highestFrameNumber);
            // Set after the last chunk has been submitted and counted. Set earlier, it could let
            // checkDone find equal counts and signal done with that chunk still to come.
            m_finalSet = true;
        }
    }
    if (wasStarted) {
        // The writer thread runs the completion test on waking.
        state->sampleReady.signal();
        // Waits with the main lock released, because the writer thread and requestAbort take it.
        // An export that fails meanwhile ends this wait as well, since runWriter signals done on
        // its way out.
        state->done.wait();
        gcore::AutoLock hold(state->mainLock);
        state->started = false;
    }
    m_writerRun = false;
    state->sampleReady.signal();
    // The writer thread stops the encoders before it ends, so an encoder's thread joining it here
    // could leave the two waiting for each other.
    if (trIsOnEncoderThread()) return kTROk;
    // The done signal may come before the container is closed, so it is the join that guarantees a
    // finished file and a final abort code.
    joinWriterThread();
    releaseLeftovers();
    return TRStatus(state->abortCode.load());
}

TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::Cancel() {
    // Set before Stop, so the writer thread sees it when it decides about the file. Samples
    // already handed over are still encoded and written first, then the file is discarded.
    m_cancelled = true;
    return Stop();
}

// Ends the export without finishing the file. On an encoder's thread it records the failure and
// returns at once; elsewhere it also waits for the writer thread and releases the remaining sound
// and samples.
TRStatus TRMediaPlayerExporterEncoderFileWriterDirectComponents::Abort(TRStatus code) {
    TRStatus s;
    auto* state = componentState(&s, kTRFailed);
    if (!state) return s;
    if (trIsOnEncoderThread()) {
        // An encoder's thread must not wait for the writer thread, which stops
        // (joins) that encoder's threads itself.
        requestAbort(code);
        return kTROk;
    }
    // Must be set before requestAbort wakes the writer thread, which may reach its test of this
    // flag right away and call back into the exporter.
    m_externalAbort = true;
    requestAbort(code);
    joinWriterThread();
    {
        // Main lock first, then the accumulation lock, the same order as in Start, Stop and
        // EncodeAndWrite.
        gcore::AutoLock hold(state->mainLock);
        gcore::AutoLock acc(m_accumulationLock);
        if (m_outputChunk) state->audioChunkPool.releaseChunk(m_outputChunk);
        m_outputChunk = nullptr;
        m_filledSamples = 0;
    }
    releaseLeftovers();
    return kTROk;
}
