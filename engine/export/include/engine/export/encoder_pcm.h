#pragma once
// The uncompressed audio encoder: one worker thread copies each 16-bit stereo
// chunk handed to Encode into its sample buffer and gives the buffer back to
// the owning writer. A chunk of another format ends the worker with a
// failure report (the export aborts).
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "engine/export/encoder.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerFileBuffer;
class TRMediaPlayerEncoderAudibleUncompressed;

// One job per worker thread, owned by the encoder.
struct TRMediaPlayerEncoderAudibleUncompressedJob {
    TRMediaPlayerEncoderAudibleUncompressed* encoder = nullptr;
    int32_t bitDepth = 16;
    int32_t channelCount = 2;
    int32_t thirdFormatValue = 1;
    int32_t byteOrder = 1;
    TRMediaPlayerAudioChunk* chunk = nullptr;
    TRMediaPlayerSampleBufferAsyncPipeline* outputBuffer = nullptr;
    std::set<TRMediaPlayerEncoderAudibleUncompressedJob*>* idleJobs = nullptr;
    std::set<TRMediaPlayerEncoderAudibleUncompressedJob*>* busyJobs = nullptr;
    gcore::Mutex* lock = nullptr;
    gcore::Semaphore* freeJobs = nullptr;
    gcore::AutoResetEvent jobEvent;
    TRMediaPlayerThread thread;
    bool threadStarted = false;
    std::atomic<bool> running{false};
    bool valid = false;
};

class TRMediaPlayerEncoderAudibleUncompressed : public TRMediaPlayerEncoderAudible {
public:
    explicit TRMediaPlayerEncoderAudibleUncompressed(TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner);
    ~TRMediaPlayerEncoderAudibleUncompressed() override;

    // Starts the worker; 4 when already started, 5 when it cannot start.
    TRStatus Prepare() override;
    TRStatus Encode(TRMediaPlayerAudioChunk* chunk, TRMediaPlayerSampleBufferAsyncPipeline* buffer) override;
    TRStatus GetBitsPerSample(int32_t* out) override;
    TRStatus GetChannelCount(int32_t* out) override;
    TRStatus GetTrackCount(int32_t* out) override;
    TRStatus GetByteOrder(int32_t* out) override;
    TRStatus Stop() override;
    // "sowt" for byte order 1, "twos" for 2, else 0.
    uint32_t GetCodecType() override;
    bool IsValid() override { return m_valid; }

    // The worker's routine: one pass per job until stopped or a job fails.
    static uint32_t encodeWorkerMain(void* job);
    // 0 or 1.
    uint32_t startedCount() const { return m_started.load(); }

private:
    TRStatus getValue(int32_t* out, int32_t value);

    int32_t m_bitsPerSample = 16;
    int32_t m_channelCount = 2;
    int32_t m_trackCount = 1;
    int32_t m_byteOrder = 1;
    std::set<TRMediaPlayerEncoderAudibleUncompressedJob*> m_idle;  // guarded by m_lock
    std::set<TRMediaPlayerEncoderAudibleUncompressedJob*> m_busy;  // guarded by m_lock
    gcore::Mutex m_lock;
    gcore::Mutex m_stopLock;
    gcore::Semaphore m_free{0};
    std::unique_ptr<TRMediaPlayerEncoderAudibleUncompressedJob> m_job;  // guarded by m_stopLock
    std::atomic<uint32_t> m_started{0};
    // Also the ready flags of the two locks and the semaphore: the constructor
    // sets it only when all three were made, each gcore object records that
    // itself, and nothing reads them apart.
    bool m_valid = false;
};
