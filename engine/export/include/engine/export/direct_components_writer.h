#pragma once
// The component-fed writer: hands each rendered frame to a video encoder and
// each half second of audio to an audio encoder, both working on threads of
// their own, and writes the encoded samples into a container on a writer
// thread of its own, video in frame-number order. Stop returns when every
// sample handed over was written and the file finalised.
//
// Threads: the driver's (Start, EncodeAndWrite, Stop, Cancel, Abort), the
// encoders' (OnVideoSampleEncoded, OnAudioSampleEncoded, Abort through
// ReportFailure) and the writer thread. Nobody holds the main lock while
// waiting for the writer thread or the done event, and an encoder's thread
// never waits for the writer thread, so a failing encoder and the writer
// thread cannot wait for each other. Locks: the main lock, then the
// accumulation lock, then a pending lock, then an encoded lock of the same
// kind; the encoder callbacks take only the last two.
//
// Codes: 0 success; 1 not valid, a missing component; 2 a null argument; 4
// audio asked for without an audio encoder; 5 failure, a shared state of
// another kind, a duplicate frame number; 14 already started; 34 a sample
// buffer the writer did not hand out.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "engine/export/container_writer.h"
#include "engine/export/encoder.h"
#include "engine/export/file_writer.h"
#include "engine/import/audio_chunk.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

constexpr TRStatus kTRUnknownSampleBuffer = TRStatus(34);

class TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData
    : public TRMediaPlayerExporterEncoderFileWriterMainThreadData {
public:
    static constexpr uint32_t kOrderByFrameNumber = 0;
    static constexpr uint32_t kOrderByArrival = 1;

    TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData();
    // Stops both encoders and closes the container before destroying them.
    ~TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData() override;
    bool IsValid() const override { return initialised; }

    using VideoEntry = std::pair<TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerSampleBufferAsyncPipeline*>;
    using AudioEntry = std::pair<TRMediaPlayerAudioChunk*, TRMediaPlayerSampleBufferAsyncPipeline*>;

    std::unique_ptr<TRMediaPlayerEncoder> videoEncoder;
    std::unique_ptr<TRMediaPlayerEncoderAudible> audioEncoder;
    std::unique_ptr<TRMediaPlayerFileWriter> containerWriter;
    TRMediaPlayerAudioChunkManager audioChunkPool;
    TRMediaPlayerSampleBufferManager sampleBufferPool;
    uint32_t sampleOrdering = kOrderByFrameNumber;
    double audioChunkDuration = 0.5;
    std::atomic<uint32_t> finalFrameNumber{0xFFFFFFFFu};
    std::atomic<uint32_t> lastSubmittedAudioChunk{0};

    std::map<TRMediaPlayerSampleBufferAsyncPipeline*, TRMediaPlayerImageSetAsyncPipeline*> pendingVideo;
    gcore::Mutex pendingVideoLock;
    std::map<TRMediaPlayerSampleBufferAsyncPipeline*, TRMediaPlayerAudioChunk*> pendingAudio;
    gcore::Mutex pendingAudioLock;
    std::map<uint32_t, VideoEntry> encodedVideo;
    std::deque<VideoEntry> encodedVideoQueue;
    gcore::Mutex encodedVideoLock;
    std::map<uint32_t, AudioEntry> encodedAudio;
    gcore::Mutex encodedAudioLock;
    gcore::AutoResetEvent sampleReady;
    gcore::AutoResetEvent done;
    std::atomic<uint32_t> abortCode{0};

private:
    bool initialised = false;
};

class TRMediaPlayerExporterEncoderFileWriterDirectComponents : public TRMediaPlayerExporterEncoderFileWriter {
public:
    TRMediaPlayerExporterEncoderFileWriterDirectComponents();
    // Stop, then the shared state stops and destroys the components. The
    // encoders call back through virtual functions until Stop returns, so a
    // derived class calls Stop in its own destructor.
    ~TRMediaPlayerExporterEncoderFileWriterDirectComponents() override;

    // Takes the three components (the audio encoder may be none); the writer
    // is valid once a video encoder and a container are installed and valid.
    // 14 while started.
    TRStatus installComponents(std::unique_ptr<TRMediaPlayerEncoder> video,
                               std::unique_ptr<TRMediaPlayerEncoderAudible> audio,
                               std::unique_ptr<TRMediaPlayerFileWriter> container);

