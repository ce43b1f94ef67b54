/*
 * Copies PCM chunks into output buffers on one worker thread and passes them to SampleReady.
 * Prepare builds a single job and starts the worker, Encode waits until the job is free and lends
 * it a chunk, and Stop waits for the chunk in hand and joins the thread. m_free counts the jobs a
 * caller may take, while the idle and busy sets, guarded by m_lock, say where the job is;
 * m_stopLock keeps Prepare and Stop apart. After a failure in the worker both sets are empty, and
 * Stop has to run before Prepare is accepted again.
 */
#include "engine/export/encoder_pcm.h"

#include <cstring>
#include <new>

#include "engine/import/audio_chunk.h"
#include "engine/import/sample_buffer_pipeline.h"

TRMediaPlayerEncoderAudibleUncompressed::TRMediaPlayerEncoderAudibleUncompressed(
    TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner)
    : TRMediaPlayerEncoderAudible(owner) {
    m_valid = m_free.isInitialised() && m_lock.native() && m_stopLock.native();
}

TRMediaPlayerEncoderAudibleUncompressed::~TRMediaPlayerEncoderAudibleUncompressed() { Stop(); }

// Shared body of the getters: an encoder whose semaphore or locks were not made answers
// kTRNotValid before the pointer is looked at, and *out is written only on success.
TRStatus TRMediaPlayerEncoderAudibleUncompressed::getValue(int32_t* out, int32_t value) {
    if (!m_valid) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = value;
    return kTROk;
}

TRStatus TRMediaPlayerEncoderAudibleUncompressed::GetBitsPerSample(int32_t* out) {
    return getValue(out, m_bitsPerSample);
}
TRStatus TRMediaPlayerEncoderAudibleUncompressed::GetChannelCount(int32_t* out) {
    return getValue(out, m_channelCount);
}
TRStatus TRMediaPlayerEncoderAudibleUncompressed::GetTrackCount(int32_t* out) { return getValue(out, m_trackCount); }
TRStatus TRMediaPlayerEncoderAudibleUncompressed::GetByteOrder(int32_t* out) { return getValue(out, m_byteOrder); }

// sowt and twos are the QuickTime codes for little-endian and big-endian PCM; any other byte order
// gives 0 and not an error status.
uint32_t TRMediaPlayerEncoderAudibleUncompressed::GetCodecType() {
    if (m_byteOrder == 1) return trFourCC("sowt");
    if (m_byteOrder == 2) return trFourCC("twos");
    return 0;
}

TRStatus TRMediaPlayerEncoderAudibleUncompressed::Prepare() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock stop(m_stopLock);
    // m_job stays set after the worker ends on a failure, so Stop has to join that thread before a
    // new one can start.
    if (m_started.load() || m_job) return kTRNotAllowed;
    std::unique_ptr<TRMediaPlayerEncoderAudibleUncompressedJob> job(new (std::nothrow)
                                                                        TRMediaPlayerEncoderAudibleUncompressedJob());
    if (!job) return kTROutOfMemory;
    if (!job->jobEvent.isInitialised()) return kTRFailed;
    job->encoder = this;
    job->bitDepth = m_bitsPerSample;
    job->channelCount = m_channelCount;
    job->thirdFormatValue = m_trackCount;
    job->byteOrder = m_byteOrder;
    job->idleJobs = &m_idle;
    job->busyJobs = &m_busy;
    job->lock = &m_lock;
    job->freeJobs = &m_free;
    job->valid = true;
    // Set before the thread starts, because the worker returns at once when it finds running
    // false.
    job->running = true;
    // Counts left by a worker that ended on a failure.
    while (m_free.timedWait(0) == 0) {
    }
    {
        gcore::AutoLock hold(m_lock);
        m_idle.insert(job.get());
    }
    // The engine's thread wrapper gives every thread its 1 MiB stack.
    if (job->thread.create(&TRMediaPlayerEncoderAudibleUncompressed::encodeWorkerMain, job.get(), "kz_pcm_enc") != 0) {
        gcore::AutoLock hold(m_lock);
        // The set holds a bare pointer to the job, which is destroyed when this method returns.
        m_idle.clear();
        return kTRFailed;
    }
    job->threadStarted = true;
    m_job = std::move(job);
    m_started = 1;
    // The one count stands for the one job. It is given last, when the worker and m_job are in
    // place.
    m_free.release(1);
    return kTROk;
}

