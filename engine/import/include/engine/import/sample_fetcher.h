#pragma once
// The video sample fetcher: a stage that reads the compressed sample of each
// requested frame into a pooled sample buffer ahead of decoding, labels it
// with the request's keys and decode settings, queues it as ready and wakes
// its importer's decode thread, which takes ready buffers out. File readers
// stay open per source and close once their source has not been asked for
// during readerIdleLimit fetches of others.
//
// Thread-safe: submit, takeFilledSampleBuffer, cancel and pendingCount take
// the stage lock, then a queue's lock; the thread holds readersLock while it
// reads, labels and queues a sample, and wakes the decoder without it (the
// importer's stage lock comes before the fetcher's locks). Status codes: 1 not initialised or other thread data, 2
// missing argument, 5 key already queued, 15 not running, 18 already
// started, 24 nothing ready.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/import/importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/stage/keyed_queue.h"

class TRMediaPlayerFileReader;

class TRMediaPlayerAsyncSampleFetcherVideoMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension,
      public TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
public:
    TRMediaPlayerAsyncSampleFetcherVideoMainThreadData();
    // Deletes queued requests, gives ready buffers back to the pool and
    // closes the readers.
    ~TRMediaPlayerAsyncSampleFetcherVideoMainThreadData() override;

    // Gives a buffer back: the renderer's pool while it is set up, else the
    // pool that handed it out; a buffer no pool takes is destroyed.
    void giveBack(TRMediaPlayerSampleBufferAsyncPipeline* buffer);

    // Both queues own the entries they hold.
    TRMediaPlayerKeyedQueue<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties> requests;
    TRMediaPlayerKeyedQueue<TRMediaPlayerSampleBufferAsyncPipeline> ready;
    std::map<std::string, std::unique_ptr<TRMediaPlayerFileReader>> readers;
    gcore::Mutex readersLock;
    int32_t readerIdleLimit = 5;
    TRMediaPlayerImporterAsync* importer = nullptr;
    bool initialized = false;
};

class TRMediaPlayerAsyncSampleFetcherVideo : public TRMediaPlayerRendererVisualMember,
                                             public TRMediaPlayerImageManagerDependent,
                                             public TRMediaPlayerSampleBufferManagerDependent,
                                             public TRMediaPlayerAsyncManager {
public:
    TRMediaPlayerAsyncSampleFetcherVideo(TRMediaPlayerRendererVisualInterface* owner,
                                         TRMediaPlayerImporterAsync* importer);
    TRMediaPlayerAsyncSampleFetcherVideo(TRMediaPlayerImageManager* images,
                                         TRMediaPlayerSampleBufferManager* sampleBuffers,
                                         TRMediaPlayerImporterAsync* importer);
    ~TRMediaPlayerAsyncSampleFetcherVideo() override;

    // 6 with neither a renderer nor a sample-buffer pool.
    TRStatus start() override;
    TRStatus stop() override { return stop(1); }
    // Always joins the thread before its data goes, whatever wait says.
    virtual TRStatus stop(int32_t wait);
    bool isInitialized() const override { return initialized; }

    // Queues the request (the fetcher keeps it); the caller then wakes the
    // stage once.
    virtual TRStatus submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request);
    // The oldest ready buffer; the caller owns it and gives it back to the
    // sample-buffer pool.
    virtual TRStatus takeFilledSampleBuffer(TRMediaPlayerSampleBufferAsyncPipeline** out);
    // Drops queued requests and ready buffers of these request keys.
    virtual TRStatus cancel(const std::set<std::string>& keys);
    // Queued requests plus ready buffers.
    virtual TRStatus pendingCount(uint32_t* out);

    TRMediaPlayerImporterAsync* importer;
    int32_t readerIdleLimit = 5;
    bool initialized;

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerAsyncSampleFetcherVideoMainThreadData* data();
};