    TRStatus SetExporter(TRMediaPlayerExporter* exporter) override;
    TRStatus Stop() override;
    // Stops as Stop does, and the container drops the file: a cancelled export
    // leaves nothing behind.
    TRStatus Cancel() override;
    TRStatus Abort(TRStatus code) override;
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override;
    TRStatus GetVideoPixelFormat(int32_t* out) override;
    TRStatus GetVideoBitDepth(int32_t* out) override;
    TRStatus GetAudioBitsPerSample(int32_t* out) override;
    TRStatus GetAudioTrackCount(int32_t* out) override;
    TRStatus GetAudioChannelCount(int32_t* out) override;
    TRStatus GetAudioByteOrder(int32_t* out) override;
    // True when an audio encoder is installed.
    bool SupportsAudio() override;
    bool IsAttachedTo(const TRMediaPlayerExporter* exporter) override;
    bool IsValid() override { return m_componentsValid; }
    TRStatus Start() override;

    // From the encoders' threads.
    virtual TRStatus OnVideoSampleEncoded(TRMediaPlayerSampleBufferAsyncPipeline* buffer);
    virtual TRStatus OnAudioSampleEncoded(TRMediaPlayerSampleBufferAsyncPipeline* buffer);
    virtual TRStatus ReleaseSampleBuffer(TRMediaPlayerSampleBufferAsyncPipeline* buffer);
    virtual TRStatus GetSampleOrdering(uint32_t* out);
    virtual TRStatus GetAudioChunkDuration(double* out);
    // Render scale 2, 3, 4 halve, quarter, eighth the frame; others keep it.
    static int32_t renderScaleShift(int32_t scale);

protected:
    TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData* componentState(TRStatus* status,
                                                                                          TRStatus wrongKind);

private:
    // fn(state) once the writer is usable; checkUsable's status otherwise.
    template <typename Fn>
    TRStatus withState(Fn fn);
    static uint32_t writerThreadMain(void* self);
    void runWriter();
    // Ends the export from any thread without waiting for the writer thread;
    // on an encoder's thread without the main lock.
    void requestAbort(TRStatus code);
    void checkDone();
    // Copies the chunk's frames into output chunks and submits each full
    // one; 5 for a chunk whose format differs from the output chunk's.
    TRStatus accumulateAudio(TRMediaPlayerAudioChunk* chunk);
    TRStatus submitAudioChunk(TRMediaPlayerAudioChunk* out);
    void joinWriterThread();
    // Gives back everything still held: queued and pending samples and the
    // output chunk being filled.
    void releaseLeftovers();
    void releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set);
    void releaseCallerChunk(TRMediaPlayerAudioChunk* chunk);
    TRMediaPlayerExporter* exporterForRelease();

    TRMediaPlayerThread m_writerThread;  // touched by the driver's thread only
    gcore::Mutex m_threadLock;
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_writerRun{false};
    std::atomic<bool> m_externalAbort{false};
    std::atomic<bool> m_cancelled{false};
    TRMediaPlayerAudioChunk* m_outputChunk = nullptr;  // guarded by m_accumulationLock
    gcore::Mutex m_accumulationLock;
    bool m_accumulationLockReady = false;
    uint64_t m_filledSamples = 0;      // guarded by m_accumulationLock
    uint32_t m_nextAudioChunkIndex = 0;  // guarded by m_accumulationLock
    uint32_t m_highestFrameNumber = 0;  // guarded by the main lock

    // Counts that decide completion.
    std::atomic<uint64_t> m_framesAccepted{0};
    std::atomic<uint64_t> m_chunksSubmitted{0};
    std::atomic<bool> m_finalSet{false};
    uint32_t m_expectedFrame = 0;  // next video sample to write; guarded by the encoded-video lock
    uint64_t m_framesWritten = 0;  // writer thread
    uint64_t m_chunksWritten = 0;  // writer thread
    bool m_doneSignalled = false;  // writer thread

    // Fixed at Start for the writer thread.
    std::atomic<TRMediaPlayerExporter*> m_exporter{nullptr};
    int32_t m_firstFrame = 0;
    int32_t m_frameTotal = 1;
    uint32_t m_ordering = 0;
    // The shared state was made and its components installed: a writer
    // without them must not start, since nothing would encode.
    bool m_componentsValid = false;
};