// kTROk means the chunk was accepted, not written: the job keeps bare pointers, so chunk and
// buffer must outlive the worker's use of them. Later errors come through ReportFailure.
TRStatus TRMediaPlayerEncoderAudibleUncompressed::Encode(TRMediaPlayerAudioChunk* chunk,
                                                         TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    if (!m_valid) return kTRNotValid;
    if (!chunk || !buffer) return kTRBadArgument;
    // Unprepared or stopped: no worker would ever free the semaphore.
    if (m_started.load() == 0) return kTRFailed;
    m_free.wait();
    gcore::AutoLock hold(m_lock);
    if (m_idle.empty()) {
        // The worker ended: pass the wake-up on.
        m_free.release(1);
        return kTRFailed;
    }
    TRMediaPlayerEncoderAudibleUncompressedJob* job = *m_idle.begin();
    m_idle.erase(m_idle.begin());
    m_busy.insert(job);
    job->chunk = chunk;
    job->outputBuffer = buffer;
    job->jobEvent.signal();
    return kTROk;
}

TRStatus TRMediaPlayerEncoderAudibleUncompressed::Stop() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock stop(m_stopLock);
    if (!m_job) return kTROk;
    // Wait until the worker is idle (or gone), so the chunk in hand is written.
    for (;;) {
        {
            gcore::AutoLock hold(m_lock);
            if (m_busy.empty()) break;
        }
        // Borrows the count the worker gives at the end of a pass and puts it back at once, so an
        // Encode that also waits is not left without one. The set is then looked at again, because
        // that Encode may have taken the job.
        m_free.wait();
        m_free.release(1);
        gcore::AutoLock hold(m_lock);
        if (m_busy.empty()) break;
    }
    // Cleared before the signal: should the worker's reset wipe the signal out, the test at the
    // top of its loop still sees the change.
    m_job->running = false;
    m_job->jobEvent.signal();
    if (m_job->threadStarted) m_job->thread.join();
    {
        gcore::AutoLock hold(m_lock);
        m_idle.clear();
        m_busy.clear();
    }
    m_job.reset();
    m_started = 0;
    // Wakes an Encode that waits: it finds no worker and answers 5.
    m_free.release(1);
    return kTROk;
}

uint32_t TRMediaPlayerEncoderAudibleUncompressed::encodeWorkerMain(void* argument) {
    trMarkEncoderThread();
    auto* job = static_cast<TRMediaPlayerEncoderAudibleUncompressedJob*>(argument);
    for (;;) {
        if (!job->running) return 0;
        job->jobEvent.wait();
        TRStatus status = kTROk;
        if (job->running) {
            TRMediaPlayerAudioChunk* chunk = job->chunk;
            int32_t bits = 0, channels = 0, format = 0;
            if (!chunk || chunk->getBitsPerSample(&bits) || chunk->getChannelCount(&channels) ||
                chunk->getByteOrder(&format)) {
                status = kTRFailed;
            } else if (bits != job->bitDepth || channels != job->channelCount || format != job->byteOrder) {
                status = kTRBadArgument;
            } else {
                uint64_t bytes = 0;
                uint8_t* samples = nullptr;
                status = chunk->getByteSize(&bytes);
                if (status == kTROk) status = job->outputBuffer ? kTROk : kTRBadArgument;
                if (status == kTROk) status = job->outputBuffer->reserve(int64_t(bytes));
                if (status == kTROk) status = chunk->getSamples(&samples);
                // An empty chunk copies nothing but still goes on to SampleReady with its buffer.
                if (status == kTROk && bytes) std::memcpy(job->outputBuffer->data(), samples, bytes);
                if (status == kTROk) status = job->encoder->SampleReady(job->outputBuffer);
            }
        }
        {
            gcore::AutoLock hold(*job->lock);
            job->chunk = nullptr;
            job->outputBuffer = nullptr;
            // A failed worker takes no more chunks: back among the idle jobs,
            // its job would take the next chunk for a thread that has ended
            // (never written, yet reported as taken), and the chunk after it
            // would wait for ever for a free job.
            if (status == kTROk) job->idleJobs->insert(job);
            // Erased after a failure as well, since Stop loops until the busy set is empty.
            job->busyJobs->erase(job);
            job->freeJobs->release(1);
            // Encode signals under this same lock, so the reset cannot swallow the signal for the
            // next chunk.
            job->jobEvent.reset();
        }
        if (status != kTROk) {
            job->encoder->ReportFailure(kTRFailed);
            return 0;
        }
    }
}
