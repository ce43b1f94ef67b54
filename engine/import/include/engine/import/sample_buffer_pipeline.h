#pragma once
// Sample buffers as the asynchronous importers pass them: keyed by the text
// of the buffer's key in the fetcher's ready queue, labelled with the
// request's source, view images and decode settings; and the pool that
// recycles them.
#include <cstdint>
#include <map>
#include <string>

#include "engine/import/sample_buffer.h"
#include "engine/render/image/keyed_queue_entry.h"
#include "engine/render/stage/object_pool.h"

class TRMediaPlayerSampleBufferAsyncPipeline : public TRMediaPlayerSampleBuffer,
                                               public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    // The image a view of the sample is decoded into.
    struct ViewKey {
        int32_t view = 0;  // 8 first (left) view, 16 second (right)
        TRGuidValue guid;
        uint32_t valid = 0;
    };

    TRMediaPlayerSampleBufferAsyncPipeline();
    ~TRMediaPlayerSampleBufferAsyncPipeline() override;

    std::string getKey() const override { return guidValueToText(key); }
    // Also forgets the views and the source, and restores the decode
    // settings' defaults.
    TRStatus resetForNextSample() override;

    std::string sourceKeyText;
    std::map<int32_t, ViewKey> viewKeys;
    uint32_t decodeResolution = 2;
    uint32_t pixelFormat = 6;
    uint32_t bitDepth = 8;
    bool swapViews = false;
};

struct TRMediaPlayerSampleBufferResetOnReturn {
    static void onReturn(TRMediaPlayerSampleBufferAsyncPipeline* buffer) { buffer->resetForNextSample(); }
};

// A renderer's pool of sample buffers: hands out the oldest free buffer or
// a new one and keeps at most maxPooled (in use and free together); a
// returned buffer is reset for its next sample. Thread-safe.
class TRMediaPlayerRendererVisualInterface;

class TRMediaPlayerSampleBufferManager
    : public TRMediaPlayerObjectPool<TRMediaPlayerSampleBufferAsyncPipeline, TRMediaPlayerSampleBufferResetOnReturn> {
public:
    // 1 not initialised, 2 for a missing out or one that holds a buffer, 6
    // out of memory.
    TRStatus acquireSampleBuffer(TRMediaPlayerSampleBufferAsyncPipeline** out) { return acquire(out); }
    // 2 for a missing buffer or one this pool did not hand out.
    TRStatus releaseSampleBuffer(TRMediaPlayerSampleBufferAsyncPipeline* buffer) { return release(buffer); }
};

// Gives a buffer back: to the renderer's pool while the renderer is set up,
// else to whichever pool handed it out (ownPool or, not set up, the
// renderer's); a buffer no pool takes is destroyed, never leaked.
void returnSampleBuffer(TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerSampleBufferManager* ownPool,
                        TRMediaPlayerSampleBufferAsyncPipeline* buffer);
